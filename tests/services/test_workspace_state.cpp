/*
 * Exercises how WorkspaceState keeps records and texts in memory while it saves them to a
 * Preferences store. The fixture opens a fresh preferences file before each test run and closes it
 * afterwards; the state under test is a local built on top of it, so it is gone before the store
 * is. Saves end some time after the call that caused them, so the tests turn the event loop until
 * the result shows, then compare the lists in memory with the text read back from the store.
 * Failed writes are provoked with files that refuse them.
 */
#include "platform/json.h"
#include "platform/preferences.h"
#include "platform/store_work.h"
#include "services/base/settings.h"
#include "services/workspace/workspace_state.h"
#include "support/await.h"
#include "support/refusing_preferences.h"
#include "support/test_env.h"

#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTest>

using namespace orv;
using namespace Qt::Literals::StringLiterals;

namespace {
Json named(const char *name)
{
    return Json{{"name", name}, {"imageUrl", nullptr}};
}

// Keeps list order, so one comparison checks content, order and number of records together.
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
    // Gives p1, p2 and so on. Qt Test calls init() before every data row as well, so no row sees
    // what another one stored.
    int counter = 0;

    // Empty while nothing has been saved under the key, which lets a test wait for the first save.
    QString stored() const { return prefs->getString(u"workspace_characters"_s).value_or(QString()); }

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
        // The three records stood at 0, 1 and 2. With the middle one gone, the third has moved
        // from 2 to 1, and its id still leads to it.
        QCOMPARE(ws.indexOf(k, first), 0);
        QCOMPARE(ws.indexOf(k, third), 1);
        QVERIFY(!ws.find(k, second));
        // A late result finds its record where it is now, and is dropped when it is gone.
        QVERIFY(ws.update(k, third, named("丙改")));
        QVERIFY(!ws.update(k, second, named("迟到")));
        QCOMPARE(names(ws.records(k)), (QStringList{u"同"_s, u"丙改"_s}));

        // Attached only now, so the count covers replace() alone: two new records, one signal.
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
        // An exact text comparison: keys stay in the order they were given, and neither ids nor a
        // wrapper object may appear. Both records were added before the event loop turned, so the
        // first text stored must already hold both.
        QCOMPARE(stored(), q(R"([{"name":"甲","n":3,"imageUrl":null},{"name":"乙","characterCode":"abc"}])"));
    }

    void changesDuringASaveEndWithTheLatestListStored()
    {
        test::ConsoleCapture console;
        WorkspaceState ws(*prefs);
        // Two MiB of image data make each save long enough for further edits to arrive while it is
        // under way.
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
        // An earlier save holds at most 29 of the 30 characters and cannot contain the whole text,
        // so this waits for the last edit.
        QTRY_VERIFY_WITH_TIMEOUT(stored().contains(typed), 20000);
        const int writes = int(console.lines().filter(u"[WorkspaceState] 已保存 1 个角色"_s).size());
        QVERIFY2(writes < 30, qPrintable(QString::number(writes))); // folded, not one per keystroke
        QVERIFY(parseJson(stored().toUtf8())[0]["imagePrompt"] == toStd(typed));
    }

    // The stored characters were decoded on a worker and then put over memory: a character added
    // meanwhile had been saved as a list without them, and was then gone from memory too.
    void recordsMadeDuringTheLoadJoinTheStoredOnes_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("added") << u"add"_s;
        QTest::newRow("added, then its picture landed") << u"answer"_s;
        QTest::newRow("a list answer") << u"replace"_s;
        QTest::newRow("added, then the quit") << u"quit"_s;
    }
    void recordsMadeDuringTheLoadJoinTheStoredOnes()
    {
        QFETCH(QString, change);
        test::await(settings::workspaceCharacters.write(*prefs, q(R"([{"name":"甲"},{"name":"乙"}])")));
        WorkspaceState ws(*prefs);
        // A QCoro task runs at once up to its first suspension, so the load is already under way
        // while the changes below are made.
        QCoro::Task<> load = ws.loadCharacters();
        QStringList made{u"丙"_s};
        if (change == u"replace"_s) {
            ws.replace(RecordKind::character, {named("丙"), named("丁")});
            made << u"丁"_s;
        } else {
            const RecordId id = ws.addCharacter(named("丙"));
            if (change == u"answer"_s)
                QVERIFY(ws.update(RecordKind::character, id, Json{{"name", "丙"}, {"imageUrl", "https://img"}}));
        }
        if (change == u"quit"_s) {
            // Saves are pushed out and waited for before the load has been awaited, so the stored
            // list must not lose the two older records here either.
            ws.flushPendingWrites();
            QVERIFY(drainStoreWork(QDeadlineTimer(20000)));
            prefs->waitForWrites();
        }
        test::await(std::move(load));
        // Loaded records come first, then the new ones in the order they were made. This holds for
        // replace() too: the list answer does not displace the stored records.
        const QStringList all = QStringList{u"甲"_s, u"乙"_s} + made;
        QCOMPARE(names(ws.characters()), all);
        test::settle();
        prefs->waitForWrites();
        const Json saved = parseJson(stored().toUtf8());
        QStringList savedNames;
        for (const Json &record : saved)
            savedNames << toQ(record.value("name", std::string()));
        QCOMPARE(savedNames, all);
        // Index 2 follows the two loaded records. The picture was set before the lists were joined
        // and must survive the joining.
        if (change == u"answer"_s)
            QVERIFY(saved[2]["imageUrl"] == "https://img");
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
        // A failed save takes nothing back: the record remains in memory.
        QCOMPARE(names(ws.characters()), QStringList{u"甲"_s});
    }

    void aRefusedTextStaysHeldUntilAWriteOfItLands()
    {
        test::await(settings::storyInput.write(*prefs, u"旧"_s));
        WorkspaceState ws(*prefs);
        QSignalSpy failed(&ws, &WorkspaceState::textWriteFailed);
        // Refusal starts only after the old text has landed, so there is an earlier value for the
        // store to fall back to.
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
        // No text is entered again: the flush alone must write both held ones, and each is let go
        // once its write has landed.
        ws.flushPendingWrites();
        QTRY_VERIFY(!ws.holdsText(settings::storyInput) && !ws.holdsText(settings::storyOutput));
        QCOMPARE(settings::storyInput.get(*prefs), u"新"_s);
        QCOMPARE(settings::storyOutput.get(*prefs), u"果"_s);
        QCOMPARE(failed.count(), 1);
    }

private:
    static QString q(const char *text) { return QString::fromUtf8(text); }
};

// Provides a QCoreApplication, and so an event loop, without needing a display.
QTEST_GUILESS_MAIN(TestWorkspaceState)
#include "test_workspace_state.moc"
