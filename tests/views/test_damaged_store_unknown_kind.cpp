// Every stored key as a row of a kind no version knows (another program wrote it), in turn: only
// that value is unreadable, it survives in its key or in its copy, and every other key holds what
// it held across a save from each page that uses it, a quit and a new start.
#include "rig/damaged_store.h"

#include <QTest>

using namespace orv;
using namespace orv::test::damaged;

class TestDamagedStoreUnknownKind : public QObject {
    Q_OBJECT
    DamagedStoreRun run;

private Q_SLOTS:
    void initTestCase() { run.setUp(); }
    void cleanupTestCase() { run.tearDown(); }

    void aRowOfUnknownKindIsKeptAndTheRestStays_data()
    {
        QTest::addColumn<QString>("key");
        for (const Setting<QString> *s : textSettings())
            QTest::addRow("%s", s->label()) << s->name();
        for (const Setting<bool> *s : flagSettings())
            QTest::addRow("%s", s->label()) << s->name();
        for (const Setting<qint64> *s : numberSettings())
            QTest::addRow("%s", s->label()) << s->name();
    }
    void aRowOfUnknownKindIsKeptAndTheRestStays()
    {
        QFETCH(QString, key);
        run.check(key, Damage::unknownKind);
    }
};

QTEST_MAIN(TestDamagedStoreUnknownKind)
#include "test_damaged_store_unknown_kind.moc"
