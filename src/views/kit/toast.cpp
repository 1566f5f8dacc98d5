/*
 * Shows a short message near the bottom of a window, fading in, waiting and fading out.
 * Toast::show creates the toast as a child of the context's window, and the constructor dismisses
 * the one already showing, places itself and starts the timer. The timer, a newer toast or the
 * destruction of the context widget all end in dismiss, which deletes the toast after its fade. An
 * event filter on the window keeps it in place across resizes.
 */
#include "views/kit/toast.h"
#include "context/app_context.h"

#include "platform/timings.h"
#include "services/app/theme_manager.h"
#include "views/kit/plain_label.h"
#include "views/kit/style_roles.h"
#include "views/kit/theme_styler.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPropertyAnimation>
#include <QTimer>

namespace orv {

namespace {
constexpr int kBottomMargin = 24;
constexpr int kSideMargin = 24;
constexpr int kMaxWidth = 640;
} // namespace

QColor Toast::colorFor(ToastColor color)
{
    switch (color) {
    case ToastColor::primary:
        return ui::themeColors().primary;
    case ToastColor::accent:
        return ui::themeColors().accent;
    case ToastColor::secondary:
        return ui::themeColors().secondary;
    case ToastColor::indigo:
        return QColor::fromRgba(0xFF667EEA);
    case ToastColor::green:
        return ui::statusColors().success;
    case ToastColor::red:
        return ui::statusColors().failure;
    case ToastColor::orange:
        return ui::statusColors().warning;
    case ToastColor::plain:
        break;
    }
    // Reached by plain, which leaves the switch through its break.
    return ui::statusColors().neutral;
}

// The window owns the toast, which deletes itself after fading out, so the returned pointer must
// not be kept beyond that. A null context shows nothing and returns null.
Toast *Toast::show(QWidget *context, const QString &text, ToastColor color,
                   std::optional<std::chrono::milliseconds> duration)
{
    if (!context)
        return nullptr;
    return new Toast(context, text, color, duration.value_or(timings().toastDefault));
}

Toast *Toast::current(QWidget *context)
{
    if (!context)
        return nullptr;
    // Toasts are parented to the window itself, so direct children suffice. One that is fading out
    // no longer counts as current.
    const auto toasts = context->window()->findChildren<Toast *>(QString(), Qt::FindDirectChildrenOnly);
    for (Toast *toast : toasts) {
        if (!toast->m_dismissing)
            return toast;
    }
    return nullptr;
}

Toast::Toast(QWidget *context, const QString &text, ToastColor color, std::chrono::milliseconds duration)
    : QWidget(context->window()), m_color(color), m_background(colorFor(color)), m_duration(duration),
      m_label(new PlainLabel(text, this)), m_opacity(new QGraphicsOpacityEffect(this))
{
    QWidget *window = parentWidget();
    // This toast is already a child of the window, so current can return it when no other is
    // showing; the check keeps it from dismissing itself.
    if (Toast *previous = current(window); previous && previous != this)
        previous->dismiss();
    // The message is about what the widget that showed it shows: it goes when that goes (a
    // settings panel replaced by another).
    if (context != window)
        connect(context, &QObject::destroyed, this, &Toast::dismiss);
    setObjectName(QStringLiteral("toast"));
    // Clicks pass through to the widgets beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_label->setObjectName(QStringLiteral("toastText"));
    m_label->setWordWrap(true);
    ui::setRole(m_label, QLatin1StringView("toastText"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(18, 12, 18, 12);
    layout->addWidget(m_label);

    readOnBackground();
    if (m_color == ToastColor::primary || m_color == ToastColor::accent || m_color == ToastColor::secondary) {
        connect(&AppContext::current().theme(), &ThemeManager::changed, this, [this] {
            // The ground must be updated first, since readOnBackground picks the text colour from
            // it.
            m_background = colorFor(m_color);
            readOnBackground();
            update();
        });
    }

    setGraphicsEffect(m_opacity);
    // Set before showing, so the toast does not flash at full opacity ahead of the fade.
    m_opacity->setOpacity(0.0);
    window->installEventFilter(this);
    place();
    // Qualified because the static Toast::show hides the inherited one.
    QWidget::show();
    raise();
    auto *fadeIn = new QPropertyAnimation(m_opacity, "opacity", this);
    fadeIn->setDuration(int(timings().toastFade.count()));
    fadeIn->setEndValue(1.0);
    fadeIn->start(QAbstractAnimation::DeleteWhenStopped);
    // The time counts from here and so includes the fade-in. With `this` as context, the timer
    // does not fire once the toast is gone.
    QTimer::singleShot(duration, this, &Toast::dismiss);
}

QString Toast::text() const
{
    return m_label->text();
}
QColor Toast::background() const
{
    return m_background;
}

void Toast::readOnBackground()
{
    // The grounds are light and dark colours alike (a theme's pink, a fixed red, the plain grey):
    // the text takes whichever of black and white reads on the one shown.
    const bool dark = darkTextReads(m_background);
    // Whether the variant property is set tells which text colour was chosen last, so the label is
    // restyled only when the choice flips.
    if (m_label->property("variant").isValid() != dark)
        ui::setVariant(m_label, dark ? QLatin1StringView("onLight") : QLatin1StringView());
}

void Toast::place()
{
    QWidget *window = parentWidget();
    const int available = window->width() - 2 * kSideMargin;
    // A 1000-wide window leaves 952, capped to 640 and placed at x 180. In a 150-wide one the
    // floor of 120 overrides the side margins.
    const int width = std::max(120, std::min(kMaxWidth, available));
    // The label wraps, so the height follows from the width and has to be computed after it.
    const int height = layout()->hasHeightForWidth() ? layout()->heightForWidth(width) : sizeHint().height();
    setGeometry((window->width() - width) / 2, window->height() - kBottomMargin - height, width, height);
}

void Toast::dismiss()
{
    if (m_dismissing)
        return;
    // Set before the fade starts: later calls return early, so only one fade-out and one deletion
    // are scheduled.
    m_dismissing = true;
    auto *fadeOut = new QPropertyAnimation(m_opacity, "opacity", this);
    fadeOut->setDuration(int(timings().toastFade.count()));
    // With no start value, the fade begins at the opacity reached so far, even if the fade-in was
    // unfinished.
    fadeOut->setEndValue(0.0);
    connect(fadeOut, &QPropertyAnimation::finished, this, &QObject::deleteLater);
    fadeOut->start(QAbstractAnimation::DeleteWhenStopped);
}

bool Toast::eventFilter(QObject *watched, QEvent *event)
{
    // Only the size matters, as the toast is positioned relative to its window; the event still
    // goes on to the base class.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
}

void Toast::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_background);
    p.drawRoundedRect(rect(), 10, 10);
}

} // namespace orv
