/*
 * Checks the rules behind the step views: image completeness, banners, progress texts, character
 * tags, the question asked before paid results are replaced, and the retry offers of the character
 * and storyboard steps. Most tables describe shots by letters, which shot() turns into scenes,
 * shots() into lists and projectAt() into a project at a given step. Each _data slot fills the
 * rows that the slot of the same name then reads one at a time. One test has no table: it takes
 * the words quoted in the question's own message and feeds them back to the provider and to the
 * rule, so text and behaviour cannot drift apart.
 */
#include "logic/auto_mode_view_rules.h"
#include "services/automode/auto_mode_provider.h"

#include <QRegularExpression>
#include <QTest>

#include <cmath>

using namespace orv;
using namespace orv::automode;

namespace {

// One letter per shot: c has an image, l has a local file, - has nothing, g is drawn without an
// image, G is drawn again over its image, p and q are processing and queueing over an image,
// e failed without an image, E failed keeping an earlier image; v and V have an image and a clip
// (web, local), j has an image and its clip's job under way, n has a clip but no image.
SceneModel shot(QChar code)
{
    // Each case sets just the fields its letter stands for; the rest keep the defaults of
    // SceneModel.
    SceneModel s;
    const QString url = QStringLiteral("https://img.test/a.png");
    switch (code.toLatin1()) {
    case 'c':
        s.imageUrl = url;
        break;
    case 'l':
        s.localImagePath = QStringLiteral("/tmp/a.png");
        break;
    case 'g':
        s.isGeneratingImage = true;
        break;
    case 'G':
        s.imageUrl = url;
        s.isGeneratingImage = true;
        break;
    case 'p':
        s.imageUrl = url;
        s.status = SceneStatus::processing;
        // Here the status alone says the image is under way; isGeneratingImage is left as it is,
        // unlike in G.
        break;
    case 'q':
        s.localImagePath = QStringLiteral("/tmp/a.png");
        s.status = SceneStatus::queueing;
        break;
    case 'e':
        s.status = SceneStatus::error;
        break;
    case 'E':
        s.imageUrl = url;
        s.status = SceneStatus::error;
        break;
    case 'v':
        s.imageUrl = url;
        s.videoUrl = QStringLiteral("https://video.test/a.mp4");
        break;
    case 'V':
        s.localImagePath = QStringLiteral("/tmp/a.png");
        s.localVideoPath = QStringLiteral("/tmp/a.mp4");
        break;
    case 'j':
        s.imageUrl = url;
        // A job under way with no clip field set, so rows with j can tell an abandoned job from a
        // replaced clip.
        s.isGeneratingVideo = true;
        s.videoTaskId = QStringLiteral("task-1");
        break;
    case 'n':
        s.videoUrl = QStringLiteral("https://video.test/a.mp4");
        break;
    // The dash ends here, and so does any letter not listed: a mistyped code gives a bare shot
    // without a warning.
    default:
        break;
    }
    return s;
}

QList<SceneModel> shots(const QString &codes)
{
    QList<SceneModel> list;
    for (QChar c : codes)
        list.append(shot(c));
    return list;
}

// A project at `step` with one shot per letter (as above).
AutoModeProject projectAt(AutoModeStep step, const QString &codes)
{
    AutoModeProject p(QStringLiteral("p"), QStringLiteral("t"));
    p.currentStep = step;
    // Set for every step, so that a row differs from the others by its step and its shots, not by
    // a lacking script.
    p.currentScript = QStringLiteral("剧本");
    p.scenes = shots(codes);
    return p;
}

} // namespace

class TestAutoModeViewRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void imageCompleteness_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("complete");
        QTest::addColumn<bool>("failed");
        QTest::newRow("web image") << QStringLiteral("c") << true << false;
        QTest::newRow("local file") << QStringLiteral("l") << true << false;
        QTest::newRow("nothing") << QStringLiteral("-") << false << false;
        QTest::newRow("drawn, no image") << QStringLiteral("g") << false << false;
        // The image is there, yet the shot is not complete, because it is about to be replaced.
        QTest::newRow("drawn again") << QStringLiteral("G") << false << false;
        QTest::newRow("processing over image") << QStringLiteral("p") << false << false;
        QTest::newRow("queueing over image") << QStringLiteral("q") << false << false;
        QTest::newRow("failed, no image") << QStringLiteral("e") << false << true;
        // Complete and failed are not opposites: an earlier image keeps the shot complete although
        // the last attempt failed. The banner rows below depend on this overlap.
        QTest::newRow("failed, earlier image") << QStringLiteral("E") << true << true;
    }
    void imageCompleteness()
    {
        QFETCH(QString, code);
        QFETCH(bool, complete);
        QFETCH(bool, failed);
        // Just the first letter is read, so a code here must hold one and must not be empty.
        const SceneModel s = shot(code.at(0));
        QCOMPARE(isImageComplete(s), complete);
        QCOMPARE(hasFailed(s), failed);
    }

    void imageBanners_data()
    {
        QTest::addColumn<QString>("codes");
        QTest::addColumn<BannerKind>("kind");
        QTest::addColumn<QString>("text");
        const QString success = QStringLiteral("✓ 所有图片已生成完成！可以输入\"继续\"进入视频生成步骤。");
        // Both c shots are complete and the dashes are not, but the dashes count in the total: 2 /
        // 4.
        QTest::newRow("two of four") << QStringLiteral("cc--") << BannerKind::progress
                                     << QStringLiteral("图片生成进度: 2 / 4 已完成");
        QTest::newRow("all complete") << QStringLiteral("cl") << BannerKind::success << success;
        // All four shots are complete by isImageComplete, so a banner that looked at completeness
        // first would report success. The failure must be tested before it.
        QTest::newRow("complete but one failed over its image")
            << QStringLiteral("cccE") << BannerKind::failure
            << QStringLiteral("有 1 个场景图片生成失败，请先点击\"重新生成\"按钮修复失败的场景。");
        // e and E both count as failed, with or without an image, which gives 2; g is still being
        // drawn and does not change the kind.
        QTest::newRow("failures win over progress")
            << QStringLiteral("eEg") << BannerKind::failure
            << QStringLiteral("有 2 个场景图片生成失败，请先点击\"重新生成\"按钮修复失败的场景。");
        QTest::newRow("processing with an image is not done")
            << QStringLiteral("cp") << BannerKind::progress << QStringLiteral("图片生成进度: 1 / 2 已完成");
        // G is held back by its flag and q by its status, so the count is 0 although both have an
        // image.
        QTest::newRow("drawn again is not done")
            << QStringLiteral("Gq") << BannerKind::progress << QStringLiteral("图片生成进度: 0 / 2 已完成");
    }
    void imageBanners()
    {
        QFETCH(QString, codes);
        QFETCH(BannerKind, kind);
        QFETCH(QString, text);
        const Banner b = imageBanner(shots(codes));
        QCOMPARE(b.kind, kind);
        QCOMPARE(b.text, text);
    }

    void percentsAreCut_data()
    {
        QTest::addColumn<double>("progress");
        QTest::addColumn<int>("percent");
        QTest::newRow("0.456") << 0.456 << 45;
        // 99.9 is cut to 99, so 100 does not show before the work is done.
        QTest::newRow("0.999") << 0.999 << 99;
        // Products that fall a hair below a whole number in binary still give that number.
        QTest::newRow("0.29") << 0.29 << 29;
        // As a double, 0.57 * 100 is 56.99999999999999, which a bare cast to int would turn into
        // 56.
        QTest::newRow("0.57") << 0.57 << 57;
        QTest::newRow("1") << 1.0 << 100;
        QTest::newRow("0") << 0.0 << 0;
        // Values below zero are held at 0, so no negative percentage reaches a text.
        QTest::newRow("negative") << -0.2 << 0;
        // Converting NaN to int is undefined in C++, so it has to be caught before the cast; a
        // plain "less than 0" test would not catch it, as comparisons with NaN are false.
        QTest::newRow("nan") << std::nan("") << 0;
    }
    void percentsAreCut()
    {
        QFETCH(double, progress);
        QFETCH(int, percent);
        QCOMPARE(percentOf(progress), percent);
    }

    void imageProgressTexts_data()
    {
        QTest::addColumn<QString>("status"); // "" for none
        QTest::addColumn<double>("progress");
        QTest::addColumn<QString>("text");
        // The progress of 0.3 is ignored while queueing.
        QTest::newRow("queueing") << QStringLiteral("queueing") << 0.3 << QStringLiteral("队列中...");
        QTest::newRow("processing cut") << QStringLiteral("processing") << 0.456 << QStringLiteral("处理中... 45%");
        // Zero is still shown as a percentage here; it does not fall back to the general text.
        QTest::newRow("processing at 0") << QStringLiteral("processing") << 0.0 << QStringLiteral("处理中... 0%");
        QTest::newRow("no status") << QString() << 0.7 << QStringLiteral("生成中...");
        // A status other than the two known words is treated like none, whatever the progress.
        QTest::newRow("other status") << QStringLiteral("completed") << 0.7 << QStringLiteral("生成中...");
    }
    void imageProgressTexts()
    {
        QFETCH(QString, status);
        QFETCH(double, progress);
        QFETCH(QString, text);
        // An empty cell in the table becomes an optional without a value, so a status that is set
        // but empty cannot be expressed by a row.
        const std::optional<QString> s = status.isEmpty() ? std::nullopt : std::optional(status);
        QCOMPARE(imageProgressText(s, progress), text);
    }

    void characterTags_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("script");
        // Otherwise the position in names, counted from 0.
        QTest::addColumn<int>("tagged"); // -1: none
        const QStringList two{QStringLiteral("小明"), QStringLiteral("小红")};
        QTest::newRow("no mention") << two << QStringLiteral("樱花树") << QStringLiteral("风吹过") << -1;
        // The prompt names the second character first, yet 0 is expected: the order of the
        // character list decides, not the place in the text.
        QTest::newRow("second and first mentioned: first") << two << QStringLiteral("小红和小明") << QString() << 0;
        QTest::newRow("script only") << two << QStringLiteral("街道") << QStringLiteral("小红走来") << 1;
        // Each character is looked up in both texts before the next one's turn. Searching the
        // whole prompt first and the script after it would give 1 here.
        QTest::newRow("first in the script beats second in the prompt")
            << two << QStringLiteral("小红") << QStringLiteral("小明") << 0;
        // Every string contains the empty string, so without the skip a nameless character would
        // match any shot and 0 would come out instead of 1.
        QTest::newRow("empty name skipped")
            << QStringList{QString(), QStringLiteral("小红")} << QStringLiteral("小红") << QString() << 1;
        QTest::newRow("only an empty name")
            << QStringList{QString()} << QStringLiteral("任何") << QStringLiteral("文本") << -1;
    }
    void characterTags()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, prompt);
        QFETCH(QString, script);
        QFETCH(int, tagged);
        QList<CharacterModel> characters;
        for (const QString &n : names)
            characters.append(CharacterModel{.name = n});
        SceneModel s;
        s.imagePrompt = prompt;
        s.script = script;
        // The rule returns no value when nobody is mentioned; -1 stands for that in the table, as
        // it can't be a list position.
        QCOMPARE(taggedCharacter(characters, s).value_or(-1), tagged);
    }

    // Which texts would buy paid results again, and what the question says.
    void paidReplacements_data()
    {
        QTest::addColumn<AutoModeStep>("step");
        QTest::addColumn<QString>("codes");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("title"); // empty: no question
        QTest::addColumn<QString>("message");
        const auto s = AutoModeStep::script, c = AutoModeStep::character, l = AutoModeStep::layout,
                   i = AutoModeStep::image, v = AutoModeStep::video, f = AutoModeStep::finalize;
        // The slip holds the continue word plus one more character. It is not a continue word
        // itself, so it is taken as a revision and would start the batch again. The empty none
        // marks rows without a question.
        const QString slip = QStringLiteral("继续吧"), none;
        const QString images = QStringLiteral("重新生成图片"), videos = QStringLiteral("重新生成视频");
        // Each question ends saying how to go on instead.
        const QString onToVideos =
            QStringLiteral("。\n\n要进入视频生成步骤，请点击\"取消\"，再输入\"继续\"或\"下一步\"。");
        const QString onToMerge =
            QStringLiteral("。\n\n要进入最终合并步骤，请点击\"取消\"，再输入\"继续\"或\"下一步\"。");
        // The steps before the batches are revised by text on purpose.
        QTest::newRow("script") << s << QStringLiteral("cc") << slip << none << none;
        QTest::newRow("characters") << c << QStringLiteral("cc") << slip << none << none;
        QTest::newRow("storyboard") << l << QStringLiteral("cc") << slip << none << none;
        QTest::newRow("every picture finished")
            << i << QStringLiteral("ccc") << slip << images
            << QStringLiteral("将重新生成全部 3 张图片，已完成的图片会被替换") + onToVideos;
        // The number is that of all shots, 3, not of the 2 finished pictures, because the shot
        // without a picture is drawn as well.
        QTest::newRow("one picture, one kept over a failure")
            << i << QStringLiteral("lE-") << slip << images
            << QStringLiteral("将重新生成全部 3 张图片，已完成的图片会被替换") + onToVideos;
        // c brings the clause on replaced pictures and G the one on abandoned pictures; the
        // message joins both.
        QTest::newRow("a picture being drawn")
            << i << QStringLiteral("cG-") << slip << images
            << QStringLiteral("将重新生成全部 3 张图片，已完成的图片会被替换，进行中的图片会被放弃") + onToVideos;
        // Nothing is finished and nothing is running, so a new batch loses no result and needs no
        // question. A failed shot without a picture does not change that.
        QTest::newRow("no picture yet") << i << QStringLiteral("-e-") << slip << none << none;
        // The same shots as in the first picture row; the text alone decides that the step moves
        // on and nothing is replaced.
        QTest::newRow("continue over pictures") << i << QStringLiteral("ccc") << QStringLiteral("继续") << none << none;
        // V keeps its picture and clip as local files and counts just like v, which makes 3.
        QTest::newRow("every clip finished")
            << v << QStringLiteral("vvV") << slip << videos
            << QStringLiteral("将重新生成全部 3 个视频，已完成的视频会被替换") + onToMerge;
        // Only shots with a picture get a clip again.
        QTest::newRow("one clip, a shot without picture")
            << v << QStringLiteral("vc-") << slip << videos
            << QStringLiteral("将重新生成全部 2 个视频，已完成的视频会被替换") + onToMerge;
        // j has a job but no clip, so the clause on replaced clips is left out. Both shots have a
        // picture, hence 2.
        QTest::newRow("a job under way") << v << QStringLiteral("jc") << slip << videos
                                         << QStringLiteral("将重新生成全部 2 个视频，进行中的视频任务会被放弃") +
                                                onToMerge;
        // n has a clip but no picture and is left out of the new batch, while c would be bought
        // but has no clip to lose. The rule must look at both conditions on the same shot.
        QTest::newRow("clip kept on a shot not bought again") << v << QStringLiteral("nc") << slip << none << none;
        QTest::newRow("no clip yet") << v << QStringLiteral("cc") << slip << none << none;
        // Upper case is accepted as a continue word.
        QTest::newRow("continue over clips") << v << QStringLiteral("vvv") << QStringLiteral("NEXT") << none << none;
        // No batch starts from text at this step, even with clips in every shot.
        QTest::newRow("last step") << f << QStringLiteral("vv") << slip << none << none;
    }
    void paidReplacements()
    {
        QFETCH(AutoModeStep, step);
        QFETCH(QString, codes);
        QFETCH(QString, text);
        QFETCH(QString, title);
        QFETCH(QString, message);
        const auto replaced = paidReplacement(projectAt(step, codes), text);
        // An empty title in the table means that no question may come up; such rows end here, as
        // there is no message to compare.
        QCOMPARE(replaced.has_value(), !title.isEmpty());
        if (replaced) {
            QCOMPARE(replaced->title, title);
            QCOMPARE(replaced->message, message);
        }
    }
    // The words the question offers for going on really go on, and no question stands before them.
    void theQuestionsWaysOnAreContinueWords()
    {
        for (const AutoModeStep step : {AutoModeStep::image, AutoModeStep::video}) {
            // v has both a picture and a clip, so the same shots raise the question at either
            // step.
            const AutoModeProject project = projectAt(step, QStringLiteral("vv"));
            // The text contains a continue word inside a longer sentence, which is not enough to
            // go on, so the question must appear.
            const auto replaced = paidReplacement(project, QStringLiteral("好的，下一步吧"));
            QVERIFY(replaced);
            // Takes what follows the last "输入" in the message. The quoted "取消" stands before it
            // and has to be cut off: it names a button and would fail the continue-word check.
            const QString wayOn = replaced->message.section(QStringLiteral("输入"), -1);
            static const QRegularExpression quoted(QStringLiteral("\"([^\"]+)\""));
            // Counts the words checked. Without it the loop would pass unnoticed if the message
            // lost its quotes and nothing matched.
            int offered = 0;
            for (const QRegularExpressionMatch &m : quoted.globalMatch(wayOn)) {
                QVERIFY2(AutoModeProvider::isContinueWord(m.captured(1)), qPrintable(m.captured(1)));
                // Typing the offered word must not raise the same question again, or the user
                // would be caught in a circle.
                QVERIFY(!paidReplacement(project, m.captured(1)));
                ++offered;
            }
            QVERIFY(offered > 0);
        }
    }

    // What the character and the storyboard step offer when there is nothing to go on with.
    void waysOnAtTheListSteps_data()
    {
        QTest::addColumn<AutoModeStep>("step");
        QTest::addColumn<int>("characters"); // each with a prompt
        QTest::addColumn<int>("shots");
        QTest::addColumn<QString>("layout");
        QTest::addColumn<bool>("processing");
        QTest::addColumn<bool>("retryCharacters");
        QTest::addColumn<bool>("retryStoryboard");
        QTest::addColumn<bool>("listNotice");
        const auto c = AutoModeStep::character, l = AutoModeStep::layout;
        QTest::newRow("no characters, nothing runs") << c << 0 << 0 << QString() << false << true << false << false;
        // While processing runs, the notice takes the place of the retry, so the step can't be
        // started twice from there.
        QTest::newRow("characters being made") << c << 0 << 0 << QString() << true << false << false << true;
        QTest::newRow("characters ready") << c << 2 << 0 << QString() << false << false << false << false;
        QTest::newRow("storyboard unreadable") << l << 2 << 0 << QString() << false << false << true << false;
        // The list of shots decides, not the text: a layout that gave no shots still gets the
        // retry.
        QTest::newRow("storyboard text without shots")
            << l << 2 << 0 << QStringLiteral("分镜") << false << false << true << false;
        // Running work hides the retry here too, but the notice stays off, as it belongs to the
        // character step.
        QTest::newRow("storyboard being made") << l << 2 << 0 << QString() << true << false << false << false;
        QTest::newRow("shots") << l << 2 << 3 << QStringLiteral("分镜") << false << false << false << false;
    }
    void waysOnAtTheListSteps()
    {
        QFETCH(AutoModeStep, step);
        QFETCH(int, characters);
        // Hides the helper shots() inside this slot, which is one reason the project is put
        // together by hand below.
        QFETCH(int, shots);
        QFETCH(QString, layout);
        QFETCH(bool, processing);
        QFETCH(bool, retryCharacters);
        QFETCH(bool, retryStoryboard);
        QFETCH(bool, listNotice);
        AutoModeProject p(QStringLiteral("p"), QStringLiteral("t"));
        p.currentStep = step;
        p.currentScript = QStringLiteral("剧本");
        for (int i = 0; i < characters; ++i)
            p.characters.append(CharacterModel{.name = QStringLiteral("角色%1").arg(i), .prompt = QStringLiteral("p")});
        for (int i = 0; i < shots; ++i)
            p.scenes.append(SceneModel{.index = i, .script = QStringLiteral("s")});
        p.currentLayout = layout;
        p.isProcessing = processing;
        // All three offers are compared for each row, so a rule that answers at the wrong step is
        // caught as well.
        QCOMPARE(characterRetryOffered(p), retryCharacters);
        QCOMPARE(storyboardRetryOffered(p), retryStoryboard);
        QCOMPARE(characterListNoticeShown(p), listNotice);
    }
};

// Unlike the appless variant, this creates an application object before the tests run. The moc
// output must be included after it, because the class with Q_OBJECT is defined in a .cpp.
QTEST_MAIN(TestAutoModeViewRules)
#include "test_auto_mode_view_rules.moc"
