// The storyboard panel with a long stored list: opening it to its first frame, and scrolling it
// through while its cards are made; opening it over a stored list of 13 MB, which is read on a
// worker while the panel is shown; and typing in a shot's prompt while every shot holds a
// picture of megabytes as a data URI (each keystroke saves the whole list, folded: the writes it
// makes and their memory are printed too).
#include "bench_registry.h"

#include "platform/preferences.h"
#include "rig/app_rig.h"
#include "rig/storyboard_fixtures.h"
#include "services/media/data_uri_image_cache.h"
#include "services/workspace/storyboard_store.h"
#include "views/kit/card_list.h"
#include "views/kit/image_view.h"
#include "views/kit/theme_styler.h"
#include "views/workspace/storyboard_generation_panel.h"
#include "views/workspace/storyboard_shot_card.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextCursor>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

#include <malloc.h>

using namespace orv;

namespace {

using bench::pause;

// Shows the window at 1280 by 800; the panel goes into the column it gives.
QVBoxLayout *showWindow(QWidget &window)
{
    auto *column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    window.resize(1280, 800);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        qFatal("the benchmark window was never shown");
    return column;
}

// The rig, themed, and a window shown for the panels.
struct Stage {
    test::AppRig rig;
    QWidget window;
    QVBoxLayout *column = nullptr;
    Stage()
    {
        applyTheme(*qApp, AppContext::current().theme().colors());
        column = showWindow(window);
    }
};

// Makes a panel in the window's column and draws its first frame, which took `ms`.
std::unique_ptr<StoryboardGenerationPanel> openPanel(test::AppRig &rig, QWidget &window, QVBoxLayout *column,
                                                     double &ms)
{
    QElapsedTimer clock;
    clock.start();
    auto panel = std::make_unique<StoryboardGenerationPanel>(rig.context());
    column->addWidget(panel.get());
    QCoreApplication::sendPostedEvents();
    window.grab();
    ms = clock.nsecsElapsed() / 1e6;
    return panel;
}

// Five shots whose previews are 2.5 MB data URIs of noise: a stored list of 13 MB.
QString shotsWithBigPreviews(qsizetype *uriBytes = nullptr)
{
    QStringList shots;
    for (int i = 1; i <= 5; ++i) {
        const QString uri = QString::fromStdString(bench::noiseDataUri(5 * 512 * 1024, quint32(i)));
        if (uriBytes)
            *uriBytes = uri.size();
        shots << test::shotJson(QStringLiteral("【分镜%1】").arg(i), QStringLiteral("第 %1 个镜头").arg(i),
                                QStringLiteral("anime, shot %1").arg(i), QString(), true, "200.0", "200.0", uri);
    }
    return test::shotList(shots);
}

// Runs the event loop until the panel has its shots and every shown picture is decoded.
void waitUntilShown(StoryboardGenerationPanel *panel)
{
    while (panel->isLoading() || !panel->shotList()->cardAt<StoryboardShotCard>(0))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    for (ImageView *view : panel->findChildren<ImageView *>()) {
        while (view->isVisibleTo(panel) && view->state() == ImageView::State::loading)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

// Opens the panel over 100 × scale stored shots, then scrolls it through.
void openAndScroll(test::AppRig &rig, QWidget &window, QVBoxLayout *column, int scale)
{
    const int shotCount = 100 * scale;
    const auto sized = [shotCount](const char *rest) {
        return QStringLiteral("storyboard with %1 shots").arg(shotCount) + QString::fromUtf8(rest);
    };
    QStringList shots;
    for (int i = 1; i <= shotCount; ++i)
        shots << test::shotJson(QStringLiteral("【分镜%1】").arg(i),
                                QStringLiteral("第 %1 个镜头：少年在雨中奔跑").arg(i),
                                QStringLiteral("anime, boy running in the rain, shot %1, cinematic lighting").arg(i),
                                QStringLiteral("camera follows the boy, rain falling, shot %1").arg(i), i % 3 != 0);
    test::storeShots(rig, test::shotList(shots));
    {
        // The first open of a process that drew nothing before, as the user meets it: the panel
        // reads the stored list, then pays its first styling and faces.
        std::unique_ptr<StoryboardGenerationPanel> panel;
        bench::PaintCounter painted(
            [](const QObject *o) { return qobject_cast<const StoryboardShotCard *>(o) != nullptr; });
        const bench::Opening first = bench::measureOpening(
            [&] {
                panel = std::make_unique<StoryboardGenerationPanel>(rig.context());
                column->addWidget(panel.get());
            },
            [&] { return painted.count() > 0; });
        bench::openingFigures(QStringLiteral("storyboard with %1 stored shots, first open of a process").arg(shotCount),
                              first);
        panel.reset();
        rig.settle();
    }
    // The list in memory, as after a run's first opening (the 13 MB case below times a read).
    StoryboardStore &board = rig.context().storyboard();
    board.read();
    while (board.isReading())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

    std::vector<double> opens;
    for (int round = 0; round < 5; ++round) {
        auto panel = openPanel(rig, window, column, opens.emplace_back());
        if (round == 0)
            bench::figure(QStringLiteral("storyboard, cards made for the first frame"),
                          double(panel->shotList()->createdCount()), QStringLiteral("cards"));
        panel.reset();
        rig.settle();
    }
    bench::figure(sized(", opened to its first frame (median of 5, target < 150)"), bench::median(opens),
                  QStringLiteral("ms"));

    bench::measureStall(
        QStringLiteral("idle event loop for 300 ms beside the window (baseline)"), [](int) { pause(300); }, 3);

    // Scrolling starts once the first frame is drawn: opening is measured above. Ten times the
    // shots take ten times as long to pass: one round there.
    std::vector<double> stalls, redraws, cpuPerCard;
    int made = 0;
    const int rounds = scale == 1 ? 3 : 1;
    for (int round = 0; round < rounds; ++round) {
        auto panel = std::make_unique<StoryboardGenerationPanel>(rig.context());
        column->addWidget(panel.get());
        QCoreApplication::sendPostedEvents();
        window.grab();
        pause(50);
        QScrollBar *bar = panel->shotList()->verticalScrollBar();
        const qsizetype madeBefore = panel->shotList()->createdCount();
        bench::StallMeter meter;
        meter.start();
        // A wheel's pace: 120 pixels a frame until the last card is in view.
        for (int step = 0;
             step < 2000 * scale && (bar->value() < bar->maximum() || panel->shotList()->createdCount() < shotCount);
             ++step) {
            // The view paints what scrolled in on the event loop, as it would on screen.
            bar->setValue(bar->value() + 120);
            pause(16);
        }
        meter.stop();
        stalls.push_back(meter.longestStallMs());
        cpuPerCard.push_back(1000 * meter.totalCpuMs() / double(std::max<qsizetype>(1, shotCount - madeBefore)));
        made = int(panel->shotList()->createdCount());
        // Once more from the top, every card made: what drawing alone costs.
        bar->setValue(0);
        pause(50);
        bench::StallMeter again;
        again.start();
        while (bar->value() < bar->maximum()) {
            bar->setValue(bar->value() + 120);
            pause(16);
        }
        again.stop();
        redraws.push_back(again.longestStallMs());
        panel.reset();
        rig.settle();
    }
    bench::medianAndWorst(sized(" scrolled through, longest stall"), stalls, QStringLiteral("ms"),
                          QStringLiteral("target < 16"));
    // The same at both sizes when the cost is linear in the shots.
    bench::figure(
        sized(" scrolled through, main-thread CPU time per card made (median of %1, target: the 100's within 1.5 ×)")
            .arg(rounds),
        bench::median(cpuPerCard), QStringLiteral("us"));
    bench::figure(
        QStringLiteral("storyboard scrolled again with every card made, longest stall (median of %1)").arg(rounds),
        bench::median(redraws), QStringLiteral("ms"));
    bench::figure(QStringLiteral("storyboard, cards made after scrolling through"), made, QStringLiteral("cards"));
}

} // namespace

ORV_BENCHMARK("storyboard")
{
    Stage stage;
    test::AppRig &rig = stage.rig;
    QWidget &window = stage.window;
    QVBoxLayout *column = stage.column;
    openAndScroll(rig, window, column, 1);

    // A stored list of 13 MB (five 2.5 MB previews) read anew at each opening, as at the first one of
    // a run: the panel's first frame, then the longest stall until its shots and pictures are shown.
    const QString big = shotsWithBigPreviews();
    std::vector<double> bigOpens, bigStalls, bigShown;
    for (int round = 0; round < 5; ++round) {
        // A text of its own each time, so memory does not hold it; pictures decoded anew.
        test::storeShots(rig, QString(big.constData(), big.size()));
        rig.context().imageCache().clear();
        rig.settle();
        QElapsedTimer clock;
        clock.start();
        auto panel = openPanel(rig, window, column, bigOpens.emplace_back());
        bench::StallMeter meter;
        meter.start();
        waitUntilShown(panel.get());
        meter.stop();
        bigShown.push_back(clock.nsecsElapsed() / 1e6);
        bigStalls.push_back(meter.longestStallMs());
        panel.reset();
        rig.settle();
    }
    bench::figure(QStringLiteral("storyboard with a 13 MB list (5 shots, 2.5 MB previews), opened to its first frame "
                                 "(median of 5, target < 50)"),
                  bench::median(bigOpens), QStringLiteral("ms"));
    bench::figure(QStringLiteral("the same, longest stall until its shots and pictures are shown (median of 5, "
                                 "target < 16)"),
                  bench::median(bigStalls), QStringLiteral("ms"));
    bench::figure(QStringLiteral("the same, longest stall (worst of 5)"),
                  *std::max_element(bigStalls.begin(), bigStalls.end()), QStringLiteral("ms"));
    bench::figure(QStringLiteral("the same, shots and pictures shown after (median of 5)"), bench::median(bigShown),
                  QStringLiteral("ms"));
}

ORV_BENCHMARK("storyboard 10x")
{
    Stage stage;
    openAndScroll(stage.rig, stage.window, stage.column, 10);
}

ORV_BENCHMARK("storyboard typing")
{
    test::AppRig rig;
    applyTheme(*qApp, AppContext::current().theme().colors());
    qsizetype uriBytes = 0;
    test::storeShots(rig, shotsWithBigPreviews(&uriBytes));
    bench::figure(QStringLiteral("data URI of each of the 5 shots"), double(uriBytes) / (1024 * 1024),
                  QStringLiteral("MiB"));

    QWidget window;
    QVBoxLayout *column = showWindow(window);
    const long long residentWithoutPanel = bench::residentKiB();
    auto *panel = new StoryboardGenerationPanel(rig.context());
    column->addWidget(panel);
    waitUntilShown(panel);
    StoryboardShotCard *card = panel->shotList()->cardAt<StoryboardShotCard>(0);
    rig.settle();

    bench::measureStall(QStringLiteral("idle event loop for 300 ms beside the storyboard (baseline)"),
                        [](int) { pause(300); });
    QPlainTextEdit *editor = card->imagePromptEditor();
    // Every write of the list is the whole list (13 MB here): how many a burst makes, how long the
    // last ends after the last key, and what they hold at their peak.
    int writes = 0;
    QElapsedTimer sinceLastKey;
    qint64 lastWriteAfterKey = 0;
    QObject::connect(&rig.context().storyboard(), &StoryboardStore::written, panel, [&] {
        ++writes;
        lastWriteAfterKey = sinceLastKey.isValid() ? sinceLastKey.elapsed() : 0;
    });
    const long long residentBefore = bench::residentKiB();
    const bool peakReset = bench::resetPeakResident();
    const auto inUse = [] {
        const struct mallinfo2 info = mallinfo2();
        return double(info.uordblks + info.hblkhd) / (1024 * 1024);
    };
    const double inUseBefore = inUse();
    bench::figure(QStringLiteral("storyboard typing: resident memory at its start, above the window before the panel"),
                  double(residentBefore - residentWithoutPanel) / 1024, QStringLiteral("MiB"));
    bench::figure(QStringLiteral("storyboard typing: memory in use at its start"), inUseBefore, QStringLiteral("MiB"));
    // Memory rises burst after burst before it levels off: 20 bursts show where.
    constexpr int kRounds = 20;
    std::vector<int> burstWrites;
    std::vector<double> burstResident;
    bench::measureStall(
        QStringLiteral("typing in a shot's prompt while 5 shots hold 2.5 MB data URIs, per keystroke (target < 16)"),
        [&](int round) {
            const int writesBefore = writes;
            editor->setFocus();
            editor->moveCursor(QTextCursor::End);
            for (int i = 0; i < 30; ++i) {
                QTest::keyClick(editor, char('a' + (i + round) % 26));
                sinceLastKey.start();
                pause(30);
            }
            burstWrites.push_back(writes - writesBefore);
            burstResident.push_back(double(bench::residentKiB() - residentBefore) / 1024);
        },
        kRounds);
    for (size_t i = 0; i < burstWrites.size(); ++i) {
        bench::figure(QStringLiteral("storyboard typing, burst %1: writes of the list ended during it").arg(i + 1),
                      burstWrites[i], QStringLiteral("writes"));
        bench::figure(QStringLiteral("storyboard typing, burst %1: resident memory above the start").arg(i + 1),
                      burstResident[i], QStringLiteral("MiB"));
    }
    // The last keystroke's save, rendered on a worker, reaches the store.
    const QString expected = editor->toPlainText();
    QElapsedTimer clock;
    clock.start();
    while (!test::storedShots(rig).contains(expected) && clock.elapsed() < 10000)
        pause(20);
    bench::figure(QStringLiteral("last keystroke stored (1 = yes)"), clock.elapsed() < 10000 ? 1 : 0, QString());
    rig.settle();
    bench::figure(QStringLiteral("storyboard typing: writes of the list per burst of 30 keystrokes"),
                  double(writes) / kRounds, QStringLiteral("writes"));
    bench::figure(QStringLiteral("storyboard typing: last write ended after the last keystroke"),
                  double(lastWriteAfterKey), QStringLiteral("ms"));
    if (peakReset)
        bench::figure(QStringLiteral("storyboard typing: peak resident memory above the start of the typing"),
                      double(bench::residentKiB("VmHWM:") - residentBefore) / 1024, QStringLiteral("MiB"));
    bench::figure(QStringLiteral("storyboard typing: resident memory after the last burst's writes, above the start"),
                  double(bench::residentKiB() - residentBefore) / 1024, QStringLiteral("MiB"));
    // What the allocator has handed out and not got back: the rest of the resident memory is freed
    // memory it keeps.
    bench::figure(QStringLiteral("storyboard typing: memory in use after its writes, above the start"),
                  inUse() - inUseBefore, QStringLiteral("MiB"));
    delete panel;
    rig.settle();
}
