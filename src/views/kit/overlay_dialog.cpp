#include "views/kit/overlay_dialog.h"

#include "platform/async.h"
#include "views/kit/style_roles.h"

#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace orv {

OverlayDialog::OverlayDialog(QWidget *context, QColor barrier)
    : QDialog(context ? context->window() : nullptr), m_barrier(barrier), m_panel(new QFrame(this)),
      m_outer(new QVBoxLayout(this)), m_panelLayout(new QVBoxLayout(m_panel))
{
    // A child widget, not a window of its own: it lives inside the window it covers.
    setWindowFlags(Qt::Widget);
    setAttribute(Qt::WA_StyledBackground, false);
    m_panel->setObjectName(QStringLiteral("dialogPanel"));
    m_panelLayout->setContentsMargins(24, 20, 24, 20);
    m_panelLayout->setSpacing(14);
    m_outer->setContentsMargins(24, 24, 24, 24);
    m_outer->addWidget(m_panel, 0, Qt::AlignCenter);
    if (QWidget *window = parentWidget()) {
        window->installEventFilter(this);
        setGeometry(window->rect());
    }
    ui::setRole(m_panel, QLatin1StringView("dialogPanel"));
    hide();
}

OverlayDialog::~OverlayDialog() = default;

void OverlayDialog::setPanelBackground(bool on)
{
    ui::setVariant(m_panel, on ? QLatin1StringView() : QLatin1StringView("bare"));
}

void OverlayDialog::setEdgeMargin(int margin)
{
    m_outer->setContentsMargins(margin, margin, margin, margin);
}

void OverlayDialog::setPanelFills(bool fills)
{
    m_outer->setAlignment(m_panel, fills ? Qt::Alignment() : Qt::AlignCenter);
}

void OverlayDialog::setPanelWidth(int width)
{
    m_panel->setFixedWidth(width);
}

void OverlayDialog::open()
{
    if (QWidget *window = parentWidget())
        setGeometry(window->rect());
    show();
    raise();
    setFocus(Qt::PopupFocusReason);
}

bool OverlayDialog::dismiss()
{
    if (!m_barrierDismissible)
        return false;
    reject();
    return true;
}

OverlayDialog *OverlayDialog::topIn(QWidget *window)
{
    if (!window)
        return nullptr;
    // Children are kept in stacking order: the last one shown is on top.
    const auto dialogs = window->findChildren<OverlayDialog *>(QString(), Qt::FindDirectChildrenOnly);
    for (auto it = dialogs.crbegin(); it != dialogs.crend(); ++it) {
        if ((*it)->isVisible())
            return *it;
    }
    return nullptr;
}

void OverlayDialog::changeEvent(QEvent *event)
{
    // Qt names only windows by their title.
    if (event->type() == QEvent::WindowTitleChange)
        setAccessibleName(windowTitle());
    QDialog::changeEvent(event);
}

bool OverlayDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QDialog::eventFilter(watched, event);
}

void OverlayDialog::mousePressEvent(QMouseEvent *event)
{
    // Clicks reach the dialog itself only outside the panel's children: on the barrier.
    if (!m_panel->geometry().contains(event->position().toPoint()) && m_barrierDismissible) {
        reject();
        return;
    }
    event->accept();
}

void OverlayDialog::keyPressEvent(QKeyEvent *event)
{
    // A dialog that the barrier may not close cannot be escaped either.
    if (event->key() == Qt::Key_Escape && !m_barrierDismissible) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void OverlayDialog::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), m_barrier);
}

namespace {

// Resumes on the next turn of the event loop once the dialog finishes or is destroyed, whichever
// comes first (a signal awaiter tied to the dialog would never resume once the dialog is gone).
struct DialogAwaiter {
    QPointer<OverlayDialog> dialog;
    int result = QDialog::Rejected;

    bool await_ready() const noexcept { return dialog.isNull(); }
    void await_suspend(std::coroutine_handle<> handle)
    {
        auto settled = std::make_shared<bool>(false);
        auto finish = [this, handle, settled](int code) {
            if (*settled)
                return;
            *settled = true;
            result = code;
            QMetaObject::invokeMethod(
                detail::threadAnchor(), [handle] { handle.resume(); }, Qt::QueuedConnection);
        };
        QObject::connect(dialog.data(), &QDialog::finished, finish);
        QObject::connect(dialog.data(), &QObject::destroyed, [finish] { finish(QDialog::Rejected); });
    }
    int await_resume() const noexcept { return result; }
};

} // namespace

QCoro::Task<int> awaitDialog(OverlayDialog *dialog)
{
    QPointer<OverlayDialog> guard(dialog);
    if (!guard)
        co_return QDialog::Rejected;
    if (!dialog->isVisible())
        dialog->open();
    DialogAwaiter awaiter{guard};
    const int result = co_await awaiter;
    co_return result;
}

} // namespace orv
