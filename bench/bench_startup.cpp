// Cold start of the real application over a home that already holds 200 auto-mode projects and
// 500 generated images, and the idle memory it then holds.
#include "bench_registry.h"
#include "models/auto_mode_project.h"
#include "platform/box_store.h"
#include "platform/json.h"
#include "platform/preferences.h"
#include "support/await.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace orv;

namespace {

void seedHome()
{
    // The paths the application itself uses under the benchmark's private home.
    const QString home = qEnvironmentVariable("HOME");
    const QString data = qEnvironmentVariable("XDG_DATA_HOME", home + QStringLiteral("/.local/share"));
    {
        BoxStore store(home + QStringLiteral("/Documents"));
        Box *box = test::await(store.openBox(QStringLiteral("lumora_auto_mode_v2")));
        QList<QPair<QString, QByteArray>> entries;
        for (int i = 0; i < 200; ++i) {
            const QString id = QStringLiteral("bench%1").arg(i);
            entries.append({QStringLiteral("project_") + id,
                            dumpJson(AutoModeProject(id, QStringLiteral("项目 %1").arg(i)).toJson())});
        }
        test::await(box->putMany(entries));
    }
    Preferences prefs(data + QStringLiteral("/OrvaneAI/preferences.sqlite"));
    Json images = Json::array();
    for (int i = 0; i < 500; ++i)
        images.push_back(toStd(QStringLiteral("https://images.example.invalid/generated/%1.png").arg(i)));
    test::await(prefs.setString(QStringLiteral("generated_images"), QString::fromUtf8(dumpJson(images))));
}

} // namespace

