// Store writes must not stall the event loop, and the window must come up quickly.
#include "bench_registry.h"

#include "platform/async.h"
#include "platform/box_store.h"
#include "platform/json.h"
#include "platform/preferences.h"
#include "support/await.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>

using namespace orv;

namespace {

// About 5 MB of UTF-8 text, mixed scripts as a long story would be.
QString bigText()
{
    const QString line =
        QStringLiteral("第一幕：少女在樱花树下等待。The wind carries petals across the old bridge. 12345\n");
    QString text;
    // Size is counted in UTF-8 bytes, because a QString's own length counts UTF-16 units and a
    // Chinese character is one unit but three bytes. The loop stops at the first whole line at or
    // past 5 MiB.
    const qsizetype lineBytes = line.toUtf8().size();
    text.reserve(5 * 1024 * 1024);
    for (qsizetype bytes = 0; bytes < 5 * 1024 * 1024; bytes += lineBytes)
        text += line;
    return text;
}

QByteArray entryJson(int i)
{
    // The number is padded to four digits, so entry 7 is entry_0007, the same form as its box key
    // in the benchmark below.
    Json j{{"id", QStringLiteral("entry_%1").arg(i, 4, 10, QLatin1Char('0')).toStdString()},
           {"title", "场景 " + std::to_string(i)},
           {"prompt", std::string(600, 'p')},
           {"createdAt", "2026-01-01T12:00:00.000"},
           {"duration", 5.5},
           {"tags", Json::array({"anime", "night", "rain"})}};
    return dumpJson(j);
}

// Also the number of boxes prepared for each write test. measureStall runs there with its default
// round count and its round number indexes those boxes, so this must not be smaller than that
// default.
constexpr int kRounds = 5;

// Both times are set together when the line is first seen; -1 means it never came.
struct Startup {
    double reportedMs = -1; // what the application itself reports
    double observedMs = -1; // from starting the process to reading that line
};

// Launches the application once; it reports its first shown window and exits.
Startup launchOnce(const QString &program)
{
    Startup result;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the launch run without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ORVANE_EXIT_AFTER_SHOWN"), QStringLiteral("1"));
    p.setProcessEnvironment(env);
    // With the channels merged, the line is found whether the application writes it to standard
    // output or to standard error.
    p.setProcessChannelMode(QProcess::MergedChannels);

    static const QRegularExpression lineRe(
        QStringLiteral(R"(\[Startup\] first window shown after (\d+(?:\.\d+)?) ms)"));
    QByteArray output;
    QEventLoop loop;
    QElapsedTimer clock;
    QObject::connect(&p, &QProcess::readyReadStandardOutput, &loop, [&] {
        // Output arrives in arbitrary pieces, so it is collected and searched as a whole; a line
        // split over two reads still matches. Only the first match sets the times.
        output += p.readAllStandardOutput();
        const auto m = lineRe.match(QString::fromUtf8(output));
        if (m.hasMatch() && result.reportedMs < 0) {
            result.observedMs = clock.nsecsElapsed() / 1e6;
            result.reportedMs = m.captured(1).toDouble();
        }
    });
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    // A process that fails to start never emits finished, so the loop has to be ended here. Other
    // errors leave it running.
    QObject::connect(&p, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            loop.quit();
    });
    // Killing the process makes it emit finished, which ends the loop. The loop is also the
    // timer's context, so the timer can't fire after this function has returned.
    QTimer::singleShot(20000, &loop, [&] {
        std::printf("application did not exit within 20 s; stopping it\n");
        p.kill();
    });
    // Started before the process is, so the observed time includes creating it.
    clock.start();
    p.start(program, {});
    loop.exec();
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished();
    }
    if (result.reportedMs < 0)
        std::printf("application gave no \"[Startup] first window shown after N ms\" line; output:\n%s\n",
                    output.right(2000).constData());
    return result;
}

} // namespace

ORV_BENCHMARK("foundation")
{
    QTemporaryDir dir;

    // Shows what the meter reads when nothing is being written; the figures below are to be read
    // against it.
    bench::measureStall(QStringLiteral("idle event loop for 300 ms (baseline)"),
                        [](int) { test::await(delay(std::chrono::milliseconds(300))); });

    {
        Preferences prefs(dir.filePath(QStringLiteral("prefs/preferences.sqlite")));
        const QString text = bigText();
        bench::measureStall(QStringLiteral("preferences 5 MB text set + flush"), [&](int round) {
            // A new key each round makes every round store a new value instead of replacing one.
            test::await(prefs.setString(QStringLiteral("bench_big_text_%1").arg(round), text));
            test::await(prefs.flush());
        });
    }

    {
        BoxStore store(dir.filePath(QStringLiteral("boxes")));
        QList<QPair<QString, QByteArray>> entries;
        for (int i = 0; i < 500; ++i)
            entries.append({QStringLiteral("entry_%1").arg(i, 4, 10, QLatin1Char('0')), entryJson(i)});
        std::vector<Box *> many, single;
        // The boxes are opened ahead of the measurement, one per round and test, so each round
        // writes into a box of its own and opening isn't counted.
        for (int round = 0; round < kRounds; ++round) {
            many.push_back(test::await(store.openBox(QStringLiteral("bench_many_%1").arg(round))));
            single.push_back(test::await(store.openBox(QStringLiteral("bench_single_%1").arg(round))));
        }

        bench::measureStall(QStringLiteral("box 500 entries putMany + flush"), [&](int round) {
            test::await(many[round]->putMany(entries));
            test::await(many[round]->flush());
        });
        bench::measureStall(QStringLiteral("box 500 separate puts + flush"), [&](int round) {
            for (const auto &[key, value] : entries)
                startDetached(single[round]->put(key, value));
            test::await(single[round]->flush());
        });
    }

    const QString program =
        QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../src/app/orvane"));
    if (!QFileInfo(program).isExecutable()) {
        std::printf("application not found at %s\n", qPrintable(program));
        return;
    }
    std::vector<double> reported, observed;
    for (int i = 0; i < kRounds; ++i) {
        const Startup s = launchOnce(program);
        // One launch without the line drops the start-up figures altogether, so the medians always
        // cover all five launches; launchOnce has already printed the reason.
        if (s.reportedMs < 0)
            return;
        reported.push_back(s.reportedMs);
        observed.push_back(s.observedMs);
    }
    bench::figure(QStringLiteral("first window shown after process start (app's own clock, median of %1)").arg(kRounds),
                  bench::median(reported), QStringLiteral("ms"));
    bench::figure(QStringLiteral("first window line seen by the launcher (median of %1)").arg(kRounds),
                  bench::median(observed), QStringLiteral("ms"));
}
