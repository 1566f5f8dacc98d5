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
    double shownMs = -1; // from the spawn to the first-frame line, on the launcher's clock
    double idleMiB = -1;
    double peakMiB = -1;
    double runPeakMiB = -1; // the whole run's, from start to exit, as the kernel counted it
};

// Starts a program on the offscreen platform with `env` set, and gives its standard output, or
// nothing when it had not ended after 30 s; `runPeakKiB` is the most it ever held resident and
// `shownMs` the time from the spawn until the first-frame line arrived. The program's own clock
// counts from the kernel's start time, which is kept in 10 ms ticks: too coarse for a 30 ms figure.
QByteArray runToEnd(const QString &program, const QStringList &env, long &runPeakKiB, double &shownMs)
{
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (const QString &name : env)
        e.insert(name, QStringLiteral("1"));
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
        if (shownMs < 0 && output.contains("first window shown after"))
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

// Reads the lines a program prints at its first paint and, when idle, what it then holds.
Launch launch(const QString &program, const QStringList &env, const QString &mustSay)
{
    long runPeakKiB = 0;
    double shownMs = -1;
    const QString out = QString::fromUtf8(runToEnd(program, env, runPeakKiB, shownMs));
    const bool idle = env.contains(QStringLiteral("ORVANE_REPORT_IDLE_MEMORY"));
    const auto first = QRegularExpression(QStringLiteral(R"(first window shown after (\d+) ms)")).match(out);
    const auto rss = QRegularExpression(QStringLiteral(R"(idle memory (\d+) KiB, peak (\d+) KiB)")).match(out);
    if (!first.hasMatch() || (idle && !rss.hasMatch()) || (!mustSay.isEmpty() && !out.contains(mustSay))) {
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
    const QString app =
        QFileInfo(QCoreApplication::applicationDirPath() + QStringLiteral("/../src/app/orvane")).absoluteFilePath();
    const QString bare = QCoreApplication::applicationFilePath();
    const QString shown = QStringLiteral("ORVANE_EXIT_AFTER_SHOWN"), idle = QStringLiteral("ORVANE_REPORT_IDLE_MEMORY"),
                  bareWindow = QStringLiteral("ORVANE_BARE_WINDOW"), text = QStringLiteral("ORVANE_BARE_WITH_TEXT");
    const QString loaded = QStringLiteral("已加载 200 个项目");
    std::vector<double> outShown, outPeak, bareOutShown, bareOutPeak;
    std::vector<double> memory, peak, bareMemory, barePeak, textShown, textPeak;
    // Alternating rounds, so that a change of the machine's load reaches all alike.
    for (int round = 0; round < 9; ++round) {
        // Shown and out: the start-up figure.
        const Launch o = launch(app, {shown}, QString());
        const Launch bo = launch(bare, {bareWindow}, QString());
        // Shown, then idle for a moment with the start-up work done.
        const Launch a = launch(app, {shown, idle}, loaded);
        const Launch b = launch(bare, {bareWindow, idle}, QString());
        const Launch t = launch(bare, {bareWindow, text, idle}, QString());
        if (o.shownMs < 0 || bo.shownMs < 0 || a.shownMs < 0 || b.shownMs < 0 || t.shownMs < 0)
            return;
        outShown.push_back(o.shownMs);
        outPeak.push_back(o.runPeakMiB);
        bareOutShown.push_back(bo.shownMs);
        bareOutPeak.push_back(bo.runPeakMiB);
        textShown.push_back(t.shownMs);
        textPeak.push_back(t.peakMiB);
        memory.push_back(a.idleMiB);
        peak.push_back(a.peakMiB);
        bareMemory.push_back(b.idleMiB);
        barePeak.push_back(b.peakMiB);
    }
    const double s = bench::median(outShown), p = bench::median(outPeak);
    const double bs = bench::median(bareOutShown), bp = bench::median(bareOutPeak);
    bench::figure(QStringLiteral("cold start to first painted frame, 200 projects and 500 images (median of 9)"), s,
                  QStringLiteral("ms"));
    bench::figure(QStringLiteral("bare Qt window, first painted frame (median of 9)"), bs, QStringLiteral("ms"));
    bench::figure(QStringLiteral("start-up time over the bare window's (target < 1.5)"), s / bs, QStringLiteral("x"));
    bench::figure(QStringLiteral("peak resident memory from start to the first frame and out (median of 9)"), p,
                  QStringLiteral("MiB"));
    bench::figure(QStringLiteral("bare Qt window, the same (median of 9)"), bp, QStringLiteral("MiB"));
    bench::figure(QStringLiteral("start-up peak memory over the bare window's (target < 1.35)"), p / bp,
                  QStringLiteral("x"));
    const double m = bench::median(memory), bm = bench::median(bareMemory);
    bench::figure(QStringLiteral("idle resident memory with that data (median of 9)"), m, QStringLiteral("MiB"));
    bench::figure(QStringLiteral("bare Qt window, idle resident memory (median of 9)"), bm, QStringLiteral("MiB"));
    bench::figure(QStringLiteral("memory over the bare window's"), m / bm, QStringLiteral("x"));
    const double ip = bench::median(peak), ibp = bench::median(barePeak);
    bench::figure(QStringLiteral("peak resident memory until idle (median of 9)"), ip, QStringLiteral("MiB"));
    bench::figure(QStringLiteral("bare Qt window, peak resident memory until idle (median of 9)"), ibp,
                  QStringLiteral("MiB"));
    bench::figure(QStringLiteral("peak memory until idle over the bare window's"), ip / ibp, QStringLiteral("x"));
    bench::figure(QStringLiteral("bare window with the landing page's three lines of Chinese text, first painted "
                                 "frame (median of 9)"),
                  bench::median(textShown), QStringLiteral("ms"));
    bench::figure(QStringLiteral("that window's peak memory until idle over the bare window's"),
                  bench::median(textPeak) / ibp, QStringLiteral("x"));
}
