#include "views/kit/overlay_dialog.h"

#include "platform/async.h"
#include "views/kit/style_roles.h"

#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace orv {

namespace {

// Keeps a window's content out of reach while in-window dialogs are shown on it. Every direct
// child of the window but the top dialog is disabled (dialogs beneath it too); what takes no
// input (messages, a cross-fade cover) and what was disabled already are left as they are. The
// dialogs may close in any order: each remembers where the focus was when it opened, and a
// dialog that closes hands that place on to the ones above it that would return into it.
class ModalShield : public QObject {
public:
    static ModalShield *of(QWidget *window, bool create)
    {
        if (!window)
            return nullptr;
        auto *shield =
            static_cast<ModalShield *>(window->findChild<QObject *>(shieldName(), Qt::FindDirectChildrenOnly));
        if (!shield && create)
            shield = new ModalShield(window);
        return shield;
    }

    void shown(OverlayDialog *dialog)
    {
        if (indexOf(dialog) >= 0)
            return; // shown again with its window: still open, still where it was
        QWidget *focus = window()->focusWidget();
        if (focus && (focus == dialog || dialog->isAncestorOf(focus)))
            focus = nullptr;
        m_stack.append({dialog, focus});
        update();
    }

    void closed(OverlayDialog *dialog)
    {
        const qsizetype at = indexOf(dialog);
        if (at < 0)
            return;
        const Entry gone = m_stack.takeAt(at);
        for (qsizetype i = at; i < m_stack.size(); ++i) {
            QWidget *back = m_stack[i].returnFocus;
            if (!back || back == dialog || dialog->isAncestorOf(back))
                m_stack[i].returnFocus = gone.returnFocus;
        }
        const bool wasTop = at == m_stack.size();
        update();
        if (!wasTop)
            return;
        QWidget *target = gone.returnFocus;
        if (OverlayDialog *now = top(); now && !(target && now->isAncestorOf(target)))
            target = now->focusWidget() ? now->focusWidget() : now;
        if (target && target->isVisible() && target->isEnabled())
            target->setFocus(Qt::OtherFocusReason);
    }

private:
    struct Entry {
        QPointer<OverlayDialog> dialog;
        QPointer<QWidget> returnFocus;
    };

    static QString shieldName() { return QStringLiteral("orvModalShield"); }

    explicit ModalShield(QWidget *window) : QObject(window) { setObjectName(shieldName()); }

    QWidget *window() const { return static_cast<QWidget *>(parent()); }

    qsizetype indexOf(const OverlayDialog *dialog) const
    {
        for (qsizetype i = 0; i < m_stack.size(); ++i) {
            if (m_stack[i].dialog == dialog)
                return i;
        }
        return -1;
    }

    OverlayDialog *top() const
    {
        for (auto it = m_stack.crbegin(); it != m_stack.crend(); ++it) {
            if (it->dialog)
                return it->dialog.data();
        }
        return nullptr;
    }

    void update()
    {
        OverlayDialog *open = top();
        // What is no longer beneath a dialog is given back first.
        m_disabled.removeIf([open](const QPointer<QWidget> &w) {
            if (w && open && w != open)
                return false;
            if (w)
                w->setEnabled(true);
            return true;
        });
        if (!open)
            return;
        for (QObject *child : window()->children()) {
            auto *w = qobject_cast<QWidget *>(child);
            if (!w || w == open || w->isWindow() || w->testAttribute(Qt::WA_TransparentForMouseEvents) ||
                w->testAttribute(Qt::WA_ForceDisabled) || m_disabled.contains(w))
                continue;
            w->setEnabled(false);
            m_disabled.append(w);
        }
    }

    QList<Entry> m_stack;
    QList<QPointer<QWidget>> m_disabled;
};

} // namespace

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

OverlayDialog::~OverlayDialog()
{
    if (ModalShield *shield = ModalShield::of(parentWidget(), false))
        shield->closed(this);
}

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

void OverlayDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    raise();
    ModalShield::of(parentWidget(), true)->shown(this);
}

void OverlayDialog::hideEvent(QHideEvent *event)
{
    QDialog::hideEvent(event);
    // Hidden with its window (minimised, or going), the dialog is still open.
    if (!isHidden())
        return;
    if (ModalShield *shield = ModalShield::of(parentWidget(), false))
        shield->closed(this);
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
