#include "views/kit/page_navigator.h"

#include "platform/async.h"
#include "platform/timings.h"
#include "views/kit/leave_guard.h"
#include "views/kit/overlay_dialog.h"
#include "views/kit/rounded_panel.h"
#include "views/kit/step_runner.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScopedValueRollback>

#include <algorithm>
#include <cstring>

namespace orv {

namespace {

// Rows of the fade's buffer a turn clears while it is prepared: a few dozen pages to fault in.
constexpr int kRowsPerTurn = 64;

// The buffer of the fades, kept for the process, and whether a fade draws into it now.
QImage &keptFadeBuffer()
{
    static QImage kept;
    return kept;
}
bool keptFadeBufferInUse = false;

// The buffer `buffer` made for a page of `size` device pixels, cleared.
void readyFadeBuffer(QImage &buffer, QSize size, qreal dpr)
{
    if (buffer.size() != size || buffer.devicePixelRatio() != dpr) {
        buffer = QImage(size, QImage::Format_ARGB32_Premultiplied);
        buffer.setDevicePixelRatio(dpr);
    }
    buffer.fill(Qt::transparent);
}

// A page's fade. The toolkit's opacity effect renders the page into a new pixmap at every frame
// (a window of 1280 by 800 is 4 MB, whose pages are faulted in again each time) and blends it in
// one piece, which the raster engine hands to its thread pool. This one renders into one buffer
// kept for the process and blends it in bands of rows; the frames look the same.
class FadeEffect : public QGraphicsOpacityEffect {
public:
    FadeEffect(QWidget *page) : QGraphicsOpacityEffect(page), m_page(page) {}

protected:
    void draw(QPainter *painter) override
    {
        const qreal o = opacity();
        if (qFuzzyIsNull(o))
            return;
        if (qFuzzyIsNull(o - 1) || !m_page || !painter->device()) {
            drawSource(painter);
            return;
        }
        const qreal dpr = painter->device()->devicePixelRatio();
        const QSize size = m_page->size() * dpr;
        if (size.isEmpty())
            return;
        // A fade inside a fading page (a navigator within a page) renders into a buffer of its own.
        QImage local;
        QImage &buffer = keptFadeBufferInUse ? local : keptFadeBuffer();
        const QScopedValueRollback inUse(keptFadeBufferInUse, true);
        readyFadeBuffer(buffer, size, dpr);
        m_page->render(&buffer, QPoint(), QRegion(), QWidget::DrawChildren);
        painter->save();
        painter->setOpacity(o);
        ui::drawInBands(*painter, QRect(QPoint(), m_page->size()), buffer);
        painter->restore();
    }

private:
    QPointer<QWidget> m_page;
};

} // namespace

void PageNavigator::prepareFade(QSize size, qreal devicePixelRatio, ui::StepRunner &steps)
{
    const QSize pixels = size * devicePixelRatio;
    QImage &buffer = keptFadeBuffer();
    if (keptFadeBufferInUse || pixels.isEmpty() || buffer.size() == pixels)
        return;
    steps.add([pixels, devicePixelRatio] {
        QImage &kept = keptFadeBuffer();
        if (keptFadeBufferInUse)
            return;
        // Allocated without touching its pages; the bands below clear them.
        kept = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        kept.setDevicePixelRatio(devicePixelRatio);
    });
    for (int top = 0; top < pixels.height(); top += kRowsPerTurn) {
        steps.add([pixels, top] {
            QImage &kept = keptFadeBuffer();
            // A fade may have begun meanwhile: it clears the buffer itself.
            if (keptFadeBufferInUse || kept.size() != pixels)
                return;
            const int rows = std::min(kRowsPerTurn, pixels.height() - top);
            std::memset(kept.scanLine(top), 0, size_t(kept.bytesPerLine()) * size_t(rows));
        });
    }
}

PageNavigator::PageNavigator(QWidget *home, QWidget *parent) : QWidget(parent), m_home(home)
{
    setObjectName(QStringLiteral("pageNavigator"));
    if (home) {
        home->setParent(this);
        home->setGeometry(rect());
        home->show();
    }
    // The back button goes to whatever is under the pointer (a line edit keeps its presses), and an
    // Escape nobody took ends at the window: both are watched application-wide.
    qApp->installEventFilter(this);
}

PageNavigator::~PageNavigator()
{
    // The pages die with us as children; their goodbyes must not reach a half-destroyed stack.
    for (const auto &page : std::as_const(m_pages)) {
        if (page)
            page->disconnect(this);
    }
}

PageNavigator *PageNavigator::of(const QWidget *widget)
{
    for (QWidget *w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto *nav = qobject_cast<PageNavigator *>(w))
            return nav;
    }
    return nullptr;
}

QWidget *PageNavigator::top() const
{
    for (auto it = m_pages.crbegin(); it != m_pages.crend(); ++it) {
        if (*it)
            return it->data();
    }
    return m_home;
}

QList<QWidget *> PageNavigator::pages() const
{
    QList<QWidget *> out;
    for (const auto &page : m_pages) {
        if (page)
            out.append(page.data());
    }
    return out;
}

