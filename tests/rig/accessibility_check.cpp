#include "rig/accessibility_check.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTabBar>
#include <QTextEdit>
#include <QWidget>

namespace orv::test {

namespace {

bool isControl(const QWidget *w)
{
    if (qobject_cast<const QScrollBar *>(w))
        return false; // part of the scroll area it moves
    return qobject_cast<const QAbstractButton *>(w) || qobject_cast<const QLineEdit *>(w) ||
           qobject_cast<const QTextEdit *>(w) || qobject_cast<const QPlainTextEdit *>(w) ||
           qobject_cast<const QComboBox *>(w) || qobject_cast<const QAbstractSlider *>(w) ||
           qobject_cast<const QAbstractSpinBox *>(w);
}

// The line edit inside a spin box, the scroll buttons of a tab bar: reached through their owner.
bool isInnerPart(const QWidget *w, const QWidget *root)
{
    for (const QWidget *p = w->parentWidget(); p && p != root->parentWidget(); p = p->parentWidget()) {
        if (isControl(p) || qobject_cast<const QTabBar *>(p))
            return true;
    }
    return false;
}

QString describe(const QWidget *w)
{
    QString path;
    for (const QWidget *p = w; p; p = p->parentWidget()) {
        const QString step =
            p->objectName().isEmpty() ? QString::fromLatin1(p->metaObject()->className()) : p->objectName();
        path = path.isEmpty() ? step : step + QLatin1Char('/') + path;
    }
    return path;
}

QString withoutMnemonic(QString text)
{
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return text;
}

} // namespace

QStringList accessibilityProblems(const QWidget *root)
{
    QStringList problems;
    if (!root)
        return {QStringLiteral("no widget to check")};
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    widgets.prepend(const_cast<QWidget *>(root));
    for (QWidget *w : std::as_const(widgets)) {
        if (!isControl(w) || isInnerPart(w, root))
            continue;
        const QString where = describe(w);
        if (w->objectName().isEmpty())
            problems << where + QStringLiteral(": no object name");
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(w);
        const QString name = iface ? iface->text(QAccessible::Name) : QString();
        if (name.trimmed().isEmpty()) {
            problems << where + QStringLiteral(": no accessible name");
            continue;
        }
        if (auto *button = qobject_cast<QAbstractButton *>(w)) {
            const QString visible = withoutMnemonic(button->text()).trimmed();
            if (!visible.isEmpty() && !name.contains(visible))
                problems << where + QStringLiteral(": accessible name \"%1\" lacks the text \"%2\"").arg(name, visible);
            if (visible.isEmpty() && button->toolTip().isEmpty())
                problems << where + QStringLiteral(": icon-only button without a tooltip");
            else if (visible.isEmpty() && name != button->toolTip())
                problems << where + QStringLiteral(": accessible name \"%1\" is not its tooltip").arg(name);
        }
    }
    return problems;
}

} // namespace orv::test
