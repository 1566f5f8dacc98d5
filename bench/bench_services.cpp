// Joining many clips must cost about what ffmpeg's own concat costs, and polling many video jobs
// at once must not stall the event loop.
#include "bench_registry.h"
#include "context/app_context.h"

#include "platform/console.h"
#include "platform/json.h"
#include "platform/preferences.h"
#include "platform/timings.h"
#include "services/app/log_service.h"
#include "services/base/ffmpeg_service.h"
#include "services/base/http_client.h"
#include "services/generation/api_config.h"
#include "services/generation/api_service.h"
#include "services/generation/secret_store.h"
#include "services/media/generated_media_manager.h"
#include "services/media/video_task_manager.h"
#include "support/await.h"
#include "support/context_transport.h"
#include "support/fake_http_server.h"
#include "support/media_fixtures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>

using namespace orv;
using namespace std::chrono_literals;

namespace {

// ffmpeg's own concat of the same clips, as a user would run it by hand.
double plainConcatMs(const QStringList &clips, const QString &folder)
{
    const QString list = folder + QStringLiteral("/plain_list.txt");
    QFile file(list);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return -1;
    for (const QString &clip : clips)
        file.write("file '" + clip.toUtf8() + "'\n");
    // Closing flushes the list, so ffmpeg reads it whole; the clock starts only afterwards and
    // leaves the writing out.
    file.close();
    QElapsedTimer clock;
    clock.start();
    QProcess p;
    // With no input to read, ffmpeg cannot wait on the terminal the benchmark was started from.
    p.setStandardInputFile(QProcess::nullDevice());
    // "-safe 0" lets the list name absolute paths, "-c copy" joins the streams without encoding
    // them again, and "-y" overwrites the plain.mp4 of the round before instead of asking.
    p.start(QStandardPaths::findExecutable(QStringLiteral("ffmpeg")),
            {QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("concat"), QStringLiteral("-safe"),
             QStringLiteral("0"), QStringLiteral("-i"), list, QStringLiteral("-c"), QStringLiteral("copy"),
             folder + QStringLiteral("/plain.mp4")});
    // False both when ffmpeg could not be started and when two minutes ran out. The kill and
    // second wait end a process still running before its QProcess is destroyed.
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished(5000);
        return -1;
    }
    const double ms = clock.nsecsElapsed() / 1e6;
    return p.exitCode() == 0 ? ms : -1;
}

// The arguments are taken by value because the coroutine outlives the call that made it. Awaiting
// here, instead of handing the inner task back, keeps the local ApiService alive until its answer
// has come.
QCoro::Task<VideoDetailResponse> queryAt(QString baseUrl, QString id)
{
    ApiService api({}, {}, ApiConfig{QStringLiteral("key"), baseUrl}, test::contextTransport());
    co_return co_await api.getVideoTask(id);
}

} // namespace

