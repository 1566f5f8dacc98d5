// Runs every registered benchmark, or those whose names are given, and prints their figures.
#include "bench_registry.h"
#include "support/test_env.h"

#include <QApplication>
#include <QStringList>

#include <algorithm>

namespace orv::bench {

std::vector<Benchmark> &registry()
{
    static std::vector<Benchmark> all;
    return all;
}

void figure(const QString &name, double value, const QString &unit)
{
    std::printf("%s: %.2f %s\n", name.toUtf8().constData(), value, unit.toUtf8().constData());
    std::fflush(stdout);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

void measureStall(const QString &name, const std::function<void(int round)> &body, int rounds)
{
    std::vector<double> stalls, totals;
    for (int round = 0; round < rounds; ++round) {
        StallMeter meter;
        QElapsedTimer clock;
        meter.start();
        clock.start();
        body(round);
        totals.push_back(double(clock.nsecsElapsed()) / 1e6);
        meter.stop();
        stalls.push_back(meter.longestStallMs());
    }
    figure(name + QStringLiteral(", longest stall (median of %1)").arg(rounds), median(stalls), QStringLiteral("ms"));
    figure(name + QStringLiteral(", longest stall (worst of %1)").arg(rounds),
           *std::max_element(stalls.begin(), stalls.end()), QStringLiteral("ms"));
    figure(name + QStringLiteral(", total (median)"), median(totals), QStringLiteral("ms"));
}

StallMeter::StallMeter()
{
    m_timer.setInterval(1);
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
        const qint64 now = m_clock.nsecsElapsed();
        m_longest = std::max(m_longest, now - m_last);
        m_last = now;
    });
}

void StallMeter::start()
{
    m_longest = 0;
    m_clock.start();
    m_last = 0;
    m_timer.start();
}

void StallMeter::stop()
{
    const qint64 now = m_clock.nsecsElapsed();
    m_longest = std::max(m_longest, now - m_last);
    m_timer.stop();
}

} // namespace orv::bench

int main(int argc, char **argv)
{
    orv::test::TestEnv env;
    QApplication app(argc, argv);
    const QStringList wanted = app.arguments().mid(1);
    for (const auto &b : orv::bench::registry()) {
        if (!wanted.isEmpty() && !wanted.contains(QString::fromUtf8(b.name)))
            continue;
        std::printf("== %s\n", b.name);
        b.run();
    }
    return 0;
}
