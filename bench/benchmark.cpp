// Runs every registered benchmark, or those whose names are given, each in a process of its own,
// and prints their figures.
#include "bench_registry.h"
#include "support/test_env.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <ctime>

namespace orv::bench {

// The list is built at the first call, so code that runs during another file's static
// initialisation can add to it in any order. findBenchmark() hands out pointers into this vector,
// so nothing may be added while one is held.
std::vector<Benchmark> &registry()
{
    static std::vector<Benchmark> all;
    return all;
}

// Prints "name: value unit" with two decimals. Figures::take() reads this line back in the parent
// process, so the format and its pattern have to change together.
void figure(const QString &name, double value, const QString &unit)
{
    std::printf("%s: %.2f %s\n", name.toUtf8().constData(), value, unit.toUtf8().constData());
    // A child's stdout is a pipe and so fully buffered: without the flush the parent would get the
    // lines late, and lose them if the child were killed.
    std::fflush(stdout);
}

// The field is given with its colon. For "VmRSS:" and a line holding 12345 kB, the prefix is cut,
// the blanks are trimmed and the first word gives 12345. An unreadable file or an absent field
// gives 0.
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

// Writing 5 to clear_refs has the kernel lower the recorded peak (VmHWM) to the present resident
// size, so a peak read later covers only what came after this call.
bool resetPeakResident()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

// The result is a URI of roughly the given number of bytes. Random pixels barely compress, so the
// PNG keeps about 3 bytes a pixel, which base64 turns into 4 characters. For 2 MiB the side is
// int(sqrt(524288)) = 724, and 724 * 724 * 4 = 2096704 characters, plus a little for the headers.
std::string noiseDataUri(int bytes, quint32 seed)
{
    const int side = int(std::sqrt(bytes / 4.0));
    QImage image(side, side, QImage::Format_RGB32);
    // A fixed seed gives the same picture in every run, so the figures can be compared.
    QRandomGenerator random(seed);
    for (int y = 0; y < side; ++y) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        // Format_RGB32 expects the top byte of each pixel to be 0xFF; only the lower three carry
        // noise.
        for (int x = 0; x < side; ++x)
            line[x] = random.generate() | 0xFF000000u;
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return "data:image/png;base64," + png.toBase64().toStdString();
}

// Sorts its own copy, so the caller's order stays as it was. An even count gives the upper of the
// two middle values: 1, 2, 3, 4 gives 3. An empty list gives -1.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

// The target is put in the median's name only, as in "(median of 5, target < 50)". With no values
// both figures are -1.
void medianAndWorst(const QString &name, const std::vector<double> &values, const QString &unit, const QString &target)
{
    const QString count = QString::number(values.size());
    figure(name + QStringLiteral(" (median of ") + count +
               (target.isEmpty() ? QString() : QStringLiteral(", ") + target) + QLatin1Char(')'),
           median(values), unit);
    figure(name + QStringLiteral(" (worst of ") + count + QLatin1Char(')'),
           values.empty() ? -1 : *std::max_element(values.begin(), values.end()), unit);
}

// Each round gets a fresh meter around one call of the body. The body has to run the event loop,
// as pause() does, for separate turns to be told apart; a body that never does so counts as one
// long stall.
void measureStall(const QString &name, const std::function<void(int round)> &body, int rounds)
{
    std::vector<double> stalls, cpu, totals;
    for (int round = 0; round < rounds; ++round) {
        StallMeter meter;
        QElapsedTimer clock;
        meter.start();
        clock.start();
        body(round);
        totals.push_back(double(clock.nsecsElapsed()) / 1e6);
        meter.stop();
        stalls.push_back(meter.longestStallMs());
        cpu.push_back(meter.busiestTurnCpuMs());
    }
    medianAndWorst(name + QStringLiteral(", longest stall"), stalls, QStringLiteral("ms"));
    figure(name + QStringLiteral(", busiest turn's CPU time (median of %1)").arg(rounds), median(cpu),
           QStringLiteral("ms"));
    figure(name + QStringLiteral(", total (median)"), median(totals), QStringLiteral("ms"));
}

// Waits in a nested event loop rather than sleeping, so timers, paints and queued work go on, and
// a running StallMeter keeps ticking.
void pause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// A filter on the application object sees the events of all widgets, so one counter can watch
// widgets that do not exist yet. The QApplication has to be there first.
PaintCounter::PaintCounter(std::function<bool(const QObject *)> counts) : m_counts(std::move(counts))
{
    qApp->installEventFilter(this);
}

PaintCounter::~PaintCounter()
{
    qApp->removeEventFilter(this);
}

bool PaintCounter::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Paint && m_counts(watched))
        ++m_count;
    // False lets the event go on to its widget: the paint is counted and still happens.
    return false;
}