ORV_BENCHMARK("services")
{
    console::setSink([](const QString &) {});
    QTemporaryDir dir;

    // Fifty two-second clips, alike, as a finished auto-mode project has them.
    QStringList clips;
    const QString first = dir.filePath(QStringLiteral("clip_00.mp4"));
    // Only this clip is encoded; the other 49 are copies of its file, so their stream parameters
    // match and a join by stream copy can work.
    test::makeClip(first, 2.0, {.width = 720, .height = 1280, .fps = 30, .withAudio = true});
    clips << first;
    for (int i = 1; i < 50; ++i) {
        clips << dir.filePath(QStringLiteral("clip_%1.mp4").arg(i, 2, 10, QLatin1Char('0')));
        QFile::copy(first, clips.last());
    }
    std::vector<double> ours, plain;
    // Side by side, alternating which goes first so neither always meets a cold cache.
    for (int round = 0; round < 6; ++round) {
        // Rounds 0, 2 and 4 run plain ffmpeg first, rounds 1, 3 and 5 run it second, which gives
        // both series six values.
        if (round % 2 == 0)
            plain.push_back(plainConcatMs(clips, dir.path()));
        QElapsedTimer clock;
        clock.start();
        const QString merged = test::await(FFmpegService().concatVideos(clips), 300000);
        // Taken before the merged file is removed, so that deleting it is not part of the time.
        ours.push_back(clock.nsecsElapsed() / 1e6);
        QFile::remove(merged);
        if (round % 2 == 1)
            plain.push_back(plainConcatMs(clips, dir.path()));
    }
    bench::figure(QStringLiteral("join 50 clips, concatVideos (median of 6)"), bench::median(ours),
                  QStringLiteral("ms"));
    bench::figure(QStringLiteral("join 50 clips, plain ffmpeg concat (median of 6)"), bench::median(plain),
                  QStringLiteral("ms"));
    // A ratio of the two medians, not a median of per-round ratios: 220 ms against 200 ms prints
    // 1.1.
    bench::figure(QStringLiteral("join 50 clips, ratio to plain ffmpeg (target <= 1.1)"),
                  bench::median(ours) / bench::median(plain), QStringLiteral("x"));

    // Twenty jobs polled at once, each answering ten times before it completes.
    Timings saved = timings();
    // These are changed in place for the whole process, hence the copy above and its return at the
    // end. The block below closes first, so the manager and its server are gone before the old
    // values are back.
    timings().videoPollInitial = 20ms;
    timings().videoPollMax = 100ms;
    timings().videoPollNearDone = 20ms;
    timings().mediaSaveStep = 1ms;
    {
        test::FakeHttpServer server;
        QHash<QString, int> asked;
        server.onHandler("GET", QStringLiteral("/videos/*"), [&asked](const test::RecordedRequest &r) {
            const QString id = r.pathOnly().section(QLatin1Char('/'), -1);
            // A new id starts from 0, so the first poll answers 10 % and "processing", the ninth
            // 90 %, and the tenth 100 % and "completed". Polls after that stay at 100 through the
            // min().
            const int n = ++asked[id];
            Json body{{"id", toStd(id)},
                      {"status", n >= 10 ? "completed" : "processing"},
                      {"progress", std::min(100, n * 10)}};
            // The address comes only with the completed answer, at the same poll that changes the
            // status.
            if (n >= 10)
                body["video_url"] = "https://cdn.example/" + toStd(id) + ".mp4";
            return test::FakeResponse::json(200, body);
        });
        Preferences prefs(dir.filePath(QStringLiteral("prefs.sqlite")));
        LogService log(prefs);
        GeneratedMediaManager media(prefs, log, AppContext::current().http());
        const QString base = server.baseUrl();
        MemorySecretStore secrets;
        JobKeys keys(secrets, prefs);
        // Each poll goes through queryAt() to the local server and ignores the config it is
        // handed; the second callback supplies a config with the same base address.
        VideoTaskManager tasks([base](QString id, ApiConfig) { return queryAt(base, id); },
                               [base] {
                                   return ApiConfig{QStringLiteral("key"), base};
                               },
                               keys, media, log, prefs);

        // The first request sets up the network stack once per process; not part of polling.
        test::await(queryAt(base, QStringLiteral("warm_up")));
        // Drops the warm-up's own id, leaving the counts to the twenty jobs.
        asked.clear();

        bench::StallMeter meter;
        QElapsedTimer clock;
        // Started before the jobs are added, so the cost of adding them counts towards the stall
        // too.
        meter.start();
        clock.start();
        for (int i = 0; i < 20; ++i)
            tasks.addTask(QStringLiteral("job_%1").arg(i), std::nullopt, QStringLiteral("prompt"));
        // Ends when no job is active or after 60 seconds, so a job that never finishes cannot hang
        // the run.
        while (!tasks.activeTasks().isEmpty() && clock.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        meter.stop();
        // Kept for two uses: the total time printed below and the length of the idle run that
        // follows.
        const qint64 span = clock.nsecsElapsed();
        bench::figure(QStringLiteral("20 video jobs polled at once, longest stall (target < 16)"),
                      meter.longestStallMs(), QStringLiteral("ms"));
        bench::figure(QStringLiteral("20 video jobs polled at once, until all finished"), span / 1e6,
                      QStringLiteral("ms"));
        bench::figure(QStringLiteral("20 video jobs polled at once, videos recorded"), media.videos().size(),
                      QStringLiteral(""));
        // Waits before the idle run, so that writes left over from the jobs do not weigh on the
        // baseline.
        prefs.waitForWrites();

        // The same span with nothing to do: what the machine itself adds to the figure above.
        bench::StallMeter idle;
        QElapsedTimer idleClock;
        idle.start();
        idleClock.start();
        // Pumps events with the same call as the polling loop, so the two stall figures differ by
        // the jobs and not by how the loop is driven.
        while (idleClock.nsecsElapsed() < span)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        idle.stop();
        bench::figure(QStringLiteral("idle event loop over the same span, longest stall"), idle.longestStallMs(),
                      QStringLiteral("ms"));
    }
    timings() = saved;
    console::setSink({});
}
