#include "platform/async.h"
#include "platform/errors.h"
#include "platform/preferences.h"
#include "platform/sqlite_db.h"
#include "platform/timings.h"
#include "platform/unreadable_store_backup.h"
#include "support/await.h"
#include "support/refusing_preferences.h"
#include "support/test_env.h"
#include "support/timings_scope.h"

#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QTest>

using namespace orv;

class TestPreferences : public QObject {
    Q_OBJECT
    test::TestEnv env;

    QString path(const char *name) const { return env.root() + QLatin1Char('/') + QLatin1String(name); }

private Q_SLOTS:
    void valuesSurviveReopenWithTheirTypes()
    {
        {
            Preferences p(path("a.sqlite"));
            p.setString(QStringLiteral("name"), QStringLiteral("小樱"));
            p.setBool(QStringLiteral("flag"), true);
            p.setInt(QStringLiteral("count"), 1LL << 40);
            p.setString(QStringLiteral("gone"), QStringLiteral("x"));
            p.remove(QStringLiteral("gone"));
            // Memory answers before the disk has the write.
            QCOMPARE(p.getString(QStringLiteral("name")).value(), QStringLiteral("小樱"));
            test::await(p.flush());
        }
        Preferences p(path("a.sqlite"));
        QCOMPARE(p.getString(QStringLiteral("name")).value(), QStringLiteral("小樱"));
        QCOMPARE(p.getBool(QStringLiteral("flag")).value(), true);
        QCOMPARE(p.getInt(QStringLiteral("count")).value(), 1LL << 40);
        QVERIFY(!p.contains(QStringLiteral("gone")));
        QVERIFY(!p.getString(QStringLiteral("absent")).has_value());
    }

    void wrongTypeIsATypeFailure()
    {
        Preferences p(path("b.sqlite"));
        p.setInt(QStringLiteral("n"), 3);
        QVERIFY_THROWS_EXCEPTION(TypeError, p.getString(QStringLiteral("n")));
        QVERIFY_THROWS_EXCEPTION(TypeError, p.getBool(QStringLiteral("n")));
    }

    void writesLandInOrder()
    {
        {
            Preferences p(path("c.sqlite"));
            for (int i = 0; i < 200; ++i)
                p.setInt(QStringLiteral("k"), i);
            p.waitForWrites();
        }
        Preferences p(path("c.sqlite"));
        QCOMPARE(p.getInt(QStringLiteral("k")).value(), 199);
    }

