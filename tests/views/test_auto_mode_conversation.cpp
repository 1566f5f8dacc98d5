/*
 * Drives the auto mode screen through its script, character and layout steps against a fake server
 * and checks what the user sees, what is sent and what the project then holds. A test stores a
 * project, opens the screen on its id, then either clicks and types or changes the project held by
 * the provider and announces the change. Replies can be held back, so the state during a request
 * is checked before the answer is let through. The rig and the window are made anew for each test
 * row, so request counts start from zero.
 */
#include "logic/auto_mode_view_rules.h"
#include "platform/timings.h"
#include "rig/accessibility_check.h"
#include "rig/app_rig.h"
#include "rig/auto_mode_fixtures.h"
#include "services/app/theme_manager.h"
#include "services/automode/auto_mode_provider.h"
#include "support/fake_services.h"
#include "views/automode/auto_mode_screen.h"
#include "views/automode/character_card.h"
#include "views/automode/character_panel.h"
#include "views/automode/input_area.h"
#include "views/automode/layout_panel.h"
#include "views/kit/accent_button.h"
#include "views/kit/busy_indicator.h"
#include "views/kit/growing_text_edit.h"
#include "views/kit/image_view.h"
#include "views/kit/progress_ring.h"
#include "views/kit/reading_text.h"
#include "views/kit/tag.h"
#include "views/kit/theme_styler.h"
#include "views/kit/tinted_text.h"
#include "views/kit/toast.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

using namespace orv;
using namespace std::chrono_literals;

namespace {

const QString kChat = QStringLiteral("/v1/chat/completions");
const QString kImages = QStringLiteral("/v1/images/generations");

// Packs a small one-coloured picture into the address itself: PNG bytes, then base64 behind the
// data prefix. A card given this string can show a real picture without a file on disk or another
// answer from the fake server, and imageArea relies on the base64 form being the one that loads.
QString pngDataUri()
{
    QImage image(48, 64, QImage::Format_RGB32);
    image.fill(QColor(0xFF3A6EA5));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

// Marks a reply to be kept back by the server. The test then waits until heldCount() is 1, looks
// at the screen while the request is still running, and calls releaseHeld() to let the answer go.
// Without the hold, the busy state could be over before it is checked.
test::FakeResponse heldReply(test::FakeResponse response)
{
    response.hold = true;
    return response;
}

// The model's answer for the character step: a JSON array with a name and a prompt per character.
// Both prompts are filled, so the step can go on afterwards, and the second one, 长发少女, is what the
// retry test looks for in the project.
const QString kTwoCharacters =
    QStringLiteral("[{\"name\":\"小明\",\"prompt\":\"短发少年\"},{\"name\":\"小红\",\"prompt\":\"长发少女\"}]");

// Key by key, as a user types (also letters outside Latin-1).
void type(QWidget *field, const QString &text)
{
    // The character travels as the text of the event, with Key_unknown as its key, because a
    // letter such as 下 has no key code of its own. The field must already have the focus where a
    // test depends on focus, since the events go straight to the widget and do not move it.
    for (const QChar ch : text)
        QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(ch), Qt::NoModifier);
}

// Asks whether the widget would be visible if root were, so the answer covers hidden parents in
// between but not the state of the window around root. A widget that was not created counts as not
// shown, which lets callers pass a failed lookup.
bool shown(const QWidget *w, const QWidget *root)
{
    return w && w->isVisibleTo(root);
}

} // namespace

namespace {
// Shown as the literal text (no markup read), selectable, and not editable.
bool shownPlainAndSelectable(QWidget *w)
{
    // A label must be set to PlainText explicitly: Qt's default, AutoText, guesses from the
    // content and would render <b>x</b> as bold. For a null widget both casts give null, so the
    // function returns false instead of crashing.
    if (auto *label = qobject_cast<QLabel *>(w))
        return label->textFormat() == Qt::PlainText && (label->textInteractionFlags() & Qt::TextSelectableByMouse);
    auto *text = qobject_cast<ReadingText *>(w);
    if (!text || !text->isReadOnly() || !(text->textInteractionFlags() & Qt::TextSelectableByMouse))
        return false;
    // No character of the document carries a format the text did not ask for.
    for (QTextBlock b = text->document()->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().fontWeight() > QFont::Normal || it.fragment().charFormat().fontItalic())
                return false;
    return true;
}
} // namespace

// Fixture shared by the tests below. The window depends on the rig it was opened on, so the rig is
// declared first and is destroyed last. The tests reach widgets through their object names, which
// makes those names part of what the screen has to keep stable.
class TestAutoModeConversation : public QObject {
    Q_OBJECT
    std::unique_ptr<test::AppRig> rig;
    test::AutoModeWindow w;

    // Looks the project up by its id at each call, so a test reads the state the provider holds
    // now and can also write to it. A write alone does not tell the screen anything;
    // test::notifyAutoMode() has to follow. The fixed id means that a project passed to open() has
    // to be p1 for this to find it.
    ProjectPtr project() { return rig->context().autoMode().getProjectById(QStringLiteral("p1")); }

