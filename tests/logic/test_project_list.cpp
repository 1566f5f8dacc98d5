/*
 * Drives ProjectList through the same coroutines a page would call and compares three things: the
 * entries in memory, the stored JSON text and the projects of the auto-mode controller. Manual
 * projects live in the preferences as one JSON array, while auto-mode projects come from the
 * controller and are only merged into the shown list. Several tests start one operation detached
 * and run another while it is suspended, to fix what happens when a load, a deletion, a change or
 * the end of the list overlap. The last tests check the free functions for grid columns, dates,
 * filtering and finding entries.
 */
#include "logic/project_list.h"
#include "services/app/log_service.h"
#include "services/base/settings.h"
#include "support/auto_mode_rig.h"
#include "support/refusing_preferences.h"

#include <QScopeGuard>
#include <QSignalSpy>

using namespace orv;
using namespace orv::test;
using projects::ProjectEntry;
using projects::Thumbnail;

namespace {

QStringList titles(const QList<ProjectEntry> &entries)
{
    QStringList out;
    for (const ProjectEntry &e : entries)
        out << e.title;
    return out;
}

const QString kDay = QStringLiteral("2024-01-02");

} // namespace

// Each test and each data row gets a new rig, log and list from init().
class TestProjectList : public QObject {
    Q_OBJECT
    std::unique_ptr<AutoModeRig> rig;
    std::unique_ptr<LogService> log;
    std::unique_ptr<ProjectList> list;

    Preferences &prefs() { return *rig->prefs; }
    // Reads the setting itself, past the list, so a test can tell what was saved from what is
    // merely shown.
    QString stored() { return settings::projects.get(prefs()); }
    void store(const QString &text) { await(settings::projects.write(prefs(), text)); }
    // Takes the store as a parameter so that a test can build the list on one that refuses writes,
    // while the controller stays that of the rig.
    void makeList(Preferences &p)
    {
        log = std::make_unique<LogService>(p);
        list = std::make_unique<ProjectList>(*rig->provider, p, *log);
    }

private Q_SLOTS:
    void init()
    {
        rig = std::make_unique<AutoModeRig>();
        makeList(prefs());
    }
    void cleanup()
    {
        // Work still running is settled while the list exists. Then the objects go in the order of
        // their use: the list was given the log and the controller, and both it and the log were
        // given the rig's preferences.
        rig->settle();
        list.reset();
        log.reset();
        rig.reset();
    }

