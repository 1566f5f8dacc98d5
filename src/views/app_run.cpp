#include "views/app_run.h"

#include "context/app_context.h"
#include "context/app_startup.h"
#include "platform/async.h"
#include "platform/console.h"
#include "views/anime_app.h"
#include "views/kit/theme_styler.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>

namespace orv {

AppRun::AppRun(AppContext &context, QObject *parent) : QObject(parent), m_context(context) {}

AppRun::~AppRun() = default;

void AppRun::start(std::function<void(AnimeApp &)> shown)
{
    startDetached(startUp(std::move(shown)), [self = QPointer(this)](std::exception_ptr e) {
        console::printCaught(QStringLiteral("启动失败: "), e);
        if (self && !self->m_ended)
            QCoreApplication::exit(1);
    });
}

std::unique_ptr<AnimeApp> AppRun::end()
{
    m_ended = true;
    return std::move(m_root);
}

void AppRun::showWindowAgain()
{
    console::print(QStringLiteral("[App] 再次启动的请求：显示已打开的窗口"));
    // Also while the quit waits for paid answers: the window shows what it waits for.
    AnimeApp *window = m_window;
    if (!window)
        return;
    window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
    window->activateWindow();
}

QCoro::Task<> AppRun::startUp(std::function<void(AnimeApp &)> shown)
{
    const QPointer self(this);
    // The context outlives this run.
    co_await AppStartup::initializeServices(&m_context);
    ORV_GUARD(self);
    if (m_ended)
        co_return;
    // Styled before any window exists: a font or sheet that arrives for a made widget reaches it
    // as a posted change, after the first frame, and repaints the whole window.
    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance()))
        applyTheme(*app, m_context.theme().colors());
    m_root = std::make_unique<AnimeApp>(m_context);
    m_window = m_root.get();
    m_root->resize(1280, 800);
    m_root->show();
    // Showing posts a repaint of every widget shown; delivered now, they join the first frame
    // instead of painting the whole window again after it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateLater);
    AppStartup::scheduleUpdateCheck(m_context);
    if (shown)
        shown(*m_root);
}

} // namespace orv