    // Stores the project before the screen is opened, because the screen is given no more than the
    // id and has to find the rest in storage. Changes made to p afterwards do not reach the
    // screen; from then on tests go through project().
    void open(const AutoModeProject &p, QSize size = QSize(1280, 800))
    {
        test::storeAutoModeProject(*rig, p);
        w = test::openAutoModeScreen(*rig, {{QStringLiteral("id"), p.id()}}, size);
    }
    // For widgets that must exist. A missing one ends the whole test program with its name, so
    // callers can use the result without a null check; QVERIFY would not do here, as it returns
    // without a value. Where absence is a legal answer, isShown() uses the window's own lookup
    // instead.
    template <class T = QWidget> T *find(const QString &name) const
    {
        T *found = w.find<T>(name);
        if (!found)
            qFatal("no widget %s", qPrintable(name));
        return found;
    }
    bool isShown(const QString &name) const { return shown(w.find<QWidget>(name), w.screen); }
    void click(const QString &name) { QTest::mouseClick(find<QAbstractButton>(name), Qt::LeftButton); }
    GrowingTextEdit *input() const { return find<GrowingTextEdit>(QStringLiteral("autoModeInput")); }
    CharacterCard *characterCard(int i) const
    {
        return find<CharacterPanel>(QStringLiteral("characterPanel"))->card(i);
    }
    // Counts the chat requests the server has received since init() made the rig, held ones
    // included. A test that clicks twice therefore sees a doubled request here even when both
    // answers look the same.
    int chatCalls() const { return int(rig->server().requestsTo(kChat).size()); }

private Q_SLOTS:
    // One fixed style for the whole run keeps sizes and drawing from following the desktop the
    // tests happen to run on.
    void initTestCase() { QApplication::setStyle(QStringLiteral("Fusion")); }
    void init()
    {
        // The rig comes first: it sets up the context that AppContext::current() returns, and the
        // theme colours on the next line are read from there.
        rig = std::make_unique<test::AppRig>();
        applyTheme(*qApp, AppContext::current().theme().colors());
    }
    void cleanup()
    {
        // Closes the window before the rig goes away, so no widget outlives the context and server
        // it was opened on.
        w = {};
        rig.reset();
    }

    // Which items the column shows in each state, and the way forward it offers.
    void itemsByState_data()
    {
        QTest::addColumn<AutoModeStep>("step");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("prompts"); // one character per entry
        QTest::addColumn<int>("shots");
        QTest::addColumn<QString>("layout");
        QTest::addColumn<bool>("processing");
        QTest::addColumn<QString>("error");
        // The expected names have to stand in the same order as the list in itemsByState(), since
        // the two are compared as lists. For a raw storyboard that means rawLayoutCard,
        // autoModeContinue, retryStoryboard.
        QTest::addColumn<QStringList>("items");
        const QString script = QStringLiteral("剧本正文");
        // Of the characters, what decides the way forward is whether the prompts are filled. Two
        // filled ones give the continue button; one filled and one empty, as in the row without
        // prompt, give the retry instead.
        const QStringList two{QStringLiteral("短发"), QStringLiteral("长发")};
        const QString welcome = QStringLiteral("welcomeCard"), scriptCard = QStringLiteral("scriptCard"),
                      characters = QStringLiteral("characterPanel"), layoutPanel = QStringLiteral("layoutPanel"),
                      raw = QStringLiteral("rawLayoutCard"), error = QStringLiteral("errorCard"),
                      progress = QStringLiteral("progressCard"), next = QStringLiteral("autoModeContinue"),
                      retry = QStringLiteral("retryCharacters"), notice = QStringLiteral("characterListNotice"),
                      retryShots = QStringLiteral("retryStoryboard");
        const auto s = AutoModeStep::script, c = AutoModeStep::character, l = AutoModeStep::layout;
        QTest::newRow("new project") << s << QString() << QStringList{} << 0 << QString() << false << QString()
                                     << QStringList{welcome};
        QTest::newRow("script written") << s << script << QStringList{} << 0 << QString() << false << QString()
                                        << QStringList{scriptCard, next};
        QTest::newRow("script being written")
            << s << QString() << QStringList{} << 0 << QString() << true << QString() << QStringList{welcome, progress};
        // A failed first script offers no retry button and no continue: the welcome card stays
        // beside the error, and the input bar is the way to try again.
        QTest::newRow("script failed") << s << QString() << QStringList{} << 0 << QString() << false
                                       << QStringLiteral("Exception: 剧本生成失败") << QStringList{welcome, error};
        QTest::newRow("characters ready")
            << c << script << two << 0 << QString() << false << QString() << QStringList{scriptCard, characters, next};
        QTest::newRow("a character without prompt")
            << c << script << QStringList{QStringLiteral("短发"), QString()} << 0 << QString() << false << QString()
            << QStringList{scriptCard, characters, retry};
        QTest::newRow("no characters, failed")
            << c << script << QStringList{} << 0 << QString() << false << QStringLiteral("Exception: 无法解析角色列表")
            << QStringList{scriptCard, characters, error, retry};
        // After a restart the empty list is not "being made": nothing runs.
        QTest::newRow("no characters, nothing runs") << c << script << QStringList{} << 0 << QString() << false
                                                     << QString() << QStringList{scriptCard, characters, retry};
        // Same empty list as in the row before, but now something runs: the notice and the
        // progress card appear, and the retry is withheld so that a second request cannot be
        // started.
        QTest::newRow("characters being made") << c << script << QStringList{} << 0 << QString() << true << QString()
                                               << QStringList{scriptCard, characters, notice, progress};
        // The storyboard text is present as well, but with shots to show the panel takes its
        // place. The raw card appears in the next row, where the same text comes with no shots.
        QTest::newRow("shots") << l << script << two << 3 << QStringLiteral("分镜文本") << false << QString()
                               << QStringList{scriptCard, layoutPanel, next};
        QTest::newRow("raw storyboard only") << l << script << two << 0 << QStringLiteral("分镜文本") << false
                                             << QString() << QStringList{scriptCard, raw, next, retryShots};
        QTest::newRow("storyboard unreadable")
            << l << script << two << 0 << QString() << false << QStringLiteral("Exception: 解析分镜设计失败")
            << QStringList{scriptCard, error, retryShots};
        QTest::newRow("storyboard being made")
            << l << script << two << 0 << QString() << true << QString() << QStringList{scriptCard, progress};
    }
    void itemsByState()
    {
        QFETCH(AutoModeStep, step);
        QFETCH(QString, script);
        QFETCH(QStringList, prompts);
        QFETCH(int, shots);
        QFETCH(QString, layout);
        QFETCH(bool, processing);
        QFETCH(QString, error);
        QFETCH(QStringList, items);
        // The fixture supplies a valid project for the step, then the row's values replace its
        // script, storyboard text and characters. The characters are named by index, 角色0 and 角色1,
        // since this test looks at their prompts alone.
        AutoModeProject p = test::autoModeProjectAt(step, shots);
        p.currentScript = script;
        p.currentLayout = layout;
        p.characters.clear();
        for (int i = 0; i < prompts.size(); ++i)
            p.characters.append(CharacterModel{.name = QStringLiteral("角色%1").arg(i), .prompt = prompts[i]});
        open(p);
        // The running flag and the error are set on the held project after the screen is open, as
        // they would be during work, and the notification makes the screen read them. The settle
        // lets that render finish before visibility is read.
        project()->isProcessing = processing;
        if (!error.isEmpty())
            project()->errorMessage = error;
        test::notifyAutoMode(*rig);
        rig->settle();

        const QStringList all{
            QStringLiteral("welcomeCard"),         QStringLiteral("scriptCard"),     QStringLiteral("characterPanel"),
            QStringLiteral("layoutPanel"),         QStringLiteral("rawLayoutCard"),  QStringLiteral("errorCard"),
            QStringLiteral("characterListNotice"), QStringLiteral("progressCard"),   QStringLiteral("autoModeContinue"),
            QStringLiteral("retryCharacters"),     QStringLiteral("retryStoryboard")};
        // Collecting the visible names and comparing the lists once catches an item that is
        // missing as well as one too many, and a failure prints both lists.
        QStringList seen;
        for (const QString &name : all)
            if (isShown(name))
                seen << name;
        QCOMPARE(seen, items);
        // The input bar belongs to the script and layout steps, also while work is running. In the
        // character step it is gone, so that step has to offer a button or show progress.
        QCOMPARE(shown(w.screen->inputArea(), w.screen), step != AutoModeStep::character);
        // The label for the step is put between a fixed start and three dots. For the script step
        // the label is itself 剧本生成, which gives 正在生成剧本生成..., the text that the sending test spells
        // out.
        if (processing)
            QCOMPARE(find<QLabel>(QStringLiteral("progressText"))->text(),
                     QStringLiteral("正在生成") + automode::progressLabel(step) + QStringLiteral("..."));
        if (!error.isEmpty())
            QCOMPARE(find<QLabel>(QStringLiteral("errorCardText"))->text(), error);
        if (items.contains(QStringLiteral("autoModeContinue")))
            QCOMPARE(find<AccentButton>(QStringLiteral("autoModeContinue"))->color(), automode::stepColor(step));
    }