    void storedEntriesAreReadStrictlyAndWrittenCompactly_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QString>("saved");
        // Two members are filled in on load: the missing mode becomes autonomous and the missing
        // id becomes title, underscore and date, "T_2024-01-02". The save writes both, so the id
        // stays the same from then on.
        QTest::newRow("no id: title_date, kept on save; type kept; picture")
            << R"([{"title":"T","date":"2024-01-02","type":"image"}])" << QStringList{"T"}
            << R"([{"title":"T","date":"2024-01-02","type":"image","mode":"autonomous","id":"T_2024-01-02"}])";
        // The three entries come with three modes and only C's is accepted. C's members arrive in
        // another order and are saved in the fixed one: title, date, type, mode, id.
        QTest::newRow("another mode is left out and not saved")
            << R"([{"title":"A","date":"d","type":"video","mode":"script","id":"1"},)"
               R"({"title":"B","date":"d","type":"video","mode":"other","id":"2"},)"
               R"({"id":"3","mode":"autonomous","type":"video","date":"d","title":"C"}])"
            << QStringList{"C"} << R"([{"title":"C","date":"d","type":"video","mode":"autonomous","id":"3"}])";
    }
    void storedEntriesAreReadStrictlyAndWrittenCompactly()
    {
        QFETCH(QString, stored);
        QFETCH(QStringList, shown);
        QFETCH(QString, saved);
        store(stored);
        await(list->_loadProjects());
        QCOMPARE(titles(list->entries()), shown);
        // The row with title T is the one of type image and gets the picture; the other row is of
        // type video.
        QCOMPARE(list->entries().first().thumbnail, shown.first() == "T" ? Thumbnail::picture : Thumbnail::film);
        QVERIFY(await(list->_saveProjects()).ok);
        // The fetched column named stored hides the method of that name, hence the this->.
        QCOMPARE(this->stored(), saved);
    }

    void createdProjectsAppendAndOnlyManualOnesAreStored()
    {
        store(R"([{"title":"旧","date":"2024-01-02","type":"video","mode":"autonomous","id":"旧_2024-01-02"}])");
        await(rig->provider->createNewProject(QStringLiteral("已有自动")));
        await(list->_loadProjects());
        QVERIFY(!list->isLoading());
        // After a load the controller's projects come before the stored manual ones.
        QCOMPARE(titles(list->entries()), (QStringList{"已有自动", "旧"}));

        await(list->_createProject(QStringLiteral("猫"), projects::autoMode));
        await(list->_createProject(QStringLiteral("  "), projects::manualMode)); // not trimmed
        const QString today = projects::today();
        // New projects of either mode are appended at the end, so the auto-mode one now stands
        // behind a manual one until the next load.
        QCOMPARE(titles(list->entries()), (QStringList{"已有自动", "旧", "猫", "  "}));
        const ProjectEntry cat = list->entries().at(2);
        // The id is the controller's own, so it is taken from the entry; everything else is
        // compared with a freshly built one.
        QCOMPARE(cat, projects::newAutoModeEntry(cat.id, QStringLiteral("猫"), today));
        QVERIFY(rig->provider->getProjectById(cat.id));
        // The auto-mode project must not appear in the store. The title of two spaces is kept in
        // the id as well, and the single arg() fills both places marked %1.
        QCOMPARE(stored(), QStringLiteral(R"([{"title":"旧","date":"2024-01-02","type":"video","mode":"autonomous",)"
                                          R"("id":"旧_2024-01-02"},{"title":"  ","date":"%1","type":"video",)"
                                          R"("mode":"autonomous","id":"  _%1"}])")
                               .arg(today));
        // The next load sorts the new auto-mode project in front of the manual ones.
        await(list->_loadProjects());
        QCOMPARE(titles(list->entries()), (QStringList{"已有自动", "猫", "旧", "  "}));
    }

    void unreadableStoreIsKeptAsideBeforeTheNextSave_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::newRow("not JSON") << "[{\"title\":";
        QTest::newRow("not an array") << R"({"title":"a"})";
        // One entry without a required member makes the whole text unreadable, unlike an entry of
        // another mode, which is simply left out.
        QTest::newRow("title missing") << R"([{"date":"d","type":"video"}])";
        QTest::newRow("id not text") << R"([{"title":"a","date":"d","type":"video","id":7}])";
    }
    void unreadableStoreIsKeptAsideBeforeTheNextSave()
    {
        QFETCH(QString, raw);
        store(raw);
        ConsoleCapture console;
        // A failed load does not throw: the list stays empty and the reason goes to the console.
        await(list->_loadProjects());
        QVERIFY(list->entries().isEmpty());
        QVERIFY(console.contains(QStringLiteral("[HomePage] 加载手动模式项目失败: ")));
        // This save would overwrite the text that could not be read, so that text must have been
        // copied to a key of its own first.
        await(list->_createProject(QStringLiteral("新"), projects::manualMode));
        await(prefs().flush());
        QStringList backups;
        // Only the beginning of the backup's key is fixed here, so all the keys are searched.
        for (const QString &key : prefs().keys()) {
            if (key.startsWith(QStringLiteral("projects_unreadable_")))
                backups << *prefs().getString(key);
        }
        // Exactly one backup, holding the old text character for character.
        QCOMPARE(backups, QStringList{raw});
        QVERIFY(stored().contains(QStringLiteral("\"新\"")));
    }

    void deletionFindsItsEntryAgainAfterAReload()
    {
        // [自动, 手动, 新自动]: the new auto-mode project sits behind the manual one until a load.
        await(rig->provider->createNewProject(QStringLiteral("自动")));
        store(R"([{"title":"手动","date":"2024-01-02","type":"video","mode":"autonomous","id":"m"}])");
        await(list->_loadProjects());
        await(list->_createProject(QStringLiteral("新自动"), projects::autoMode));
        // A copy of the entry, since the reload below replaces the list it came from.
        const ProjectEntry doomed = list->entries().at(2);
        bool done = false;
        // Values go in as parameters, not captures: parameters are copied into the coroutine's
        // frame, whereas captures would vanish with the lambda object when this statement ends.
        startDetached([](ProjectList *l, ProjectEntry e, bool *done) -> QCoro::Task<> {
            co_await l->deleteProject(e, 2);
            *done = true;
        }(list.get(), doomed, &done));
        // A page closed while the controller's deletion waits: its reload no longer holds the
        // entry, and the position taken before now lies past the end.
        await(list->_loadProjects());
        // Two entries are left, at 0 and 1, while the suspended deletion still holds position 2.
        QCOMPARE(titles(list->entries()), (QStringList{"自动", "手动"}));
        QTRY_VERIFY(done);
        // The resumed deletion must look for its entry again and, finding none, remove nothing;
        // trusting the old position would reach past the end.
        QCOMPARE(titles(list->entries()), (QStringList{"自动", "手动"}));
        QVERIFY(stored().contains(QStringLiteral("\"手动\"")));
        QVERIFY(!rig->provider->getProjectById(doomed.id));
    }

    // A project made or deleted while a reload reads the store (a page just closed) stays as the
    // user left it: the load that read before it does not put the older list back.
    void aChangeDuringALoadIsNotUndoneByIt_data()
    {
        QTest::addColumn<bool>("create");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("made") << true << QStringList{"旧", "新"};
        QTest::newRow("deleted") << false << QStringList{};
    }
    void aChangeDuringALoadIsNotUndoneByIt()
    {
        QFETCH(bool, create);
        QFETCH(QStringList, shown);
        store(R"([{"title":"旧","date":"2024-01-02","type":"video","mode":"autonomous","id":"旧_2024-01-02"}])");
        await(list->_loadProjects());
        bool loaded = false;
        startDetached([](ProjectList *l, bool *done) -> QCoro::Task<> {
            co_await l->_loadProjects();
            *done = true;
        }(list.get(), &loaded));
        // Shows that the second load is really suspended, so the change below falls in the middle
        // of it.
        QVERIFY(!loaded);
        if (create)
            await(list->_createProject(QStringLiteral("新"), projects::manualMode));
        else
            await(list->deleteProject(list->entries().first(), 0));
        QTRY_VERIFY(loaded);
        // Both the shown list and the stored text are compared, since an older result could come
        // back through either.
        QCOMPARE(titles(list->entries()), shown);
        QCOMPARE(titles(projects::readManualEntries(stored().toUtf8())), shown);
    }

    // A gallery closed while its list is built on the writer: the load ends without its list.
    void aListGoneDuringItsLoadIsLeftAlone()
    {
        await(rig->provider->createNewProject(QStringLiteral("自动")));
        store(R"([{"title":"手动","date":"2024-01-02","type":"video"}])");
        startDetached(list->_loadProjects());
        // The load must still be under way here, otherwise destroying the list would test nothing.
        QVERIFY(list->isLoading());
        list.reset();
        // Lets the suspended load run to its end after its list is gone; it must notice that
        // before touching any member.
        rig->settle();
        QCOMPARE(titles(projects::readManualEntries(stored().toUtf8())), QStringList{"手动"});
    }

    void deletingOneOfTwoIdenticalEntriesRemovesTheFirst()
    {
        await(list->_loadProjects());
        await(list->_createProject(QStringLiteral("同名"), projects::manualMode));
        // Same title and same day give the same id, so the two entries are equal in every member
        // and only the position tells them apart.
        await(list->_createProject(QStringLiteral("同名"), projects::manualMode));
        // Exactly one of the two may go: removing by equality alone would take both.
        await(list->deleteProject(list->entries().at(1), 1));
        QCOMPARE(titles(list->entries()), QStringList{"同名"});
        QCOMPARE(projects::readManualEntries(stored().toUtf8()), list->entries());
    }

    void refusedWritesLeaveTheListAsStored()
    {
        const QString path = rig->env.makeDir(QStringLiteral("refusing")) + QStringLiteral("/p.sqlite");
        {
            Preferences seed(path);
            // The seeding store lives in a block of its own, so it is closed before writes to the
            // file are refused and the file is opened again.
            await(settings::projects.write(
                seed, R"([{"title":"留","date":"2024-01-02","type":"video","mode":"autonomous","id":"k"}])"));
        }
        refuseWrites(path);
        Preferences refusing(path);
        makeList(refusing);
        await(list->_loadProjects());
        // Set up after the load, so the signals counted below come from the two refused operations
        // alone.
        QSignalSpy changed(list.get(), &ProjectList::changed);
        // The error must reach the caller, and the entry must not stay in the list, which would
        // then show a project that the store does not hold.
        QVERIFY_THROWS_EXCEPTION(Error, await(list->_createProject(QStringLiteral("新"), projects::manualMode)));
        QCOMPARE(titles(list->entries()), QStringList{"留"});
        QVERIFY_THROWS_EXCEPTION(Error, await(list->deleteProject(list->entries().first(), 0)));
        QCOMPARE(titles(list->entries()), QStringList{"留"});
        QVERIFY(changed.count() >= 4);
        // The last message is the one logged for the attempt; the one for a finished deletion must
        // not follow a refused write.
        QCOMPARE(log->logs().last().message, QStringLiteral("删除作品")); // no "作品已删除"
        list.reset();                                                     // before its store goes
    }

    void theLoadStartedLastDecides()
    {
        // The first load waits for the controller's start-up; a second, started the moment that
        // ended, is done at once. The first, ending after it, must not replace what it showed.
        startDetached(rig->provider->initialize());
        bool firstDone = false;
        startDetached([](ProjectList *l, bool *done) -> QCoro::Task<> {
            co_await l->_loadProjects();
            *done = true;
        }(list.get(), &firstDone));
        // Created after the first load has begun, so it counts only what is announced from here
        // on.
        QSignalSpy changed(list.get(), &ProjectList::changed);
        bool secondDone = false;
        // Runs inside the controller's own signal, at the first one sent once it is initialized;
        // secondDone makes later signals do nothing.
        connect(rig->provider.get(), &AutoModeProvider::changed, list.get(), [&] {
            if (secondDone || !rig->provider->isInitialized())
                return;
            QVERIFY(!firstDone);
            // Memory changes at once; no nested loop here, so the first load stays asleep.
            startDetached(settings::projects.write(prefs(), R"([{"title":"后","date":"d","type":"video"}])"));
            // This load reads the store while it holds "后".
            startDetached(list->_loadProjects());
            secondDone = true;
            // Changes the store again after the second load has read it. If the first load took
            // over the list with what is stored now, "前" would show up and give it away.
            startDetached(settings::projects.write(prefs(), R"([{"title":"前","date":"d","type":"video"}])"));
        });
        QTRY_VERIFY(firstDone);
        QVERIFY(secondDone);
        // One signal only: the second load announces its list, and the overtaken first load stays
        // silent as well as leaving the entries alone.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(titles(list->entries()), QStringList{"后"});
    }

    void rules_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        // The figures fit width divided by 166, rounded up, with at least one column: 166 gives 1,
        // 167 gives 2, 1000 gives 6.02 and so 7, and 0 still gives 1.
        QTest::newRow("narrow") << 100 << 1;
        QTest::newRow("one cell") << 166 << 1;
        QTest::newRow("just over") << 167 << 2;
        QTest::newRow("wide") << 1000 << 7;
        QTest::newRow("none") << 0 << 1;
    }
    void rules()
    {
        QFETCH(int, width);
        QFETCH(int, columns);
        QCOMPARE(projects::gridColumns(width), columns);
    }

    // Dated in batches as one at a time, in zones whose clocks change at midnight or by half hours.
    void localDatesAreThoseOfTheToolkit_data()
    {
        QTest::addColumn<QByteArray>("zone");
        for (const char *zone : {"UTC", "Asia/Shanghai", "America/Santiago", "Asia/Beirut", "Australia/Lord_Howe"})
            QTest::newRow(zone) << QByteArray(zone);
    }
    void localDatesAreThoseOfTheToolkit()
    {
        QFETCH(QByteArray, zone);
        const QByteArray before = qgetenv("TZ");
        // QFAIL and QCOMPARE leave the function early, so the guard is what restores the zone for
        // the tests that follow.
        const auto restore = qScopeGuard([&] {
            if (before.isEmpty())
                qunsetenv("TZ");
            else
                qputenv("TZ", before);
        });
        // Set before LocalDates is built, so that it and dateOf() both work in the zone under
        // test.
        qputenv("TZ", zone);
        const projects::LocalDates dates;
        const qint64 start = QDateTime(QDate(2023, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
        // Every 47 minutes and 13.5 seconds over a year, each transition passed on both sides.
        for (qint64 at = start; at < start + 366LL * 24 * 3600 * 1000; at += 2833500) {
            // Compared by hand so that a failure names the moment as well as both dates; the loop
            // tries about 11,000 of them.
            if (dates(at) != projects::dateOf(at))
                QFAIL(qPrintable(QStringLiteral("%1: %2 against %3").arg(at).arg(dates(at), projects::dateOf(at))));
        }
        // Moments before 1970 are negative, where division that rounds towards zero picks the
        // wrong day: -1 ms is still 31 December 1969 in UTC. The last value is the start of 2100
        // in UTC, far beyond the year covered above.
        for (const qint64 edge : {qint64(-1), qint64(0), qint64(-86400001), qint64(4102444800000)})
            QCOMPARE(dates(edge), projects::dateOf(edge));
    }

    void filterAndFindGoByModeAndIdentity()
    {
        const QList<ProjectEntry> all{projects::newManualEntry("a", projects::manualMode, kDay),
                                      projects::newAutoModeEntry("1", "b", kDay),
                                      projects::newManualEntry("c", projects::manualMode, kDay)};
        // No mode means no filter; with a mode, the order of the remaining entries is kept.
        QCOMPARE(titles(projects::filterEntries(all, std::nullopt)), (QStringList{"a", "b", "c"}));
        QCOMPARE(titles(projects::filterEntries(all, projects::manualMode)), (QStringList{"a", "c"}));
        QCOMPARE(titles(projects::filterEntries(all, projects::autoMode)), QStringList{"b"});
        QCOMPARE(projects::findEntry(all, all.at(2)), 2);
        // Same title, date and id but another mode is a different entry, so nothing is found.
        ProjectEntry otherMode = all.at(0);
        otherMode.mode = projects::autoMode;
        QCOMPARE(projects::findEntry(all, otherMode), std::nullopt);
        // A project without a modification time takes the date passed in as a fallback.
        AutoModeProject unsaved(QStringLiteral("9"), QStringLiteral("x"));
        QCOMPARE(projects::autoModeEntry(unsaved, kDay).date, kDay);
        // One minute before midnight, local time: the entry must carry the local date, which a
        // date taken in UTC would miss in zones west of Greenwich.
        unsaved.lastModified = QDateTime(QDate(2023, 5, 6), QTime(23, 59)).toMSecsSinceEpoch();
        QCOMPARE(projects::autoModeEntry(unsaved, kDay).date, QStringLiteral("2023-05-06"));
        QCOMPARE(projects::modeBadge(projects::autoMode), QStringLiteral("自动"));
    }
};

QTEST_MAIN(TestProjectList)
#include "test_project_list.moc"