    // A reader after a refused write sees what the file holds, never what failed to land.
    void aRefusedWriteLeavesWhatTheFileHolds_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("value replaced") << "replace";
        QTest::newRow("kind changed") << "kind";
        QTest::newRow("key removed") << "remove";
        QTest::newRow("new key") << "add";
    }
    void aRefusedWriteLeavesWhatTheFileHolds()
    {
        QFETCH(QString, change);
        const QString file = env.makeDir(QStringLiteral("refused_") + change) + QStringLiteral("/p.sqlite");
        {
            Preferences p(file);
            test::await(p.setString(QStringLiteral("k"), QStringLiteral("stored")));
        }
        test::refuseWrites(file);
        Preferences p(file);
        const QString key = change == QLatin1String("add") ? QStringLiteral("fresh") : QStringLiteral("k");
        QCoro::Task<> write = change == QLatin1String("replace")  ? p.setString(key, QStringLiteral("new"))
                              : change == QLatin1String("kind")   ? p.setInt(key, 7)
                              : change == QLatin1String("remove") ? p.remove(key)
                                                                  : p.setBool(key, true);
        QVERIFY_THROWS_EXCEPTION(Error, test::await(std::move(write)));
        QCOMPARE(p.getString(QStringLiteral("k")), std::optional(QStringLiteral("stored")));
        QVERIFY(!p.contains(QStringLiteral("fresh")));
    }

    // A value and another that names places in it: a refusal of either leaves both as the file
    // holds them, and a text given as UTF-8 reads as the text it is, from memory and from the file.
    void keysWrittenTogetherLandTogether()
    {
        const QString file = env.makeDir(QStringLiteral("together")) + QStringLiteral("/p.sqlite");
        const QByteArray utf8 = QStringLiteral("[\"分镜 3\",\"😀\"]").toUtf8();
        {
            Preferences p(file);
            test::await(p.writeTogether({{QStringLiteral("list"), Preferences::Utf8Text{utf8}},
                                         {QStringLiteral("links"), QStringLiteral("1")}}));
            QCOMPARE(p.getString(QStringLiteral("list")), std::optional(QString::fromUtf8(utf8)));
            QVERIFY(Preferences::utf8Of(*p.getText(QStringLiteral("list"))).isSharedWith(utf8));
        }
        test::refuseWritesOf(file, QStringLiteral("list"));
        Preferences p(file);
        QCOMPARE(p.getString(QStringLiteral("list")), std::optional(QString::fromUtf8(utf8)));
        QVERIFY_THROWS_EXCEPTION(Error, test::await(p.writeTogether({{QStringLiteral("links"), QStringLiteral("2")},
                                                                     {QStringLiteral("list"), std::nullopt}})));
        QCOMPARE(p.getString(QStringLiteral("links")), std::optional(QStringLiteral("1")));
        QVERIFY(p.contains(QStringLiteral("list")));
        SqliteDb db;
        db.open(file);
        auto q = db.prepare("SELECT value FROM prefs WHERE key = 'links'");
        QVERIFY(q.step());
        QCOMPARE(q.text(0), QStringLiteral("1"));
    }

    // Writes of one key in flight together: the last one decides what memory holds.
    void theLastWriteOfAKeyDecides_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("held");
        QTest::newRow("refused, then landed") << "bad"
                                              << "good"
                                              << "good";
        QTest::newRow("landed, then refused") << "good"
                                              << "bad"
                                              << "good";
        QTest::newRow("both refused") << "bad"
                                      << "bad"
                                      << "stored";
    }
    void theLastWriteOfAKeyDecides()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, held);
        const QString file =
            env.makeDir(QStringLiteral("last_") + QString::number(qHash(first + second))) + QStringLiteral("/p.sqlite");
        {
            Preferences p(file);
            test::await(p.setString(QStringLiteral("k"), QStringLiteral("stored")));
            SqliteDb db;
            db.open(file);
            for (const char *event : {"INSERT", "UPDATE"})
                db.exec((QByteArray("CREATE TRIGGER refuse_bad_") + event + " BEFORE " + event +
                         " ON prefs WHEN NEW.value = 'bad' BEGIN SELECT RAISE(ABORT, 'refused'); END")
                            .constData());
        }
        Preferences p(file);
        int failures = 0;
        startDetached(p.setString(QStringLiteral("k"), first), [&failures](std::exception_ptr) { ++failures; });
        try {
            test::await(p.setString(QStringLiteral("k"), second));
        } catch (const Error &) {
            ++failures;
        }
        QCOMPARE(failures, int(first == QLatin1String("bad")) + int(second == QLatin1String("bad")));
        QCOMPARE(p.getString(QStringLiteral("k")), std::optional(held));
        p.waitForWrites();
        QCOMPARE(Preferences(file).getString(QStringLiteral("k")), std::optional(held));
    }

    // A row of a kind this version does not know is the one unreadable value, not a damaged file.
    void aRowOfUnknownKindIsKeptAsideAlone()
    {
        const QString dir = env.makeDir(QStringLiteral("unknown_kind"));
        const QString file = dir + QStringLiteral("/p.sqlite");
        {
            Preferences p(file);
            test::await(p.setString(QStringLiteral("name"), QStringLiteral("小樱")));
            test::await(p.setInt(QStringLiteral("count"), 3));
            SqliteDb db;
            db.open(file);
            db.exec("INSERT INTO prefs (key, kind, value) VALUES ('odd', 9, 'from another program')");
        }
        test::ConsoleCapture console;
        Preferences p(file);
        QCOMPARE(p.getString(QStringLiteral("name")), std::optional(QStringLiteral("小樱")));
        QCOMPARE(p.getInt(QStringLiteral("count")), std::optional(qint64(3)));
        QVERIFY(p.contains(QStringLiteral("odd")));
        QVERIFY_THROWS_EXCEPTION(TypeError, p.getString(QStringLiteral("odd")));
        QVERIFY_THROWS_EXCEPTION(TypeError, p.getInt(QStringLiteral("odd")));
        QVERIFY(QDir(dir).entryList({QStringLiteral("*.damaged-*")}).isEmpty());

        // Written over as text: the row is kept aside first, its value as text.
        test::await(p.setString(QStringLiteral("odd"), QStringLiteral("new")));
        p.waitForWrites();
        Preferences reopened(file);
        QCOMPARE(reopened.getString(QStringLiteral("odd")), std::optional(QStringLiteral("new")));
        QStringList copies;
        for (const QString &k : reopened.keys())
            if (k.startsWith(QStringLiteral("odd_unreadable_")))
                copies << k;
        QCOMPARE(copies.size(), 1);
        QCOMPARE(reopened.getString(copies.first()), std::optional(QStringLiteral("from another program")));
        QCOMPARE(reopened.keys().size(), 4);
    }

    // An unreadable value is written over only once its copy is on disk; while the copy cannot land
    // (a full disk that still takes a short write) the write fails with the reason and the value
    // stays. Kept by the reader (malformed text) or by the store itself (a write of another kind).
    void anUnreadableValueGoesOnlyAfterItsCopyLanded_data()
    {
        QTest::addColumn<bool>("otherKind");
        QTest::newRow("kept by its reader") << false;
        QTest::newRow("written over by another kind") << true;
    }
    void anUnreadableValueGoesOnlyAfterItsCopyLanded()
    {
        QFETCH(bool, otherKind);
        const QString file =
            env.makeDir(QStringLiteral("copy_first_%1").arg(int(otherKind))) + QStringLiteral("/p.sqlite");
        const QString key = QStringLiteral("list");
        const QString damaged = otherKind ? QStringLiteral("123456789012") : QStringLiteral("[{\"a\":").repeated(8);
        {
            Preferences p(file);
            test::await(otherKind ? p.setInt(key, damaged.toLongLong()) : p.setString(key, damaged));
        }
        test::refuseLongWrites(file, 10);
        test::ConsoleCapture console;
        Preferences p(file);
        const auto writeOver = [&] { return p.setString(key, QStringLiteral("[]")); };
        if (!otherKind)
            QVERIFY(UnreadableStoreBackup::preserve(p, key).startsWith(key + QStringLiteral("_unreadable_")));
        try {
            test::await(writeOver());
            QFAIL("the value went without its copy");
        } catch (const IoError &e) {
            QVERIFY2(e.message().contains(QStringLiteral("disk is full")), qPrintable(e.message()));
        }
        p.waitForWrites();
        QCOMPARE(Preferences(file).keys(), QStringList{key});
        QVERIFY(console.contains(QStringLiteral("备份无法读取的数据失败")));

        // Room again: the copy lands first, then the write.
        test::dropLongWriteRefusal(file);
        test::await(writeOver());
        p.waitForWrites();
        Preferences reopened(file);
        QCOMPARE(reopened.getString(key), std::optional(QStringLiteral("[]")));
        const QStringList keys = reopened.keys();
        QCOMPARE(keys.size(), 2);
        QVERIFY(keys.last().startsWith(key + QStringLiteral("_unreadable_")));
        QCOMPARE(reopened.getString(keys.last()), std::optional(damaged));
        QCOMPARE(p.getString(keys.last()), std::optional(damaged));
    }

    void damagedFileIsSetAsideAndFreshStoreStarts_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not a database") << QByteArray("this is not sqlite at all, just text\n").repeated(200);
        QByteArray header("SQLite format 3");
        header.append('\0');
        QTest::newRow("truncated") << header + QByteArray(100, '\x07');
    }
    void damagedFileIsSetAsideAndFreshStoreStarts()
    {
        QFETCH(QByteArray, content);
        const QString dir = env.makeDir(QStringLiteral("damaged"));
        const QString file = dir + QStringLiteral("/prefs.sqlite");
        const QMap<QString, QByteArray> before = writeDamagedStore(file, content);
        test::ConsoleCapture console;
        Preferences p(file);
        p.setString(QStringLiteral("x"), QStringLiteral("y"));
        test::await(p.flush());
        QVERIFY(console.contains(QStringLiteral("damaged-")));
        // The store and its log and index go aside together, under one name.
        const QStringList aside =
            QDir(dir).entryList({QStringLiteral("prefs.sqlite.damaged-*")}, QDir::Files, QDir::Name);
        QCOMPARE(aside.size(), 3);
        const QString moved = dir + QLatin1Char('/') + aside.first();
        QVERIFY(holdsWhatWasWritten(moved, before));
        QCOMPARE(p.getString(QStringLiteral("x")), QStringLiteral("y"));
    }

    // A damaged store that cannot be moved aside whole (here its name leaves no room for the
    // suffix, which holds for root as well as for a read-only folder) is not started afresh:
    // the open fails with the reason, and every file is where and what it was.
    void aDamagedStoreThatCannotMoveStaysWhole_data()
    {
        QTest::addColumn<int>("nameLength");
        // The store's new name is 28 characters longer, its log's 32; a name has 255 at most.
        QTest::newRow("the store cannot move") << 240;
        QTest::newRow("its log cannot move") << 226;
    }
    void aDamagedStoreThatCannotMoveStaysWhole()
    {
        QFETCH(int, nameLength);
        const QString dir = env.makeDir(QStringLiteral("unmovable-%1").arg(nameLength));
        const QString file =
            dir + QLatin1Char('/') + QString(nameLength - 7, QLatin1Char('p')) + QStringLiteral(".sqlite");
        const QMap<QString, QByteArray> before = writeDamagedStore(file, QByteArray("not a database\n").repeated(100));
        const QString failure = openFailure<IoError>(file);
        QVERIFY2(failure.contains(QStringLiteral("无法移走")), qPrintable(failure));
        QCOMPARE(QDir(dir).entryList(QDir::Files).size(), 3);
        QVERIFY(holdsWhatWasWritten(file, before));
    }

    // Another connection holding the store through the busy wait: no damage. The open fails with
    // the reason, and the store, its log and its index stay as they were.
    void aBusyStoreFailsWithTheReasonAndStaysAsItIs()
    {
        test::TimingsScope scope;
        timings().storeBusyWait = std::chrono::milliseconds(200);
        const QString dir = env.makeDir(QStringLiteral("busy"));
        const QString file = dir + QStringLiteral("/prefs.sqlite");
        SqliteDb holder;
        {
            Preferences p(file);
            test::await(p.setString(QStringLiteral("kept"), QStringLiteral("写过的值")));
            holder.open(file);
        }
        holder.exec("PRAGMA locking_mode=EXCLUSIVE");
        holder.exec("BEGIN EXCLUSIVE");
        holder.exec("INSERT INTO prefs (key, kind, value) VALUES ('held', 0, 'x')");
        QMap<QString, QByteArray> before;
        for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            before.insert(suffix, contentOf(file + suffix));
        QVERIFY(!before.value(QStringLiteral("-wal")).isNull());
        const QString failure = openFailure<StoreUnavailableError>(file);
        QVERIFY2(failure.contains(QStringLiteral("locked")), qPrintable(failure));
        QCOMPARE(QDir(dir).entryList(QDir::Files).size(), 3);
        for (auto it = before.begin(); it != before.end(); ++it)
            QCOMPARE(contentOf(file + it.key()), it.value());
        holder.exec("ROLLBACK");
        holder.close();
        Preferences p(file);
        QCOMPARE(p.getString(QStringLiteral("kept")), QStringLiteral("写过的值"));
    }

