#include "models/storyboard_shot.h"
#include "platform/json.h"
#include "platform/preferences.h"
#include "services/app/settings.h"
#include "services/workspace/workspace_state.h"
#include "support/await.h"
#include "support/refusing_preferences.h"
#include "support/test_env.h"

#include <QSignalSpy>
#include <QTest>

using namespace orv;
using namespace Qt::Literals::StringLiterals;

namespace {
Json named(const char *name)
{
    return Json{{"name", name}, {"imageUrl", nullptr}};
}

QStringList names(const WorkspaceRecords &records)
{
    QStringList out;
    for (const WorkspaceRecord &r : records)
        out << toQ(r.json().value("name", std::string()));
    return out;
}
} // namespace

class TestWorkspaceState : public QObject {
    Q_OBJECT
    test::TestEnv env;
    std::unique_ptr<Preferences> prefs;
    QString prefsPath;
    int counter = 0;

    QString stored() const { return prefs->getString(u"workspace_characters"_s).value_or(QString()); }
    QList<StoryboardShot> storedShots() const
    {
        return readStoryboardShots(prefs->getString(u"storyboards"_s).value_or(u"[]"_s));
    }
    // The stored list is read on the store's writer.
    static void read(WorkspaceState &ws)
    {
        ws.readStoryboard();
        QVERIFY(QTest::qWaitFor([&ws] { return !ws.isReadingStoryboard(); }, 20000));
    }

private Q_SLOTS:
    void init()
    {
        prefsPath = env.makeDir(u"p%1"_s.arg(++counter)) + u"/p.sqlite"_s;
        prefs = std::make_unique<Preferences>(prefsPath);
    }
    void cleanup() { prefs.reset(); }