    // Clicks the continue button twice in a row while the answer is held. One request may reach
    // the server, the step must already have changed before the answer comes, and the unsent draft
    // is dropped from the field. After the release the two parsed characters bring the button back
    // for the next step.
    void continueEmptiesTheDraftAndMovesOnOnce()
    {
        open(test::autoModeProjectAt(AutoModeStep::script, 0));
        input()->setPlainText(QStringLiteral("草稿"));
        rig->server().on("POST", kChat, heldReply(test::chatAnswer(kTwoCharacters)));
        auto *next = find<AccentButton>(QStringLiteral("autoModeContinue"));
        QTest::mouseClick(next, Qt::LeftButton);
        QTest::mouseClick(next, Qt::LeftButton);
        // The request reaches the server through the event loop, so the test has to wait for it.
        // Once it is held, the checks below see a state that cannot change through an early
        // answer.
        QTRY_COMPARE(rig->server().heldCount(), 1);
        QCOMPARE(project()->currentStep, AutoModeStep::character);
        QCOMPARE(input()->toPlainText(), QString());
        QTRY_VERIFY(isShown(QStringLiteral("progressCard")));
        QVERIFY(!isShown(QStringLiteral("autoModeContinue")));
        rig->server().releaseHeld();
        QTRY_VERIFY(isShown(QStringLiteral("autoModeContinue")));
        QCOMPARE(chatCalls(), 1);
        QCOMPARE(project()->characters.size(), 2);
    }

    // Characters without prompts leave no continue button and no input bar: the retry is the
    // way out.
    void retryRemakesTheCharacters()
    {
        AutoModeProject p = test::autoModeProjectAt(AutoModeStep::character, 0);
        // One empty prompt among the characters is enough to block the step: the first character
        // stays complete, and still the continue button is gone.
        p.characters[1].prompt.clear();
        open(p);
        QVERIFY(!isShown(QStringLiteral("autoModeContinue")));
        auto *retry = find<AccentButton>(QStringLiteral("retryCharacters"));
        QVERIFY(retry->isVisible());
        rig->server().on("POST", kChat, heldReply(test::chatAnswer(kTwoCharacters)));
        QTest::mouseClick(retry, Qt::LeftButton);
        QTest::mouseClick(retry, Qt::LeftButton);
        QTRY_COMPARE(rig->server().heldCount(), 1);
        QTRY_VERIFY(isShown(QStringLiteral("progressCard")));
        // The pointer taken before the click is asked again after several renders. The screen
        // therefore has to hide this button and keep it alive; deleting it would leave the test,
        // and a click still being handled, with a dangling pointer.
        QVERIFY(!retry->isVisible());
        rig->server().releaseHeld();
        QTRY_VERIFY(isShown(QStringLiteral("autoModeContinue")));
        QVERIFY(!retry->isVisible());
        QCOMPARE(chatCalls(), 1);
        QCOMPARE(project()->characters[1].prompt, QStringLiteral("长发少女"));
    }

    // An unreadable storyboard leaves no shots, so "继续" cannot go on: the retry draws it again
    // from the stored script.
    void retryRemakesTheStoryboard()
    {
        AutoModeProject p = test::autoModeProjectAt(AutoModeStep::layout, 0);
        p.errorMessage =
            QStringLiteral("Exception: 解析分镜设计失败: Exception: 无法解析分镜设计，请确保返回 JSON 格式");
        open(p);
        auto *retry = find<AccentButton>(QStringLiteral("retryStoryboard"));
        QVERIFY(retry->isVisible());
        QCOMPARE(retry->text(), QStringLiteral("重新生成分镜"));
        rig->server().on(
            "POST", kChat,
            heldReply(test::chatAnswer(QStringLiteral("[{\"script\":\"开场\",\"imagePrompt\":\"小明\"}]"))));
        QTest::mouseClick(retry, Qt::LeftButton);
        QTest::mouseClick(retry, Qt::LeftButton);
        QTRY_COMPARE(rig->server().heldCount(), 1);
        QTRY_VERIFY(isShown(QStringLiteral("progressCard")));
        QVERIFY(!retry->isVisible());
        // The second message carries the user's part of the request. It must hold the fixed
        // instruction followed by the script exactly as stored, which shows that the retry starts
        // from the script and not from the broken storyboard or from text in the input field.
        QCOMPARE(QString::fromStdString(
                     rig->server().requestsTo(kChat).first().json()["messages"][1]["content"].get<std::string>()),
                 QStringLiteral("请根据以下剧本生成分镜设计：\n\n") + p.currentScript);
        rig->server().releaseHeld();
        QTRY_VERIFY(isShown(QStringLiteral("layoutPanel")));
        QVERIFY(!retry->isVisible());
        // The stored error has to go once the new answer is readable. The reply describes one
        // shot, so one scene is expected and the panel replaces both the retry button and the
        // error card.
        QVERIFY(!isShown(QStringLiteral("errorCard")));
        QCOMPARE(chatCalls(), 1);
        QCOMPARE(project()->scenes.size(), 1);
    }

