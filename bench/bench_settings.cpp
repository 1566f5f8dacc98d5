// The settings page must open, and switch panels, without a visible wait: each panel is made
// afresh and loads its settings at that moment.
#include "bench_registry.h"

#include "rig/app_rig.h"
#include "views/kit/theme_styler.h"
#include "views/settings/settings_page.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QVBoxLayout>

#include <memory>

using namespace orv;

namespace {

// Until the window has drawn what changed: the layout is done and one frame is painted.
void drawn(QWidget &window)
{
    QCoreApplication::sendPostedEvents();
    window.grab();
}

} // namespace

ORV_BENCHMARK("settings")
{
    test::AppRig rig;
    applyTheme(*qApp, AppContext::current().theme().colors());
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    window.resize(1280, 800);
    window.show();
    QCoreApplication::processEvents();

    std::vector<double> opens, switches, built, complete;
    for (int round = 0; round < 7; ++round) {
        QElapsedTimer clock;
        clock.start();
        auto page = std::make_unique<SettingsPage>(rig.context());
        column->addWidget(page.get());
        built.push_back(clock.nsecsElapsed() / 1e6);
        drawn(window);
        opens.push_back(clock.nsecsElapsed() / 1e6);
        // The API panel makes its hidden role tabs right after the first frame.
        while (!page->findChild<QLineEdit *>(QStringLiteral("videoApiKey")))
            QCoreApplication::processEvents();
        complete.push_back(clock.nsecsElapsed() / 1e6);
        for (int index : {1, 2, 3, 0}) {
            clock.restart();
            page->select(index);
            drawn(window);
            switches.push_back(clock.nsecsElapsed() / 1e6);
        }
        page.reset();
        rig.settle();
    }
    bench::figure(QStringLiteral("settings page opened and drawn (median of 7, target < 50)"), bench::median(opens),
                  QStringLiteral("ms"));
    bench::figure(QStringLiteral("settings page built, before drawing (median of 7)"), bench::median(built),
                  QStringLiteral("ms"));
    bench::figure(QStringLiteral("settings page with every API tab made (median of 7)"), bench::median(complete),
                  QStringLiteral("ms"));
    bench::medianAndWorst(QStringLiteral("settings panel switched and drawn"), switches, QStringLiteral("ms"),
                          QStringLiteral("target < 50"));
}
