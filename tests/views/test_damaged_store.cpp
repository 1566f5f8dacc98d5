// Every stored key given a value of another kind, and every JSON key malformed JSON, in turn:
// nothing crashes, the damaged value survives in its key or in its copy, and every other key holds
// what it held across a save from each page that uses it, a quit and a new start.
#include "rig/damaged_store.h"

#include <QTest>

using namespace orv;
using namespace orv::test::damaged;

class TestDamagedStore : public QObject {
    Q_OBJECT
    DamagedStoreRun run;

private Q_SLOTS:
    void initTestCase() { run.setUp(); }
    void cleanupTestCase() { run.tearDown(); }

    void aDamagedKeyIsKeptAndTheRestStays_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("damage");
        int turn = 0;
        for (const Setting<QString> *s : textSettings()) {
            const Damage other = turn++ % 2 ? Damage::bool_ : Damage::int_;
            QTest::addRow("%s other kind", s->label()) << s->name() << int(other);
        }
        for (const Setting<QString> *s : jsonSettings())
            QTest::addRow("%s malformed", s->label()) << s->name() << int(Damage::malformed);
        for (const Setting<bool> *s : flagSettings())
            QTest::addRow("%s text", s->label()) << s->name() << int(Damage::text);
        for (const Setting<qint64> *s : numberSettings())
            QTest::addRow("%s text", s->label()) << s->name() << int(Damage::text);
    }
    void aDamagedKeyIsKeptAndTheRestStays()
    {
        QFETCH(QString, key);
        QFETCH(int, damage);
        run.check(key, Damage(damage));
    }
};

QTEST_MAIN(TestDamagedStore)
#include "test_damaged_store.moc"
