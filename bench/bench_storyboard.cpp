// The storyboard panel with a long stored list: opening it to its first frame, and scrolling it
// through while its cards are made.
#include "bench_registry.h"

#include "platform/preferences.h"
#include "rig/app_rig.h"
#include "rig/storyboard_fixtures.h"
#include "views/kit/card_list.h"
#include "views/kit/theme_styler.h"
#include "views/workspace/storyboard_generation_panel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

using namespace orv;

namespace {

void pause(int ms)
{
    // QTest::qWait sleeps in 10 ms steps, which the stall meter would count.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

ORV_BENCHMARK("storyboard")
{
    test::AppRig rig;
    applyTheme(*qApp, AppContext::current().theme().colors());
    QStringList shots;
    for (int i = 1; i <= 100; ++i)
        shots << test::shotJson(QStringLiteral("【分镜%1】").arg(i),
                                QStringLiteral("第 %1 个镜头：少年在雨中奔跑").arg(i),
                                QStringLiteral("anime, boy running in the rain, shot %1, cinematic lighting").arg(i),
                                QStringLiteral("camera follows the boy, rain falling, shot %1").arg(i), i % 3 != 0);
    test::storeShots(rig, test::shotList(shots));

    QWidget window;
    auto *column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    window.resize(1280, 800);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        qFatal("the benchmark window was never shown");

    std::vector<double> opens;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer clock;
        clock.start();
        auto panel = std::make_unique<StoryboardGenerationPanel>(rig.context());
        column->addWidget(panel.get());
        QCoreApplication::sendPostedEvents();
        window.grab();
        opens.push_back(clock.nsecsElapsed() / 1e6);
        if (round == 0)
            bench::figure(QStringLiteral("storyboard, cards made for the first frame"),
                          double(panel->shotList()->createdCount()), QStringLiteral("cards"));
        panel.reset();
        rig.settle();
    }
    bench::figure(QStringLiteral("storyboard with 100 shots, opened to its first frame (median of 5, target < 150)"),
                  bench::median(opens), QStringLiteral("ms"));

    bench::measureStall(
        QStringLiteral("idle event loop for 300 ms beside the window (baseline)"), [](int) { pause(300); }, 3);

    // Scrolling starts once the first frame is drawn: opening is measured above.
    std::vector<double> stalls, redraws;
    int made = 0;
    for (int round = 0; round < 3; ++round) {
        auto panel = std::make_unique<StoryboardGenerationPanel>(rig.context());
        column->addWidget(panel.get());
        QCoreApplication::sendPostedEvents();
        window.grab();
        pause(50);
        QScrollBar *bar = panel->shotList()->verticalScrollBar();
        bench::StallMeter meter;
        meter.start();
        // A wheel's pace: 120 pixels a frame until the last card is in view.
        for (int step = 0; step < 2000 && (bar->value() < bar->maximum() || panel->shotList()->createdCount() < 100);
             ++step) {
            // The view paints what scrolled in on the event loop, as it would on screen.
            bar->setValue(bar->value() + 120);
            pause(16);
        }
        meter.stop();
        stalls.push_back(meter.longestStallMs());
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
    bench::figure(
        QStringLiteral("storyboard with 100 shots scrolled through, longest stall (median of 3, target < 16)"),
        bench::median(stalls), QStringLiteral("ms"));
    bench::figure(QStringLiteral("storyboard with 100 shots scrolled through, longest stall (worst of 3)"),
                  *std::max_element(stalls.begin(), stalls.end()), QStringLiteral("ms"));
    bench::figure(QStringLiteral("storyboard scrolled again with every card made, longest stall (median of 3)"),
                  bench::median(redraws), QStringLiteral("ms"));
    bench::figure(QStringLiteral("storyboard, cards made after scrolling through"), made, QStringLiteral("cards"));
}
