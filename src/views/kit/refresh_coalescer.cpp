#include "views/kit/refresh_coalescer.h"

namespace orv {

RefreshCoalescer::RefreshCoalescer(std::function<void()> render, QObject *parent)
    : QObject(parent), m_render(std::move(render))
{
}

void RefreshCoalescer::request()
{
    if (m_pending)
        return;
    m_pending = true;
    // A posted call: it runs after the events already queued, and is dropped if we go first.
    QMetaObject::invokeMethod(
        this, [this] { run(); }, Qt::QueuedConnection);
}

void RefreshCoalescer::run()
{
    m_pending = false; // before rendering, so a notification raised by the render is not lost
    m_render();
}

} // namespace orv
