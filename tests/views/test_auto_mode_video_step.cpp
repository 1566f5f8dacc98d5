#include "platform/text_bound.h"
#include "platform/timings.h"
#include "rig/accessibility_check.h"
#include "rig/app_rig.h"
#include "rig/auto_mode_fixtures.h"
#include "services/app/theme_manager.h"
#include "services/automode/auto_mode_provider.h"
#include "services/media/video_thumbnails.h"
#include "views/automode/auto_mode_screen.h"
#include "views/automode/error_card.h"
#include "views/automode/video_shot_card.h"
#include "views/automode/video_step_view.h"
#include "views/kit/accent_button.h"
#include "views/kit/card_list.h"
#include "views/kit/growing_text_edit.h"
#include "views/kit/progress_ring.h"
#include "views/kit/tag.h"
#include "views/kit/theme_styler.h"
#include "views/kit/tinted_text.h"
#include "views/kit/toast.h"
#include "views/kit/video_tile.h"

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QPainter>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>

using namespace orv;

namespace {

// This address is just stored, compared and handed to the rig's desktop. play() expects it to
// arrive there unchanged.
const QString kWebClip = QStringLiteral("https://cdn.example/clip.mp4");

// A one-second 64x48 clip made by the real ffmpeg.
QString makeClip(const QString &path)
{
    // Callers pass paths such as a/clip.mp4 whose folder does not exist yet, and ffmpeg does not
    // create folders itself.
    QDir().mkpath(QFileInfo(path).path());
    QProcess ffmpeg;
    // The lavfi test pattern needs no input file, and -y keeps ffmpeg from stopping to ask before
    // it overwrites. Ten frames a second for one second gives a ten-frame clip.
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                  QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("testsrc=size=64x48:rate=10"),
                  QStringLiteral("-t"), QStringLiteral("1"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                  path});
    // waitForFinished() is false both when ffmpeg cannot be started and when it takes over 30
    // seconds, so the exit code is read after a real finish. qFatal() ends the whole run, which
    // spares callers a check of the returned path.
    if (!ffmpeg.waitForFinished(30000) || ffmpeg.exitCode() != 0 || !QFileInfo::exists(path))
        qFatal("ffmpeg could not make a test clip");
    return path;
}

// A shot's state from a code: F finished clip (web address), E failed keeping an earlier clip,
// X failed without a clip, P given up at 37 % (busy only by its job word), Q queueing at 0, I a
// picture whose clip was never asked for, - nothing.
SceneModel withState(SceneModel s, QChar code)
{
    // A code without a case, such as '-', leaves the shot as it came in. toLatin1() gives 0 for
    // characters outside Latin-1, so those change nothing either.
    switch (code.toLatin1()) {
    case 'F':
        s.videoUrl = kWebClip;
        s.status = SceneStatus::success;
        break;
    case 'E':
        // The address stays next to the error status. That is why the FE row expects a playable
        // tile on the card and the failure banner above it at the same time.
        s.videoUrl = kWebClip;
        s.status = SceneStatus::error;
        s.errorMessage = QStringLiteral("视频生成失败");
        break;
    case 'X':
        s.status = SceneStatus::error;
        s.errorMessage = QStringLiteral("任务失败: 内容审核未通过");
        break;
    case 'P':
        // Neither isGeneratingVideo nor status is touched, so the job word and the progress have
        // to be enough for the card to show its ring.
        s.generationStatus = QStringLiteral("processing");
        s.videoGenerationProgress = 0.37;
        break;
    case 'I':
        // With a picture the empty card asks the user to regenerate; without one, code '-', it
        // says that no clip can be made. This field is the whole difference between those two
        // rows.
        s.imageUrl = QStringLiteral("https://img.example/shot.png");
        break;
    case 'Q':
        s.isGeneratingVideo = true;
        s.status = SceneStatus::queueing;
        s.generationStatus = QStringLiteral("queueing");
        break;
    }
    // The shot was taken by value, so callers must assign the result back into the project.
    return s;
}

// The failure of a join whose ffmpeg wrote `warnings` lines before the reason, whole.
QString noisyJoinFailure(int warnings)
{
    // The markers "stderr: " and "\nstdout: " frame the output, and screenshots() cuts the text at
    // exactly these two. Change them in both places together.
    QString text = QStringLiteral("Exception: FFmpeg 合并失败 (Exit Code: 1)\nstderr: ");
    // Each warning is 71 characters with its line break, so 100000 of them make about 7.1 million
    // characters. The stream number cycles through 0 to 3.
    for (int i = 0; i < warnings; ++i)
        text += QStringLiteral("[mov,mp4,m4a,3gp,3g2,mj2 @ 0x55d0c1a2b3c0] stream %1, timescale not set\n").arg(i % 4);
    // The real reason is the last line of the error output, behind all warnings, so a cut that
    // kept just the beginning would lose it.
    return text + QStringLiteral("/tmp/orvane_work_4242_a1b2c3/concat_list_1718000000000.txt: Invalid data found "
                                 "when processing input\nstdout: ");
}

