/*
 * Holds the text field and the send button, and sets the hint, the colour and the busy state from
 * the project on each render. Pressing the button emits the trimmed text and leaves the field as
 * it is. Emptying it with clear() and putting a text back with restore() are up to the caller.
 */
#include "views/automode/input_area.h"

#include "logic/auto_mode_view_rules.h"
#include "models/auto_mode_project.h"
#include "views/kit/accent_button.h"
#include "views/kit/growing_text_edit.h"
#include "views/kit/icons.h"

#include <QHBoxLayout>

namespace orv {

InputArea::InputArea(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("autoModeInputArea"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(20, 12, 20, 16);
    row->setSpacing(12);
    m_field = new GrowingTextEdit(automode::inputHint(AutoModeStep::script), 1, 3);
    m_field->setObjectName(QStringLiteral("autoModeInput"));
    row->addWidget(m_field, 1);
    m_send = new AccentButton(QStringLiteral("发送"));
    m_send->setObjectName(QStringLiteral("autoModeSend"));
    m_send->setIcon(glyphIcon(Glyph::send, Qt::white, 18));
    m_send->setMinimumSize(110, 44);
    connect(m_send, &QPushButton::clicked, this, &InputArea::send);
    // Bottom alignment keeps the button in place beside the last line when the field grows.
    row->addWidget(m_send, 0, Qt::AlignBottom);
}

void InputArea::render(const AutoModeProject &project)
{
    // Only the hint and the button follow the project: the typed text is the user's.
    const QString hint = automode::inputHint(project.currentStep);
    if (m_field->placeholderText() != hint)
        m_field->setPlaceholder(hint);
    const QColor colour = automode::stepColor(project.currentStep);
    if (m_send->color() != colour)
        m_send->setColor(colour);
    m_send->setBusy(project.isProcessing, QStringLiteral("处理中..."));
}

void InputArea::send()
{
    const QString text = m_field->toPlainText().trimmed();
    // A text of nothing but white space is dropped without a signal.
    if (!text.isEmpty())
        Q_EMIT sent(text);
}

QString InputArea::text() const
{
    return m_field->toPlainText();
}

void InputArea::clear()
{
    m_field->clear();
}

void InputArea::restore(const QString &text)
{
    // Not trimmed, unlike in send(): even a single typed space counts as new text and is kept.
    if (!m_field->toPlainText().isEmpty())
        return;
    m_field->setPlainText(text);
    // Setting the text leaves the cursor at the start, so it is moved to where typing would go on.
    m_field->moveCursor(QTextCursor::End);
}

} // namespace orv
