/*
 * Stacks a text field over a handle that changes the field's height. The handle passes each mouse
 * movement to dragBy(), which adds it to m_wanted and brings m_height and the field up to it only
 * once they differ enough.
 */
#include "views/spaces/prompt_box.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace orv {

namespace {

// A short bar centred in a strip 16 high; dragging it resizes the box above.
class DragHandle : public QWidget {
public:
    explicit DragHandle(PromptBox *box) : QWidget(box), m_box(box)
    {
        setObjectName(u"promptDragHandle"_s);
        setFixedHeight(16);
        setCursor(Qt::SizeVerCursor);
        setAttribute(Qt::WA_Hover);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, underMouse() || m_dragging ? 120 : 60));
        p.drawRoundedRect(QRectF(width() / 2.0 - 20, height() / 2.0 - 2, 40, 4), 2, 2);
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton)
            return QWidget::mousePressEvent(event);
        m_dragging = true;
        // Global, because the handle moves along as the field grows; a position within the handle
        // would shift under the mouse.
        m_lastY = event->globalPosition().y();
        update();
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (!m_dragging)
            return;
        const double y = event->globalPosition().y();
        m_box->dragBy(int(std::lround(y - m_lastY)));
        m_lastY = y;
    }
    void mouseReleaseEvent(QMouseEvent *) override
    {
        m_dragging = false;
        update();
    }

private:
    PromptBox *m_box;
    bool m_dragging = false;
    double m_lastY = 0;
};

} // namespace

PromptBox::PromptBox(const QString &hint, int minStep, QWidget *parent)
    : QWidget(parent), m_field(new QPlainTextEdit), m_minStep(minStep)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    m_field->setObjectName(u"promptField"_s);
    m_field->setPlaceholderText(hint);
    m_field->setAccessibleName(hint);
    // Tab goes on to the next widget instead of typing a tab character.
    m_field->setTabChangesFocus(true);
    m_field->setFixedHeight(m_height);
    column->addWidget(m_field);
    column->addWidget(new DragHandle(this));
}

QString PromptBox::text() const
{
    return m_field->toPlainText();
}

void PromptBox::dragBy(int dy)
{
    // The wanted height follows every movement; the box takes it when it differs enough.
    m_wanted = std::clamp(m_wanted + dy, double(kMinHeight), double(kMaxHeight));
    // With a minStep of 4 and both heights at 100, three movements of 2 want 102, 104 and 106: the
    // first two change nothing and the third sets 106. Small movements thus add up instead of
    // being lost.
    const int next = int(std::lround(m_wanted));
    if (next == m_height || std::abs(next - m_height) <= m_minStep)
        return;
    m_height = next;
    m_field->setFixedHeight(m_height);
}

} // namespace orv
