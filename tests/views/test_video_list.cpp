// The video list on the rig: running, failed and finished videos in one grid, newest first, kept
// in place across progress updates; first-frame thumbnails made by the real ffmpeg; the actions
// on each card and the file rules of play and show-in-folder.
#include "platform/async.h"
#include "platform/preferences.h"
#include "platform/stable_hash.h"
#include "rig/accessibility_check.h"
#include "rig/auto_mode_fixtures.h"
#include "rig/space_fixtures.h"
#include "services/base/settings.h"
#include "services/media/generated_media_manager.h"
#include "services/media/video_task_manager.h"
#include "services/media/video_thumbnails.h"
#include "support/await.h"
#include "support/fake_services.h"
#include "support/media_fixtures.h"
#include "views/kit/card_grid.h"
#include "views/kit/progress_ring.h"
#include "views/kit/tag.h"
#include "views/kit/tinted_text.h"
#include "views/kit/video_tile.h"
#include "views/spaces/video_list_widget.h"

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace orv;
using test::FakeResponse;

// Drives the real video list widget inside a rig that holds the app context, a scripted server and
// a desktop that records what it was asked to open. Each test starts with a fresh rig and
// temporary directory, puts videos and jobs into the two managers, opens the list and compares its
// cards, notices and log lines with what was put in. The list sorts on a worker and renders in a
// later turn of the event loop, so most checks on cards wait with QTRY macros, while checks on the
// managers can follow at once. The grid helpers look the widget up in the open window, so they
// need open() or another openSpace() call first.
class TestVideoList : public QObject {
    Q_OBJECT
    std::unique_ptr<test::AppRig> rig;
    // Holds the clips and folders of one test. It is deleted after the rig in cleanup(), so the
    // files outlast the services that read them.
    std::unique_ptr<QTemporaryDir> dir;
    test::SpaceWindow w;

