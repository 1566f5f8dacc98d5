/*
 * Exercises a store of named key-value boxes kept in one SQLite file, using real folders. Each
 * test opens a store on a folder of its own and waits for boxes to open and writes to finish, then
 * checks what a later store reads or what lies on disk.
 */
#include "platform/box_store.h"
#include "support/await.h"
#include "support/test_env.h"

#include <QCoroTask>
#include <QTest>

using namespace orv;

class TestBoxStore : public QObject {
    Q_OBJECT
    test::TestEnv env;

private Q_SLOTS:
    void operationsPersistAcrossReopen()
    {
        const QString dir = env.makeDir(QStringLiteral("ops"));
        {
            // The inner block ends this store's life, so the second one has to read its boxes from
            // disk.
            BoxStore store(dir);
            Box *box = test::await(store.openBox(QStringLiteral("projects")));
            Box *other = test::await(store.openBox(QStringLiteral("other")));
            box->put(QStringLiteral("b"), "{\"n\":2}");
            box->putMany({{QStringLiteral("a"), "1"}, {QStringLiteral("c"), "3"}, {QStringLiteral("d"), "4"}});
            box->remove(QStringLiteral("c"));
            // The key zz was never stored; removing it is no error and does not stop d from going.
            box->removeMany({QStringLiteral("d"), QStringLiteral("zz")});
            other->put(QStringLiteral("x"), "[]");
            other->clear();
            // None of the writes above was awaited, yet keys already shows their effect, in sorted
            // order.
            QCOMPARE(box->keys(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
            // Waits for the writes still under way before the store goes out of scope.
            test::await(box->flush());
        }
        BoxStore store(dir);
        Box *box = test::await(store.openBox(QStringLiteral("projects")));
        QCOMPARE(box->keys(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
        QCOMPARE(box->get(QStringLiteral("b")).value(), QByteArray("{\"n\":2}"));
        QVERIFY(box->contains(QStringLiteral("a")));
        QVERIFY(!box->get(QStringLiteral("c")));
        QCOMPARE(test::await(store.openBox(QStringLiteral("other")))->size(), 0);
    }

    void keysAndValuesAreDataNotSql()
    {
        const QString dir = env.makeDir(QStringLiteral("sql"));
        BoxStore store(dir);
        Box *box = test::await(store.openBox(QStringLiteral("b")));
        // Pasted into a statement, the quotes would end the literal. Reading both texts back
        // unchanged shows they are handled as data.
        const QString evil = QStringLiteral("x'); DROP TABLE box_b; --");
        test::await(box->put(evil, "'\"; DELETE FROM box_b"));
        // A second spelling of the same folder, opened while the first store is still in use.
        BoxStore again(dir + QStringLiteral("/../sql"));
        QCOMPARE(test::await(again.openBox(QStringLiteral("b")))->get(evil).value(),
                 QByteArray("'\"; DELETE FROM box_b"));
        // SQL cannot bind a table name as a parameter, so a box name with a quote in it is refused
        // with an exception.
        QVERIFY_THROWS_EXCEPTION(std::exception, test::await(store.openBox(QStringLiteral("a\"; DROP"))));
    }

    void damagedFileIsSetAside()
    {
        const QString dir = env.makeDir(QStringLiteral("bad"));
        {
            QFile f(dir + QStringLiteral("/orvane_boxes.sqlite"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray("garbage").repeated(1000));
        }
        test::ConsoleCapture console;
        BoxStore store(dir);
        Box *box = test::await(store.openBox(QStringLiteral("p")));
        test::await(box->put(QStringLiteral("k"), "v"));
        // The unreadable file is kept under a new name, and the store works on with a fresh one.
        QCOMPARE(QDir(dir).entryList({QStringLiteral("orvane_boxes.sqlite.damaged-*")}).size(), 1);
        QVERIFY(console.contains(QStringLiteral("[BoxStore]")));
    }
};

QTEST_GUILESS_MAIN(TestBoxStore)
#include "test_box_store.moc"
