// The project list must open without a visible wait over a home with many projects: both kinds are
// read, and only the cells in view are made.
#include "bench_registry.h"

#include "logic/auto_mode_provider.h"
#include "logic/project_list_rules.h"
#include "rig/app_rig.h"
#include "services/app/settings.h"
#include "support/await.h"
#include "views/home/project_gallery_page.h"
#include "views/kit/card_grid.h"
#include "views/kit/page_navigator.h"
#include "views/kit/theme_styler.h"

#include <QApplication>
#include <QElapsedTimer>

#include <memory>

using namespace orv;

ORV_BENCHMARK("project-list")
{
    test::AppRig rig;
    applyTheme(*qApp, AppContext::current().theme().colors());
    QList<projects::ProjectEntry> manual;
    for (int i = 0; i < 100; ++i)
        manual << projects::newManualEntry(QStringLiteral("手动作品 %1").arg(i), projects::manualMode,
                                           projects::today());
    test::await(settings::projects.write(rig.context().preferences(), projects::renderManualEntries(manual)));
    for (int i = 0; i < 100; ++i)
        test::await(rig.context().autoMode().createNewProject(QStringLiteral("自动作品 %1").arg(i)));
    rig.settle();

    QWidget window;
    window.resize(1280, 800);
    auto *nav = new PageNavigator(new QWidget, &window);
    nav->resize(window.size());
    window.show();
    QCoreApplication::processEvents();

    std::vector<double> opens;
    for (int round = 0; round < 7; ++round) {
        QElapsedTimer clock;
        clock.start();
        QPointer<ProjectGalleryPage> gallery = new ProjectGalleryPage(rig.context());
        nav->push(gallery);
        // Shown once the load has ended and the grid holds its cells.
        while (!gallery->grid() || gallery->grid()->count() == 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        QCoreApplication::sendPostedEvents();
        window.grab();
        opens.push_back(clock.nsecsElapsed() / 1e6);
        nav->pop();
        while (gallery)
            QCoreApplication::processEvents();
        rig.settle();
    }
    bench::figure(QStringLiteral("project list with 200 projects, opened and drawn (median of 7, target < 150)"),
                  bench::median(opens), QStringLiteral("ms"));
    bench::figure(QStringLiteral("project list with 200 projects, opened and drawn (worst of 7)"),
                  *std::max_element(opens.begin(), opens.end()), QStringLiteral("ms"));
}
