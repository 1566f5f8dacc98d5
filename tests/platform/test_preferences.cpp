#include "platform/errors.h"
#include "platform/preferences.h"
#include "support/await.h"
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
