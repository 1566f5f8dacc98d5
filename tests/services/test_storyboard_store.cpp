#include "models/storyboard_shot.h"
#include "platform/preferences.h"
#include "services/base/settings.h"
#include "services/workspace/storyboard_store.h"
#include "support/await.h"
#include "support/refusing_preferences.h"
#include "support/test_env.h"

#include <QSignalSpy>
#include <QTest>

using namespace orv;
using namespace Qt::Literals::StringLiterals;

class TestStoryboardStore : public QObject {
    Q_OBJECT
    test::TestEnv env;
    std::unique_ptr<Preferences> prefs;
    QString prefsPath;
    int counter = 0;

    QList<StoryboardShot> storedShots() const
    {
        return readStoryboardShots(prefs->getString(u"storyboards"_s).value_or(u"[]"_s));
    }
    // The stored list is read on the store's writer.
    static void read(StoryboardStore &ws)
    {
        ws.read();
        QVERIFY(QTest::qWaitFor([&ws] { return !ws.isReading(); }, 20000));
    }

private Q_SLOTS:
    void init()
    {
        prefsPath = env.makeDir(u"p%1"_s.arg(++counter)) + u"/p.sqlite"_s;
        prefs = std::make_unique<Preferences>(prefsPath);
    }
    void cleanup() { prefs.reset(); }

    // Every shot edit encoded the whole list on the event loop: a burst is one write of the latest
    // list, an awaited save reports its outcome, and a change still waiting is written at quit.
    void shotEditsAreFoldedAwaitedAndFlushed()
    {
        StoryboardStore ws(*prefs);
        QSignalSpy written(&ws, &StoryboardStore::written);
        const quint64 id = ws.addShot(StoryboardShot::added(1));
        for (int i = 0; i < 30; ++i)
            ws.updateShot(id, [](StoryboardShot &shot) { shot.imagePrompt += u'字'; });
        QTRY_COMPARE(written.count(), 1);
        QCOMPARE(storedShots().value(0).imagePrompt, QString(30, u'字'));

        ws.updateShot(
            id, [](StoryboardShot &shot) { shot.videoPrompt = u"动"_s; }, false);
        QCOMPARE(test::await(ws.store()), std::nullopt);
        QCOMPARE(storedShots().value(0).videoPrompt, u"动"_s);

        ws.updateShot(id, [](StoryboardShot &shot) { shot.title = u"终"_s; });
        ws.flushPendingWrites();
        prefs->waitForWrites();
        QCOMPARE(storedShots().value(0).title, u"终"_s);

        // Another owner on the same store reads what was written.
        StoryboardStore next(*prefs);
        read(next);
        QCOMPARE(next.shots().size(), 1);
        QCOMPARE(next.shots()[0].record.title, u"终"_s);
        // The texts the saves replaced are freed on workers: let them end before the states go.
        test::settle();
    }

    // A stored list of another kind (a hand edit, another program) threw out of every read, and
    // so out of every press of the storyboard tab.
    void aStoredListOfAnotherKindLeavesTheShotsInMemory_data()
    {
        QTest::addColumn<bool>("asBool");
        QTest::newRow("int") << false;
        QTest::newRow("bool") << true;
    }
    void aStoredListOfAnotherKindLeavesTheShotsInMemory()
    {
        QFETCH(bool, asBool);
        StoryboardStore ws(*prefs);
        ws.addShot(StoryboardShot::added(1));
        QCOMPARE(test::await(ws.store()), std::nullopt);
        // Replaced by another program: no copy of the list it replaced.
        test::await(prefs->remove(u"storyboards"_s));
        test::await(asBool ? prefs->setBool(u"storyboards"_s, true) : prefs->setInt(u"storyboards"_s, 7));
        test::ConsoleCapture console;
        ws.read();
        ws.read();
        QCOMPARE(ws.shots().size(), 1);
        QCOMPARE(console.text().count(u"加载分镜数据失败: "_s), 1);
        QStringList copies;
        for (const QString &key : prefs->keys())
            if (key.startsWith(u"storyboards_unreadable_"_s))
                copies << key;
        QCOMPARE(copies.size(), 1);
        QCOMPARE(prefs->getString(copies[0]), std::optional(asBool ? u"true"_s : u"7"_s));
        // The next save writes the shots in memory; the damaged value stays in its copy.
        QCOMPARE(test::await(ws.store()), std::nullopt);
        QCOMPARE(storedShots().size(), 1);
        test::settle();
    }

