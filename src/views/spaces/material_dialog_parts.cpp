/*
 * Makes the pieces the material dialogs are put together from: a title row, labelled fields and
 * the closing row of buttons. Each function returns widgets or a layout without a parent, except
 * that textField puts its label and field into the caller's column.
 */
#include "views/spaces/material_dialog_parts.h"

#include "views/kit/icons.h"
#include "views/kit/plain_label.h"
#include "views/kit/style_roles.h"
#include "views/kit/theme_styler.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace orv::materialdialog {

QWidget *title(const QString &text)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(ui::themedGlyphLabel(Glyph::plusCircle, &AnimeColorScheme::primary, 24));
    auto *title = new PlainLabel(text);
    ui::setRole(title, "dialogTitle"_L1);
    layout->addWidget(title, 1);
    return row;
}

PlainLabel *fieldLabel(const QString &text)
{
    auto *l = new PlainLabel(text);
    ui::setRole(l, "heading"_L1);
    return l;
}

QLineEdit *textField(QVBoxLayout *column, const QString &label, const QString &hint, const char *objectName)
{
    column->addWidget(fieldLabel(label));
    auto *field = new QLineEdit;
    field->setObjectName(QLatin1String(objectName));
    field->setPlaceholderText(hint);
    // The label above is a separate widget, not set as the field's buddy, so a screen reader gets
    // the name from here.
    field->setAccessibleName(label);
    column->addWidget(field);
    return field;
}

QHBoxLayout *buttons(QDialog *dialog, QPushButton **confirm, const char *confirmName)
{
    // The row owns no widgets: its buttons get their parent once the caller adds it to a layout
    // installed on the dialog.
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *cancel = new QPushButton(u"取消"_s);
    cancel->setObjectName(u"cancelButton"_s);
    ui::setRole(cancel, "button"_L1, "secondary"_L1);
    // Only cancelling is wired here. The confirm button is handed back through `confirm`, which
    // must not be null, so the caller can check its fields before accepting.
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    row->addWidget(cancel);
    *confirm = new QPushButton(u"添加"_s);
    (*confirm)->setObjectName(QLatin1String(confirmName));
    ui::setRole(*confirm, "button"_L1, "primary"_L1);
    row->addWidget(*confirm);
    return row;
}

} // namespace orv::materialdialog