// Moves a file's modification time forward by the given seconds from its present value and leaves
// the content alone. To the thumbnail code the file is then a new version of the same clip.
// Counting from the old time, not from now, makes the change certain even for a file written a
// moment ago.
void touch(const QString &path, int seconds)
{
    QFile f(path);
    // setFileTime() needs an open file. ReadWrite opens without truncating, whereas WriteOnly
    // would empty the clip.
    if (!f.open(QIODevice::ReadWrite) ||
        !f.setFileTime(QFileInfo(path).lastModified().addSecs(seconds), QFileDevice::FileModificationTime))
        qFatal("could not change a clip's time");
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot with a matching _data
// function once per row. init() and cleanup() surround every such row, not just every slot.
class TestAutoModeVideoStep : public QObject {
    Q_OBJECT
    std::unique_ptr<test::AppRig> rig;
    // Holds the clips and pictures of one row. QTemporaryDir deletes them with itself, so it has
    // to outlive the rig that uses them.
    std::unique_ptr<QTemporaryDir> dir;

    // Gives the provider's own project, not the one passed to open(). Edits made through it bypass
    // the provider, so they need a notifyAutoMode() before the screen can be expected to show
    // them.
    ProjectPtr held(const QString &id = QStringLiteral("p1")) { return rig->context().autoMode().getProjectById(id); }

    // The project goes through storage and is loaded again by its id, so state that does not
    // survive a load must be set afterwards through held(). Keep the returned object for as long
    // as the widgets are used, because it holds the window.
    test::AutoModeWindow open(const AutoModeProject &project, QSize size = QSize(1280, 800))
    {
        test::storeAutoModeProject(*rig, project);
        return test::openAutoModeScreen(*rig, {{QStringLiteral("id"), project.id()}}, size);
    }

    // The position is that of the card in the list, not the number on its badge. The result is
    // null when the list is not found, so check it before use.
    static VideoShotCard *card(const test::AutoModeWindow &w, int i)
    {
        auto *list = w.find<CardList>(QStringLiteral("videoShotList"));
        return list ? list->cardAt<VideoShotCard>(i) : nullptr;
    }

    // Gives an empty string when no toast is up, so comparing with an empty expected text also
    // proves that nothing was reported.
    static QString toastText(const test::AutoModeWindow &w)
    {
        Toast *t = Toast::current(w.screen);
        return t ? t->text() : QString();
    }

    // A project at the video step whose shots hold the given local copies and web addresses.
    static AutoModeProject withClips(const QStringList &locals, const QString &url = {},
                                     const QString &id = QStringLiteral("p1"))
    {
        // The number of paths decides the number of shots, so an empty string still makes a shot,
        // one without a local copy.
        AutoModeProject p = test::autoModeProjectAt(AutoModeStep::video, int(locals.size()), id);
        for (int i = 0; i < locals.size(); ++i) {
            if (!locals[i].isEmpty())
                p.scenes[i].localVideoPath = locals[i];
            // The one address goes to every shot, whether or not it also has a local copy.
            if (!url.isEmpty())
                p.scenes[i].videoUrl = url;
            // Every shot counts as finished, even one that got neither path nor address. Tests
            // that want another state overwrite it afterwards with withState().
            p.scenes[i].status = SceneStatus::success;
        }
        return p;
    }

    // By a right click, or with `keys` by Shift+F10 on the focused tile.
    static QMenu *openMenu(VideoTile *tile, bool keys = false)
    {
        // A context menu event carries the position twice, in tile and in screen coordinates. It
        // goes straight to the tile, and with keys set it is not used at all.
        const QPoint at = tile->rect().center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, tile->mapToGlobal(at));
        if (keys) {
            tile->setFocus(Qt::TabFocusReason);
            QTest::keyClick(tile, Qt::Key_F10, Qt::ShiftModifier);
        } else {
            QApplication::sendEvent(tile, &event);
        }
        // The menu may appear some event loop turns later, so it is polled for until qWaitFor()
        // gives up. Another kind of popup fails the cast and counts as no menu. On a timeout the
        // caller gets null, even if a hidden menu was found in the last round.
        QMenu *menu = nullptr;
        const bool shown = QTest::qWaitFor([&] {
            menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            return menu && menu->isVisible();
        });
        return shown ? menu : nullptr;
    }

private Q_SLOTS:
    void init()
    {
        rig = std::make_unique<test::AppRig>();
        dir = std::make_unique<QTemporaryDir>();
        // Several tests compare extractionCount() with fixed numbers, which works when counting
        // starts from zero in each row.
        rig->context().sessionThumbnails().resetCounters();
    }
    void cleanup()
    {
        // A test that fails halfway can leave its menu open, and the next openMenu() would then
        // take that one for its own.
        if (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
        // The rig goes first: the folder's files are deleted with the folder, and the application
        // may still be using them until the rig is gone.
        rig.reset();
        dir.reset();
    }

    void bannerAndCells_data()
    {
        // One letter per shot, read by withState(). An empty string means a project without shots,
        // for which the colour is left invalid and the cell is -1, as neither is checked.
        QTest::addColumn<QString>("codes");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("banner"); // empty: no banner
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<int>("cell");      // of the last card
        QTest::addColumn<QString>("shown"); // object name of what the last card's right column shows
        QTest::addColumn<QString>("text");  // its text
        QTest::newRow("no shots") << QString() << QString() << QString() << QColor() << -1 << QString() << QString();
        QTest::newRow("no shots, with the project's error")
            << QString() << QStringLiteral("Exception: 请等待所有视频生成完成") << QString() << QColor() << -1
            << QString() << QString();
        // The second shot counts as failed although its card still shows the kept clip. The text
        // column is empty because a tile has no text that the test compares.
        QTest::newRow("failed keeping its clip")
            << QStringLiteral("FE") << QStringLiteral("Exception: 请等待所有视频生成完成")
            << QStringLiteral("有 1 个场景视频生成失败，请先点击\"重新生成\"按钮修复失败的场景。") << QColor(0xFFF44336)
            << int(automode::VideoCell::tile) << QStringLiteral("videoTile_1") << QString();
        QTest::newRow("failed without a clip")
            << QStringLiteral("FX") << QString()
            << QStringLiteral("有 1 个场景视频生成失败，请先点击\"重新生成\"按钮修复失败的场景。") << QColor(0xFFF44336)
            << int(automode::VideoCell::failed) << QStringLiteral("videoFailedMessage")
            << QStringLiteral("任务失败: 内容审核未通过");
        // Of two shots one is finished, and the given-up one is neither finished nor failed. So
        // the banner reads 1 / 2 in amber and not the red failure text.
        QTest::newRow("given up at 37 %, counted neither way")
            << QStringLiteral("FP") << QString() << QStringLiteral("视频生成进度: 1 / 2 已完成") << QColor(0xFFFFB74D)
            << int(automode::VideoCell::progress) << QStringLiteral("videoProgressChip")
            << QStringLiteral("处理中... 37%");
        QTest::newRow("queueing at 0") << QStringLiteral("Q") << QString()
                                       << QStringLiteral("视频生成进度: 0 / 1 已完成") << QColor(0xFFFFB74D)
                                       << int(automode::VideoCell::queued) << QStringLiteral("videoQueuedChip")
                                       << QStringLiteral("队列中...");
        // A batch stopped before it reached the shot, and a shot no batch can reach.
        QTest::newRow("never asked for") << QStringLiteral("FI") << QString()
                                         << QStringLiteral("视频生成进度: 1 / 2 已完成") << QColor(0xFFFFB74D)
                                         << int(automode::VideoCell::none) << QStringLiteral("videoNoneText")
                                         << QStringLiteral("尚未生成视频，请点击\"重新生成\"");
        // '-' leaves the stored shot as the fixture made it, without a picture. The count is the
        // same as in the row before, but the card gives a different reason.
        QTest::newRow("no picture") << QStringLiteral("F-") << QString() << QStringLiteral("视频生成进度: 1 / 2 已完成")
                                    << QColor(0xFFFFB74D) << int(automode::VideoCell::none)
                                    << QStringLiteral("videoNoneText") << QStringLiteral("没有图片，无法生成视频");
        QTest::newRow("all finished") << QStringLiteral("FF") << QString()
                                      << QStringLiteral("✓ 所有视频已生成完成！可以输入\"继续\"进入最终合并步骤。")
                                      << QColor(0xFF00E676) << int(automode::VideoCell::tile)
                                      << QStringLiteral("videoTile_1") << QString();
    }
    void bannerAndCells()
    {
        QFETCH(QString, codes);
        QFETCH(QString, error);
        QFETCH(QString, banner);
        QFETCH(QColor, colour);
        QFETCH(int, cell);
        QFETCH(QString, shown);
        QFETCH(QString, text);
        // A stored project without shots loads at an earlier step, and busy states do not survive
        // a load: both are set on the held project, as the controller would.
        auto w = open(test::autoModeProjectAt(AutoModeStep::video, std::max(1, int(codes.size()))));
        // For empty codes this removes the single shot that was stored just to make the project
        // load at the video step.
        held()->scenes.resize(codes.size());
        for (int i = 0; i < codes.size(); ++i)
            held()->scenes[i] = withState(held()->scenes[i], codes[i]);
        // Set after loading, together with the shots, so that a single notification brings the
        // whole state to the screen.
        if (!error.isEmpty())
            held()->errorMessage = error;
        test::notifyAutoMode(*rig);
        rig->settle();

        auto *errorCard = w.find<ErrorCard>(QStringLiteral("stepErrorCard"));
        QVERIFY(errorCard);
        // The error card depends on the project's message alone. It must show even when there are
        // no shots, and stay hidden when a shot failed but the project has no error.
        QCOMPARE(errorCard->isVisible(), !error.isEmpty());
        if (!error.isEmpty())
            QCOMPARE(errorCard->message(), error);

        auto *bannerBox = w.find<TintedBox>(QStringLiteral("videoBanner"));
        QVERIFY(bannerBox);
        if (banner.isEmpty()) {
            // The list fades out as the notice slides in.
            QTRY_VERIFY(!bannerBox->isVisible());
            QVERIFY(w.find<QWidget>(QStringLiteral("videoNoScenesText"))->isVisible());
            // Without shots there is no last card, and the position computed below would be -1.
            return;
        }
        QVERIFY(bannerBox->isVisible());
        QCOMPARE(bannerBox->findChild<TintedText *>(QStringLiteral("statusBannerText"))->text(), banner);
        QCOMPARE(bannerBox->color(), colour);

        VideoShotCard *last = card(w, codes.size() - 1);
        QVERIFY(last);
        QCOMPARE(int(last->cell()), cell);
        // The data names the widget that must be showing. isVisible() is also false when a parent
        // is hidden, so a widget waiting on a hidden page of the card does not pass.
        QWidget *part = last->findChild<QWidget *>(shown);
        QVERIFY2(part && part->isVisible(), qPrintable(shown));
        // The part may be a plain text or a tag, and whichever cast succeeds is compared. For a
        // tile both casts fail and the text column is ignored.
        if (auto *t = qobject_cast<TintedText *>(part))
            QCOMPARE(t->text(), text);
        if (auto *t = qobject_cast<Tag *>(part))
            QCOMPARE(t->text(), text);
        // The chip alone would not prove the ring: both have to show the same progress, 0.37 as
        // 37%.
        if (cell == int(automode::VideoCell::progress)) {
            auto *ring = last->findChild<ProgressRing *>(QStringLiteral("videoProgressRing"));
            QVERIFY(ring->isVisible());
            QCOMPARE(ring->text(), QStringLiteral("37%"));
        }
        // Without a name findChild() returns the first Tag it meets, so this relies on the number
        // badge being found before any status chip that is also a Tag.
        QCOMPARE(last->findChild<Tag *>()->text(), QStringLiteral("场景 %1").arg(codes.size()));
        ORV_VERIFY_ACCESSIBLE(w.find<VideoStepView>(QStringLiteral("VideoStepView")));
    }

    // Cards are the shots' positions; a shot left out on load shifts them, and the badge still
    // shows the shot's own number.
    void cardsAreKeyedByPosition()
    {
        AutoModeProject p = test::autoModeProjectAt(AutoModeStep::video, 2);
        // Index 2 at position 1 stands for a list that lost a shot. The badge shows the index plus
        // one, 场景 3, while object names such as videoPrompt_1 go on counting positions.
        p.scenes[1].index = 2;
        auto w = open(p);
        VideoShotCard *second = card(w, 1);
        QVERIFY(second);
        QCOMPARE(second->findChild<Tag *>()->text(), QStringLiteral("场景 3"));

        auto *field = w.find<GrowingTextEdit>(QStringLiteral("videoPrompt_1"));
        QVERIFY(field);
        // The cursor is moved to the end so that the typed text is appended: "shot 2" becomes
        // "shot 2 edited".
        field->setFocus();
        field->moveCursor(QTextCursor::End);
        QTest::keyClicks(field, QStringLiteral(" edited"));
        auto *button = w.find<AccentButton>(QStringLiteral("regenerateVideo_1"));
        // Nothing saves the prompt explicitly before this click, so the edit must have reached the
        // project by the time the regeneration has ended, and must have reached this shot alone.
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(button->isBusy()); // a second click cannot start another call
        QTRY_VERIFY(!button->isBusy());
        QCOMPARE(held()->scenes[1].imagePrompt, QStringLiteral("anime, 小明 standing, shot 2 edited"));
        QCOMPARE(held()->scenes[0].imagePrompt, QStringLiteral("anime, 小明 standing, shot 1"));
        // The controller names the shot by the position it was given.
        QCOMPARE(toastText(w), QStringLiteral("重新生成失败: 场景 2 没有图片，无法生成视频"));
    }

    // "重新生成" waits for the job to be submitted, not for the clip: a job runs for minutes.
    void regenerateIsBusyOnlyWhileTheJobIsSubmitted()
    {
        // The test waits for at least three status requests and then changes the answer. A small
        // limit could make the application give up on the job before that.
        timings().autoModePollMaxAttempts = 100000;
        test::FakeResponse create = test::FakeResponse::json(200, Json{{"id", "job-r"}, {"status", "queued"}});
        // The answer is kept back until releaseHeld(). That gives the test a stretch of time in
        // which the job is certainly not submitted yet and the button has to stay busy.
        create.hold = true;
        rig->server().on("POST", QStringLiteral("/v1/videos"), create);
        rig->server().on("GET", QStringLiteral("/v1/videos/job-r"),
                         test::FakeResponse::json(200, Json{{"status", "processing"}, {"progress", 30}}));
        AutoModeProject p = test::autoModeProjectAt(AutoModeStep::video, 1);
        // Without a picture the call would fail at once, as in cardsAreKeyedByPosition(), and no
        // job would be sent to the server.
        p.scenes[0].imageUrl = QStringLiteral("https://img.example/1.png");
        auto w = open(p);
        auto *button = w.find<AccentButton>(QStringLiteral("regenerateVideo_0"));
        QTest::mouseClick(button, Qt::LeftButton);
        // Checked right after the click and again once the request has reached the server, so a
        // button that is freed as soon as the request is sent would fail.
        QVERIFY(button->isBusy());
        QTRY_COMPARE(rig->server().heldCount(), 1);
        QVERIFY(button->isBusy());
        rig->server().releaseHeld();
        QTRY_VERIFY(!button->isBusy());
        QVERIFY(button->isEnabled());
        // Free while the job is followed.
        QTRY_VERIFY_WITH_TIMEOUT(rig->server().requestsTo(QStringLiteral("/v1/videos/job-r")).size() >= 3, 15000);
        // The shot is still being generated while its button is free: the two states are separate,
        // and the button must not be tied to the shot's flag.
        QVERIFY(held()->scenes[0].isGeneratingVideo);
        QVERIFY(!button->isBusy());
        // Replaces the earlier answer for the same address, so a later status request finds the
        // job completed and the shot takes over the clip.
        rig->server().on("GET", QStringLiteral("/v1/videos/job-r"),
                         test::FakeResponse::json(200, Json{{"status", "completed"}, {"video_url", toStd(kWebClip)}}));
        QTRY_COMPARE_WITH_TIMEOUT(held()->scenes[0].status, SceneStatus::success, 15000);
        QVERIFY(!button->isBusy());
    }

    // Progress arrives often while a clip is made. If the cards were rebuilt for it, the prompt
    // being typed in another card would lose its focus and cursor, so the test compares widget
    // pointers from before and after a hundred updates.
    void updatesInPlace()
    {
        auto w = open(test::autoModeProjectAt(AutoModeStep::video, 2));
        held()->scenes[1] = withState(held()->scenes[1], QLatin1Char('P'));
        test::notifyAutoMode(*rig);
        rig->settle();
        VideoShotCard *second = card(w, 1);
        auto *ring = second->findChild<ProgressRing *>(QStringLiteral("videoProgressRing"));
        auto *field = w.find<GrowingTextEdit>(QStringLiteral("videoPrompt_0"));
        for (int i = 1; i <= 100; ++i) {
            // Runs from 0.005 up to 100 / 200 = 0.5, which is the 50% expected at the end.
            // Settling on every tenth round lets several notifications pile up in between, as well
            // as checking that they are worked off.
            held()->scenes[1].videoGenerationProgress = i / 200.0;
            test::notifyAutoMode(*rig);
            if (i % 10 == 0)
                rig->settle();
        }
        rig->settle();
        // The pointer comparisons come before the ring's text is read. A failing QCOMPARE leaves
        // the test, so a ring that was replaced is not touched through its old pointer.
        QCOMPARE(card(w, 1), second);
        QCOMPARE(second->findChild<ProgressRing *>(QStringLiteral("videoProgressRing")), ring);
        QCOMPARE(w.find<GrowingTextEdit>(QStringLiteral("videoPrompt_0")), field);
        QCOMPARE(ring->text(), QStringLiteral("50%"));
    }

    void play_data()
    {
        QTest::addColumn<QString>("local"); // "clip": an existing clip, "folder": a folder
        QTest::addColumn<QString>("url");
        // Empty: a click on the tile; "Return": that key; "press": the screen reader's press; else
        // the menu entry, "keys:" before it when the menu is opened from the keyboard.
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("opened"); // "clip": the clip's file address
        QTest::addColumn<QString>("shownInFolder");
        QTest::addColumn<QString>("toast");
        const QString missing = QStringLiteral("本地视频文件不存在，请检查自动保存设置");
        // With both present the local copy is opened, not the web address. Bare literals in these
        // rows are stored as QString, so they match the column types.
        QTest::newRow("local copy") << "clip" << kWebClip << QString() << "clip" << QString() << QString();
        QTest::newRow("web address only") << QString() << kWebClip << QString() << kWebClip << QString() << QString();
        // An ftp address does not count as a web address, so the click opens nothing and reports
        // the local file as not found.
        QTest::newRow("neither") << QString() << QStringLiteral("ftp://host/clip.mp4") << QString() << QString()
                                 << QString() << missing;
        QTest::newRow("a folder is not a file")
            << "folder" << QString() << QString() << QString() << QString() << missing;
        QTest::newRow("Enter") << "clip" << kWebClip << "Return"
                               << "clip" << QString() << QString();
        QTest::newRow("screen reader's press") << "clip" << kWebClip << "press"
                                               << "clip" << QString() << QString();
        QTest::newRow("keyboard menu: folder")
            << "clip" << kWebClip << "keys:showInFolder" << QString() << "clip" << QString();
        QTest::newRow("menu: play") << "clip" << QString() << "playInPlayer"
                                    << "clip" << QString() << QString();
        QTest::newRow("menu: folder") << "clip" << kWebClip << "showInFolder" << QString() << "clip" << QString();
        // Showing the folder does not fall back to the web address. Its message is also shorter
        // than the one for playing, without the hint about the auto-save setting.
        QTest::newRow("menu: folder without a local copy") << QString() << kWebClip << "showInFolder" << QString()
                                                           << QString() << QStringLiteral("本地视频文件不存在");
        QTest::newRow("menu: folder of a folder") << "folder" << QString() << "showInFolder" << QString() << QString()
                                                  << QStringLiteral("本地视频文件不存在");
    }
    void play()
    {
        QFETCH(QString, local);
        QFETCH(QString, url);
        QFETCH(QString, entry);
        QFETCH(QString, opened);
        QFETCH(QString, shownInFolder);
        QFETCH(QString, toast);
        // Made for every row, even those that do not use it, because the expected values below are
        // built from its path.
        const QString clip = makeClip(dir->filePath(QStringLiteral("clip.mp4")));
        const QString path = local == QLatin1String("clip")     ? clip
                             : local == QLatin1String("folder") ? dir->path()
                                                                : QString();
        auto w = open(withClips({path}, url));
        auto *tile = w.find<VideoTile>(QStringLiteral("videoTile_0"));
        QVERIFY(tile && tile->isVisible());
        QCOMPARE(QAccessible::queryAccessibleInterface(tile)->text(QAccessible::Name), QStringLiteral("场景 1 视频"));
        // An entry that is none of the special words is taken as the object name of a menu action,
        // so a misspelt one fails at the check for the action.
        if (entry.isEmpty()) {
            QTest::mouseClick(tile, Qt::LeftButton);
        } else if (entry == QLatin1String("Return")) {
            tile->setFocus(Qt::TabFocusReason);
            QTest::keyClick(tile, Qt::Key_Return);
        } else if (entry == QLatin1String("press")) {
            // Goes through the accessibility interface as a screen reader would, without any mouse
            // or key event reaching the tile.
            QAccessible::queryAccessibleInterface(tile)->actionInterface()->doAction(
                QAccessibleActionInterface::pressAction());
        } else {
            const bool keys = entry.startsWith(QLatin1String("keys:"));
            QMenu *menu = openMenu(tile, keys);
            QVERIFY(menu);
            // For "keys:showInFolder" the five characters "keys:" are cut off, which leaves the
            // action's object name showInFolder.
            QAction *action = menu->findChild<QAction *>(keys ? entry.mid(5) : entry);
            QVERIFY(action);
            // A real click on the entry's rectangle, not trigger(), so the menu's own mouse
            // handling and closing take part in the test.
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
        }
        // Menu entries run after their menu has closed, so the event loop has to turn before the
        // desktop's records are read.
        rig->settle();
        const QList<QUrl> expected =
            opened.isEmpty() ? QList<QUrl>{}
                             : QList<QUrl>{opened == QLatin1String("clip") ? QUrl::fromLocalFile(clip) : QUrl(opened)};
        // Whole lists are compared, so opening the clip twice fails just as opening nothing does.
        QCOMPARE(rig->desktop().openedUrls, expected);
        QCOMPARE(rig->desktop().shownInFolder, shownInFolder.isEmpty() ? QStringList{} : QStringList{clip});
        QCOMPARE(toastText(w), toast);
    }

    void failedOpenIsReported()
    {
        const QString clip = makeClip(dir->filePath(QStringLiteral("clip.mp4")));
        auto w = open(withClips({clip}));
        // From here on the desktop refuses requests. The one switch covers both opening a clip and
        // showing its folder.
        rig->desktop().setOpenResult(false);
        QTest::mouseClick(w.find<VideoTile>(QStringLiteral("videoTile_0")), Qt::LeftButton);
        QVERIFY(toastText(w).startsWith(QStringLiteral("播放视频失败: ")));
        QMenu *menu = openMenu(w.find<VideoTile>(QStringLiteral("videoTile_0")));
        menu->findChild<QAction *>(QStringLiteral("showInFolder"))->trigger();
        // The entry runs later than the click above did, hence the retry. The prefix differs from
        // that of the first toast, so the old one cannot satisfy the check.
        QTRY_VERIFY(toastText(w).startsWith(QStringLiteral("打开文件夹失败: ")));
    }

    // A quick version runs the entry while its menu is still open.
    void menuEntryRunsAfterTheMenuClosed()
    {
        const QString clip = makeClip(dir->filePath(QStringLiteral("clip.mp4")));
        auto w = open(withClips({clip}));
        QMenu *menu = openMenu(w.find<VideoTile>(QStringLiteral("videoTile_0")));
        QVERIFY(menu);
        const QStringList entries{menu->actions().at(0)->text(), menu->actions().at(1)->text()};
        QCOMPARE(entries, (QStringList{QStringLiteral("使用播放器播放"), QStringLiteral("查看视频所在地址")}));
        menu->findChild<QAction *>(QStringLiteral("playInPlayer"))->trigger();
        // The order is the point: the menu is gone, nothing has been opened yet, and the clip
        // follows from the event loop. Running any event processing between these lines would
        // spoil the check that the list is still empty.
        QVERIFY(!QApplication::activePopupWidget());
        QVERIFY(rig->desktop().openedUrls.isEmpty());
        QTRY_COMPARE(rig->desktop().openedUrls, QList<QUrl>{QUrl::fromLocalFile(clip)});
    }

    void thumbnailsAreMadeOncePerClipVersion()
    {
        // Two clips of one name in different folders.
        const QString a = makeClip(dir->filePath(QStringLiteral("a/clip.mp4")));
        const QString b = makeClip(dir->filePath(QStringLiteral("b/clip.mp4")));
        auto w = open(withClips({a, b}));
        auto *tileA = w.find<VideoTile>(QStringLiteral("videoTile_0"));
        auto *tileB = w.find<VideoTile>(QStringLiteral("videoTile_1"));
        // Extraction runs in the background, so both tiles start without a picture and get one
        // later.
        QTRY_VERIFY_WITH_TIMEOUT(tileA->hasThumbnail() && tileB->hasThumbnail(), 20000);
        QVERIFY(!tileA->isLoadingThumbnail());
        // Both clips are called clip.mp4, so a thumbnail named after the file name alone would be
        // shared and one tile would show the wrong picture.
        QVERIFY(tileA->thumbnailPath() != tileB->thumbnailPath());
        // One folder for the process.
        QCOMPARE(QFileInfo(tileA->thumbnailPath()).path(), QFileInfo(tileB->thumbnailPath()).path());
        for (const QString &thumb : {tileA->thumbnailPath(), tileB->thumbnailPath()}) {
            const QFileInfo info(thumb);
            QVERIFY(info.isFile());
            QVERIFY2(info.dir().dirName().startsWith(QStringLiteral("lumora_video_thumbnails")), qPrintable(thumb));
            QVERIFY(info.fileName().startsWith(QStringLiteral("clip_")));
            QVERIFY(info.fileName().endsWith(QStringLiteral("_thumb.jpg")));
            // The thumbnail folder must lie directly in the system's temporary folder: rebuilding
            // its path from the temporary path and its own name has to give the same result.
            QCOMPARE(info.dir().absolutePath(), QDir(QDir::tempPath()).absoluteFilePath(info.dir().dirName()));
        }
        QCOMPARE(rig->context().sessionThumbnails().extractionCount(), 2);

        // This counter belongs to the class and not to the rig, so it may already be above zero.
        // Its value before the updates is kept for the comparison.
        const int readsBefore = VideoThumbnails::filesReadOnUiThread();
        for (int i = 0; i < 100; ++i) {
            // Changes a field that has nothing to do with the clip, so each notification refreshes
            // the tiles while path and file time stay the same.
            held()->scenes[1].videoGenerationProgress = i / 100.0;
            test::notifyAutoMode(*rig);
        }
        rig->settle();
        QCOMPARE(rig->context().sessionThumbnails().extractionCount(), 2);
        // Nothing changed: no tile read the disk on the UI thread for it.
        QCOMPARE(VideoThumbnails::filesReadOnUiThread(), readsBefore);

        // The same local copy written again, and another copy in place of the second.
        const QString first = tileA->thumbnailPath();
        // The content stays the same and just the time moves, so the new thumbnail proves that the
        // time is part of what identifies a clip version.
        touch(a, 5);
        const QString c = makeClip(dir->filePath(QStringLiteral("c/other.mp4")));
        held()->scenes[1].localVideoPath = c;
        // One notification has to make the first tile notice the new file time and the second tile
        // the new path.
        test::notifyAutoMode(*rig);
        QTRY_VERIFY_WITH_TIMEOUT(tileA->hasThumbnail() && tileA->thumbnailPath() != first && tileB->hasThumbnail() &&
                                     QFileInfo(tileB->thumbnailPath()).fileName().startsWith(QStringLiteral("other_")),
                                 20000);
        // Two from the start, one for the touched clip and one for the replacement, makes four. A
        // fifth would mean that an unchanged clip was extracted again.
        QCOMPARE(rig->context().sessionThumbnails().extractionCount(), 4);
    }

    void missingLocalCopyKeepsThePlaceholder()
    {
        // Created before the window opens, so that output from the first load is captured too.
        test::ConsoleCapture console;
        auto w = open(withClips({dir->filePath(QStringLiteral("gone.mp4"))}, kWebClip));
        auto *tile = w.find<VideoTile>(QStringLiteral("videoTile_0"));
        rig->settle();
        QVERIFY(!tile->isLoadingThumbnail());
        QVERIFY(!tile->hasThumbnail());
        // No extraction is even started for a path without a file, and the web address that the
        // shot also has is not used in its place.
        QCOMPARE(rig->context().sessionThumbnails().extractionCount(), 0);

        // A file that is no video: one console line, the placeholder stays.
        QFile junk(dir->filePath(QStringLiteral("junk.mp4")));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("not a video");
        // Closing writes the buffered bytes to disk before the application is told about the file.
        junk.close();
        held()->scenes[0].localVideoPath = junk.fileName();
        test::notifyAutoMode(*rig);
        QTRY_VERIFY_WITH_TIMEOUT(console.contains(QStringLiteral("[AutoModeScreen] 加载视频首帧失败: ")), 20000);
        QTRY_VERIFY(!tile->isLoadingThumbnail());
        QVERIFY(!tile->hasThumbnail());
    }

    // Only shown tiles ask, and no more than two extractions run at once.
    void thumbnailsFollowTheView()
    {
        const QString clip = makeClip(dir->filePath(QStringLiteral("clip.mp4")));
        QStringList locals;
        for (int i = 0; i < 8; ++i) {
            const QString copy = dir->filePath(QStringLiteral("copy%1.mp4").arg(i));
            // Copying one clip saves seven ffmpeg runs. The copies have different paths, so each
            // still needs a thumbnail of its own.
            QVERIFY(QFile::copy(clip, copy));
            locals << copy;
        }
        auto w = open(withClips(locals), QSize(1280, 800));
        auto *list = w.find<CardList>(QStringLiteral("videoShotList"));
        QTRY_VERIFY_WITH_TIMEOUT(card(w, 0)->tile()->hasThumbnail(), 20000);
        rig->settle();
        // By now the first tile has its picture and the screen has settled. A count below 8 shows
        // that the cards out of view have not asked.
        const int early = rig->context().sessionThumbnails().extractionCount();
        QVERIFY2(early < 8, qPrintable(QString::number(early)));

        QScrollBar *bar = list->verticalScrollBar();
        // The scroll range can grow as further cards are created, so every round scrolls to the
        // present maximum again. createdCount() is tested first because the last card may not
        // exist before that.
        QVERIFY(QTest::qWaitFor(
            [&] {
                bar->setValue(bar->maximum());
                return list->createdCount() == 8 && card(w, 7)->tile()->hasThumbnail();
            },
            20000));
        QVERIFY(rig->context().sessionThumbnails().mostRunningAtOnce() <= 2);

        // All at once in a tall window: the queue holds them back.
        w = {};
        // The highest number running at once must come from the tall window alone, not from the
        // scrolling above.
        rig->context().sessionThumbnails().resetCounters();
        // Makes every copy a new version. Otherwise the thumbnails made above would be found again
        // and there would be nothing to queue.
        for (const QString &path : locals)
            touch(path, 60);
        auto tall = open(withClips(locals, {}, QStringLiteral("p2")), QSize(1280, 2600));
        // At least six extractions started and none still running means that the queue was worked
        // off, not just filled.
        QTRY_VERIFY_WITH_TIMEOUT(rig->context().sessionThumbnails().extractionCount() >= 6 &&
                                     rig->context().sessionThumbnails().runningCount() == 0,
                                 30000);
        // Equality, unlike the limit checked above: with this many tiles asking at once the two
        // places must both be used, and no third.
        QCOMPARE(rig->context().sessionThumbnails().mostRunningAtOnce(), 2);
    }

    void finalView_data()
    {
        QTest::addColumn<bool>("processing");
        QTest::addColumn<QString>("merged"); // "clip": an existing file
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("shown"); // the text of the page's error card or warning
        QTest::addColumn<QString>("toast"); // after pressing its button
        QTest::newRow("merging") << true << QString() << QString() << "finalProgress" << QString() << QString();
        QTest::newRow("merge failed") << false << QString() << QStringLiteral("Exception: 旧的合并错误")
                                      << "finalFailed" << QStringLiteral("Exception: 旧的合并错误") << QString();
        // As an older version stored a noisy join's failure: megabytes, shown cut.
        const QString noisy = noisyJoinFailure(100000);
        // The expected text is computed with shownText(), so the row checks that the card shows
        // the cut form and does not fix where the cut falls.
        QTest::newRow("merge failed, megabytes of output")
            << false << QString() << noisy << "finalFailed" << shownText(noisy) << QString();
        QTest::newRow("done") << false << "clip" << QString() << "finalDone" << QString() << QString();
        const QString skipped = QStringLiteral("以下场景的视频无法获取，已在合并中跳过: 场景 2");
        // The project holds a merged file and an error text at once. The file decides the page, so
        // the text appears as a warning on the done page and not as a failure.
        QTest::newRow("done, shots skipped") << false << "clip" << skipped << "finalDone" << skipped << QString();
        // The page trusts the stored path and still says done. That the file does not exist is
        // found when the button is pressed.
        QTest::newRow("merged file gone") << false << QStringLiteral("/nowhere/final.mp4") << QString() << "finalDone"
                                          << QString() << QStringLiteral("本地视频文件不存在，请检查自动保存设置");
    }
    void finalView()
    {
        QFETCH(bool, processing);
        QFETCH(QString, merged);
        QFETCH(QString, error);
        QFETCH(QString, page);
        QFETCH(QString, shown);
        QFETCH(QString, toast);
        const QString clip = makeClip(dir->filePath(QStringLiteral("final.mp4")));
        AutoModeProject p = test::autoModeProjectAt(AutoModeStep::finalize, 1);
        if (!merged.isEmpty())
            p.finalVideoUrl = merged == QLatin1String("clip") ? clip : merged;
        if (!error.isEmpty())
            p.errorMessage = error;
        auto w = open(p);
        // Set after loading, because a busy state does not survive being stored and loaded.
        if (processing) {
            held()->isProcessing = true;
            test::notifyAutoMode(*rig);
        }
        QTRY_VERIFY(w.find<QWidget>(page)->isVisible());
        ORV_VERIFY_ACCESSIBLE(w.find<QWidget>(QStringLiteral("FinalView")));
        if (page == QLatin1String("finalFailed")) {
            QCOMPARE(w.find<ErrorCard>(QStringLiteral("stepErrorCard"))->message(), shown);
            auto *retry = w.find<AccentButton>(QStringLiteral("retryMerge"));
            QTest::mouseClick(retry, Qt::LeftButton);
            // The merge ran again: the shot has no clip, so it fails anew with its own text.
            QTRY_COMPARE(w.find<ErrorCard>(QStringLiteral("stepErrorCard"))->message(),
                         QStringLiteral("没有可合并的视频文件"));
            // The retry button must become free again after a failed merge, or the user could not
            // try a second time.
            QVERIFY(!retry->isBusy());
        } else if (page == QLatin1String("finalDone")) {
            // The warning widget is looked up on the done page in all cases; whether it is visible
            // is what tells the rows apart.
            auto *warning = w.find<QWidget>(QStringLiteral("finalWarning"));
            QCOMPARE(warning->isVisible(), !shown.isEmpty());
            if (!shown.isEmpty())
                QCOMPARE(warning->findChild<TintedText *>()->text(), shown);
            QTest::mouseClick(w.find<AccentButton>(QStringLiteral("playFinalVideo")), Qt::LeftButton);
            // An expected toast means that the file could not be played, so the desktop must not
            // have been asked to open anything.
            QCOMPARE(rig->desktop().openedUrls,
                     toast.isEmpty() ? QList<QUrl>{QUrl::fromLocalFile(clip)} : QList<QUrl>{});
            QCOMPARE(toastText(w), toast);
        }
    }

    void screenshots()
    {
        // Also true when the variable is set but empty. An ordinary test run skips this slot,
        // which saves pictures to be looked at and checks little by itself.
        if (qEnvironmentVariableIsEmpty("ORVANE_SHOTS_DIR"))
            QSKIP("no ORVANE_SHOTS_DIR");
        // A nearly instant fade keeps a picture from catching two pages half blended.
        timings().pageFade = std::chrono::milliseconds(1);
        // The style and the theme belong to the whole application and are not put back. This slot
        // is declared last, so the tests before it do not run with them.
        QApplication::setStyle(QStringLiteral("Fusion"));
        applyTheme(*qApp, rig->context().theme().colors());
        const QString clip = makeClip(dir->filePath(QStringLiteral("clip.mp4")));
        for (const QSize size : {QSize(1280, 800), QSize(800, 600)}) {
            // Gives for example _1280x800. It ends both the picture names and the project ids, so
            // the second size opens a project of its own instead of the one changed in the first
            // round.
            const QString tag = QStringLiteral("_%1x%2").arg(size.width()).arg(size.height());
            AutoModeProject p =
                withClips({clip, QString(), QString(), QString(), QString(), QString()}, {}, QStringLiteral("m") + tag);
            const QString image = dir->filePath(QStringLiteral("shot.png"));
            QImage picture(320, 180, QImage::Format_RGB32);
            picture.fill(QColor(0x6C, 0x5C, 0xE7));
            picture.save(image);
            for (SceneModel &s : p.scenes)
                s.localImagePath = image;
            // A failure can be stored with the project, so it is set before opening. The two busy
            // shots are set on the held project afterwards.
            p.scenes[3] = withState(p.scenes[3], QLatin1Char('X'));
            // A clip known only by its address: the tile's placeholder.
            p.scenes[4] = withState(p.scenes[4], QLatin1Char('F'));
            // The last one's clip was never asked for.
            {
                auto w = open(p, size);
                const ProjectPtr shown = held(p.id());
                shown->scenes[1] = withState(shown->scenes[1], QLatin1Char('P'));
                shown->scenes[2] = withState(shown->scenes[2], QLatin1Char('Q'));
                test::notifyAutoMode(*rig);
                QTRY_VERIFY_WITH_TIMEOUT(card(w, 0)->tile()->hasThumbnail(), 20000);
                rig->settle(w.window.get());
                test::saveShot(w.screen, QStringLiteral("video_step_mixed") + tag);
                auto *list = w.find<CardList>(QStringLiteral("videoShotList"));
                QVERIFY(QTest::qWaitFor([&] {
                    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
                    return list->createdCount() == 6;
                }));
                rig->settle(w.window.get());
                // Creating and laying out the last cards can lengthen the list, so it is scrolled
                // to the end once more before the picture is taken.
                list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
                rig->settle(w.window.get());
                test::saveShot(w.screen, QStringLiteral("video_step_mixed_end") + tag);
                // The menu below is opened on the first tile, which has to be back in view.
                list->verticalScrollBar()->setValue(0);
                rig->settle(w.window.get());
                QMenu *menu = openMenu(w.find<VideoTile>(QStringLiteral("videoTile_0")));
                // The menu is a window of its own and does not appear in the grab of the main one.
                // It is grabbed separately and painted at its screen position, converted to window
                // coordinates.
                QPixmap shot = w.window->grab();
                QPainter painter(&shot);
                painter.drawPixmap(w.window->mapFromGlobal(menu->pos()), menu->grab());
                painter.end();
                shot.save(QDir(qEnvironmentVariable("ORVANE_SHOTS_DIR"))
                              .filePath(QStringLiteral("video_step_menu") + tag + QStringLiteral(".png")));
                // An open popup would receive the input meant for the next window and would be in
                // its way.
                menu->close();
            }
            {
                auto w = open(test::autoModeProjectAt(AutoModeStep::video, 1, QStringLiteral("e") + tag), size);
                // Emptied after loading, since a project stored without shots would not open at
                // the video step.
                held(QStringLiteral("e") + tag)->scenes.clear();
                test::notifyAutoMode(*rig);
                rig->settle(w.window.get());
                test::saveShot(w.screen, QStringLiteral("video_step_empty") + tag);
            }
            AutoModeProject done = test::autoModeProjectAt(AutoModeStep::finalize, 2, QStringLiteral("d") + tag);
            done.finalVideoUrl = clip;
            done.errorMessage = QStringLiteral("以下场景的视频无法获取，已在合并中跳过: 场景 2");
            {
                auto w = open(done, size);
                rig->settle(w.window.get());
                test::saveShot(w.screen, QStringLiteral("final_done") + tag);
            }
            // The variable is reused for the failure page: a fresh project with an error text and
            // no merged file.
            done = test::autoModeProjectAt(AutoModeStep::finalize, 2, QStringLiteral("f") + tag);
            done.errorMessage = QStringLiteral("Exception: 没有可合并的视频文件");
            {
                auto w = open(done, size);
                rig->settle(w.window.get());
                test::saveShot(w.screen, QStringLiteral("final_failed") + tag);
            }
        }
        // A noisy join's failure: as it is kept now (the end of ffmpeg's output), and as an older
        // version stored it whole.
        OutputTail tail;
        // The first section() call takes everything after "stderr: ", the second stops before
        // "\nstdout: ". That cut also removes the last line's break, so it is added again to hand
        // over complete lines.
        tail.append(noisyJoinFailure(100000)
                        .section(QStringLiteral("stderr: "), 1)
                        .section(QStringLiteral("\nstdout: "), 0, 0)
                        .toUtf8() +
                    '\n');
        // Puts the shortened output back between the same two markers, so both pictures show one
        // failure and differ in the length of its output alone.
        const QString kept = QStringLiteral("Exception: FFmpeg 合并失败 (Exit Code: 1)\nstderr: ") + tail.text() +
                             QStringLiteral("\nstdout: ");
        // The narrow width shows how the long, hard to break lines wrap in the error card.
        for (const QSize size : {QSize(1280, 800), QSize(480, 800)}) {
            const QString tag = QStringLiteral("_%1x%2").arg(size.width()).arg(size.height());
            for (const auto &[name, error] :
                 {std::pair{QStringLiteral("final_failed_noisy"), kept},
                  std::pair{QStringLiteral("final_failed_noisy_stored_whole"), noisyJoinFailure(100000)}}) {
                // The name with the size serves as both project id and picture name, so the four
                // combinations do not overwrite each other.
                AutoModeProject failed = test::autoModeProjectAt(AutoModeStep::finalize, 2, name + tag);
                failed.errorMessage = error;
                auto w = open(failed, size);
                rig->settle(w.window.get());
                test::saveShot(w.screen, name + tag);
            }
        }
    }
};

// With Qt Widgets in use this creates a QApplication, which the windows need. The moc file is
// included below because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestAutoModeVideoStep)
#include "test_auto_mode_video_step.moc"