    // A split answered during the first read of a stored list of a few hundred KB was put under the
    // list that read brought; the walk then saved the old list.
    void aChangeDuringTheReadIsNewerThanWhatTheReadBrings()
    {
        QList<StoryboardShot> old;
        for (int n = 1; n <= 200; ++n) {
            StoryboardShot shot = StoryboardShot::added(n);
            shot.content = QString(1000, u'旧');
            old << shot;
        }
        test::await(settings::storyboards.write(*prefs, QString::fromUtf8(storyboardShotsText(old))));
        StoryboardStore ws(*prefs);
        ws.read();
        QVERIFY(ws.isReading());
        StoryboardShot split = StoryboardShot::added(1);
        split.title = u"【分镜1】"_s;
        const quint64 id = ws.replaceShots({split}).value(0);
        QVERIFY(QTest::qWaitFor([&ws] { return !ws.isReading(); }, 20000));
        test::settle();
        QVERIFY(!ws.isReading());
        QCOMPARE(ws.shots().size(), 1);
        QCOMPARE(ws.shots()[0].id, id);
        // A panel made meanwhile reads nothing over it either.
        ws.read();
        QVERIFY(!ws.isReading());
        // The walk's prompt, then its save.
        ws.updateShot(
            id, [](StoryboardShot &shot) { shot.imagePrompt = u"图片:教室"_s; }, false);
        QCOMPARE(test::await(ws.store()), std::nullopt);
        const QList<StoryboardShot> stored = storedShots();
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored[0].title, u"【分镜1】"_s);
        QCOMPARE(stored[0].imagePrompt, u"图片:教室"_s);
        test::settle();
    }

    void aRefusedShotSaveIsReportedAndTheShotsStay()
    {
        const QString path = env.makeDir(u"refusingShots"_s) + u"/p.sqlite"_s;
        test::makeRefusingPreferences(path);
        Preferences refusing(path);
        StoryboardStore ws(refusing);
        ws.addShot(StoryboardShot::added(1));
        const std::optional<QString> failure = test::await(ws.store());
        QVERIFY(failure && failure->contains(u"disk is full"_s));
        QCOMPARE(ws.shots().size(), 1);
    }

    // The shots' links to their video jobs: a value that cannot be read is kept aside, the list
    // loads without it, and the next link is written over it.
    void unreadableVideoLinksAreKeptAside_data()
    {
        QTest::addColumn<QString>("text"); // null: a number stored under the key
        QTest::newRow("malformed") << u"[{"_s;
        QTest::newRow("not a list") << u"{}"_s;
        QTest::newRow("a member of another kind") << uR"([{"shot":"0","check":"x","taskId":"j"}])"_s;
        QTest::newRow("another kind") << QString();
    }
    void unreadableVideoLinksAreKeptAside()
    {
        QFETCH(QString, text);
        const QString key = u"storyboard_video_tasks"_s;
        test::await(
            prefs->setString(u"storyboards"_s, QString::fromUtf8(storyboardShotsText({StoryboardShot::added(1)}))));
        test::await(text.isNull() ? prefs->setInt(key, 5) : prefs->setString(key, text));
        test::ConsoleCapture console;
        StoryboardStore ws(*prefs);
        read(ws);
        QCOMPARE(ws.shots().size(), 1);
        QVERIFY(!ws.shots()[0].record.videoTaskId);
        QCOMPARE(prefs->keys().filter(key + u"_unreadable_"_s).size(), 1);
        ws.updateShot(ws.shots()[0].id, [](StoryboardShot &shot) { shot.videoTaskId = u"j"_s; });
        QTRY_VERIFY(prefs->getString(key).value_or(QString()).contains(u"\"taskId\":\"j\""_s));
        QCOMPARE(readStoryboardVideoLinks(*prefs->getString(key)).value(0).shot, 0);
        test::settle();
    }

    // Each render that ended started a write of the whole list (megabytes with previews), so writes
    // piled up behind a slow disk: changes while a write runs are one more write, of the newest list.
    void changesWhileAWriteRunsAreOneMoreWriteOfTheNewestList()
    {
        StoryboardStore ws(*prefs);
        QSignalSpy written(&ws, &StoryboardStore::written);
        test::HeldWrites held(prefsPath);
        const quint64 id = ws.addShot(StoryboardShot::added(1));
        // Handed to the store (its memory holds it at once), whose writer now waits.
        QTRY_COMPARE(storedShots().size(), 1);
        for (int i = 1; i <= 5; ++i) {
            ws.updateShot(id, [i](StoryboardShot &shot) { shot.title = QString::number(i); });
            // Room for a render to end and be handed on, as each did while a write ran.
            (void)QTest::qWaitFor([&] { return storedShots().value(0).title == QString::number(i); }, 100);
        }
        QCOMPARE(storedShots().value(0).title, u"分镜 1"_s);
        held.release();
        QTRY_COMPARE(written.count(), 2);
        test::settle();
        QCOMPARE(written.count(), 2);
        QCOMPARE(written.at(1).at(1).toBool(), true);
        QCOMPARE(storedShots().value(0).title, u"5"_s);
    }

    // After a refused write the store's memory is the file's older list again: reading it over the
    // shots in memory lost the user's changes, and nothing wrote them later.
    void aRefusedListIsKeptOverTheStoredOneAndWrittenAgain()
    {
        test::await(
            settings::storyboards.write(*prefs, QString::fromUtf8(storyboardShotsText({StoryboardShot::added(1)}))));
        StoryboardStore ws(*prefs);
        read(ws);
        test::refuseWrites(prefsPath);
        ws.addShot(StoryboardShot::added(2));
        QVERIFY(test::await(ws.store()).has_value());
        QCOMPARE(storedShots().size(), 1);
        ws.read(); // a panel made again
        QCOMPARE(ws.shots().size(), 2);

        // The disk has room again: quitting writes what the store refused.
        test::acceptWrites(prefsPath);
        ws.flushPendingWrites();
        prefs->waitForWrites();
        test::settle();
        QCOMPARE(storedShots().size(), 2);
    }

    // A shot's link to its video job names its place and checks its title and content, which two
    // shots added by hand can share. The link was written at once and the list later: with the
    // list refused, the next run found the job's link on the other "分镜 3".
    void aLinkNeverPointsIntoAListThatDidNotLand()
    {
        StoryboardStore ws(*prefs);
        QList<quint64> ids;
        for (int n = 1; n <= 3; ++n)
            ids << ws.addShot(StoryboardShot::added(n));
        ws.removeShots({ids[1]});
        ids << ws.addShot(StoryboardShot::added(ws.shots().size() + 1)); // "分镜 3" again
        ws.updateShot(ids.last(), [](StoryboardShot &shot) { shot.videoTaskId = u"job-1"_s; });
        QCOMPARE(test::await(ws.store()), std::nullopt);
        QCOMPARE(readStoryboardVideoLinks(*settings::storyboardVideoTasks.stored(*prefs)).value(0).shot, 2);

        test::refuseWritesOf(prefsPath, u"storyboards"_s);
        ws.removeShots({ids[0]});
        QVERIFY(test::await(ws.store()).has_value());
        test::settle();
        // The next run: each shot's title and the job its link gives it.
        const auto nextRun = [this] {
            StoryboardStore next(*prefs);
            read(next);
            QStringList jobs;
            for (const StoryboardEntry &entry : next.shots())
                jobs << entry.record.title + u':' + entry.record.videoTaskId.value_or(QString());
            return jobs;
        };
        QCOMPARE(nextRun(), (QStringList{u"分镜 1:"_s, u"分镜 3:"_s, u"分镜 3:job-1"_s}));

        // Both land once the list does, the link at the shot's new place.
        test::acceptWrites(prefsPath);
        ws.flushPendingWrites();
        prefs->waitForWrites();
        test::settle();
        QCOMPARE(nextRun(), (QStringList{u"分镜 3:"_s, u"分镜 3:job-1"_s}));
    }
};

QTEST_GUILESS_MAIN(TestStoryboardStore)
#include "test_storyboard_store.moc"