    VideoTaskManager &tasks() { return rig->context().videoTasks(); }
    GeneratedMediaManager &media() { return rig->context().media(); }
    CardGrid *grid() const { return w.find<CardGrid>(QStringLiteral("videoGrid")); }
    VideoListCard *card(int i) const { return grid()->cardAt<VideoListCard>(i); }
    // Reads the keys in grid order, such as "video:v1", "active:job-1" or "failed:job-f". An entry
    // whose card has not been made yet gives an empty string, so the result keeps one element per
    // entry and a comparison with real keys holds only once the cards are there.
    QStringList keys() const
    {
        QStringList out;
        for (qsizetype i = 0; i < grid()->count(); ++i)
            out << (card(int(i)) ? card(int(i))->entry().key : QString());
        return out;
    }
    // Writes a small clip of half a second into the test's directory. It is a real video file, so
    // the thumbnail service has a frame to extract.
    QString clip(const QString &name)
    {
        const QString path = dir->filePath(name);
        test::makeClip(path, 0.5, {64, 48, 10});
        return path;
    }
    // Stores a finished video and blocks until the manager is done with it, so the next line of a
    // test can rely on it. Without a path the record has no "localPath" key at all, which is
    // different from an empty one.
    void addVideo(const QString &id, const QString &createdAt, const std::optional<QString> &localPath = {})
    {
        Json v{
            {"id", toStd(id)}, {"url", "https://cdn.example/" + toStd(id) + ".mp4"}, {"createdAt", toStd(createdAt)}};
        if (localPath)
            v["localPath"] = toStd(*localPath);
        test::await(media().addVideo(v));
    }
    // The list as the tests set it up: the running jobs are not polled, so they change only when
    // a test changes them.
    void open()
    {
        // This stops the polling of jobs added so far. A job added after open() is followed again,
        // which failedCardSaysWhy() and clearAllKeepsFollowingRunningJobs() need, as their jobs
        // have to be ended by the server's answer.
        if (tasks().isPolling())
            tasks().stopPolling();
        w = test::openSpace(*rig, [](AppContext &app) -> QWidget * { return new VideoListWidget(app); });
    }

private Q_SLOTS:
    // Qt Test runs this before each test function and again before each row of a data-driven one,
    // so no stored video, job or setting passes from one row to the next.
    void init()
    {
        rig = std::make_unique<test::AppRig>();
        dir = std::make_unique<QTemporaryDir>();
        // The jobs here are not followed (see settled()); a stray poll learns nothing.
        rig->server().on("GET", QStringLiteral("/v1/videos/*"), FakeResponse::text(404, "no such job"));
        // Several tests compare exact extraction counts, such as 1 or 5, so the counters have to
        // start from zero.
        rig->context().videoListThumbnails().resetCounters();
    }
    void cleanup()
    {
        // A check that fails returns from the test at once and can leave a context menu open. It
        // is closed here, before the window under it goes.
        if (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
        // The order matters: the widgets use the rig's context, so the window goes first. Waiting
        // for rest still needs the rig, and only then can the rig and the directory with its clips
        // be dropped.
        w = {};
        test::waitForRest(*rig);
        rig.reset();
        dir.reset();
    }

    void emptyState()
    {
        open();
        QVERIFY(w.find<QWidget>(QStringLiteral("emptyNotice"))->isVisible());
        QCOMPARE(w.find<QLabel>(QStringLiteral("emptyText"))->text(), QStringLiteral("生成的视频将显示在这里"));
        // The clear button is hidden while there is nothing to clear.
        QVERIFY(!w.find<QWidget>(QStringLiteral("clearAllVideos"))->isVisible());
        QCOMPARE(w.find<QLabel>(QStringLiteral("videoCount"))->text(), QStringLiteral("已生成 0 个视频"));
        ORV_VERIFY_ACCESSIBLE(w.window.get());
    }

    // Mixed kinds and time forms, newest first; a running job without status or progress reads
    // "准备中" at 0 %; a failed one shows its prompt, or nothing more without one.
    void cardsInOrderWithTheirTexts()
    {
        // The two videos have awkward times: one uses a space and milliseconds instead of the "T"
        // form, the other is no time at all and has to sort behind everything that has one.
        addVideo(QStringLiteral("v-old"), QStringLiteral("2025-01-01 08:00:00.000"));
        addVideo(QStringLiteral("v-bad"), QStringLiteral("不是时间"));
        tasks().addTask(QStringLiteral("job-a"), std::nullopt, QStringLiteral("跳舞"));
        tasks().addTask(QStringLiteral("job-f"), std::nullopt, QStringLiteral("转身"));
        tasks().addTask(QStringLiteral("job-g"), std::nullopt, QString());
        // The true argument files the job under the failed ones instead of dropping it, so its
        // card comes back with a "failed:" key.
        tasks().removeTask(QStringLiteral("job-f"), true);
        tasks().removeTask(QStringLiteral("job-g"), true);
        open();
        QTRY_COMPARE_WITH_TIMEOUT(grid()->count(), 5, 5000);
        const QStringList order = keys();
        // The jobs get their time when they are added, later than the 2025 date, so they fill
        // places 0 to 2 and the videos places 3 and 4. The jobs are added within moments of each
        // other, so the order among them is left open.
        QCOMPARE(order.mid(3), (QStringList{QStringLiteral("video:v-old"), QStringLiteral("video:v-bad")}));
        QVERIFY(order.mid(0, 3).contains(QStringLiteral("active:job-a")));
        // The count covers finished videos only: five cards are shown, but two of them are videos.
        QCOMPARE(w.find<QLabel>(QStringLiteral("videoCount"))->text(), QStringLiteral("已生成 2 个视频"));

        // A fresh running record as the manager holds it, then without status and progress.
        VideoListCard *running = dynamic_cast<VideoListCard *>(grid()->cardFor(QStringLiteral("active:job-a")));
        QVERIFY(running);
        QCOMPARE(running->findChild<Tag *>(QStringLiteral("videoStatus"))->text(), QStringLiteral("排队中"));
        QCOMPARE(running->findChild<ProgressRing *>()->text(), QStringLiteral("0%"));
        // This is a copy of the card's entry, so the changes below reach the card through
        // setEntry() and leave the manager's own record alone.
        spaces::VideoListEntry bare = running->entry();
        bare.record.erase("status");
        // Text where a number belongs has to read as 0 %, just like a missing value, and must not
        // throw from the JSON access.
        bare.record["progress"] = "viel";
        running->setEntry(bare);
        QCOMPARE(running->findChild<Tag *>(QStringLiteral("videoStatus"))->text(), QStringLiteral("准备中"));
        QCOMPARE(running->findChild<ProgressRing *>()->text(), QStringLiteral("0%"));

        auto *withPrompt = grid()->cardFor(QStringLiteral("failed:job-f"));
        auto *without = grid()->cardFor(QStringLiteral("failed:job-g"));
        QCOMPARE(withPrompt->findChild<TintedText *>(QStringLiteral("failedVideoPrompt"))->text(),
                 QStringLiteral("转身"));
        // isVisibleTo() asks whether the label would show if its card did, so the result does not
        // depend on whether the card itself is on screen.
        QVERIFY(!without->findChild<TintedText *>(QStringLiteral("failedVideoPrompt"))->isVisibleTo(without));
        ORV_VERIFY_ACCESSIBLE(w.window.get());
    }

    // A job the service ends as failed shows why on its card, also when read back from the store;
    // a failed record of an older version, without a reason, shows only its prompt.
    void failedCardSaysWhy()
    {
        // This answer for one job is taken instead of the general 404 that init() sets for job
        // addresses.
        rig->server().on("GET", QStringLiteral("/v1/videos/job-x"),
                         FakeResponse::json(200, Json{{"id", "job-x"},
                                                      {"status", "failed"},
                                                      {"progress", 0},
                                                      {"error", {{"message", "内容违规"}, {"code", "E42"}}}}));
        open();
        // Added with the window open, so the manager polls it. The "failed" answer moves it from
        // the running to the failed jobs, and the key of its card changes from "active:job-x" to
        // "failed:job-x".
        tasks().addTask(QStringLiteral("job-x"), std::nullopt, QStringLiteral("转身"));
        QTRY_VERIFY_WITH_TIMEOUT(grid()->cardFor(QStringLiteral("failed:job-x")), 10000);
        // Looks the card up again on each call, because the window is closed and reopened further
        // down and a kept pointer would not survive that. The card has to exist, so the callers
        // wait for it or for the card count first.
        const auto reasonOf = [&](const QString &key) {
            return grid()->cardFor(key)->findChild<TintedText *>(QStringLiteral("failedVideoReason"));
        };
        QVERIFY(reasonOf(QStringLiteral("failed:job-x")));
        // The message and the code of the error object are joined: "内容违规" and "E42" give "内容违规
        // (E42)".
        QCOMPARE(reasonOf(QStringLiteral("failed:job-x"))->text(), QStringLiteral("内容违规 (E42)"));
        QVERIFY(reasonOf(QStringLiteral("failed:job-x"))->isVisibleTo(grid()->cardFor(QStringLiteral("failed:job-x"))));
        QCOMPARE(reasonOf(QStringLiteral("failed:job-x"))->toolTip(), QString()); // whole on the card

        // A reason longer than the card's lines is read whole on hovering it.
        const QString longReason = QStringLiteral(
            "视频生成失败: 402，账户余额不足或额度已用完，请充值后重试。服务返回: Your account balance is "
            "insufficient to run this job, please top up at the billing page");
        tasks().addTask(QStringLiteral("job-long"), std::nullopt, QStringLiteral("跑"));
        tasks().removeTask(QStringLiteral("job-long"), true, longReason);
        QTRY_VERIFY_WITH_TIMEOUT(grid()->cardFor(QStringLiteral("failed:job-long")), 10000);
        // Whether the text is cut depends on the width the label ends up with, so the layout has
        // to come to rest before isCut() is asked.
        rig->settle(w.window.get());
        TintedText *cut = reasonOf(QStringLiteral("failed:job-long"));
        QVERIFY(cut->isCut());
        QCOMPARE(cut->toolTip(), longReason);
        // A screen reader gets the whole reason as well, not the shortened text that is painted.
        QCOMPARE(cut->accessibleName(), longReason);
        tasks().removeFailedTask(QStringLiteral("job-long"));

        w = {};
        Preferences &prefs = rig->context().preferences();
        // The store follows the manager with a delay. Reading it before the long job has left it
        // would bring that job back below and make three cards instead of two.
        QTRY_VERIFY(!settings::failedVideoTasks.get(prefs).contains(QStringLiteral("job-long")));
        QVERIFY(settings::failedVideoTasks.get(prefs).contains(QStringLiteral("E42")));
        Json stored = parseJson(settings::failedVideoTasks.get(prefs).toUtf8());
        // Adds a record with no reason field beside the one the manager wrote, so that both forms
        // are read back in the same load.
        stored.push_back(Json{{"id", "job-old"}, {"status", "生成失败"}, {"progress", 0}, {"prompt", "雨"}});
        // Empties the manager's own list first, so the two cards seen after reopening must have
        // come from the store through loadFailedTasks().
        tasks().removeAllFailedTasks();
        test::await(settings::failedVideoTasks.write(prefs, QString::fromUtf8(dumpJson(stored))));
        test::await(tasks().loadFailedTasks());
        open();
        QTRY_COMPARE_WITH_TIMEOUT(grid()->count(), 2, 5000);
        QCOMPARE(reasonOf(QStringLiteral("failed:job-x"))->text(), QStringLiteral("内容违规 (E42)"));
        QVERIFY(!reasonOf(QStringLiteral("failed:job-old"))
                     ->isVisibleTo(grid()->cardFor(QStringLiteral("failed:job-old"))));
        ORV_VERIFY_ACCESSIBLE(w.window.get());
    }

    // Progress updates re-create no card, start no second extraction and keep the thumbnail.
    void progressUpdatesKeepCardsInPlace()
    {
        addVideo(QStringLiteral("v1"), QStringLiteral("2025-01-01T08:00:00"), clip(QStringLiteral("a.mp4")));
        tasks().addTask(QStringLiteral("job-1"), std::nullopt, QStringLiteral("p"));
        open();
        QTRY_COMPARE_WITH_TIMEOUT(grid()->count(), 2, 5000);
        // A QPointer turns null when its widget is deleted. Both still being set after the updates
        // proves that neither card was destroyed, which comparing raw addresses alone would not.
        QPointer<QWidget> finished = grid()->cardFor(QStringLiteral("video:v1"));
        QPointer<QWidget> running = grid()->cardFor(QStringLiteral("active:job-1"));
        auto *tile = static_cast<VideoListCard *>(finished.data())->tile();
        QTRY_VERIFY_WITH_TIMEOUT(tile->hasThumbnail(), 20000);
        // Taken after the thumbnail has come, so that the work of opening the list is not counted
        // as caused by the progress updates.
        const int renders = qobject_cast<VideoListWidget *>(w.space.data())->renderCount();
        // Sends 5, 10 and so on up to 100 without going back to the event loop: twenty
        // notifications, of which the ring has to show the last one.
        for (int p = 1; p <= 20; ++p)
            tasks().updateTaskProgress(QStringLiteral("job-1"), p * 5, QStringLiteral("生成中 %1%").arg(p * 5));
        QTRY_COMPARE_WITH_TIMEOUT(static_cast<VideoListCard *>(running.data())->findChild<ProgressRing *>()->text(),
                                  QStringLiteral("100%"), 5000);
        // One turn's notifications fold into one render.
        QCOMPARE(qobject_cast<VideoListWidget *>(w.space.data())->renderCount(), renders + 1);
        QVERIFY(finished && running);
        QCOMPARE(grid()->cardFor(QStringLiteral("video:v1")), finished.data());
        QVERIFY(tile->hasThumbnail());
        QVERIFY(!tile->isLoadingThumbnail());
        // Only the finished video has a local file, so the one extraction made on opening is the
        // whole count. A second would mean that a progress update had asked again.
        QCOMPARE(rig->context().videoListThumbnails().extractionCount(), 1);
    }

    // With auto-save on, "localPath" comes after the card exists: its thumbnail follows then.
    void thumbnailAppearsWhenTheLocalCopyArrives()
    {
        const QString folder = dir->filePath(QStringLiteral("videos"));
        QDir().mkpath(folder);
        // Both settings are stored before the video is added, since adding it is what starts the
        // download into this folder.
        test::await(settings::autoSaveVideos.write(rig->context().preferences(), true));
        test::await(settings::videoSavePath.write(rig->context().preferences(), folder));
        const QString source = clip(QStringLiteral("source.mp4"));
        QFile f(source);
        QVERIFY(f.open(QIODevice::ReadOnly));
        FakeResponse download = test::fileReply(f.readAll(), "video/mp4");
        // The reply is held back, which keeps the card in its state without a local copy for as
        // long as the test needs to look at it.
        download.hold = true;
        rig->server().on("GET", QStringLiteral("/files/v-late.mp4"), download);
        open();
        // Not awaited, unlike in the addVideo() helper: the download stays held until
        // releaseHeld() below, and the card has to be examined before that.
        startDetached(
            media().addVideo(Json{{"id", "v-late"}, {"url", toStd(rig->server().baseUrl()) + "/files/v-late.mp4"}}));
        QTRY_VERIFY_WITH_TIMEOUT(grid()->cardFor(QStringLiteral("video:v-late")), 5000);
        // The same tile is asked again after the release, so the thumbnail has to reach the
        // existing card and not a replacement for it.
        auto *tile = static_cast<VideoListCard *>(grid()->cardFor(QStringLiteral("video:v-late")))->tile();
        QVERIFY(!tile->hasThumbnail());
        QTRY_COMPARE_WITH_TIMEOUT(rig->server().heldCount(), 1, 10000);
        rig->server().releaseHeld();
        QTRY_VERIFY_WITH_TIMEOUT(tile->hasThumbnail(), 20000);
        // Named by a stable hash of the path and its modification time, in the documents folder.
        const QString local = toQ(media().videos().first()["localPath"].get<std::string>());
        const QFileInfo thumb(tile->thumbnailPath());
        QCOMPARE(thumb.dir().absolutePath(),
                 QDir(rig->context().documentsFolder()).absoluteFilePath(QStringLiteral("lumora_video_thumbnails")));
        // The name has the form hash_milliseconds.jpg. A clip written again at the same path gets
        // a new modification time and with it a new name, so the picture of the older clip is not
        // taken for it.
        QCOMPARE(thumb.fileName(), stableHash(QFileInfo(local).absoluteFilePath()) + QLatin1Char('_') +
                                       QString::number(QFileInfo(local).lastModified().toMSecsSinceEpoch()) +
                                       QStringLiteral(".jpg"));
        QVERIFY(thumb.size() > 0);
        // Nothing half-made is left beside it.
        QCOMPARE(thumb.dir().entryList(QDir::Files | QDir::Hidden).size(), 1);
    }

    // A thumbnail from an earlier run is reused; an empty one counts as none.
    void keptThumbnailsAreReused_data()
    {
        QTest::addColumn<bool>("empty");
        QTest::addColumn<int>("extractions");
        QTest::newRow("kept") << false << 0;
        QTest::newRow("empty file") << true << 1;
    }
    void keptThumbnailsAreReused()
    {
        QFETCH(bool, empty);
        QFETCH(int, extractions);
        const QString path = clip(QStringLiteral("kept.mp4"));
        const auto version = VideoThumbnails::clipAt(path);
        QVERIFY(version);
        // Asks the service where it would keep the picture of this version of the clip, so the
        // file can be put there before the list looks for it.
        const QString thumb = rig->context().videoListThumbnails().thumbnailPathFor(*version);
        QFile f(thumb);
        QVERIFY(f.open(QIODevice::WriteOnly));
        if (!empty)
            f.write(QByteArray(64, 'x'));
        f.close();
        addVideo(QStringLiteral("v1"), QStringLiteral("2025-01-01T00:00:00"), path);
        open();
        QTRY_VERIFY_WITH_TIMEOUT(card(0), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(card(0)->tile()->hasThumbnail(), 20000);
        QCOMPARE(card(0)->tile()->thumbnailPath(), thumb);
        QCOMPARE(rig->context().videoListThumbnails().extractionCount(), extractions);
        // In the "empty file" row this shows that the extraction filled the same path again.
        QVERIFY(QFileInfo(thumb).size() > 0);
    }

    // A thumbnail removed or emptied after it was shown is made again on the next change.
    void aLostThumbnailIsMadeAgain_data()
    {
        QTest::addColumn<bool>("emptied");
        QTest::newRow("removed") << false;
        QTest::newRow("emptied") << true;
    }
    void aLostThumbnailIsMadeAgain()
    {
        QFETCH(bool, emptied);
        addVideo(QStringLiteral("v1"), QStringLiteral("2025-01-01T00:00:00"), clip(QStringLiteral("lost.mp4")));
        open();
        QTRY_VERIFY_WITH_TIMEOUT(card(0) && card(0)->tile()->hasThumbnail(), 20000);
        QCOMPARE(rig->context().videoListThumbnails().extractionCount(), 1);
        const QString thumb = card(0)->tile()->thumbnailPath();
        if (emptied) {
            QFile f(thumb);
            // Opening with Truncate already empties the file, and it is closed when f leaves this
            // block.
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        } else {
            QVERIFY(QFile::remove(thumb));
        }
        // Serves only as the change that makes the list look again. It is older than v1, so
        // card(0) stays the card of v1, and it has no local file, so the second extraction can
        // only belong to v1.
        addVideo(QStringLiteral("v2"), QStringLiteral("2024-01-01T00:00:00"));
        QTRY_COMPARE_WITH_TIMEOUT(rig->context().videoListThumbnails().extractionCount(), 2, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(card(0)->tile()->hasThumbnail(), 20000);
        QVERIFY(QFileInfo(card(0)->tile()->thumbnailPath()).size() > 0);
    }

    // Five clips need a thumbnail at the same time. The peak has to be exactly 2, so the test
    // fails when the limit is exceeded and also when the extractions merely run one after another.
    void atMostTwoExtractionsAtOnce()
    {
        for (int i = 0; i < 5; ++i)
            addVideo(QStringLiteral("v%1").arg(i), QStringLiteral("2025-01-0%1T00:00:00").arg(i + 1),
                     clip(QStringLiteral("c%1.mp4").arg(i)));
        open();
        QTRY_COMPARE_WITH_TIMEOUT(grid()->count(), 5, 5000);
        // Waits for both, all five counted and none still running, so that the peak read
        // afterwards is final.
        QTRY_VERIFY_WITH_TIMEOUT(rig->context().videoListThumbnails().extractionCount() == 5 &&
                                     rig->context().videoListThumbnails().runningCount() == 0,
                                 60000);
        QCOMPARE(rig->context().videoListThumbnails().mostRunningAtOnce(), 2);
    }

    // A long list opens with a row of cards and makes the rest a card a turn: all of them come, in
    // order, the first ones kept as they are. A video deleted while the list sorts is missing from
    // the first cards shown; one deleted later takes its own card, whether it was made already or
    // not yet.
    void longListFillsInOrderKeepingItsCards()
    {
        Json videos = Json::array();
        QStringList expected;
        // The minutes run from 00 to 39 with the index, so v39 is the newest. Prepending each key
        // builds the expected order, newest first, along the way.
        for (int i = 0; i < 40; ++i) {
            const QString id = QStringLiteral("v%1").arg(i, 2, 10, QLatin1Char('0'));
            videos.push_back(
                Json{{"id", toStd(id)},
                     {"url", "https://cdn.example/" + toStd(id) + ".mp4"},
                     {"createdAt", toStd(QStringLiteral("2025-01-01T10:%1:00").arg(i, 2, 10, QLatin1Char('0')))}});
            expected.prepend(QStringLiteral("video:") + id);
        }
        // The records go straight into the store and are loaded in one step, so the list finds all
        // forty when it opens.
        test::await(settings::generatedVideos.write(rig->context().preferences(), QString::fromUtf8(dumpJson(videos))));
        test::await(media().loadMedia());

        qsizetype shownFirst = 0, madeAtOnce = 0;
        QString firstKey;
        QPointer<QWidget> first, madeThenDeleted;
        // Deleted in the turn the first cards come: the second card (made), the thirty-first (not
        // made yet).
        expected.removeFirst(); // deleted while the first sort runs
        // With v39 gone, index i holds v(38 - i): index 1 is v37 and index 30 is v08. These are
        // the records videos[37] and videos[8] removed below.
        const QString deletedMade = expected[1], deletedLater = expected[30];
        // The factory gives the test control right after the widget is built, before openSpace()
        // goes on to run turns of its own.
        w = test::openSpace(*rig, [&](AppContext &app) -> QWidget * {
            auto *list = new VideoListWidget(app);
            // The constructor has already handed the sort to a worker with v39 in it, so its
            // result must be checked against the videos that still exist when it comes back.
            media().removeVideo(videos[39]);
            // A turn at a time until the first cards come.
            QElapsedTimer clock;
            clock.start();
            // Returns to the test after the first turn that fills the grid, before later turns
            // make more cards. The clock ends the loop if no card ever comes.
            while (list->grid()->count() == 0 && clock.elapsed() < 10000)
                QCoreApplication::processEvents();
            shownFirst = list->grid()->count();
            // count() is the number of entries the grid knows, createdCount() the number of cards
            // it has really built. For a long list the second trails the first.
            madeAtOnce = list->grid()->createdCount();
            first = list->grid()->cardAt(0);
            firstKey = first ? static_cast<VideoListCard *>(first.data())->entry().key : QString();
            madeThenDeleted = list->grid()->cardFor(deletedMade);
            // Both go in the same turn, so no further card can be made in between: v37 has its
            // card by now and v08 does not.
            media().removeVideo(videos[37]);
            media().removeVideo(videos[8]);
            return list;
        });
        QCOMPARE(shownFirst, 39);
        QCOMPARE(firstKey, expected[0]);
        // The bounds keep the two later deletions meaningful. More than 1 means the card at index
        // 1 was built, and fewer than 30 means the one at index 30 was not.
        QVERIFY2(madeAtOnce > 1 && madeAtOnce < 30, qPrintable(QString::number(madeAtOnce)));
        QVERIFY(madeThenDeleted);

        expected.removeOne(deletedMade);
        expected.removeOne(deletedLater);
        // Forty videos less v39, v37 and v08 leave 37.
        QTRY_COMPARE_WITH_TIMEOUT(grid()->count(), 37, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(grid()->createdCount(), 37, 10000);
        QCOMPARE(keys(), expected);
        QCOMPARE(grid()->cardAt(0), first.data());
        // The widget of a removed card may be deleted in a later turn, so this waits for the
        // pointer to become null.
        QTRY_VERIFY(!madeThenDeleted);
        QCOMPARE(grid()->cardFor(deletedLater), nullptr);
    }

    // A list closed while it sorts takes nothing of its result.
    void closedWhileSortingShowsNothing()
    {
        for (int i = 0; i < 3; ++i)
            addVideo(QStringLiteral("v%1").arg(i), QStringLiteral("2025-01-0%1T00:00:00").arg(i + 1));
        // Built without a window, so the test owns it and can delete it itself.
        auto *list = new VideoListWidget(rig->context());
        QCOMPARE(list->grid()->count(), 0);
        // No event has been processed since the constructor, so the sort is still under way or its
        // result undelivered when the list is deleted on the next line.
        QVERIFY(workerJobsInFlight() > 0);
        delete list;
        // Delivers the worker's result after the list is gone. It must neither touch the deleted
        // widget nor change the stored videos.
        rig->settle();
        QCOMPARE(media().videos().size(), 3);
    }

    // Cancel, remove-failed and delete-finished each reach their own operation; no file goes.
    void cardActions()
    {
        const QString file = clip(QStringLiteral("keep.mp4"));
        addVideo(QStringLiteral("v1"), QStringLiteral("2025-01-01T00:00:00"), file);
        tasks().addTask(QStringLiteral("job-r"), std::nullopt, QStringLiteral("r"));
        tasks().addTask(QStringLiteral("job-f"), std::nullopt, QStringLiteral("f"));
        tasks().removeTask(QStringLiteral("job-f"), true);
        open();
        QTRY_COMPARE_WITH_TIMEOUT(grid()->count(), 3, 5000);

        // The same button serves the three kinds of card: it cancels a running job, removes a
        // failed one and deletes a finished video. The key picks the card.
        const auto press = [&](const QString &key) {
            auto *c = dynamic_cast<VideoListCard *>(grid()->cardFor(key));
            QVERIFY2(c, qPrintable(key));
            QTest::mouseClick(c->deleteButton(), Qt::LeftButton);
        };
        press(QStringLiteral("active:job-r"));
        QVERIFY(tasks().activeTasks().isEmpty());
        QCOMPARE(tasks().failedTasks().size(), 1); // cancelled, not failed
        QCOMPARE(w.toastText(), QStringLiteral("已取消任务"));
        QCOMPARE(rig->logLines().filter(QStringLiteral("ACTION 取消视频生成任务")),
                 QStringList{QStringLiteral("ACTION 取消视频生成任务 | job-r")});
        // The managers change at once but the grid follows in a later turn, so the next press
        // waits until this card has left.
        QTRY_VERIFY_WITH_TIMEOUT(!grid()->cardFor(QStringLiteral("active:job-r")), 5000);

        press(QStringLiteral("failed:job-f"));
        QVERIFY(tasks().failedTasks().isEmpty());
        QCOMPARE(w.toastText(), QStringLiteral("已删除失败占位符"));
        QCOMPARE(rig->logLines().last(), QStringLiteral("ACTION 删除失败视频占位符 | job-f"));
        QTRY_VERIFY_WITH_TIMEOUT(!grid()->cardFor(QStringLiteral("failed:job-f")), 5000);

        press(QStringLiteral("video:v1"));
        QVERIFY(media().videos().isEmpty());
        QCOMPARE(rig->logLines().last(), QStringLiteral("ACTION 删除视频 | id: v1"));
        QVERIFY(QFileInfo::exists(file));
        // The notice is made once the list is empty.
        QTRY_VERIFY_WITH_TIMEOUT(w.find<QWidget>(QStringLiteral("emptyNotice")) &&
                                     w.find<QWidget>(QStringLiteral("emptyNotice"))->isVisible(),
                                 5000);
    }

    // Clearing, with no dialog: the finished videos, then the failed jobs. A running job is paid
    // for: it stays listed and followed, and its clip joins the list when the service finishes it.
    void clearAllKeepsFollowingRunningJobs()
    {
        FakeResponse done = FakeResponse::json(200, Json{{"id", "job-r"},
                                                         {"status", "completed"},
                                                         {"progress", 100},
                                                         {"video_url", "https://cdn.example/job-r.mp4"}});
        // Holds the "completed" answer, so the job is surely still running when the list is
        // cleared.
        done.hold = true;
        rig->server().on("GET", QStringLiteral("/v1/videos/job-r"), done);
        addVideo(QStringLiteral("v1"), QStringLiteral("2025-01-01T00:00:00"));
        tasks().addTask(QStringLiteral("job-f"), std::nullopt, QStringLiteral("f"));
        tasks().removeTask(QStringLiteral("job-f"), true);
        open();
        // Followed from the moment it is added; its first query waits for the test.
        tasks().addTask(QStringLiteral("job-r"), std::nullopt, QStringLiteral("r"));
        QTRY_COMPARE_WITH_TIMEOUT(rig->server().heldCount(), 1, 10000);
        QStringList seen;
        // Both handlers write into one list, which records the order of the notifications across
        // the two managers as well as the counts at that moment.
        connect(&media(), &GeneratedMediaManager::changed, this,
                [&] { seen << QStringLiteral("videos %1").arg(media().videos().size()); });
        connect(&tasks(), &VideoTaskManager::changed, this, [&] {
            seen << QStringLiteral("tasks %1/%2").arg(tasks().activeTasks().size()).arg(tasks().failedTasks().size());
        });
        QTest::mouseClick(w.find<QToolButton>(QStringLiteral("clearAllVideos")), Qt::LeftButton);
        // Each manager reports once, the videos first. "tasks 1/0" stands for one running job kept
        // and no failed one left.
        QCOMPARE(seen, (QStringList{QStringLiteral("videos 0"), QStringLiteral("tasks 1/0")}));
        QVERIFY(tasks().isPolling());
        QCOMPARE(w.toastText(), QStringLiteral("已清空视频，1 个生成中的任务继续进行"));
        QCOMPARE(rig->logLines().last(), QStringLiteral("ACTION 清空所有生成视频"));
        QTRY_COMPARE_WITH_TIMEOUT(keys(), QStringList{QStringLiteral("active:job-r")}, 5000);

        rig->server().releaseHeld();
        // The finished job keeps its id as a video, so its card changes from "active:job-r" to
        // "video:job-r". On a timeout the log is printed to show how far it got.
        QTRY_VERIFY2_WITH_TIMEOUT(keys() == QStringList{QStringLiteral("video:job-r")},
                                  qPrintable(rig->logLines().join(QLatin1Char('\n'))), 10000);
        QCOMPARE(media().videos().value(0).value("url", std::string()), std::string("https://cdn.example/job-r.mp4"));
        QVERIFY(tasks().activeTasks().isEmpty());

        // With nothing running, the list empties whole.
        QTest::mouseClick(w.find<QToolButton>(QStringLiteral("clearAllVideos")), Qt::LeftButton);
        QVERIFY(media().videos().isEmpty());
        QCOMPARE(w.toastText(), QStringLiteral("已清空所有视频"));
    }

    // Play and show-in-folder open only an existing video file; a web address is never played.
    void playAndShowFollowTheFileRules_data()
    {
        QTest::addColumn<QString>("local"); // "": no localPath; "clip", "gone", "program", "folder"
        QTest::addColumn<bool>("opens");
        QTest::newRow("local video") << "clip" << true;
        QTest::newRow("no local copy, a web address") << "" << false;
        QTest::newRow("deleted file") << "gone" << false;
        QTest::newRow("a program") << "program" << false;
        QTest::newRow("a folder named like a video") << "folder" << false;
    }
    void playAndShowFollowTheFileRules()
    {
        QFETCH(QString, local);
        QFETCH(bool, opens);
        // Stays empty in the row without a local copy, so that record holds a web address and no
        // "localPath".
        std::optional<QString> path;
        if (local == QStringLiteral("clip"))
            path = clip(QStringLiteral("p.mp4"));
        else if (local == QStringLiteral("gone"))
            path = dir->filePath(QStringLiteral("gone.mp4"));
        else if (local == QStringLiteral("program")) {
            // This file exists, so only its kind can rule it out.
            path = dir->filePath(QStringLiteral("run.sh"));
            QFile f(*path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("#!/bin/sh\n");
        } else if (local == QStringLiteral("folder")) {
            // A folder whose name ends like a video gets past a check of the name or of mere
            // existence, so it has to be recognised as no file.
            path = dir->filePath(QStringLiteral("d.mp4"));
            QDir().mkpath(*path);
        }
        addVideo(QStringLiteral("v1"), QStringLiteral("2025-01-01T00:00:00"), path);
        open();
        QTRY_VERIFY_WITH_TIMEOUT(card(0), 5000);
        const Json record = media().videos().first();
        // Called with the stored record and not through a card, so play() and showInFolder() have
        // to check the path themselves.
        videolist::play(w.space, rig->context(), record);
        if (opens) {
            QCOMPARE(rig->desktop().openedUrls, QList<QUrl>{QUrl::fromLocalFile(*path)});
            QCOMPARE(rig->logLines().mid(rig->logLines().size() - 3),
                     (QStringList{QStringLiteral("ACTION 使用播放器播放视频"),
                                  QStringLiteral("INFO 使用本地保存的视频文件 | ") + *path,
                                  QStringLiteral("INFO 视频播放器已打开 | ") + *path}));
        } else {
            QVERIFY(rig->desktop().openedUrls.isEmpty());
            QCOMPARE(w.toastText(), QStringLiteral("本地视频文件不存在，请检查自动保存设置"));
            // The action is logged before the file is looked at, and a missing file adds no line
            // after it.
            QCOMPARE(rig->logLines().last(), QStringLiteral("ACTION 使用播放器播放视频"));
        }
        videolist::showInFolder(w.space, rig->context(), record);
        if (opens) {
            QCOMPARE(rig->desktop().shownInFolder, QStringList{*path});
            // The log names the folder, while the desktop is handed the file itself.
            QCOMPARE(rig->logLines().last(), QStringLiteral("INFO 已打开视频所在文件夹 | ") + dir->path());
        } else {
            QVERIFY(rig->desktop().shownInFolder.isEmpty());
            QCOMPARE(w.toastText(), QStringLiteral("本地视频文件不存在"));
        }
    }

    // When the desktop refuses, the log line and the notice carry the same reason, each with the
    // path. The answers are not held here, so the results can be compared right after the calls.
    void aFailedOpenIsReported()
    {
        const QString path = clip(QStringLiteral("p.mp4"));
        addVideo(QStringLiteral("v1"), QStringLiteral("2025-01-01T00:00:00"), path);
        open();
        rig->desktop().setOpenResult(false);
        videolist::play(w.space, rig->context(), media().videos().first());
        QCOMPARE(rig->logLines().last(), QStringLiteral("ERROR 打开视频失败 | 无法用默认程序打开 ") + path);
        QCOMPARE(w.toastText(), QStringLiteral("打开视频失败: 无法用默认程序打开 ") + path);
        videolist::showInFolder(w.space, rig->context(), media().videos().first());
        QCOMPARE(rig->logLines().last(), QStringLiteral("ERROR 打开文件夹失败 | 无法在文件管理器中显示 ") + path);
        QCOMPARE(w.toastText(), QStringLiteral("打开文件夹失败: 无法在文件管理器中显示 ") + path);
    }

    // The file manager answers in its own time: the window goes on meanwhile, a refusal is
    // reported when it comes, and an answer after the list has gone shows nothing.
    void showInFolderWaitsForTheFileManagerWithoutHoldingTheWindow()
    {
        const QString path = clip(QStringLiteral("f.mp4"));
        addVideo(QStringLiteral("v1"), QStringLiteral("2025-01-01T00:00:00"), path);
        open();
        rig->desktop().holdFolderAnswers();
        rig->desktop().setOpenResult(false);
        // Remembers the length of the log, to show below that neither success nor failure is
        // reported while the answer is outstanding.
        const int lines = int(rig->logLines().size());
        videolist::showInFolder(w.space, rig->context(), media().videos().first());
        QCOMPARE(rig->desktop().heldFolderAnswers(), 1);
        QCOMPARE(rig->logLines().size(), lines);
        rig->desktop().releaseFolderAnswers();
        QTRY_COMPARE_WITH_TIMEOUT(w.toastText(), QStringLiteral("打开文件夹失败: 无法在文件管理器中显示 ") + path,
                                  5000);
        QCOMPARE(rig->logLines().last(), QStringLiteral("ERROR 打开文件夹失败 | 无法在文件管理器中显示 ") + path);

        rig->desktop().holdFolderAnswers();
        rig->desktop().setOpenResult(true);
        videolist::showInFolder(w.space, rig->context(), media().videos().first());
        // Closes the list while the second answer is held. The log line still has to come, so
        // writing it cannot depend on the widget being there.
        w.closeSpace();
        rig->desktop().releaseFolderAnswers();
        QTRY_COMPARE_WITH_TIMEOUT(rig->logLines().last(), QStringLiteral("INFO 已打开视频所在文件夹 | ") + dir->path(),
                                  5000);
    }

    // The chosen entry runs once the menu has closed.
    void menuEntryRunsAfterTheMenuClosed()
    {
        const QString path = clip(QStringLiteral("m.mp4"));
        addVideo(QStringLiteral("v1"), QStringLiteral("2025-01-01T00:00:00"), path);
        open();
        QTRY_VERIFY_WITH_TIMEOUT(card(0), 5000);
        VideoTile *tile = card(0)->tile();
        const QPoint at = tile->rect().center();
        // The event is sent to the tile directly, so it has to carry both the position inside the
        // tile and the one on screen.
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, tile->mapToGlobal(at));
        QApplication::sendEvent(tile, &event);
        QMenu *menu = nullptr;
        // The menu opens in a later turn, so the pointer is looked up again on each try until it
        // is visible.
        QTRY_VERIFY_WITH_TIMEOUT((menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) && menu->isVisible(),
                                 5000);
        QStringList texts;
        for (QAction *a : menu->actions())
            texts << a->text();
        QCOMPARE(texts, (QStringList{QStringLiteral("使用播放器播放"), QStringLiteral("查看本地视频")}));
        // Triggered while the menu is still open. The next check shows that nothing has happened
        // yet; the folder is asked for in a later turn, with the menu gone.
        menu->findChild<QAction *>(QStringLiteral("showInFolder"))->trigger();
        QVERIFY(rig->desktop().shownInFolder.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(rig->desktop().shownInFolder, QStringList{path}, 5000);
        QVERIFY(!QApplication::activePopupWidget());
    }

    // A finished clip is a button named by its file: the screen reader's press plays it, Enter
    // too, and the menu key and Shift+F10 open its menu at the tile.
    void finishedVideoByKeyboardAndScreenReader()
    {
        const QString path = clip(QStringLiteral("k.mp4"));
        addVideo(QStringLiteral("v1"), QStringLiteral("2025-01-01T00:00:00"), path);
        open();
        QTRY_VERIFY_WITH_TIMEOUT(card(0), 5000);
        VideoTile *tile = card(0)->tile();
        QVERIFY(tile->focusPolicy() & Qt::TabFocus);
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(tile);
        QCOMPARE(iface->role(), QAccessible::Button);
        QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("生成的视频 k.mp4"));
        // This is the call a screen reader makes for a press, without any mouse or key event.
        iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(rig->desktop().openedUrls, QList<QUrl>{QUrl::fromLocalFile(path)});
        tile->setFocus(Qt::TabFocusReason);
        QTest::keyClick(tile, Qt::Key_Return);
        QCOMPARE(rig->desktop().openedUrls.size(), 2);

        for (const auto &[key, modifiers] :
             {std::pair{Qt::Key_Menu, Qt::NoModifier}, {Qt::Key_F10, Qt::ShiftModifier}}) {
            QTest::keyClick(tile, key, modifiers);
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            QVERIFY(menu && menu->objectName() == QStringLiteral("videoContextMenu"));
            menu->close();
            // The old menu has to be gone before the next key, or activePopupWidget() could return
            // it again and the second shortcut would pass without opening anything.
            QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activePopupWidget(), 5000);
        }
        ORV_VERIFY_ACCESSIBLE(w.window.get());
    }

    void screenshots()
    {
        open();
        test::saveShot(w.window.get(), QStringLiteral("video_list_empty_1280x800"));
        w.window->resize(800, 600);
        // A window can take its new size some turns after resize(), so the picture waits for the
        // width to arrive.
        QTRY_COMPARE_WITH_TIMEOUT(w.window->width(), 800, 5000);
        test::saveShot(w.window.get(), QStringLiteral("video_list_empty_800x600"));
        w.window->resize(1280, 800);
        QTRY_COMPARE_WITH_TIMEOUT(w.window->width(), 1280, 5000);
        addVideo(QStringLiteral("v1"), QStringLiteral("2025-01-01T00:00:00"), clip(QStringLiteral("s1.mp4")));
        // Has no local file, so the picture also shows a finished card without a thumbnail.
        addVideo(QStringLiteral("v2"), QStringLiteral("2025-01-02T00:00:00"));
        tasks().addTask(QStringLiteral("job-r"), std::nullopt, QStringLiteral("跳舞"));
        tasks().updateTaskProgress(QStringLiteral("job-r"), 45, QStringLiteral("生成中 45%"));
        tasks().addTask(QStringLiteral("job-f"), std::nullopt, QStringLiteral("人物缓缓转身，微风吹动头发"));
        tasks().removeTask(QStringLiteral("job-f"), true, QStringLiteral("内容审核未通过 (content_policy_violation)"));
        QTRY_COMPARE_WITH_TIMEOUT(grid()->count(), 4, 5000);
        VideoTile *tile = dynamic_cast<VideoListCard *>(grid()->cardFor(QStringLiteral("video:v1")))->tile();
        QTRY_VERIFY_WITH_TIMEOUT(tile->hasThumbnail(), 20000);
        tile->setFocus(Qt::TabFocusReason); // its ring shows where the keyboard is
        rig->settle(w.window.get());        // the frame is decoded on a worker when first painted
        test::saveShot(w.window.get(), QStringLiteral("video_list_filled_1280x800"));
        ORV_VERIFY_ACCESSIBLE(w.window.get());
        w.window->resize(800, 600);
        QTRY_COMPARE_WITH_TIMEOUT(w.window->width(), 800, 5000);
        rig->settle(w.window.get());
        test::saveShot(w.window.get(), QStringLiteral("video_list_filled_800x600"));
    }
};

// Supplies main() with a QApplication and runs the private slots as tests. The moc file is
// included below because the class with Q_OBJECT is declared in this source file and not in a
// header.
QTEST_MAIN(TestVideoList)
#include "test_video_list.moc"