// The clock starts before open(), so the work done inside that call is part of the first-frame
// time. The time is read once the turn that painted has returned, and is -1 if nothing was drawn
// within 60 s.
Opening measureOpening(const std::function<void()> &open, const std::function<bool()> &drawn, int afterMs)
{
    Opening result;
    StallMeter meter;
    QElapsedTimer clock;
    meter.start();
    clock.start();
    open();
    // WaitForMoreEvents sleeps until something happens. The running meter's 1 ms timer keeps
    // waking it, so the limit is checked even when the window sends no events.
    while (!drawn() && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    result.firstFrameMs = drawn() ? double(clock.nsecsElapsed()) / 1e6 : -1;
    // The meter runs on through this time, so stalls after the first frame count too.
    pause(afterMs);
    meter.stop();
    result.longestStallMs = meter.longestStallMs();
    result.busiestTurnCpuMs = meter.busiestTurnCpuMs();
    return result;
}

void openingFigures(const QString &what, const Opening &opening)
{
    figure(what + QStringLiteral(", to its first frame (target < 50)"), opening.firstFrameMs, QStringLiteral("ms"));
    figure(what + QStringLiteral(", longest stall (target < 16)"), opening.longestStallMs, QStringLiteral("ms"));
    figure(what + QStringLiteral(", busiest turn's CPU time"), opening.busiestTurnCpuMs, QStringLiteral("ms"));
}

namespace {

// CPU time of the calling thread alone: work on other threads does not count, nor does time in
// which this one waits or is not scheduled.
qint64 threadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

} // namespace

// A timer of 1 ms can fire only when the event loop gets its turn, so a late tick shows how long
// the loop was held up.
StallMeter::StallMeter()
{
    m_timer.setInterval(1);
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
}

// Compares this tick with the one before. Ticks at 10 ms and 52 ms make a stall of 42 ms; an idle
// loop still shows the interval of about 1 ms. A long gap with little CPU time means the thread
// was waiting rather than computing.
void StallMeter::tick()
{
    const qint64 now = m_clock.nsecsElapsed();
    const qint64 cpu = threadCpuNs();
    m_longest = std::max(m_longest, now - m_last);
    m_busiest = std::max(m_busiest, cpu - m_lastCpu);
    m_last = now;
    m_lastCpu = cpu;
}

void StallMeter::start()
{
    m_longest = 0;
    m_busiest = 0;
    m_clock.start();
    // Zero matches the clock just restarted, so the first tick measures from start(). The CPU
    // clock is not restarted, so its present reading is the base.
    m_last = 0;
    m_lastCpu = threadCpuNs();
    m_startCpu = m_lastCpu;
    m_timer.start();
}

void StallMeter::stop()
{
    // A last tick by hand counts a block that is still going on at this point and has kept the
    // timer from firing.
    tick();
    m_timer.stop();
}

} // namespace orv::bench

namespace {

const orv::bench::Benchmark *findBenchmark(const QString &name)
{
    for (const auto &b : orv::bench::registry()) {
        if (name == QString::fromUtf8(b.name))
            return &b;
    }
    return nullptr;
}

// A child's whole run: one benchmark on a private home of its own.
int runOne(int &argc, char **argv, const QString &name)
{
    // Declared before the application object, so the private home is set up before Qt starts and
    // outlasts it.
    orv::test::TestEnv env;
    QApplication app(argc, argv);
    const orv::bench::Benchmark *b = findBenchmark(name);
    if (!b) {
        std::fprintf(stderr, "no benchmark named \"%s\"\n", qPrintable(name));
        return 2;
    }
    b->run();
    return 0;
}

// The figures one benchmark printed over its processes, in the order first printed.
struct Figures {
    // A QHash keeps no order, so the names are listed here as they first appear.
    QStringList order;
    QHash<QString, QString> units;
    QHash<QString, std::vector<double>> values;

