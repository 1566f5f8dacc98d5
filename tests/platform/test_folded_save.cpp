#include "platform/folded_save.h"
#include "platform/preferences.h"
#include "platform/signal_wait.h"
#include "support/await.h"
#include "support/test_env.h"

#include <QSemaphore>
#include <QTest>

#include <atomic>
#include <stdexcept>

using namespace orv;

namespace {

class Gate : public QObject {
    Q_OBJECT
public:
    void open() { Q_EMIT opened(); }
Q_SIGNALS:
    void opened();
};

// A store that records what it is handed; it can hold its writes or refuse them.
struct Store {
    QByteArrayList writes;
    bool refuse = false;
    // While set, a write waits for it to open.
    Gate *gate = nullptr;
    int waiting = 0;

    QCoro::Task<bool> write(QByteArray text)
    {
        if (gate) {
            ++waiting;
            co_await awaitSignal(gate, &Gate::opened);
            --waiting;
        }
        writes << text;
        co_return !refuse;
    }
};

} // namespace

class TestFoldedSave : public QObject {
    Q_OBJECT
    test::TestEnv env;
    std::unique_ptr<Preferences> prefs;
    Store store;
    int value = 0;
    // When set, the next render (on the store's writer) waits for it.
    QSemaphore *renderGate = nullptr;
    std::atomic<bool> rendering = false;
    // Renders that fail before one succeeds.
    std::atomic<int> failingRenders = 0;
    QStringList renderFailures;

    std::unique_ptr<FoldedSave> makeSave()
    {
        return std::make_unique<FoldedSave>(
            *prefs,
            [this] {
                QSemaphore *gate = std::exchange(renderGate, nullptr);
                return FoldedSave::Snapshot{[this, v = value, gate] {
                                                if (gate) {
                                                    rendering = true;
                                                    gate->acquire();
                                                }
                                                if (failingRenders > 0) {
                                                    --failingRenders;
                                                    throw std::runtime_error("render failed");
                                                }
                                                return QByteArray::number(v);
                                            },
                                            [this](QByteArray text, quint64) { return store.write(std::move(text)); }};
            },
            [this](const QString &error, quint64) { renderFailures << error; });
    }
    void settle(const FoldedSave &save)
    {
        test::settle([&] { return save.isSaving() || store.waiting > 0; });
    }

private Q_SLOTS:
    void init()
    {
        prefs = std::make_unique<Preferences>(env.makeDir(QStringLiteral("p")) + QStringLiteral("/p.sqlite"));
        store = {};
        value = 0;
        failingRenders = 0;
        renderFailures.clear();
    }
    void cleanup() { prefs.reset(); }

    // A burst is one write of its newest value; changes while a write runs are one more, of the newest.
    void changesAreFoldedIntoWritesOfTheNewestValue()
    {
        const auto save = makeSave();
        for (int i = 0; i < 5; ++i) {
            ++value;
            save->changed();
        }
        QVERIFY(save->isBehind());
        settle(*save);
        QCOMPARE(store.writes, QByteArrayList{"5"});
        QVERIFY(!save->isBehind());

        Gate gate;
        store.gate = &gate;
        ++value;
        save->changed();
        QTRY_COMPARE(store.waiting, 1);
        for (int i = 0; i < 3; ++i) {
            ++value;
            save->changed();
            QCoreApplication::processEvents();
        }
        store.gate = nullptr;
        gate.open();
        settle(*save);
        QCOMPARE(store.writes, (QByteArrayList{"5", "6", "9"}));
    }

    // A refused write leaves memory newer than the store until a write lands; the quit's flush writes
    // the newest value then, and nothing once the store has it.
    void aRefusedWriteIsWrittenAgainByTheFlush()
    {
        const auto save = makeSave();
        store.refuse = true;
        ++value;
        save->changed();
        settle(*save);
        QVERIFY(save->isBehind());
        store.refuse = false;
        ++value;
        save->flush();
        settle(*save);
        QCOMPARE(store.writes, (QByteArrayList{"1", "2"}));
        QVERIFY(!save->isBehind());
        save->flush();
        settle(*save);
        QCOMPARE(store.writes.size(), 2);
    }

    // A change whose render failed is not in the store: the quit's flush writes it, and a render
    // that fails there too is reported and left for the next flush.
    void aFailedRenderIsWrittenByTheFlush()
    {
        const auto save = makeSave();
        failingRenders = 2;
        ++value;
        save->changed();
        settle(*save);
        QCOMPARE(renderFailures.size(), 1);
        QVERIFY(store.writes.isEmpty());
        QVERIFY(save->isBehind());
        save->flush();
        settle(*save);
        QCOMPARE(renderFailures.size(), 2);
        QVERIFY(save->isBehind());
        save->flush();
        settle(*save);
        QCOMPARE(store.writes, QByteArrayList{"1"});
        QVERIFY(!save->isBehind());
    }

    // The quit's flush hands the newest value on while the save renders it: that render is not
    // written after it.
    void aFlushDuringARenderIsTheOnlyWriteOfThatValue()
    {
        const auto save = makeSave();
        QSemaphore gate;
        renderGate = &gate;
        ++value;
        save->changed();
        QTRY_VERIFY(rendering);
        save->flush();
        gate.release();
        settle(*save);
        QCOMPARE(store.writes, QByteArrayList{"1"});
    }
};

QTEST_GUILESS_MAIN(TestFoldedSave)
#include "test_folded_save.moc"