    // Follows one idea from the field to the finished script: blank input is refused, Return makes
    // a new line, the text is trimmed for the request, the field empties at once, and a second
    // text typed during the request neither gets sent nor lost.
    void sendingTrimsEmptiesAndWaits()
    {
        AutoModeProject p = test::autoModeProjectAt(AutoModeStep::script, 0);
        p.currentScript.clear();
        open(p);
        auto *send = find<AccentButton>(QStringLiteral("autoModeSend"));
        QCOMPARE(input()->placeholderText(), QStringLiteral("告诉我你想创作的故事..."));
        QCOMPARE(send->color(), automode::stepColor(AutoModeStep::script));

        // Blank texts send nothing and stay; Enter adds a line instead of sending.
        for (const QString blank : {QStringLiteral("   "), QStringLiteral("\n\n"), QStringLiteral(" \n\t ")}) {
            input()->setPlainText(blank);
            QTest::mouseClick(send, Qt::LeftButton);
            QCOMPARE(input()->toPlainText(), blank);
        }
        input()->clear();
        input()->setFocus();
        QTest::keyClicks(input(), QStringLiteral("a"));
        QTest::keyClick(input(), Qt::Key_Return);
        QTest::keyClicks(input(), QStringLiteral("b"));
        QCOMPARE(input()->toPlainText(), QStringLiteral("a\nb"));
        // Gives a request that was wrongly started time to reach the server; counting straight
        // after the clicks could read 0 for that reason alone.
        rig->settle();
        QCOMPARE(chatCalls(), 0);

        rig->server().on("POST", kChat, heldReply(test::chatAnswer(QStringLiteral("新剧本<b>x</b>"))));
        input()->setPlainText(QStringLiteral("  一个故事 \n"));
        QTest::mouseClick(send, Qt::LeftButton);
        // Checked without waiting: the field has to be empty as soon as the click returns, before
        // the request is answered. If it emptied later, it could take text the user typed in
        // between.
        QCOMPARE(input()->toPlainText(), QString());
        QTRY_COMPARE(rig->server().heldCount(), 1);
        const QString body = QString::fromStdString(rig->server().requestsTo(kChat).first().json().dump());
        QVERIFY(body.contains(QStringLiteral("一个故事")));
        // The field held two spaces before and a space and a line break after 一个故事. If the blanks
        // had not been trimmed, the body would contain the words followed by a space.
        QVERIFY(!body.contains(QStringLiteral("一个故事 ")));
        QTRY_COMPARE(send->text(), QStringLiteral("处理中..."));
        QVERIFY(!send->isEnabled());
        QVERIFY(send->isBusy());
        QCOMPARE(find<QLabel>(QStringLiteral("progressText"))->text(), QStringLiteral("正在生成剧本生成..."));

        // The next text can be prepared meanwhile; no render takes it away.
        input()->setFocus();
        type(input(), QStringLiteral("下一句"));
        // A click on the disabled button has to be without effect. That shows further down, where
        // 下一句 is still in the field and the server has seen one chat request.
        QTest::mouseClick(send, Qt::LeftButton);
        rig->server().releaseHeld();
        QTRY_VERIFY(isShown(QStringLiteral("scriptCard")));
        QTRY_VERIFY(send->isEnabled());
        QCOMPARE(send->text(), QStringLiteral("发送"));
        QCOMPARE(input()->toPlainText(), QStringLiteral("下一句"));
        QCOMPARE(chatCalls(), 1);
        // Outside text is plain and selectable, never rich.
        auto *text =
            find<QWidget>(QStringLiteral("scriptCard"))->findChild<ReadingText *>(QStringLiteral("bubbleText"));
        QVERIFY(text);
        QCOMPARE(text->toPlainText(), QStringLiteral("新剧本<b>x</b>"));
        QVERIFY(shownPlainAndSelectable(text));
        const QTextBlockFormat lines = text->document()->begin().blockFormat();
        QCOMPARE(lines.lineHeightType(), int(QTextBlockFormat::ProportionalHeight));
        QCOMPARE(lines.lineHeight(), 160.0);
    }

    // A request that fails gives the sent text back to the field, unless the user has typed a new
    // one meanwhile.
    void aFailedIdeaComesBackToTheField_data()
    {
        QTest::addColumn<QString>("typedMeanwhile");
        // A null string stands for a user who types nothing while waiting. The test then expects
        // the sent text back; with the other row it expects the new text to stay.
        QTest::newRow("field left empty") << QString();
        QTest::newRow("new text typed") << QStringLiteral("另一个想法");
    }
    void aFailedIdeaComesBackToTheField()
    {
        QFETCH(QString, typedMeanwhile);
        AutoModeProject p = test::autoModeProjectAt(AutoModeStep::script, 0);
        p.currentScript.clear();
        open(p);
        rig->server().on("POST", kChat,
                         heldReply(test::FakeResponse::json(400, Json{{"error", Json{{"message", "余额不足"}}}})));
        const QString idea = QStringLiteral("一只猫的冒险");
        // The leading space tells the two forms of the idea apart. The request gets a trimmed
        // text, but what returns to the field is the text as it was typed, space included.
        input()->setPlainText(QStringLiteral(" ") + idea);
        click(QStringLiteral("autoModeSend"));
        QTRY_COMPARE(rig->server().heldCount(), 1);
        QCOMPARE(input()->toPlainText(), QString());
        if (!typedMeanwhile.isEmpty()) {
            input()->setFocus();
            type(input(), typedMeanwhile);
        }
        rig->server().releaseHeld();
        QTRY_VERIFY(isShown(QStringLiteral("errorCard")));
        // Waits past the appearance of the error card, so that a restore arriving slightly later
        // is also caught. In the row with new text such a late restore would overwrite 另一个想法 and
        // fail the comparison.
        rig->settle();
        QCOMPARE(input()->toPlainText(), typedMeanwhile.isEmpty() ? QStringLiteral(" ") + idea : typedMeanwhile);
        QCOMPARE(project()->currentScript, QString());
        QCOMPARE(chatCalls(), 1);
    }