    // Lines that do not fit the pattern are passed over, so a benchmark may print other text as
    // well.
    void take(const QString &line)
    {
        // "name: value unit"; names may hold ": " themselves, the value is the last such field.
        static const QRegularExpression shape(QStringLiteral(R"(^(.+): (-?\d+(?:\.\d+)?) ?(.*)$)"));
        // The first group is greedy and reaches to the last ": " that a number follows: "a: 3 b:
        // 12.50 ms" gives the name "a: 3 b", the value 12.50 and the unit "ms". The unit may be
        // empty.
        const auto m = shape.match(line);
        if (!m.hasMatch())
            return;
        const QString name = m.captured(1);
        if (!values.contains(name)) {
            order << name;
            units.insert(name, m.captured(3));
        }
        // A name printed several times in one process adds a value each time, so there can be more
        // values than rounds.
        values[name].push_back(m.captured(2).toDouble());
    }
};

// Runs the benchmark in a child process (this program with "--case"), echoing each line it
// prints as it comes; false when the child failed or passed the limit.
bool runChild(const QString &name, Figures &figures)
{
    // The drawing batch and the start-up rounds take minutes on a loaded machine.
    constexpr int kLimitMs = 30 * 60 * 1000;
    QProcess child;
    // The child's errors go straight to this process's stderr; only its stdout is read through the
    // pipe below.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--case"), name});
    if (!child.waitForStarted()) {
        std::printf("%s: the child process did not start: %s\n", qPrintable(name), qPrintable(child.errorString()));
        return false;
    }
    QElapsedTimer clock;
    clock.start();
    QByteArray pending;
    // Takes whole lines and keeps the rest for the next read: "ab\ncd" prints "ab" and leaves "cd"
    // pending. Cutting at the newline byte before decoding keeps a UTF-8 character from being
    // split between two reads.
    const auto drain = [&] {
        pending += child.readAllStandardOutput();
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            std::printf("%s\n", line.constData());
            std::fflush(stdout);
            figures.take(QString::fromUtf8(line));
        }
    };
    while (child.state() != QProcess::NotRunning) {
        // Returns after half a second at the latest, so the limit below is checked even while the
        // child prints nothing.
        child.waitForReadyRead(500);
        drain();
        if (clock.elapsed() > kLimitMs) {
            child.kill();
            // The killed child is waited for, since a QProcess should not be destroyed while its
            // process still runs.
            child.waitForFinished();
            std::printf("%s: stopped after %d minutes\n", qPrintable(name), kLimitMs / 60000);
            return false;
        }
    }
    // Fetches what the child wrote between the last read and its end. A last line without a
    // newline is then echoed but not taken as a figure.
    drain();
    if (!pending.isEmpty())
        std::printf("%s\n", pending.constData());
    // After a crash exitCode() holds the signal's number on Unix, so a segmentation fault reads
    // "signal 11", while an unknown benchmark name reads "status 2".
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        std::printf("%s: the child process ended with %s %d\n", qPrintable(name),
                    child.exitStatus() == QProcess::NormalExit ? "status" : "signal", child.exitCode());
        return false;
    }
    return true;
}

// Every memory figure must come from a process of its own: a freed buffer an earlier benchmark
// left in the allocator's arenas is reused without growing the resident set. So each benchmark
// runs in a fresh child, `rounds` times; with more than one round the median of each figure over
// the processes follows.
int runAll(int &argc, char **argv, QStringList names, int rounds)
{
    // The parent shows no window, so the core application is enough; applicationFilePath() in
    // runChild() needs one to exist.
    QCoreApplication app(argc, argv);
    if (names.isEmpty()) {
        for (const auto &b : orv::bench::registry())
            names << QString::fromUtf8(b.name);
    }
    // All names are checked before the first child starts, so a mistyped last name does not
    // surface after minutes of running.
    for (const QString &name : std::as_const(names)) {
        if (!findBenchmark(name)) {
            std::fprintf(stderr, "no benchmark named \"%s\"; --list names them\n", qPrintable(name));
            return 2;
        }
    }
    bool allRan = true;
    for (const QString &name : std::as_const(names)) {
        Figures figures;
        for (int round = 1; round <= rounds; ++round) {
            if (rounds > 1)
                std::printf("== %s (process %d of %d)\n", qPrintable(name), round, rounds);
            else
                std::printf("== %s\n", qPrintable(name));
            std::fflush(stdout);
            // runChild() stands on the left of &&, so the remaining rounds and benchmarks run even
            // after one has failed.
            allRan = runChild(name, figures) && allRan;
        }
        if (rounds < 2)
            continue;
        std::printf("== %s: medians over %d processes\n", qPrintable(name), rounds);
        for (const QString &figure : std::as_const(figures.order)) {
            // Never empty: take() lists a name only when it also stores a value, so the minimum
            // and maximum below exist.
            const std::vector<double> &v = figures.values[figure];
            std::printf("%s: %.2f %s (%.2f to %.2f, %zu values)\n", qPrintable(figure), orv::bench::median(v),
                        qPrintable(figures.units[figure]), *std::min_element(v.begin(), v.end()),
                        *std::max_element(v.begin(), v.end()), v.size());
        }
        std::fflush(stdout);
    }
    return allRan ? 0 : 1;
}

} // namespace

// orvane_bench [--rounds N] [name ...]   every benchmark (or those named), each in a child process
// orvane_bench --case name               one benchmark in this process (what a child runs)
// orvane_bench --list                    the benchmarks' names
int main(int argc, char **argv)
{
    QStringList names;
    int rounds = 1;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        // Runs at once and ignores the arguments after the name. Without a name after it, "--case"
        // is taken as a benchmark's name and refused in runAll().
        if (arg == QLatin1String("--case") && i + 1 < argc)
            return runOne(argc, argv, QString::fromLocal8Bit(argv[i + 1]));
        if (arg == QLatin1String("--list")) {
            for (const auto &b : orv::bench::registry())
                std::printf("%s\n", b.name);
            return 0;
        }
        if (arg == QLatin1String("--rounds") && i + 1 < argc) {
            rounds = QString::fromLocal8Bit(argv[++i]).toInt();
            // toInt() gives 0 for text that is no number, so this range check refuses that too.
            if (rounds < 1 || rounds > 100) {
                std::fprintf(stderr, "--rounds takes a number from 1 to 100\n");
                return 2;
            }
            continue;
        }
        names << arg;
    }
    return runAll(argc, argv, names, rounds);
}
