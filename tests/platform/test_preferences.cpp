#include "platform/async.h"
#include "platform/errors.h"
#include "platform/preferences.h"
#include "platform/sqlite_db.h"
#include "support/await.h"
#include "support/refusing_preferences.h"
#include "support/test_env.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QFile>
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
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        test::ConsoleCapture console;
        Preferences p(file);
        p.setString(QStringLiteral("x"), QStringLiteral("y"));
        test::await(p.flush());
        QVERIFY(console.contains(QStringLiteral("damaged-")));
        const QStringList aside = QDir(dir).entryList({QStringLiteral("prefs.sqlite.damaged-*")});
        QCOMPARE(aside.size(), 1);
        QFile kept(dir + QLatin1Char('/') + aside.first());
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), content);
    }
};

QTEST_GUILESS_MAIN(TestPreferences)
#include "test_preferences.moc"