    void recordsAreFoundByTheirIdentity_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("characters") << int(RecordKind::character);
        QTest::newRow("scenes") << int(RecordKind::scene);
        QTest::newRow("props") << int(RecordKind::prop);
    }
    void recordsAreFoundByTheirIdentity()
    {
        QFETCH(int, kind);
        const auto k = RecordKind(kind);
        WorkspaceState ws(*prefs);
        // Two records of equal content: a deletion removes the one it names.
        const RecordId first = ws.add(k, named("同"));
        const RecordId second = ws.add(k, named("同"));
        const RecordId third = ws.add(k, named("丙"));
        QVERIFY(first != second);
        QVERIFY(ws.remove(k, second));
        QCOMPARE(ws.indexOf(k, first), 0);
        QCOMPARE(ws.indexOf(k, third), 1);
        QVERIFY(!ws.find(k, second));
        // A late result finds its record where it is now, and is dropped when it is gone.
        QVERIFY(ws.update(k, third, named("丙改")));
        QVERIFY(!ws.update(k, second, named("迟到")));
        QCOMPARE(names(ws.records(k)), (QStringList{u"同"_s, u"丙改"_s}));

        QSignalSpy spy(&ws, &WorkspaceState::changed);
        ws.replace(k, {named("新1"), named("新2")});
        QCOMPARE(spy.count(), 1);
        QCOMPARE(names(ws.records(k)), (QStringList{u"新1"_s, u"新2"_s}));
        QVERIFY(!ws.find(k, first) && !ws.find(k, third)); // a new list is new records
    }

    void charactersAreStoredAsTheRecordsAlone()
    {
        WorkspaceState ws(*prefs);
        ws.addCharacter(Json{{"name", "甲"}, {"n", 3}, {"imageUrl", nullptr}});
        ws.addCharacter(Json{{"name", "乙"}, {"characterCode", "abc"}});
        QTRY_VERIFY(!stored().isEmpty());
        QCOMPARE(stored(), q(R"([{"name":"甲","n":3,"imageUrl":null},{"name":"乙","characterCode":"abc"}])"));
    }

    void changesDuringASaveEndWithTheLatestListStored()
    {
        test::ConsoleCapture console;
        WorkspaceState ws(*prefs);
        const std::string big(2 * 1024 * 1024, 'A');
        const RecordId id = ws.addCharacter(Json{{"name", "甲"}, {"imageUrl", "data:image/png;base64," + big}});
        // Keystrokes spread over event-loop turns, each while an earlier save may still render.
        QString typed;
        for (int i = 0; i < 30; ++i) {
            typed += u'字';
            Json record = ws.find(RecordKind::character, id)->json();
            record["imagePrompt"] = toStd(typed);
            ws.update(RecordKind::character, id, record);
            QCoreApplication::processEvents();
        }
        QTRY_VERIFY_WITH_TIMEOUT(stored().contains(typed), 20000);
        const int writes = int(console.lines().filter(u"[WorkspaceState] 已保存 1 个角色"_s).size());
        QVERIFY2(writes < 30, qPrintable(QString::number(writes))); // folded, not one per keystroke
        QVERIFY(parseJson(stored().toUtf8())[0]["imagePrompt"] == toStd(typed));
    }

    void aRefusedSaveIsReportedAndTheRecordsStay()
    {
        const QString path = env.makeDir(u"refusing"_s) + u"/p.sqlite"_s;
        test::makeRefusingPreferences(path);
        Preferences refusing(path);
        WorkspaceState ws(refusing);
        QSignalSpy failed(&ws, &WorkspaceState::saveFailed);
        ws.addCharacter(named("甲"));
        QTRY_COMPARE(failed.count(), 1);
        QVERIFY(failed.at(0).at(0).toString().contains(u"disk is full"_s));
        QCOMPARE(names(ws.characters()), QStringList{u"甲"_s});
    }

    // Every shot edit encoded the whole list on the event loop: a burst is one write of the latest
    // list, an awaited save reports its outcome, and a change still waiting is written at quit.
    void shotEditsAreFoldedAwaitedAndFlushed()
    {
        WorkspaceState ws(*prefs);
        QSignalSpy written(&ws, &WorkspaceState::storyboardWritten);
        const quint64 id = ws.addShot(StoryboardShot::added(1));
        for (int i = 0; i < 30; ++i)
            ws.updateShot(id, [](StoryboardShot &shot) { shot.imagePrompt += u'字'; });
        QTRY_COMPARE(written.count(), 1);
        QCOMPARE(storedShots().value(0).imagePrompt, QString(30, u'字'));

        ws.updateShot(
            id, [](StoryboardShot &shot) { shot.videoPrompt = u"动"_s; }, false);
        QCOMPARE(test::await(ws.storeStoryboard()), std::nullopt);
        QCOMPARE(storedShots().value(0).videoPrompt, u"动"_s);

        ws.updateShot(id, [](StoryboardShot &shot) { shot.title = u"终"_s; });
        ws.flushPendingWrites();
        prefs->waitForWrites();
        QCOMPARE(storedShots().value(0).title, u"终"_s);

        // Another owner on the same store reads what was written.
        WorkspaceState next(*prefs);
        read(next);
        QCOMPARE(next.storyboard().size(), 1);
        QCOMPARE(next.storyboard()[0].record.title, u"终"_s);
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
        WorkspaceState ws(*prefs);
        ws.addShot(StoryboardShot::added(1));
        QCOMPARE(test::await(ws.storeStoryboard()), std::nullopt);
        // Replaced by another program: no copy of the list it replaced.
        test::await(prefs->remove(u"storyboards"_s));
        test::await(asBool ? prefs->setBool(u"storyboards"_s, true) : prefs->setInt(u"storyboards"_s, 7));
        test::ConsoleCapture console;
        ws.readStoryboard();
        ws.readStoryboard();
        QCOMPARE(ws.storyboard().size(), 1);
        QCOMPARE(console.text().count(u"加载分镜数据失败: "_s), 1);
        QStringList copies;
        for (const QString &key : prefs->keys())
            if (key.startsWith(u"storyboards_unreadable_"_s))
                copies << key;
        QCOMPARE(copies.size(), 1);
        QCOMPARE(prefs->getString(copies[0]), std::optional(asBool ? u"true"_s : u"7"_s));
        // The next save writes the shots in memory; the damaged value stays in its copy.
        QCOMPARE(test::await(ws.storeStoryboard()), std::nullopt);
        QCOMPARE(storedShots().size(), 1);
        test::settle();
    }

    void aRefusedShotSaveIsReportedAndTheShotsStay()
    {
        const QString path = env.makeDir(u"refusingShots"_s) + u"/p.sqlite"_s;
        test::makeRefusingPreferences(path);
        Preferences refusing(path);
        WorkspaceState ws(refusing);
        ws.addShot(StoryboardShot::added(1));
        const std::optional<QString> failure = test::await(ws.storeStoryboard());
        QVERIFY(failure && failure->contains(u"disk is full"_s));
        QCOMPARE(ws.storyboard().size(), 1);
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
        WorkspaceState ws(*prefs);
        read(ws);
        QCOMPARE(ws.storyboard().size(), 1);
        QVERIFY(!ws.storyboard()[0].record.videoTaskId);
        QCOMPARE(prefs->keys().filter(key + u"_unreadable_"_s).size(), 1);
        ws.updateShot(ws.storyboard()[0].id, [](StoryboardShot &shot) { shot.videoTaskId = u"j"_s; });
        QTRY_VERIFY(prefs->getString(key).value_or(QString()).contains(u"\"taskId\":\"j\""_s));
        QCOMPARE(readStoryboardVideoLinks(*prefs->getString(key)).value(0).shot, 0);
        test::settle();
    }

    // Each render that ended started a write of the whole list (megabytes with previews), so writes
    // piled up behind a slow disk: changes while a write runs are one more write, of the newest list.
    void changesWhileAWriteRunsAreOneMoreWriteOfTheNewestList()
    {
        WorkspaceState ws(*prefs);
        QSignalSpy written(&ws, &WorkspaceState::storyboardWritten);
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
        WorkspaceState ws(*prefs);
        read(ws);
        test::refuseWrites(prefsPath);
        ws.addShot(StoryboardShot::added(2));
        QVERIFY(test::await(ws.storeStoryboard()).has_value());
        QCOMPARE(storedShots().size(), 1);
        ws.readStoryboard(); // a panel made again
        QCOMPARE(ws.storyboard().size(), 2);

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
        WorkspaceState ws(*prefs);
        QList<quint64> ids;
        for (int n = 1; n <= 3; ++n)
            ids << ws.addShot(StoryboardShot::added(n));
        ws.removeShots({ids[1]});
        ids << ws.addShot(StoryboardShot::added(ws.storyboard().size() + 1)); // "分镜 3" again
        ws.updateShot(ids.last(), [](StoryboardShot &shot) { shot.videoTaskId = u"job-1"_s; });
        QCOMPARE(test::await(ws.storeStoryboard()), std::nullopt);
        QCOMPARE(readStoryboardVideoLinks(*settings::storyboardVideoTasks.stored(*prefs)).value(0).shot, 2);

        test::refuseWritesOf(prefsPath, u"storyboards"_s);
        ws.removeShots({ids[0]});
        QVERIFY(test::await(ws.storeStoryboard()).has_value());
        test::settle();
        // The next run: each shot's title and the job its link gives it.
        const auto nextRun = [this] {
            WorkspaceState next(*prefs);
            read(next);
            QStringList jobs;
            for (const StoryboardEntry &entry : next.storyboard())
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

    void aRefusedTextStaysHeldUntilAWriteOfItLands()
    {
        test::await(settings::storyInput.write(*prefs, u"旧"_s));
        WorkspaceState ws(*prefs);
        QSignalSpy failed(&ws, &WorkspaceState::textWriteFailed);
        test::refuseWrites(prefsPath);
        const std::optional<QString> failure =
            test::await(ws.storeTexts({{&settings::storyInput, u"新"_s}, {&settings::storyOutput, u"果"_s}}));
        QVERIFY(failure && failure->contains(u"disk is full"_s));
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), u"story_input"_s);
        // The store reads as the file again; the state still has the user's texts, the one not tried too.
        QCOMPARE(settings::storyInput.get(*prefs), u"旧"_s);
        QCOMPARE(ws.heldText(settings::storyInput).value_or(QString()), u"新"_s);
        QCOMPARE(ws.heldText(settings::storyOutput).value_or(QString()), u"果"_s);

        test::acceptWrites(prefsPath);
        ws.flushPendingWrites();
        QTRY_VERIFY(!ws.holdsText(settings::storyInput) && !ws.holdsText(settings::storyOutput));
        QCOMPARE(settings::storyInput.get(*prefs), u"新"_s);
        QCOMPARE(settings::storyOutput.get(*prefs), u"果"_s);
        QCOMPARE(failed.count(), 1);
    }

private:
    static QString q(const char *text) { return QString::fromUtf8(text); }
};

QTEST_GUILESS_MAIN(TestWorkspaceState)
#include "test_workspace_state.moc"
