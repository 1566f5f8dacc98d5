#include "models/storyboard_shot.h"
#include "platform/json.h"
#include "platform/preferences.h"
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
    int counter = 0;

    QString stored() const { return prefs->getString(u"workspace_characters"_s).value_or(QString()); }
    QList<StoryboardShot> storedShots() const
    {
        return readStoryboardShots(prefs->getString(u"storyboards"_s).value_or(u"[]"_s));
    }

private Q_SLOTS:
    void init() { prefs = std::make_unique<Preferences>(env.makeDir(u"p%1"_s.arg(++counter)) + u"/p.sqlite"_s); }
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
        next.readStoryboard();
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
        ws.readStoryboard();
        QCOMPARE(ws.storyboard().size(), 1);
        QVERIFY(!ws.storyboard()[0].record.videoTaskId);
        QCOMPARE(prefs->keys().filter(key + u"_unreadable_"_s).size(), 1);
        ws.updateShot(ws.storyboard()[0].id, [](StoryboardShot &shot) { shot.videoTaskId = u"j"_s; });
        QTRY_VERIFY(prefs->getString(key).value_or(QString()).contains(u"\"taskId\":\"j\""_s));
        QCOMPARE(readStoryboardVideoLinks(*prefs->getString(key)).value(0).shot, 0);
        test::settle();
    }

private:
    static QString q(const char *text) { return QString::fromUtf8(text); }
};

QTEST_GUILESS_MAIN(TestWorkspaceState)
#include "test_workspace_state.moc"
