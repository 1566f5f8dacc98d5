// Runs every registered benchmark, or those whose names are given, and prints their figures.
#include "bench_registry.h"
#include "support/test_env.h"

#include "platform/process_clock.h"
#include "views/kit/first_paint.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QRandomGenerator>
#include <QStringList>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cmath>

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

long long residentKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

bool resetPeakResident()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

std::string noiseDataUri(int bytes, quint32 seed)
{
    const int side = int(std::sqrt(bytes / 4.0));
    QImage image(side, side, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < side; ++y) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < side; ++x)
            line[x] = random.generate() | 0xFF000000u;
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return "data:image/png;base64," + png.toBase64().toStdString();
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

namespace {

// The yardstick of the start-up figure: a bare Qt window of the same size, timed and measured
// the way the application reports itself (at its first paint, then idle).
int runBareWindow(QApplication &app, bool withText)
{
    QWidget window;
    window.resize(1280, 800);
    // The floor of any landing page: its three lines of Chinese text, in plain labels of the
    // application's font, cost the font configuration, the CJK face and text shaping.
    if (withText) {
        auto *column = new QVBoxLayout(&window);
        for (const char *text : {"OrvaneAI动漫制作", "AI 驱动的动漫视频创作平台", "进入创作空间"}) {
            auto *label = new QLabel(QString::fromUtf8(text));
            QFont font(QStringLiteral("Noto Sans CJK SC"));
            font.setPixelSize(32);
            label->setFont(font);
            column->addWidget(label, 0, Qt::AlignHCenter);
        }
    }
    window.show();
    orv::afterFirstPaint(&window, [] {
        std::printf("[Startup] first window shown after %d ms\n", qRound(orv::millisSinceProcessStart()));
        std::fflush(stdout);
        QTimer::singleShot(1500, qApp, [] {
            std::printf("[Startup] idle memory %lld KiB, peak %lld KiB\n", orv::bench::residentKiB(),
                        orv::bench::residentKiB("VmHWM:"));
            std::fflush(stdout);
            qApp->quit();
        });
    });
    return app.exec();
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet("ORVANE_BARE_WINDOW")) {
        QApplication app(argc, argv);
        return runBareWindow(app, qEnvironmentVariableIsSet("ORVANE_BARE_WITH_TEXT"));
    }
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