namespace {

struct Launch {
    double shownMs = -1; // from the spawn to the awaited line, on the launcher's clock
    double idleMiB = -1;
    double peakMiB = -1;
    double runPeakMiB = -1; // the whole run's, from start to exit, as the kernel counted it
};

// Starts a program on the offscreen platform with `env` set, and gives its standard output, or
// nothing when it had not ended after 30 s; `runPeakKiB` is the most it ever held resident and
// `shownMs` the time from the spawn until a line holding `awaited` arrived. The program's own
// clock counts from the kernel's start time, which is kept in 10 ms ticks: too coarse here.
QByteArray runToEnd(const QString &program, const QStringList &env, const QByteArray &awaited, long &runPeakKiB,
                    double &shownMs)
{
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (const QString &entry : env) {
        const qsizetype equals = entry.indexOf(u'=');
        e.insert(entry.left(equals), equals < 0 ? QStringLiteral("1") : entry.mid(equals + 1));
    }
    std::vector<QByteArray> texts;
    for (const QString &entry : e.toStringList())
        texts.push_back(entry.toLocal8Bit());
    std::vector<char *> envp;
    for (QByteArray &text : texts)
        envp.push_back(text.data());
    envp.push_back(nullptr);
    QByteArray path = QFile::encodeName(program);
    char *argv[] = {path.data(), nullptr};
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    QElapsedTimer clock;
    clock.start();
    shownMs = -1;
    const int spawned = ::posix_spawn(&pid, path.constData(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    QByteArray output;
    const QDeadlineTimer deadline(30000);
    while (spawned == 0) {
        pollfd ready{out[0], POLLIN, 0};
        if (::poll(&ready, 1, int(std::max<qint64>(0, deadline.remainingTime()))) <= 0) {
            ::kill(pid, SIGKILL);
            output.clear();
            break;
        }
        char buffer[4096];
        const ssize_t got = ::read(out[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
        output.append(buffer, got);
        if (shownMs < 0 && output.contains(awaited))
            shownMs = double(clock.nsecsElapsed()) / 1e6;
    }
    ::close(out[0]);
    rusage usage{};
    int status = 0;
    if (spawned == 0)
        ::wait4(pid, &status, 0, &usage);
    runPeakKiB = usage.ru_maxrss;
    return output;
}

// Runs a program until it prints `awaited` and ends, with `mustSay` somewhere in its output, and
// with ORVANE_REPORT_IDLE_MEMORY in `env` reads what it then held idle.
Launch launch(const QString &program, const QStringList &env, const QByteArray &awaited, const QString &mustSay = {})
{
    long runPeakKiB = 0;
    double shownMs = -1;
    const QString out = QString::fromUtf8(runToEnd(program, env, awaited, runPeakKiB, shownMs));
    const bool idle = env.contains(QStringLiteral("ORVANE_REPORT_IDLE_MEMORY"));
    const auto rss = QRegularExpression(QStringLiteral(R"(idle memory (\d+) KiB, peak (\d+) KiB)")).match(out);
    if (shownMs < 0 || (idle && !rss.hasMatch()) || (!mustSay.isEmpty() && !out.contains(mustSay))) {
        std::printf("startup: unexpected output of %s:\n%s\n", qPrintable(program), out.toUtf8().constData());
        return {};
    }
    return {shownMs, rss.captured(1).toDouble() / 1024.0, rss.captured(2).toDouble() / 1024.0,
            double(runPeakKiB) / 1024.0};
}

} // namespace

ORV_BENCHMARK("startup")
{
    seedHome();
    const QString dir = QCoreApplication::applicationDirPath();
    const QString app = QFileInfo(dir + QStringLiteral("/../src/app/orvane")).absoluteFilePath();
    const QString bare = dir + QStringLiteral("/orvane_bare_window");
    const QString toFrame = QStringLiteral("ORVANE_EXIT_AFTER_SHOWN"),
                  toColumn = QStringLiteral("ORVANE_EXIT_AFTER_SHOWN=column"),
                  idle = QStringLiteral("ORVANE_REPORT_IDLE_MEMORY");
    const QByteArray shown = "first window shown", column = "landing column painted";
    const QString loaded = QStringLiteral("已加载 200 个项目");
    std::vector<double> frameMs, framePeak, columnMs, columnPeak, bareMs, barePeak;
    std::vector<double> idleMemory, idlePeak, bareIdleMemory, bareIdlePeak;
    // Alternating rounds, so that a change of the machine's load reaches all alike.
    for (int round = 0; round < 9; ++round) {
        // Each to its frame and out: the start-up figures.
        const Launch f = launch(app, {toFrame}, shown);
        const Launch b = launch(bare, {}, shown);
        const Launch c = launch(app, {toColumn}, column);
        // Shown, then idle for a moment with the start-up work done.
        const Launch a = launch(app, {toFrame, idle}, shown, loaded);
        const Launch bi = launch(bare, {idle}, shown);
        if (f.shownMs < 0 || b.shownMs < 0 || c.shownMs < 0 || a.shownMs < 0 || bi.shownMs < 0)
            return;
        frameMs.push_back(f.shownMs);
        framePeak.push_back(f.runPeakMiB);
        columnMs.push_back(c.shownMs);
        columnPeak.push_back(c.runPeakMiB);
        bareMs.push_back(b.shownMs);
        barePeak.push_back(b.runPeakMiB);
        idleMemory.push_back(a.idleMiB);
        idlePeak.push_back(a.peakMiB);
        bareIdleMemory.push_back(bi.idleMiB);
        bareIdlePeak.push_back(bi.peakMiB);
    }
    const QString ms = QStringLiteral("ms"), mib = QStringLiteral("MiB"), x = QStringLiteral("x");
    const double bs = bench::median(bareMs), bp = bench::median(barePeak);
    bench::figure(QStringLiteral("bare window painting three lines of Chinese text, first frame (median of 9)"), bs,
                  ms);
    bench::figure(QStringLiteral("bare window, peak resident memory from start to that frame and out (median of 9)"),
                  bp, mib);
    const double s = bench::median(frameMs), p = bench::median(framePeak);
    bench::figure(QStringLiteral("cold start to first painted frame, 200 projects and 500 images (median of 9)"), s,
                  ms);
    bench::figure(QStringLiteral("first frame's time over the bare window's (target < 1.5)"), s / bs, x);
    bench::figure(QStringLiteral("peak resident memory from start to the first frame and out (median of 9)"), p, mib);
    bench::figure(QStringLiteral("first frame's peak memory over the bare window's (target < 1.3)"), p / bp, x);
    const double cs = bench::median(columnMs), cp = bench::median(columnPeak);
    bench::figure(QStringLiteral("cold start to the landing column's first paint (median of 9)"), cs, ms);
    bench::figure(QStringLiteral("landing column's time over the bare window's (target < 1.5)"), cs / bs, x);
    bench::figure(QStringLiteral("peak resident memory from start to the landing column's first paint and out "
                                 "(median of 9)"),
                  cp, mib);
    bench::figure(QStringLiteral("landing column's peak memory over the bare window's (target < 1.3)"), cp / bp, x);
    const double m = bench::median(idleMemory), bm = bench::median(bareIdleMemory);
    bench::figure(QStringLiteral("idle resident memory with that data (median of 9)"), m, mib);
    bench::figure(QStringLiteral("bare window, idle resident memory (median of 9)"), bm, mib);
    bench::figure(QStringLiteral("idle memory over the bare window's"), m / bm, x);
    const double ip = bench::median(idlePeak), ibp = bench::median(bareIdlePeak);
    bench::figure(QStringLiteral("peak resident memory until idle (median of 9)"), ip, mib);
    bench::figure(QStringLiteral("bare window, peak resident memory until idle (median of 9)"), ibp, mib);
    bench::figure(QStringLiteral("peak memory until idle over the bare window's"), ip / ibp, x);
}
