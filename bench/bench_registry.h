#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace orv::bench {

// One benchmark: a name and a body that prints its figures with figure().
struct Benchmark {
    const char *name;
    std::function<void()> run;
};
std::vector<Benchmark> &registry();

struct Registrar {
    Registrar(const char *name, std::function<void()> run) { registry().push_back({name, std::move(run)}); }
};

// Prints one figure: "name: value unit".
void figure(const QString &name, double value, const QString &unit);

// This process's resident memory (VmRSS now, VmHWM at its peak), from the kernel's status file;
// 0 where there is none.
long long residentKiB(const char *field = "VmRSS:");
// Starts the peak (VmHWM) anew at the resident memory of now; false where the kernel cannot.
bool resetPeakResident();

// A PNG of noise, which does not compress: its data URI is about `bytes` long.
std::string noiseDataUri(int bytes, quint32 seed);

// The middle value (-1 for none).
double median(std::vector<double> values);

// Prints "name (median of N[, target])" and "name (worst of N)" of a series, N its size.
void medianAndWorst(const QString &name, const std::vector<double> &values, const QString &unit,
                    const QString &target = {});

// Runs `body(round)` `rounds` times under the stall meter and prints the median and worst longest
// stall and the median total. A shared machine adds scheduling gaps of its own, so the median
// tells what the code costs and the worst what a user may meet.
void measureStall(const QString &name, const std::function<void(int round)> &body, int rounds = 5);

// Runs the event loop for `ms` (QTest::qWait sleeps in 10 ms steps, which the stall meter would
// count).
void pause(int ms);

// Counts the paint events delivered to the widgets `counts` picks while it lives: a timed frame
// that painted none of them measured an empty window.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(std::function<bool(const QObject *)> counts);
    ~PaintCounter() override;
    int count() const { return m_count; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::function<bool(const QObject *)> m_counts;
    int m_count = 0;
};

// A screen's opening as the user meets it: `open` makes and shows it, then the event loop runs
// until `drawn` holds (its first frame has been painted) and `afterMs` longer, the turns that
// follow (cards made as the view fills, thumbnails asked for). The stall meter runs throughout.
struct Opening {
    double firstFrameMs = -1;
    double longestStallMs = -1;
    double busiestTurnCpuMs = -1;
};
Opening measureOpening(const std::function<void()> &open, const std::function<bool()> &drawn, int afterMs = 500);
// Prints an opening's figures, each named "<what>, ...": its first frame (target < 50), its longest
// stall (target < 16) and its busiest turn's CPU time.
void openingFigures(const QString &what, const Opening &opening);

// Measures the longest gap between event-loop turns while it runs: a 1 ms timer that notes how
// late each tick came.
class StallMeter : public QObject {
public:
    StallMeter();
    void start();
    void stop();
    double longestStallMs() const { return m_longest / 1e6; }
    // The most CPU time the loop's thread spent between two ticks: what the code costs in its
    // longest turn, without what other load on the machine adds to the wall time.
    double busiestTurnCpuMs() const { return m_busiest / 1e6; }
    // The loop's thread's CPU time from start to stop: what a whole pass costs, for comparing
    // passes over more or fewer records.
    double totalCpuMs() const { return (m_lastCpu - m_startCpu) / 1e6; }

private:
    void tick();

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
    qint64 m_lastCpu = 0;
    qint64 m_startCpu = 0;
    qint64 m_busiest = 0;
};

} // namespace orv::bench

#define ORV_BENCHMARK_CAT2(a, b) a##b
#define ORV_BENCHMARK_CAT(a, b) ORV_BENCHMARK_CAT2(a, b)
// Defines and registers a benchmark body: ORV_BENCHMARK("preferences") { ... }
#define ORV_BENCHMARK(name)                                                                                            \
    static void ORV_BENCHMARK_CAT(orvBench_, __LINE__)();                                                              \
    static ::orv::bench::Registrar ORV_BENCHMARK_CAT(orvBenchReg_, __LINE__)(name,                                     \
                                                                             &ORV_BENCHMARK_CAT(orvBench_, __LINE__)); \
    static void ORV_BENCHMARK_CAT(orvBench_, __LINE__)()
