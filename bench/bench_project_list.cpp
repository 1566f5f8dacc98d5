// The gallery must open without a visible wait over a home with many projects: both kinds are
// read, only the cells in view are made, and its cards scroll by at a wheel's pace. It runs with
// 500 projects and with ten times as many: a cost that grows faster than the list shows there.
#include "bench_registry.h"

#include "logic/project_list_rules.h"
#include "platform/async.h"
#include "platform/box_store.h"
#include "platform/json.h"
#include "platform/timings.h"
#include "rig/app_rig.h"
#include "rig/auto_mode_fixtures.h"
#include "services/automode/auto_mode_provider.h"
#include "services/base/settings.h"
#include "support/await.h"
#include "views/home/home_page.h"
#include "views/home/project_card.h"
#include "views/home/project_gallery_page.h"
#include "views/kit/card_grid.h"
#include "views/kit/page_navigator.h"
#include "views/kit/theme_styler.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

using namespace orv;

namespace {

// 250 × scale manual projects in "projects" and as many auto-mode projects of 20 shots in the
// box, read by a context started on them.
void storeProjects(test::AppRig &rig, int scale)
{
    const int manualCount = 250 * scale;
    const int autoCount = 250 * scale;
    QList<projects::ProjectEntry> manual;
    for (int i = 0; i < manualCount; ++i)
        manual << projects::newManualEntry(QStringLiteral("手动作品 %1").arg(i), projects::manualMode,
                                           projects::today());
    test::await(settings::projects.write(rig.context().preferences(), projects::renderManualEntries(manual)));
    Box *box = test::await(rig.context().boxes().openBox(QString::fromLatin1(AutoModeProvider::boxName)));
    QList<QPair<QString, QByteArray>> entries;
    for (int i = 0; i < autoCount; ++i) {
        const QString id = QStringLiteral("bench%1").arg(i);
        Json project = test::autoModeProjectAt(AutoModeStep::image, 20, id).toJson();
        project["title"] = toStd(QStringLiteral("自动作品 %1：少年在雨中奔跑的故事").arg(i));
        entries.append({QStringLiteral("project_") + id, dumpJson(project)});
    }
    test::await(box->putMany(entries));
    rig.context().boxes().waitForWrites();
    rig.restart();
}

struct Window {
    QWidget window;
    PageNavigator *nav;
    explicit Window(AppContext &context) : nav(new PageNavigator(new HomePage(context)))
    {
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(nav);
        window.resize(1280, 800);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            qFatal("the benchmark window was never shown");
    }
};

void closeGallery(test::AppRig &rig, Window &w, QPointer<ProjectGalleryPage> &gallery)
{
    w.nav->pop();
    while (gallery)
        QCoreApplication::processEvents();
    rig.settle();
}

void galleryBenchmark(int scale)
{
    const int projectCount = 500 * scale;
    // "gallery with 500 projects", and so on: the figures of the two sizes stand side by side.
    const auto sized = [projectCount](const char *rest) {
        return QStringLiteral("gallery with %1 projects").arg(projectCount) + QString::fromUtf8(rest);
    };
    test::AppRig rig;
    storeProjects(rig, scale);
    applyTheme(*qApp, rig.context().theme().colors());
    test::await(rig.context().autoMode().initialize());
    // The page fades in as in the product: its first frames are drawn through the fade.
    timings().pageFade = std::chrono::milliseconds(300);
    Window w(rig.context());
    // The gallery is opened from the landing page, as in the product (its fade draws the page
    // beneath at every frame), once the landing page's entrance has ended and it has prepared
    // what the gallery's first open draws (the loop's longest gap meanwhile is printed).
    auto *home = static_cast<HomePage *>(w.nav->home());
    if (!runEventsUntil([&] { return home->entrance() != nullptr; }, QDeadlineTimer(60000)) ||
        !runEventsUntil([&] { return home->entrance() == nullptr; }, QDeadlineTimer(60000)))
        qFatal("the landing page's entrance never ran");
    {
        bench::StallMeter meter;
        meter.start();
        bench::pause(500);
        meter.stop();
        bench::figure(QStringLiteral("landing page, longest stall as its entrance ends and it prepares the gallery "
                                     "(target < 16)"),
                      meter.longestStallMs(), QStringLiteral("ms"));
        bench::figure(QStringLiteral("landing page, busiest turn's CPU time as it prepares the gallery"),
                      meter.busiestTurnCpuMs(), QStringLiteral("ms"));
    }
    // From the page's making (a press of "进入创作空间") to the first frame that paints its cards,
    // then the fade and the cards made as the view fills.
    std::vector<double> opens, openStalls, openCpu;
    int cardsPainted = 0;
    int cardsListed = 0;
    for (int round = 0; round < 7; ++round) {
        QPointer<ProjectGalleryPage> gallery;
        bench::PaintCounter painted([](const QObject *o) { return qobject_cast<const ProjectCard *>(o) != nullptr; });
        const bench::Opening opening = bench::measureOpening(
            [&] {
                gallery = new ProjectGalleryPage(rig.context());
                w.nav->push(gallery);
            },
            [&] { return painted.count() > 0; }, 600);
        opens.push_back(opening.firstFrameMs);
        openStalls.push_back(opening.longestStallMs);
        openCpu.push_back(opening.busiestTurnCpuMs);
        cardsPainted = std::max(cardsPainted, painted.count());
        cardsListed = gallery && gallery->grid() ? int(gallery->grid()->count()) : 0;
        closeGallery(rig, w, gallery);
    }
    bench::figure(QStringLiteral("gallery, projects listed"), cardsListed, QStringLiteral("projects"));
    bench::figure(QStringLiteral("gallery, card paints while opening (most of 7)"), cardsPainted,
                  QStringLiteral("paints"));
    bench::medianAndWorst(sized(", opened to its first frame with cards"), opens, QStringLiteral("ms"),
                          QStringLiteral("target < 50"));
    bench::medianAndWorst(sized(", longest stall while opening"), openStalls, QStringLiteral("ms"),
                          QStringLiteral("target < 16"));
    bench::figure(sized(", busiest turn's CPU time while opening (median of 7)"), bench::median(openCpu),
                  QStringLiteral("ms"));
    // The first open of a process on its own: it is the one a user meets after every start.
    bench::figure(sized(", first open of a process to its first frame with cards (target < 50)"), opens.front(),
                  QStringLiteral("ms"));
    bench::figure(sized(", first open of a process, longest stall (target < 16)"), openStalls.front(),
                  QStringLiteral("ms"));
    bench::figure(sized(", first open of a process, busiest turn's CPU time"), openCpu.front(), QStringLiteral("ms"));

    bench::measureStall(
        QStringLiteral("idle event loop for 300 ms beside the window (baseline)"), [](int) { bench::pause(300); }, 3);

    // Scrolled through at a wheel's pace, 120 pixels a frame, while the cards are made; then once
    // more from the top with every card made, what painting them alone costs. Ten times the
    // projects take ten times as long to pass: one round there.
    std::vector<double> scrolls, scrollCpu, rescrolls, cpuPerCard;
    int paintsPerScroll = 0;
    const int rounds = scale == 1 ? 3 : 1;
    for (int round = 0; round < rounds; ++round) {
        QPointer<ProjectGalleryPage> gallery = new ProjectGalleryPage(rig.context());
        w.nav->push(gallery, std::chrono::milliseconds(0));
        if (!runEventsUntil([&] { return gallery->grid() && gallery->grid()->createdCount() > 0; },
                            QDeadlineTimer(60000)))
            qFatal("the gallery never made its cards");
        bench::pause(300);
        CardGrid *grid = gallery->grid();
        QScrollBar *bar = grid->verticalScrollBar();
        bench::PaintCounter painted([](const QObject *o) { return qobject_cast<const ProjectCard *>(o) != nullptr; });
        bench::StallMeter meter;
        meter.start();
        const qsizetype madeBefore = grid->createdCount();
        for (int step = 0;
             step < 3000 * scale && (bar->value() < bar->maximum() || grid->createdCount() < grid->count()); ++step) {
            bar->setValue(bar->value() + 120);
            bench::pause(16);
        }
        meter.stop();
        scrolls.push_back(meter.longestStallMs());
        scrollCpu.push_back(meter.busiestTurnCpuMs());
        cpuPerCard.push_back(1000 * meter.totalCpuMs() / double(std::max<qsizetype>(1, grid->count() - madeBefore)));
        paintsPerScroll = painted.count();
        bar->setValue(0);
        bench::pause(50);
        bench::StallMeter again;
        again.start();
        while (bar->value() < bar->maximum()) {
            bar->setValue(bar->value() + 120);
            bench::pause(16);
        }
        again.stop();
        rescrolls.push_back(again.longestStallMs());
        closeGallery(rig, w, gallery);
    }
    bench::figure(QStringLiteral("gallery, card paints while scrolling through"), paintsPerScroll,
                  QStringLiteral("paints"));
    bench::medianAndWorst(sized(" scrolled through, longest stall"), scrolls, QStringLiteral("ms"),
                          QStringLiteral("target < 16"));
    bench::figure(QStringLiteral("gallery scrolled through, busiest turn's CPU time (median of %1)").arg(rounds),
                  bench::median(scrollCpu), QStringLiteral("ms"));
    // The same at both sizes when the cost is linear in the projects.
    bench::figure(sized(" scrolled through, main-thread CPU time per card made (median of %1, target: the 500's "
                        "within 1.5 ×)")
                      .arg(rounds),
                  bench::median(cpuPerCard), QStringLiteral("us"));
    bench::figure(
        QStringLiteral("gallery scrolled again with every card made, longest stall (median of %1)").arg(rounds),
        bench::median(rescrolls), QStringLiteral("ms"));
}

} // namespace

