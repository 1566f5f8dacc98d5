#pragma once

#include <QString>

class QDialog;
class QHBoxLayout;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace orv {

class PlainLabel;

// What the materials page's two dialogs share.
namespace materialdialog {

// The title row: a plus-circle in the theme's primary colour and the title.
QWidget *title(const QString &text);
// A field's label.
PlainLabel *fieldLabel(const QString &text);
// A labelled text field, added to `column`, named by its label.
QLineEdit *textField(QVBoxLayout *column, const QString &label, const QString &hint, const char *objectName);
// "取消" (rejects) and the confirming "添加", whose action the caller connects.
QHBoxLayout *buttons(QDialog *dialog, QPushButton **confirm, const char *confirmName);

} // namespace materialdialog

} // namespace orv
