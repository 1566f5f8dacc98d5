#pragma once

#include <QString>

class QLineEdit;
class QPlainTextEdit;
class QTextEdit;
class QWidget;

namespace orv::ui {

// True while the user works in the field: it has keyboard focus, or it is the focus widget of its
// window while another window or one of its menus is in front.
bool isEditing(const QWidget *field);

// Loads a stored text into a field unless the user is editing it or an edit of it still waits to
// be saved; an equal text is left alone, so caret, selection and undo stay. The field's signals
// are blocked meanwhile: a programmatic load never reaches the save path. Returns whether the
// text was set.
bool setTextIfIdle(QLineEdit *field, const QString &text, bool hasPendingEdit = false);
bool setTextIfIdle(QPlainTextEdit *field, const QString &text, bool hasPendingEdit = false);
bool setTextIfIdle(QTextEdit *field, const QString &text, bool hasPendingEdit = false); // as plain text

} // namespace orv::ui
