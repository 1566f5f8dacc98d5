// The media spaces under load: the video list with 1000 entries, the log view with a full log and a
// steady stream of entries, a drawing batch whose answers are 10 MB data URIs, and the memory 100
// shown answers of 1024×1024 take.
#include "bench_registry.h"

#include "logic/media_space_rules.h"
#include "platform/time_util.h"
#include "platform/timings.h"
#include "rig/app_rig.h"
#include "services/app/log_service.h"
#include "services/base/settings.h"
#include "services/generation/api_config_manager.h"
#include "services/media/generated_media_manager.h"
#include "services/media/video_task_manager.h"
#include "services/media/video_thumbnails.h"
#include "support/await.h"
#include "support/fake_http_server.h"
#include "support/media_fixtures.h"
#include "views/home/project_gallery_page.h"
#include "views/kit/card_grid.h"
#include "views/kit/image_view.h"
#include "views/kit/theme_styler.h"
#include "views/spaces/count_stepper.h"
#include "views/spaces/drawing_space_widget.h"
#include "views/spaces/image_tile.h"
#include "views/spaces/system_logs_widget.h"
#include "views/spaces/video_list_widget.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

using namespace orv;

namespace {

void drawn(QWidget &window)
{
    QCoreApplication::sendPostedEvents();
    window.grab();
}

struct Window {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    QVBoxLayout *column = new QVBoxLayout(window.get());
    Window()
    {
        applyTheme(*qApp, AppContext::current().theme().colors());
        column->setContentsMargins(0, 0, 0, 0);
        window->resize(1280, 800);
        window->show();
        QCoreApplication::processEvents();
    }
};

// Runs the event loop until `done` holds (or `limitMs` passed).
void runUntil(const std::function<bool()> &done, int limitMs = 60000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// `finished` videos (a third with local copies of `files`) and `failed` jobs, as the stores hold
// them, loaded.
void storeVideos(test::AppRig &rig, const QStringList &files, int finished, int failedJobs)
{
    Json videos = Json::array();
    for (int i = 0; i < finished; ++i) {
        Json v{{"id", "video-" + std::to_string(i)},
               {"url", "https://cdn.example/" + std::to_string(i) + ".mp4"},
               {"createdAt", toStd(QStringLiteral("2025-01-%1 10:%2:%3.000")
                                       .arg(1 + i % 28, 2, 10, QLatin1Char('0'))
                                       .arg(i % 60, 2, 10, QLatin1Char('0'))
                                       .arg(i / 60 % 60, 2, 10, QLatin1Char('0')))}};
        if (i % 3 == 0)
            v["localPath"] = toStd(files[(i / 3) % files.size()]);
        videos.push_back(v);
    }
    Json failed = Json::array();
    for (int i = 0; i < failedJobs; ++i)
        failed.push_back(Json{{"id", "temp_" + std::to_string(i)},
                              {"progress", 0},
                              {"status", "生成失败"},
                              {"createdAt", "2024-02-01T10:00:00.000"},
                              {"failedAt", "2024-02-01T10:00:01.000"},
                              {"prompt", "走路"},
                              {"imagePath", nullptr}});
    Preferences &prefs = rig.context().preferences();
    test::await(settings::generatedVideos.write(prefs, QString::fromUtf8(dumpJson(videos))));
    test::await(settings::failedVideoTasks.write(prefs, QString::fromUtf8(dumpJson(failed))));
    test::await(rig.context().media().loadMedia());
    test::await(rig.context().videoTasks().loadFailedTasks());
}

QStringList makeClips(const QTemporaryDir &dir)
{
    QStringList files;
    for (int i = 0; i < 20; ++i) {
        files << dir.filePath(QStringLiteral("clip%1.mp4").arg(i));
        test::makeClip(files.last(), 0.5, {64, 48, 10});
    }
    return files;
}

// The list with 1000 entries (900 finished videos, 100 failed jobs) times `scale`: its first open in
// a process that has drawn the gallery, progress updates rendered in place, and opened again.
void videoListBenchmark(int scale)
{
    const int entries = 1000 * scale;
    const auto sized = [entries](const char *rest) {
        return QStringLiteral("video list with %1 entries").arg(entries) + QString::fromUtf8(rest);
    };
    test::AppRig rig;
    QTemporaryDir clips;
    storeVideos(rig, makeClips(clips), 900 * scale, 100 * scale);

    Window w;
    // From making the list to its first frame with cards, and the turns after it: cards made as
    // the view fills and, the first time, the thumbnails made and decoded.
    const auto open = [&](std::unique_ptr<VideoListWidget> &list, int afterMs) {
        bench::PaintCounter painted([](const QObject *o) { return dynamic_cast<const VideoListCard *>(o) != nullptr; });
        const bench::Opening opening = bench::measureOpening(
            [&] {
                // Made in its window, as the video space makes it.
                list = std::make_unique<VideoListWidget>(rig.context(), w.window.get());
                w.column->addWidget(list.get());
            },
            [&] { return painted.count() > 0; }, afterMs);
        return std::pair(opening, painted.count());
    };
    std::unique_ptr<VideoListWidget> list;
    {
        // The way to the list passes through the gallery, whose frame opens the faces and styles
        // every page shares: drawn once here, so that the first open costs what it costs a user.
        auto gallery = std::make_unique<ProjectGalleryPage>(rig.context(), w.window.get());
        w.column->addWidget(gallery.get());
        runUntil([&] { return gallery->grid() != nullptr; });
        drawn(*w.window);
        gallery.reset();
        rig.settle();
    }
    QElapsedTimer thumbs;
    thumbs.start();
    const auto [first, firstPaints] = open(list, 1000);
    bench::figure(QStringLiteral("video list, card paints while opening the first time"), firstPaints,
                  QStringLiteral("paints"));
    bench::figure(sized(", first open to its first frame (target < 50)"), first.firstFrameMs, QStringLiteral("ms"));
    bench::figure(sized(", longest stall over the first open and its first second (target < 16)"), first.longestStallMs,
                  QStringLiteral("ms"));
    bench::figure(sized(", first open: busiest turn's CPU time"), first.busiestTurnCpuMs, QStringLiteral("ms"));
    // Thumbnails follow, two ffmpeg runs at a time (where the first cards have local copies: at ten
    // times the entries the newest have none).
    VideoThumbnails &thumbnails = rig.context().videoListThumbnails();
    if (thumbnails.extractionCount() + thumbnails.runningCount() > 0) {
        runUntil([&] { return thumbnails.extractionCount() > 0 && thumbnails.runningCount() == 0; });
        bench::figure(QStringLiteral("video list, first thumbnails made after opening"), thumbs.elapsed(),
                      QStringLiteral("ms"));
    }
    // A running job announcing progress: each update is rendered in place, and timed until its card
    // shows it.
    VideoTaskManager &tasks = rig.context().videoTasks();
    tasks.addTask(QStringLiteral("job-live"), std::nullopt, QStringLiteral("p"));
    tasks.stopPolling();
    runUntil([&] {
        return list->grid()->count() == entries + 1 && list->grid()->cardFor(QStringLiteral("active:job-live"));
    });
    auto *live = static_cast<VideoListCard *>(list->grid()->cardFor(QStringLiteral("active:job-live")));
    std::vector<double> renders;
    bench::measureStall(sized(", 100 progress updates of one running job"), [&](int) {
        for (int p = 1; p <= 100; ++p) {
            QElapsedTimer one;
            one.start();
            tasks.updateTaskProgress(QStringLiteral("job-live"), p, QStringLiteral("生成中 %1%").arg(p));
            runUntil([&] { return spaces::taskProgress(live->entry().record) == p; }, 5000);
            renders.push_back(one.nsecsElapsed() / 1e6);
        }
    });
    bench::figure(sized(", one progress update until its card shows it (median)"), bench::median(renders),
                  QStringLiteral("ms"));
    std::vector<double> sorts;
    for (int i = 0; i < 20; ++i) {
        QElapsedTimer one;
        one.start();
        const auto sorted = spaces::videoListOrder(tasks.activeTasks(), tasks.failedTasks(),
                                                   rig.context().media().videos(), nowMicros());
        sorts.push_back(one.nsecsElapsed() / 1e6);
    }
    bench::figure(sized(", gathered and sorted (median of 20)"), bench::median(sorts), QStringLiteral("ms"));
    // The same at both sizes when the cost is linear in the entries.
    bench::figure(sized(", gathered and sorted per 1000 entries (target: the 1000's within 1.5 ×)"),
                  bench::median(sorts) * 1000.0 / (entries + 1), QStringLiteral("ms"));
    tasks.removeTask(QStringLiteral("job-live"));
    list.reset();
    rig.settle();

    // Opened again: the thumbnails are made, the toolkit's caches warm.
    std::vector<double> opens, stalls, cpu;
    for (int round = 0; round < 5; ++round) {
        const auto [again, paints] = open(list, 300);
        opens.push_back(again.firstFrameMs);
        stalls.push_back(again.longestStallMs);
        cpu.push_back(again.busiestTurnCpuMs);
        list.reset();
        rig.settle();
    }
    bench::figure(sized(", opened again to its first frame (median of 5)"), bench::median(opens), QStringLiteral("ms"));
    bench::figure(sized(", opened again, longest stall (median of 5)"), bench::median(stalls), QStringLiteral("ms"));
    bench::figure(sized(", opened again, busiest turn's CPU time (median of 5)"), bench::median(cpu),
                  QStringLiteral("ms"));
}

} // namespace

ORV_BENCHMARK("video list")
{
    videoListBenchmark(1);
}

ORV_BENCHMARK("video list 10x")
{
    videoListBenchmark(10);
}

// A fresh process that has drawn nothing: the list pays its own first styling and faces.
ORV_BENCHMARK("video list, first open")
{
    test::AppRig rig;
    QTemporaryDir clips;
    storeVideos(rig, makeClips(clips), 9000, 1000);
    Window w;
    std::unique_ptr<VideoListWidget> list;
    bench::PaintCounter painted([](const QObject *o) { return dynamic_cast<const VideoListCard *>(o) != nullptr; });
    const bench::Opening first = bench::measureOpening(
        [&] {
            list = std::make_unique<VideoListWidget>(rig.context(), w.window.get());
            w.column->addWidget(list.get());
        },
        [&] { return painted.count() > 0; }, 1000);
    // The stall is the longest over the open and its first second (thumbnails made and decoded).
    bench::openingFigures(QStringLiteral("video list with 10000 entries, first open of a process"), first);
    bench::figure(QStringLiteral("video list, first open of a process, entries listed"), list->grid()->count(),
                  QStringLiteral("entries"));
}

namespace {

// A full log of 1000 entries (10,000 written) times `scale`: the first open of a process, the log
// view opened again and drawn, and following 100 new entries a second.
void logViewBenchmark(int scale)
{
    const int held = LogService::kMaxEntries * scale;
    const auto sized = [held](const char *rest) {
        return QStringLiteral("log view with %1 rows").arg(held) + QString::fromUtf8(rest);
    };
    test::AppRig rig;
    LogService &log = rig.context().log();
    log.setMaxEntries(held);
    for (int i = 0; i < 10 * held; ++i)
        log.info(QStringLiteral("条目 %1").arg(i),
                 i % 3 ? std::optional(QStringLiteral("详情 %1 ").arg(i).repeated(8)) : std::nullopt);
    QCoreApplication::processEvents();
    Window w;
    {
        // The first open of a process that drew nothing before: its first styling and faces.
        std::unique_ptr<SystemLogsWidget> page;
        bench::PaintCounter painted([&](const QObject *o) { return page && o == page->list()->viewport(); });
        const bench::Opening first = bench::measureOpening(
            [&] {
                page = std::make_unique<SystemLogsWidget>(rig.context());
                w.column->addWidget(page.get());
            },
            [&] { return painted.count() > 0; });
        bench::openingFigures(sized(", first open of a process"), first);
        page.reset();
        rig.settle();
    }
    std::vector<double> opens, placed, laidOut;
    for (int round = 0; round < 5; ++round) {
        bench::StallMeter meter;
        meter.start();
        QElapsedTimer clock;
        clock.start();
        auto page = std::make_unique<SystemLogsWidget>(rig.context());
        w.column->addWidget(page.get());
        drawn(*w.window);
        opens.push_back(clock.nsecsElapsed() / 1e6);
        // Every row placed: the last one has its place in the list. The loop waits for events
        // (the meter's ticks), so that its own spinning is no CPU time of the view's.
        const QModelIndex last = page->model()->index(page->model()->rowCount() - 1);
        while (!page->list()->visualRect(last).isValid() && clock.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        placed.push_back(clock.nsecsElapsed() / 1e6);
        meter.stop();
        laidOut.push_back(meter.totalCpuMs() * 1000.0 / held);
        if (round == 4) {
            // 100 new entries a second for two seconds.
            bench::measureStall(
                sized(", 100 entries a second for 2 s"),
                [&](int) {
                    int written = 0;
                    QTimer tick;
                    tick.setTimerType(Qt::PreciseTimer);
                    QObject::connect(&tick, &QTimer::timeout, [&] {
                        log.warn(QStringLiteral("新条目 %1").arg(written), QStringLiteral("细节"));
                        ++written;
                    });
                    tick.start(10);
                    runUntil([&] { return written >= 200; });
                    tick.stop();
                    runUntil([&] { return !page->list()->verticalScrollBar()->isSliderDown(); }, 300);
                },
                3);
        }
        page.reset();
        rig.settle();
    }
    bench::figure(sized(" (%1 written) opened and drawn (median of 5, target < 200)").arg(10 * held),
                  bench::median(opens), QStringLiteral("ms"));
    bench::figure(sized(" opened until every row is placed (median of 5)"), bench::median(placed),
                  QStringLiteral("ms"));
    // The same at both sizes when the cost is linear in the rows.
    bench::figure(sized(" opened until every row is placed, main-thread CPU time per 1000 rows (median of 5, "
                        "target: the 1000's within 1.5 ×)"),
                  bench::median(laidOut), QStringLiteral("ms"));
}

} // namespace

ORV_BENCHMARK("log view")
{
    logViewBenchmark(1);
}

ORV_BENCHMARK("log view 10x")
{
    logViewBenchmark(10);
}

ORV_BENCHMARK("drawing batch")
{
    test::AppRig rig;
    // A noise picture whose PNG makes a data URI of about 10 MB.
    QImage noise(1700, 1700, QImage::Format_RGB32);
    auto *random = QRandomGenerator::global();
    for (int y = 0; y < noise.height(); ++y) {
        auto *line = reinterpret_cast<quint32 *>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x)
            line[x] = 0xFF000000u | random->bounded(0x1000000u);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    noise.save(&buffer, "PNG");
    const QByteArray b64 = png.toBase64();
    bench::figure(QStringLiteral("drawing batch, size of one answer's data URI"), b64.size() / 1e6,
                  QStringLiteral("MB"));
    // The image service answers from a thread of its own: its work on the answers is not what is
    // measured.
    QThread serverThread;
    QObject anchor;
    anchor.moveToThread(&serverThread);
    serverThread.start();
    std::unique_ptr<test::FakeHttpServer> images;
    QMetaObject::invokeMethod(
        &anchor,
        [&] {
            images = std::make_unique<test::FakeHttpServer>();
            images->on(
                "POST", QStringLiteral("/v1/images/generations"),
                test::FakeResponse::json(200, Json{{"data", Json::array({Json{{"b64_json", b64.toStdString()}}})}}));
        },
        Qt::BlockingQueuedConnection);
    RoleConfig image = rig.context().apiConfig().config(ApiRole::image);
    image.baseUrl = images->baseUrl() + QStringLiteral("/v1");
    rig.context().apiConfig().setConfig(ApiRole::image, image);
    timings().mediaSaveDelay = std::chrono::milliseconds(200);

    Window w;
    auto *page = new DrawingSpaceWidget(rig.context());
    w.column->addWidget(page);
    drawn(*w.window);
    page->findChild<QPlainTextEdit *>(QStringLiteral("drawingPrompt"))->setPlainText(QStringLiteral("噪点"));
    auto *count = page->findChild<CountStepper *>(QStringLiteral("imageCount"));
    count->plusButton()->click();
    count->plusButton()->click();
    // What the machine's own load adds, beside the page.
    bench::measureStall(
        QStringLiteral("idle event loop for 300 ms beside the drawing space (baseline)"),
        [&](int) { runUntil([] { return false; }, 300); }, 3);
    bench::measureStall(
        QStringLiteral("drawing batch of 3 with 10 MB data URIs, to the last image drawn"),
        [&](int) {
            rig.context().media().clearImages();
            QCoreApplication::processEvents();
            page->findChild<QPushButton *>(QStringLiteral("generateImages"))->click();
            runUntil([&] { return !page->isGenerating(); }, 120000);
            runUntil([&] { return !rig.context().media().isBusy(); }, 120000);
        },
        3);
    delete page;
    rig.settle();
    QMetaObject::invokeMethod(
        &anchor, [&] { images.reset(); }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
}

ORV_BENCHMARK("drawing results")
{
    test::AppRig rig;
    // 100 generated pictures of 1024×1024, each its own data URI, as the image service answers.
    Json stored = Json::array();
    for (int i = 0; i < 100; ++i) {
        QImage image(1024, 1024, QImage::Format_RGB32);
        image.fill(QColor::fromHsv((i * 37) % 360, 160, 200));
        QPainter(&image).drawText(image.rect(), Qt::AlignCenter, QString::number(i));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        stored.push_back("data:image/png;base64," + png.toBase64().toStdString());
    }
    test::await(settings::generatedImages.write(rig.context().preferences(), QString::fromUtf8(dumpJson(stored))));
    test::await(rig.context().media().loadMedia());

    Window w;
    const long long before = bench::residentKiB();
    auto *page = new DrawingSpaceWidget(rig.context());
    w.column->addWidget(page);
    drawn(*w.window);
    auto *grid = page->findChild<CardGrid *>(QStringLiteral("generatedImages"));
    const auto ready = [&] {
        int shown = 0;
        for (qsizetype i = 0; i < grid->count(); ++i) {
            auto *tile = grid->cardAt<ImageTile>(i);
            shown += tile && tile->view()->state() == ImageView::State::ready;
        }
        return shown;
    };
    // Scrolled through at a wheel's pace, so that every tile is made, decoded and drawn.
    QScrollBar *bar = grid->verticalScrollBar();
    for (int step = 0; step < 1000 && (bar->value() < bar->maximum() || grid->createdCount() < grid->count()); ++step) {
        bar->setValue(bar->value() + 120);
        runUntil([] { return false; }, 20);
        drawn(*w.window);
    }
    runUntil([&] { return ready() == 100; }, 30000);
    drawn(*w.window);
    bench::figure(QStringLiteral("drawing space, pictures shown after scrolling through"), ready(),
                  QStringLiteral("tiles"));
    bench::figure(QStringLiteral("drawing space with 100 shown 1024x1024 images, resident memory growth (target < 50)"),
                  double(bench::residentKiB() - before) / 1024.0, QStringLiteral("MiB"));
    delete page;
    rig.settle();
}
