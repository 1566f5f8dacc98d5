/*
 * Pins stableHash to fixed results of 16 lowercase hex digits; Qt Test runs the check once for
 * each row of the data function, whose name must be the test's plus _data.
 */
#include "platform/stable_hash.h"

#include <QTest>

using namespace orv;

class TestStableHash : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Known FNV-1a values: a change of algorithm would orphan every file named with it.
    void knownValues_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << QString() << QStringLiteral("cbf29ce484222325");
        QTest::newRow("a") << QStringLiteral("a") << QStringLiteral("af63dc4c8601ec8c");
        QTest::newRow("foobar") << QStringLiteral("foobar") << QStringLiteral("85944171f73967e8");
        // ASCII text has the same bytes in Latin-1 and UTF-8, so only this row notices a change of
        // encoding between them.
        QTest::newRow("chinese, utf-8 bytes") << QStringLiteral("角色_01.png") << QStringLiteral("ce94ab157b2752a8");
        QTest::newRow("address") << QStringLiteral("https://example.com/a b.png") << QStringLiteral("9e899535c84064e8");
    }
    void knownValues()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(stableHash(text), expected);
    }
};

QTEST_MAIN(TestStableHash)
#include "test_stable_hash.moc"