void PageNavigator::push(QWidget *page, std::optional<std::chrono::milliseconds> duration)
{
    QWidget *beneath = top();
    page->setParent(this);
    page->setGeometry(rect());
    m_pages.append(page);
    // A page deleted from outside leaves the stack as if it had been closed.
    connect(page, &QObject::destroyed, this, [this, page] {
        m_pages.removeIf([](const QPointer<QWidget> &p) { return p.isNull(); });
        m_origins.remove(page);
        if (QWidget *t = top())
            t->show();
    });
    page->show();
    page->raise();
    fade(page, true, duration.value_or(timings().pageFade));
    QPointer<QWidget> hideLater(beneath);
    QPointer<QWidget> pushedPage(page);
    QTimer::singleShot(duration.value_or(timings().pageFade), this, [this, hideLater, pushedPage] {
        if (pushedPage) {
            if (const auto origin = m_origins.find(pushedPage.data()); origin != m_origins.end())
                origin->arriving = false;
        }
        // Pages beneath stay alive but are not painted.
        if (hideLater && pushedPage && top() != hideLater.data())
            hideLater->hide();
    });
    Q_EMIT pushed(page);
}

QWidget *PageNavigator::pushOnce(const QObject *opener, const QString &action, const std::function<QWidget *()> &make,
                                 std::optional<std::chrono::milliseconds> duration)
{
    // Only pages still on the stack have an origin.
    for (auto it = m_origins.cbegin(); it != m_origins.cend(); ++it) {
        if (it->opener == opener && it->action == action && (it.key() == top() || it->arriving))
            return nullptr;
    }
    QWidget *page = make();
    m_origins.insert(page, Origin{opener, action});
    push(page, duration);
    return page;
}

bool PageNavigator::pop()
{
    if (m_pages.isEmpty())
        return false;
    closeTop();
    return true;
}

bool PageNavigator::close(QWidget *page)
{
    if (!m_pages.contains(page))
        return false;
    while (!m_pages.isEmpty()) {
        const bool last = m_pages.last() == page;
        closeTop();
        if (last)
            break;
    }
    return true;
}

QCoro::Task<bool> PageNavigator::requestPop()
{
    QPointer<PageNavigator> self(this);
    QPointer<QWidget> page = m_pages.isEmpty() ? nullptr : top();
    if (!page || m_asking)
        co_return false;
    if (auto *guard = dynamic_cast<LeaveGuard *>(page.data())) {
        m_asking = page;
        const bool may = co_await guard->mayLeave();
        if (!self)
            co_return false;
        m_asking = nullptr;
        if (!may || !page || top() != page)
            co_return false;
    }
    co_return close(page);
}

bool PageNavigator::goBack()
{
    if (OverlayDialog *dialog = OverlayDialog::topIn(window())) {
        dialog->dismiss();
        return true; // a dialog that may not be dismissed still keeps the page beneath
    }
    if (m_pages.isEmpty())
        return false;
    QPointer<PageNavigator> self(this);
    startDetached([](QPointer<PageNavigator> self) -> QCoro::Task<> {
        if (self)
            co_await self->requestPop();
    }(self));
    return true;
}

void PageNavigator::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && goBack()) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool PageNavigator::eventFilter(QObject *watched, QEvent *event)
{
    const auto type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::MouseButtonPress)
        return QWidget::eventFilter(watched, event);
    auto *target = qobject_cast<QWidget *>(watched);
    if (!target || !isVisible())
        return false;
    if (type == QEvent::KeyPress) {
        // Only what no widget took: it reaches the window last (the focus was nowhere in it).
        auto *key = static_cast<QKeyEvent *>(event);
        if (target != window() || target == this || key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier)
            return false;
        return goBack();
    }
    if (static_cast<QMouseEvent *>(event)->button() != Qt::BackButton)
        return false;
    if (target != this && PageNavigator::of(target) != this)
        return false;
    return goBack();
}

void PageNavigator::closeTop()
{
    QPointer<QWidget> page = m_pages.takeLast();
    if (QWidget *beneath = top()) {
        beneath->show();
        beneath->stackUnder(page ? page.data() : beneath);
    }
    if (!page)
        return;
    m_origins.remove(page.data());
    page->disconnect(this);
    Q_EMIT closed(page);
    if (!page)
        return;
    page->setAttribute(Qt::WA_TransparentForMouseEvents);
    fade(page, false, timings().pageFade);
    QTimer::singleShot(timings().pageFade, page, &QObject::deleteLater);
}

void PageNavigator::fade(QWidget *page, bool in, std::chrono::milliseconds duration)
{
    auto *effect = new FadeEffect(page);
    effect->setOpacity(in ? 0.0 : 1.0);
    page->setGraphicsEffect(effect);
    auto *animation = new QPropertyAnimation(effect, "opacity", page);
    animation->setDuration(int(duration.count()));
    animation->setStartValue(in ? 0.0 : 1.0);
    animation->setEndValue(in ? 1.0 : 0.0);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    if (in) {
        // The effect costs on every paint; drop it once the page is fully shown.
        QPointer<QWidget> target(page);
        connect(animation, &QPropertyAnimation::finished, page, [target] {
            if (target)
                target->setGraphicsEffect(nullptr);
        });
    }
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void PageNavigator::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_home)
        m_home->setGeometry(rect());
    for (const auto &page : m_pages) {
        if (page)
            page->setGeometry(rect());
    }
}

} // namespace orv
