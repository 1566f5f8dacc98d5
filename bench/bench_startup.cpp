// Cold start of the real application over a home that already holds 200 auto-mode projects and
// 500 generated images, and the idle memory it then holds.
#include "bench_registry.h"
#include "models/auto_mode_project.h"
#include "platform/box_store.h"
#include "platform/json.h"
#include "platform/preferences.h"
#include "support/await.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>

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
    double shownMs = -1;
    double idleMiB = -1;
    double peakMiB = -1;
};

// Starts a program on the offscreen platform and reads the two lines it prints at its first
// paint and when idle.
Launch launch(const QString &program, const QStringList &env, const QString &mustSay)
{
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (const QString &name : env)
        e.insert(name, QStringLiteral("1"));
    p.setProcessEnvironment(e);
    p.start(program, {});
    if (!p.waitForFinished(30000))
        return {};
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const auto first = QRegularExpression(QStringLiteral(R"(first window shown after (\d+) ms)")).match(out);
    const auto rss = QRegularExpression(QStringLiteral(R"(idle memory (\d+) KiB, peak (\d+) KiB)")).match(out);
    if (!first.hasMatch() || !rss.hasMatch() || (!mustSay.isEmpty() && !out.contains(mustSay))) {
        std::printf("startup: unexpected output of %s:\n%s\n", qPrintable(program), out.toUtf8().constData());
        return {};
    }
    return {first.captured(1).toDouble(), rss.captured(1).toDouble() / 1024.0, rss.captured(2).toDouble() / 1024.0};
}

} // namespace

ORV_BENCHMARK("startup")
{
    seedHome();
    const QString app =
        QFileInfo(QCoreApplication::applicationDirPath() + QStringLiteral("/../src/app/orvane")).absoluteFilePath();
    const QString bare = QCoreApplication::applicationFilePath();
    std::vector<double> shown, memory, peak, bareShown, bareMemory, barePeak, textShown, textPeak;
    // Alternating rounds, so that a change of the machine's load reaches both alike.
    for (int round = 0; round < 5; ++round) {
        const Launch a =
            launch(app, {QStringLiteral("ORVANE_EXIT_AFTER_SHOWN"), QStringLiteral("ORVANE_REPORT_IDLE_MEMORY")},
                   QStringLiteral("已加载 200 个项目"));
        const Launch b = launch(bare, {QStringLiteral("ORVANE_BARE_WINDOW")}, QString());
        const Launch t =
            launch(bare, {QStringLiteral("ORVANE_BARE_WINDOW"), QStringLiteral("ORVANE_BARE_WITH_TEXT")}, QString());
        if (a.shownMs < 0 || b.shownMs < 0 || t.shownMs < 0)
            return;
        textShown.push_back(t.shownMs);
        textPeak.push_back(t.peakMiB);
        shown.push_back(a.shownMs);
        memory.push_back(a.idleMiB);
        peak.push_back(a.peakMiB);
        bareShown.push_back(b.shownMs);
        bareMemory.push_back(b.idleMiB);
        barePeak.push_back(b.peakMiB);
    }
    const double s = bench::median(shown), m = bench::median(memory);
    const double bs = bench::median(bareShown), bm = bench::median(bareMemory);
    bench::figure(QStringLiteral("cold start to first painted frame, 200 projects and 500 images (median of 5)"), s,
                  QStringLiteral("ms"));
    bench::figure(QStringLiteral("bare Qt window, first painted frame (median of 5)"), bs, QStringLiteral("ms"));
    bench::figure(QStringLiteral("start-up time over the bare window's"), s / bs, QStringLiteral("x"));
    bench::figure(QStringLiteral("idle resident memory with that data (median of 5)"), m, QStringLiteral("MiB"));
    bench::figure(QStringLiteral("bare Qt window, idle resident memory (median of 5)"), bm, QStringLiteral("MiB"));
    bench::figure(QStringLiteral("memory over the bare window's"), m / bm, QStringLiteral("x"));
    const double p = bench::median(peak), bp = bench::median(barePeak);
    bench::figure(QStringLiteral("peak resident memory with that data (median of 5)"), p, QStringLiteral("MiB"));
    bench::figure(QStringLiteral("bare Qt window, peak resident memory (median of 5)"), bp, QStringLiteral("MiB"));
    bench::figure(QStringLiteral("peak memory over the bare window's"), p / bp, QStringLiteral("x"));
    const double ts = bench::median(textShown), tp = bench::median(textPeak);
    bench::figure(QStringLiteral("bare window with the landing page's three lines of Chinese text, first painted "
                                 "frame (median of 5)"),
                  ts, QStringLiteral("ms"));
    bench::figure(QStringLiteral("that window's peak memory over the bare window's"), tp / bp, QStringLiteral("x"));
}