private:
    // A damaged store with a log and an index of its own beside it; what each file holds, by suffix.
    static QMap<QString, QByteArray> writeDamagedStore(const QString &file, const QByteArray &content)
    {
        const QMap<QString, QByteArray> files{{QString(), content},
                                              {QStringLiteral("-wal"), QByteArray("log of the damaged store")},
                                              {QStringLiteral("-shm"), QByteArray(32768, '\x01')}};
        for (auto it = files.begin(); it != files.end(); ++it) {
            QFile f(file + it.key());
            if (!f.open(QIODevice::WriteOnly) || f.write(it.value()) != it.value().size())
                qFatal("cannot write %s", qPrintable(f.fileName()));
        }
        return files;
    }
    // The message of the failure of type E that opening `file` gave; "" when it opened.
    template <typename E> static QString openFailure(const QString &file)
    {
        try {
            Preferences p(file);
        } catch (const E &e) {
            return e.message();
        }
        return {};
    }
    // Whether the store at `file` and its log hold what was written; its index (rebuilt from the
    // log by whoever opens it) only has to be there.
    static bool holdsWhatWasWritten(const QString &file, const QMap<QString, QByteArray> &written)
    {
        for (auto it = written.begin(); it != written.end(); ++it) {
            const QByteArray now = contentOf(file + it.key());
            if (it.key() == QStringLiteral("-shm") ? now.isNull() : now != it.value()) {
                qWarning("%s differs", qPrintable(file + it.key()));
                return false;
            }
        }
        return true;
    }
    // A file's bytes; a null array when there is no such file.
    static QByteArray contentOf(const QString &file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

QTEST_GUILESS_MAIN(TestPreferences)
#include "test_preferences.moc"
