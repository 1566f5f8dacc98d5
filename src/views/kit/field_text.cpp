/*
 * Refreshes fields from stored text without disturbing the user. Each overload first rules out a
 * pending edit, a field in use and an equal text, then sets the text with the field's signals
 * blocked. The two multi-line kinds share a template, as their common base class has no text
 * calls.
 */
#include "views/kit/field_text.h"

#include <QAbstractScrollArea>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextEdit>

namespace orv::ui {

namespace {

// Setting a whole text scrolls a multi-line field to the top; the reader's place stays instead.
template <class Field> bool setMultiLine(Field *field, const QString &text, bool hasPendingEdit)
{
    if (hasPendingEdit || isEditing(field) || field->toPlainText() == text)
        return false;
    QScrollBar *vbar = field->verticalScrollBar();
    QScrollBar *hbar = field->horizontalScrollBar();
    const int v = vbar->value();
    const int h = hbar->value();
    {
        const QSignalBlocker block(field);
        field->setPlainText(text);
    }
    // A scroll bar clamps to its range, so a shorter new text ends at its last reachable position.
    vbar->setValue(v);
    hbar->setValue(h);
    return true;
}

} // namespace

bool isEditing(const QWidget *field)
{
    if (field->hasFocus())
        return true;
    const QWidget *window = field->window();
    // A window remembers its focus widget while inactive. The visibility test leaves out a
    // remembered field that is now hidden.
    return window && window->focusWidget() == field && field->isVisible();
}

bool setTextIfIdle(QLineEdit *field, const QString &text, bool hasPendingEdit)
{
    if (hasPendingEdit || isEditing(field) || field->text() == text)
        return false;
    const QSignalBlocker block(field);
    field->setText(text);
    field->setCursorPosition(0); // show a long stored text from its start
    return true;
}

bool setTextIfIdle(QPlainTextEdit *field, const QString &text, bool hasPendingEdit)
{
    return setMultiLine(field, text, hasPendingEdit);
}

bool setTextIfIdle(QTextEdit *field, const QString &text, bool hasPendingEdit)
{
    return setMultiLine(field, text, hasPendingEdit);
}

} // namespace orv::ui
