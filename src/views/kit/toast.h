#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <optional>

class QGraphicsOpacityEffect;
class QPropertyAnimation;

namespace orv {

class PlainLabel;

// Colours of transient messages: the theme's own colours, its status colours (green, red,
// orange) or the fixed indigo of some panels. A panel tinted in one of them names it so.
enum class ToastColor { plain, primary, accent, green, red, orange, secondary, indigo };

// A transient message at the bottom of a window. A new message on the same window replaces the
// one shown there; a message goes early when the widget that showed it is destroyed.
class Toast : public QWidget {
    Q_OBJECT
public:
    static Toast *show(QWidget *context, const QString &text, ToastColor color = ToastColor::plain,
                       std::optional<std::chrono::milliseconds> duration = std::nullopt);
    // The message now shown on the context's window, if any.
    static Toast *current(QWidget *context);
    static QColor colorFor(ToastColor color);

    QString text() const;
    QColor background() const;
    std::chrono::milliseconds duration() const { return m_duration; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    Toast(QWidget *context, const QString &text, ToastColor color, std::chrono::milliseconds duration);
    void place();
    void dismiss();
    void readOnBackground();

    ToastColor m_color;
    QColor m_background;
    std::chrono::milliseconds m_duration;
    PlainLabel *m_label;
    QGraphicsOpacityEffect *m_opacity;
    bool m_dismissing = false;
};

} // namespace orv