    // A refusal and a refused key fail the step with the service's words; a cut script is kept and
    // the card says it was cut (the idea comes back to the field, to be sent again).
    void theScriptStepSaysWhatBecameOfItsAnswer_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("shown");
        // Wraps a single choice in the body of a chat completion. The rows put a refusal with null
        // content or a finish_reason of length into it; the 401 row has no choices and writes its
        // error body directly.
        const auto choice = [](Json c) { return dumpJson(Json{{"choices", Json::array({c})}}); };
        for (const QSize size : {QSize(1280, 800), QSize(800, 600)}) {
            // The window size becomes part of the row name, as in cut_800x600. The test reads it
            // back from the end of the tag, and the same tag names the screenshot, so the format
            // has to match in all three places.
            const std::string suffix = "_" + std::to_string(size.width()) + "x" + std::to_string(size.height());
            QTest::newRow(("refusal" + suffix).c_str())
                << 200 << choice({{"message", {{"content", nullptr}, {"refusal", "I can't help with that."}}}})
                << QString()
                << QStringLiteral(
                       "聊天补全失败: 模型拒绝回答，内容被服务拒绝，请修改描述后重试。服务返回: I can't help "
                       "with that.");
            // The one row with both a script and a message. The answer has status 200 and usable
            // text, but finish_reason length says that it stopped at the output limit, so the text
            // is kept and the card warns about it.
            QTest::newRow(("cut" + suffix).c_str())
                << 200 << choice({{"message", {{"content", "第一幕：樱花"}}}, {"finish_reason", "length"}})
                << QStringLiteral("第一幕：樱花")
                << QStringLiteral("剧本已生成，但模型的回答达到了输出长度上限，被截断了，内容可能不完整，可以重新生成");
            QTest::newRow(("refused_key" + suffix).c_str())
                << 401
                << dumpJson(Json{{"error", {{"message", "Incorrect API key provided"}, {"code", "invalid_api_key"}}}})
                << QString()
                << QStringLiteral(
                       "聊天补全失败: 401，API Key 无效、已过期或没有权限，请在设置中检查 API Key。服务返回: "
                       "Incorrect API key provided");
        }
    }
    void theScriptStepSaysWhatBecameOfItsAnswer()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(QString, script);
        QFETCH(QString, shown);
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        AutoModeProject p = test::autoModeProjectAt(AutoModeStep::script, 0);
        p.currentScript.clear();
        open(p, tag.endsWith(QLatin1String("800x600")) ? QSize(800, 600) : QSize(1280, 800));
        // This reply is not held, so the answer can arrive at any moment after the click. The
        // checks that depend on it therefore wait, first for the card and then for the end of
        // processing.
        rig->server().on("POST", kChat, test::FakeResponse::text(status, reply, "application/json"));
        input()->setPlainText(QStringLiteral("一只猫的冒险"));
        click(QStringLiteral("autoModeSend"));
        QTRY_VERIFY(isShown(QStringLiteral("errorCard")));
        QTRY_VERIFY(!project()->isProcessing);
        QCOMPARE(find<QLabel>(QStringLiteral("errorCardText"))->text(), shown);
        QCOMPARE(project()->currentScript, script);
        // The script card has to follow the stored script: present for the cut answer, absent for
        // the refusal and the refused key, where nothing was written.
        QCOMPARE(isShown(QStringLiteral("scriptCard")), !script.isEmpty());
        QTRY_COMPARE(input()->toPlainText(), QStringLiteral("一只猫的冒险"));
        QCOMPARE(chatCalls(), 1);
        rig->settle(w.window.get());
        test::saveShot(w.screen, QStringLiteral("script_answer_") + tag);
    }

    // Generation belongs to one character: its button locks and shows progress while the other
    // stays usable. Work on the whole project, in contrast, locks the other button as well. The
    // test runs two generations on the first card and ends by checking that no render replaced
    // that card.
    void generateButtonsWorkEachOnItsOwn()
    {
        open(test::autoModeProjectAt(AutoModeStep::character, 0));
        // A QPointer turns null when its object is deleted. If a render had rebuilt the card, the
        // comparison at the end would meet null instead of the current card, and could not be
        // fooled by a new card at the old address.
        const QPointer<CharacterCard> card = characterCard(0);
        auto *first = characterCard(0)->generateButton();
        auto *second = characterCard(1)->generateButton();
        QCOMPARE(first->objectName(), QStringLiteral("generateCharacter_0"));
        QCOMPARE(first->text(), QStringLiteral("生成"));
        // The picture's address in the answer is a data URI, so the card can show it without
        // fetching anything else and the count of image requests stays exact.
        const test::FakeResponse image =
            test::FakeResponse::json(200, Json{{"data", Json::array({Json{{"url", pngDataUri().toStdString()}}})}});
        rig->server().on("POST", kImages, heldReply(image));
        QTest::mouseClick(first, Qt::LeftButton);
        QTest::mouseClick(first, Qt::LeftButton);
        QTRY_COMPARE(rig->server().heldCount(), 1);
        QTRY_COMPARE(first->text(), QStringLiteral("生成中..."));
        QVERIFY(!first->isEnabled());
        QVERIFY(second->isEnabled());
        QCOMPARE(characterCard(0)->findChild<TintedText *>(QStringLiteral("characterProgressText"))->text(),
                 QStringLiteral("处理中... 0%"));

        // Switches the project's own flag by hand while the first character's request is still
        // held, then switches it back. The second button has to follow both changes, which shows
        // that its lock is not left over once the work ends.
        project()->isProcessing = true;
        test::notifyAutoMode(*rig);
        QTRY_VERIFY(!second->isEnabled());
        project()->isProcessing = false;
        test::notifyAutoMode(*rig);
        QTRY_VERIFY(second->isEnabled());

        rig->server().releaseHeld();
        QTRY_COMPARE(first->text(), QStringLiteral("生成"));
        QVERIFY(first->isEnabled());
        auto *view = characterCard(0)->findChild<ImageView *>();
        QTRY_COMPARE(view->state(), ImageView::State::ready);
        QVERIFY(characterCard(0)->findChild<Tag *>(QStringLiteral("characterImageName"))->isVisible());
        QCOMPARE(rig->server().requestsTo(kImages).size(), 1);

        // A second generation keeps the old picture until the new one comes.
        const QImage before = view->image();
        rig->server().on("POST", kImages, heldReply(image));
        QTest::mouseClick(first, Qt::LeftButton);
        QTRY_COMPARE(rig->server().heldCount(), 1);
        QTRY_COMPARE(first->text(), QStringLiteral("生成中..."));
        QVERIFY(view->isVisible());
        QCOMPARE(view->image(), before);
        rig->server().releaseHeld();
        QTRY_COMPARE(first->text(), QStringLiteral("生成"));
        QCOMPARE(characterCard(0), card.data()); // the same card all along
    }

    // One failure has to be reported twice, as a toast on the screen and as lasting text on the
    // card concerned. The button must be usable again afterwards, and the other character's card
    // must show no failure.
    void failedGenerationShowsToastAndCard()
    {
        open(test::autoModeProjectAt(AutoModeStep::character, 0));
        rig->server().on("POST", kImages,
                         test::FakeResponse::json(500, Json{{"error", Json{{"message", "服务器忙"}}}}));
        QTest::mouseClick(characterCard(1)->generateButton(), Qt::LeftButton);
        QTRY_VERIFY(Toast::current(w.screen));
        const Toast *toast = Toast::current(w.screen);
        QVERIFY2(toast->text().startsWith(QStringLiteral("生成角色图片失败: ")), qPrintable(toast->text()));
        QCOMPARE(toast->background(), QColor(0xFFF44336));
        auto *detail = characterCard(1)->findChild<TintedText *>(QStringLiteral("characterFailureText"));
        QTRY_VERIFY(detail->isVisible());
        QCOMPARE(detail->text(), project()->characters[1].errorMessage.value_or(QString()));
        // Needed beside the comparison above: a missing error message turns into an empty string
        // there and would match an empty label.
        QVERIFY(!detail->text().isEmpty());
        QVERIFY(characterCard(1)->generateButton()->isEnabled());
        QVERIFY(!characterCard(0)->findChild<TintedText *>(QStringLiteral("characterFailureText"))->isVisible());
    }

    void imageArea_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("local"); // null: none
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("generating");
        QTest::addColumn<double>("progress");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("page"); // image, broken, progress, ring, failure, idle
        QTest::addColumn<QString>("text");
        // Here none is a null QString, which the test turns into an absent optional. It differs
        // from the empty but non-null strings in the last row, which stand for a name and a prompt
        // that are there but blank.
        const QString name = QStringLiteral("小明"), prompt = QStringLiteral("短发少年"), none;
        const QString data = pngDataUri(), processing = QStringLiteral("processing");
        QTest::newRow("data uri") << name << prompt << none << data << false << 0.0 << none << none
                                  << QStringLiteral("image") << none;
        // An old error does not hide a picture that can be shown. The failure text appears in the
        // rows below when there is neither a picture nor a running generation.
        QTest::newRow("image wins over error") << name << prompt << none << data << false << 0.0 << none
                                               << QStringLiteral("旧错误") << QStringLiteral("image") << none;
        QTest::newRow("data uri without base64") << name << prompt << none << QStringLiteral("data:image/png,abc")
                                                 << false << 0.0 << none << none << QStringLiteral("broken") << none;
        // The local path takes precedence even when its file is gone. The url in this row would
        // load, as the first row shows, but the card still has to report a broken picture.
        QTest::newRow("deleted local file, no fallback to url")
            << name << prompt << QStringLiteral("/nonexistent/小明.png") << data << false << 0.0 << none << none
            << QStringLiteral("broken") << none;
        QTest::newRow("processing at 0") << name << prompt << none << none << true << 0.0 << processing << none
                                         << QStringLiteral("progress") << QStringLiteral("处理中... 0%");
        // The percentage is cut off, not rounded: 0.456 gives 45.6 and is shown as 45%. Being
        // above 0, it also moves the card from the spinner to the ring.
        QTest::newRow("processing at 0.456") << name << prompt << none << none << true << 0.456 << processing << none
                                             << QStringLiteral("ring") << QStringLiteral("处理中... 45%");
        // A queued job shows its own words without a percentage, although the progress value is
        // the same 0 as in the processing row.
        QTest::newRow("queueing") << name << prompt << none << none << true << 0.0 << QStringLiteral("queueing") << none
                                  << QStringLiteral("progress") << QStringLiteral("队列中...");
        QTest::newRow("failed") << name << prompt << none << none << false << 0.0 << none
                                << QStringLiteral("Exception: 请先在设置中配置图片生成 API")
                                << QStringLiteral("failure")
                                << QStringLiteral("Exception: 请先在设置中配置图片生成 API");
        QTest::newRow("idle") << name << prompt << none << none << false << 0.0 << none << none
                              << QStringLiteral("idle") << QStringLiteral("点击\"生成\"按钮生成角色图片");
        QTest::newRow("no name, no prompt") << QString(QLatin1String("")) << QString(QLatin1String("")) << none << data
                                            << false << 0.0 << none << none << QStringLiteral("image") << none;
    }
    void imageArea()
    {
        QFETCH(QString, name);
        QFETCH(QString, prompt);
        QFETCH(QString, local);
        QFETCH(QString, url);
        QFETCH(bool, generating);
        QFETCH(double, progress);
        QFETCH(QString, status);
        QFETCH(QString, error);
        QFETCH(QString, page);
        QFETCH(QString, text);
        // Turns a null string into nullopt and keeps an empty one as a value, so each row can
        // state whether a field of the character is absent or blank.
        auto opt = [](const QString &s) { return s.isNull() ? std::nullopt : std::optional(s); };
        open(test::autoModeProjectAt(AutoModeStep::character, 0));
        // Set on the held project: a load clears running generations.
        CharacterModel &c = project()->characters[0];
        c.name = name;
        c.prompt = prompt;
        c.localImagePath = opt(local);
        c.imageUrl = opt(url);
        c.isGeneratingImage = generating;
        c.imageGenerationProgress = progress;
        c.generationStatus = opt(status);
        c.errorMessage = opt(error);
        test::notifyAutoMode(*rig);
        rig->settle();
        CharacterCard *card = characterCard(0);
        // Visibility is judged relative to the card, and a child that does not exist counts as
        // hidden. The w in here is the child found by name, not the window of the fixture.
        auto visible = [card](const char *objectName) {
            auto *w = card->findChild<QWidget *>(QLatin1String(objectName));
            return w && w->isVisibleTo(card);
        };
        auto *view = card->findChild<ImageView *>();
        if (page == QLatin1String("image")) {
            // Even a data URI may take a turn of the event loop to become a picture, so the state
            // is waited for. The text pages below are read directly after the settle.
            QTRY_COMPARE(view->state(), ImageView::State::ready);
            QVERIFY(view->isVisibleTo(card));
        } else if (page == QLatin1String("broken")) {
            QTRY_VERIFY(visible("brokenImage"));
        } else if (page == QLatin1String("progress") || page == QLatin1String("ring")) {
            QCOMPARE(card->findChild<TintedText *>(QStringLiteral("characterProgressText"))->text(), text);
            // Determinate only above 0; a spinner before that.
            auto *area = card->findChild<CharacterImageArea *>();
            QCOMPARE(area->findChild<ProgressRing *>()->isVisibleTo(card), page == QLatin1String("ring"));
            QCOMPARE(area->findChild<BusyIndicator *>()->isVisibleTo(card), page != QLatin1String("ring"));
        } else if (page == QLatin1String("failure")) {
            QVERIFY(visible("characterFailureText"));
            QCOMPARE(card->findChild<TintedText *>(QStringLiteral("characterFailureText"))->text(), text);
        } else {
            QVERIFY(visible("characterIdleText"));
            QCOMPARE(card->findChild<TintedText *>(QStringLiteral("characterIdleText"))->text(), text);
        }
        // A broken picture counts as pictured: the name caption stays on it. The caption and the
        // name line both vanish for a blank name, so the last row shows a picture without either.
        const bool pictured = page == QLatin1String("image") || page == QLatin1String("broken");
        QCOMPARE(visible("characterImageName"), pictured && !name.isEmpty());
        QCOMPARE(visible("characterName"), !name.isEmpty());
        // The button depends on the prompt, since there is nothing to draw from without one. The
        // prompt label then reads 等待生成... instead of staying empty.
        QCOMPARE(card->generateButton()->isVisibleTo(card), !prompt.isEmpty());
        QCOMPARE(card->findChild<QLabel *>(QStringLiteral("characterPrompt"))->text(),
                 prompt.isEmpty() ? QStringLiteral("等待生成...") : prompt);
        // The other card is left alone.
        QCOMPARE(characterCard(1)->generateButton()->isVisibleTo(characterCard(1)), true);
    }

    // Typing in a shot's prompt while the controller announces progress loses nothing, and the
    // text goes on once, after the pause.
    void layoutPromptSurvivesNotifications()
    {
        // Set before the screen opens, so the prompt fields work with it from the start. The pause
        // is long enough for the test to announce changes while the typed text has not been passed
        // on yet.
        timings().textSaveDebounce = 400ms;
        open(test::autoModeProjectAt(AutoModeStep::layout, 3));
        auto *panel = find<LayoutPanel>(QStringLiteral("layoutPanel"));
        QCOMPARE(panel->cardCount(), 3);
        QCOMPARE(find<TintedText>(QStringLiteral("layoutShotCount"))->text(), QStringLiteral("共 3 个镜头"));
        QCOMPARE(panel->findChild<Tag *>(QStringLiteral("layoutShotTag"))->text(), QStringLiteral("镜头1"));
        // Object names count from 0 and the visible numbers from 1, so layoutPrompt_1 is the field
        // of shot 2, as its text says.
        GrowingTextEdit *field = find<GrowingTextEdit>(QStringLiteral("layoutPrompt_1"));
        QCOMPARE(field->toPlainText(), QStringLiteral("anime, 小明 standing, shot 2"));
        QCOMPARE(field->placeholderText(), QStringLiteral("输入图片生成提示词..."));
        const QString stored = project()->scenes[1].imagePrompt;

        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        // Selecting everything makes the first typed character replace the old prompt. The blanks
        // around the new text matter later: the project gets it trimmed, the field keeps it as
        // typed.
        field->selectAll();
        type(field, QStringLiteral(" 新的提示词 "));
        QElapsedTimer clock;
        clock.start();
        // Each round changes the first shot and renders again. The field without focus has to
        // follow up to 外部 49, while the focused one keeps its unsaved text and stays the same
        // widget, so cursor and focus survive too.
        for (int i = 0; i < 50; ++i) {
            project()->scenes[0].imagePrompt = QStringLiteral("外部 %1").arg(i);
            test::notifyAutoMode(*rig);
            rig->settle();
        }
        QCOMPARE(field->toPlainText(), QStringLiteral(" 新的提示词 "));
        QCOMPARE(find<GrowingTextEdit>(QStringLiteral("layoutPrompt_0"))->toPlainText(), QStringLiteral("外部 49"));
        QCOMPARE(find<GrowingTextEdit>(QStringLiteral("layoutPrompt_1")), field);
        // The early check holds only while the 400 ms pause is still running. On a slow machine
        // the 50 rounds may take longer, and the text would then be saved rightfully, so the check
        // is made below 300 ms and skipped otherwise.
        if (clock.elapsed() < 300)
            QCOMPARE(project()->scenes[1].imagePrompt, stored); // nothing passed before the pause
        QTRY_COMPARE(project()->scenes[1].imagePrompt, QStringLiteral("新的提示词"));
        QCOMPARE(field->toPlainText(), QStringLiteral(" 新的提示词 "));

        // Once the user has left it, the field follows the stored prompt again.
        input()->setFocus();
        QTRY_VERIFY(!field->hasFocus());
        project()->scenes[1].imagePrompt = QStringLiteral("别处改写");
        test::notifyAutoMode(*rig);
        QTRY_COMPARE(field->toPlainText(), QStringLiteral("别处改写"));
    }

    void outsideTextIsPlain_data()
    {
        QTest::addColumn<AutoModeStep>("step");
        QTest::addColumn<QString>("label");
        QTest::newRow("raw storyboard") << AutoModeStep::layout << QStringLiteral("bubbleText");
        QTest::newRow("character prompt") << AutoModeStep::character << QStringLiteral("characterPrompt");
    }
    // Puts markup into text that comes from outside and expects to read the tags back unchanged,
    // once in the script card and once in the part that belongs to the step. With no shots the
    // layout step shows its raw card, which is where the storyboard text is found.
    void outsideTextIsPlain()
    {
        QFETCH(AutoModeStep, step);
        QFETCH(QString, label);
        AutoModeProject p = test::autoModeProjectAt(step, 0);
        p.currentScript = QStringLiteral("<b>x</b>");
        p.currentLayout = QStringLiteral("<i>y</i>");
        p.characters[0].prompt = QStringLiteral("<i>y</i>");
        open(p);
        auto *script =
            find<QWidget>(QStringLiteral("scriptCard"))->findChild<ReadingText *>(QStringLiteral("bubbleText"));
        QCOMPARE(script->toPlainText(), QStringLiteral("<b>x</b>"));
        QVERIFY(shownPlainAndSelectable(script));
        const QString container =
            step == AutoModeStep::layout ? QStringLiteral("rawLayoutCard") : QStringLiteral("characterPanel");
        // The search starts at the container because bubbleText is also the name of the text in
        // the script card; a search over the whole screen could return that one.
        QWidget *text = find<QWidget>(container)->findChild<QWidget *>(label);
        QVERIFY(shownPlainAndSelectable(text));
        // The character prompt is a QLabel and the raw storyboard a ReadingText. They share no
        // common way to read their text, hence the two branches.
        if (auto *label = qobject_cast<QLabel *>(text))
            QCOMPARE(label->text(), QStringLiteral("<i>y</i>"));
        else
            QCOMPARE(qobject_cast<ReadingText *>(text)->toPlainText(), QStringLiteral("<i>y</i>"));
    }

    void screenshots_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<AutoModeStep>("step");
        QTest::addColumn<bool>("written");
        // Five states at two window sizes give ten rows. The size ends up in the row name, for
        // example layout_unreadable_800x600, and the test derives both the window and the error
        // case from that name.
        for (const QSize size : {QSize(1280, 800), QSize(800, 600)}) {
            const QString suffix = QStringLiteral("_%1x%2").arg(size.width()).arg(size.height());
            for (const auto &[name, step, written] :
                 {std::tuple{QStringLiteral("script_welcome"), AutoModeStep::script, false},
                  std::tuple{QStringLiteral("script_written"), AutoModeStep::script, true},
                  std::tuple{QStringLiteral("character"), AutoModeStep::character, true},
                  std::tuple{QStringLiteral("layout"), AutoModeStep::layout, true},
                  std::tuple{QStringLiteral("layout_unreadable"), AutoModeStep::layout, true}}) {
                const QString row = name + suffix;
                QTest::newRow(qPrintable(row)) << row << step << written;
            }
        }
    }
    void screenshots()
    {
        QFETCH(QString, name);
        QFETCH(AutoModeStep, step);
        QFETCH(bool, written);
        const QSize size = name.endsWith(QLatin1String("800x600")) ? QSize(800, 600) : QSize(1280, 800);
        const bool unreadable = name.startsWith(QLatin1String("layout_unreadable"));
        // Only the ordinary layout rows get shots: layout_800x600 has 4, layout_unreadable_800x600
        // has 0 together with the stored error, so its picture shows the error and the retry.
        AutoModeProject p = test::autoModeProjectAt(step, step == AutoModeStep::layout && !unreadable ? 4 : 0);
        if (unreadable)
            p.errorMessage =
                QStringLiteral("Exception: 解析分镜设计失败: Exception: 无法解析分镜设计，请确保返回 JSON 格式");
        if (!written)
            p.currentScript.clear();
        p.characters[0].imageUrl = pngDataUri();
        // Twelve repetitions of eight characters make a prompt of 96, long enough to show how the
        // card copes with wrapped text, above all in the 800x600 window.
        p.characters[1].prompt = QStringLiteral("长发少女，红裙，").repeated(12);
        open(p, size);
        if (step == AutoModeStep::character) {
            // Set after the opening, since loading a project clears running generations. The value
            // 0.42 lies above 0, so the picture shows the ring next to the finished image of the
            // first character.
            CharacterModel &second = project()->characters[1];
            second.isGeneratingImage = true;
            second.imageGenerationProgress = 0.42;
            second.generationStatus = QStringLiteral("processing");
            test::notifyAutoMode(*rig);
        }
        // The window has to be laid out and quiet before it is checked and saved. The
        // accessibility check runs on the same state as the picture, so it covers each step at
        // both sizes.
        rig->settle(w.window.get());
        ORV_VERIFY_ACCESSIBLE(w.screen);
        test::saveShot(w.screen, QStringLiteral("conversation_") + name);
    }
};

QTEST_MAIN(TestAutoModeConversation)
#include "test_auto_mode_conversation.moc"