ORV_BENCHMARK("project-list")
{
    galleryBenchmark(1);
}

ORV_BENCHMARK("project-list 10x")
{
    galleryBenchmark(10);
}

// The gallery's first open in a process when the landing page has not prepared it: pressed once
// the landing page looks whole, before its entrance has ended.
ORV_BENCHMARK("gallery, first open")
{
    test::AppRig rig;
    storeProjects(rig, 1);
    applyTheme(*qApp, rig.context().theme().colors());
    test::await(rig.context().autoMode().initialize());
    timings().pageFade = std::chrono::milliseconds(300);
    // The entrance's look is whole at 60 percent of it; a longer one leaves room to open and
    // measure before it ends and the preparation starts.
    timings().landingEntrance = std::chrono::milliseconds(4000);
    Window w(rig.context());
    auto *home = static_cast<HomePage *>(w.nav->home());
    if (!runEventsUntil([&] { return home->entrance() && home->entrance()->currentValue().toReal() >= 0.6; },
                        QDeadlineTimer(60000)))
        qFatal("the landing page's entrance never ran");
    QPointer<ProjectGalleryPage> gallery;
    bench::PaintCounter painted([](const QObject *o) { return qobject_cast<const ProjectCard *>(o) != nullptr; });
    const bench::Opening first = bench::measureOpening(
        [&] {
            gallery = new ProjectGalleryPage(rig.context());
            w.nav->push(gallery);
        },
        [&] { return painted.count() > 0; }, 600);
    if (!home->entrance())
        qFatal("the landing page's entrance ended while the gallery was measured");
    bench::openingFigures(
        QStringLiteral("gallery with 500 projects, first open of a process without the landing page's preparation"),
        first);
}
