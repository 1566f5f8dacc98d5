#include "platform/console.h"
#include "platform/preferences.h"
#include "platform/process_clock.h"
#include "services/theme_manager.h"
#include "views/widgets/theme_styler.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QVBoxLayout>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("OrvaneAI"));
    QApplication::setApplicationDisplayName(QStringLiteral("OrvaneAI动漫制作"));
    QApplication::setApplicationVersion(QStringLiteral(ORVANE_VERSION));
    QApplication::setStyle(QStringLiteral("Fusion"));

    auto &theme = orv::ThemeManager::instance();
    orv::applyTheme(app, theme.colors());
    QObject::connect(&theme, &orv::ThemeManager::changed, &app, [&app, &theme] { orv::applyTheme(app, theme.colors()); });
    theme.loadTheme();

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("OrvaneAI动漫制作"));
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    auto *title = new QLabel(QStringLiteral("OrvaneAI动漫制作"));
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("font-size: 32px; font-weight: 700;"));
    layout->addWidget(title);
    window.setCentralWidget(page);
    window.resize(1280, 800);
    window.show();
    // For the benchmark: report when the first window is up, then leave.
    if (qEnvironmentVariableIsSet("ORVANE_EXIT_AFTER_SHOWN")) {
        QTimer::singleShot(0, &app, [&app] {
            orv::console::print(QStringLiteral("[Startup] first window shown after %1 ms")
                                    .arg(qRound(orv::millisSinceProcessStart())));
            app.quit();
        });
    }

    const int rc = app.exec();
    orv::Preferences::instance().waitForWrites();
    return rc;
}
