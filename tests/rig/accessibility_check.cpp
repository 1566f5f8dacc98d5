#include "rig/accessibility_check.h"

#include "views/kit/overlay_dialog.h"
#include "views/kit/pressable.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QDialog>
#include <QHash>
#include <QLineEdit>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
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

// A line edit's icon buttons (clear, a leading glyph) are buttons of their own for a screen reader.
bool isLineEditButton(const QWidget *w)
{
    return qobject_cast<const QAbstractButton *>(w) && qobject_cast<const QLineEdit *>(w->parentWidget());
}

// The line edit inside a spin box, the scroll buttons of a tab bar: reached through their owner.
bool isInnerPart(const QWidget *w, const QWidget *root)
{
    if (isLineEditButton(w))
        return false;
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

// Records the text each widget paints itself: render() hands every widget's painter to this
// device, and a painter's device() still names the widget it paints.
class TextCapture : public QPaintEngine {
public:
    TextCapture() : QPaintEngine(QPaintEngine::AllFeatures) {}
    QHash<const QWidget *, QStringList> painted;

    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState &) override {}
    void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
    void drawPath(const QPainterPath &) override {}
    void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
    void drawTextItem(const QPointF &, const QTextItem &item) override
    {
        QPaintDevice *device = painter()->device();
        if (device && device->devType() == QInternal::Widget)
            painted[static_cast<QWidget *>(device)] << item.text();
    }
    Type type() const override { return User; }
};

class CaptureDevice : public QPaintDevice {
public:
    explicit CaptureDevice(QSize size) : m_size(size) {}
    TextCapture engine;
    QPaintEngine *paintEngine() const override { return const_cast<TextCapture *>(&engine); }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return m_size.width();
        case PdmHeight:
            return m_size.height();
        case PdmWidthMM:
            return m_size.width() / 4;
        case PdmHeightMM:
            return m_size.height() / 4;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmNumColors:
            return 0;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(QPaintDevice::devicePixelRatioFScale());
        }
        return 0;
    }

private:
    QSize m_size;
};

// Text fields paint their value and placeholder; item views paint items that are children of
// their own interface. Both are read through those, not as painted text.
bool paintsItsValue(const QWidget *w)
{
    for (const QWidget *p = w; p; p = p->parentWidget()) {
        if (qobject_cast<const QLineEdit *>(p) || qobject_cast<const QTextEdit *>(p) ||
            qobject_cast<const QPlainTextEdit *>(p) || qobject_cast<const QAbstractSpinBox *>(p) ||
            qobject_cast<const QAbstractItemView *>(p))
            return true;
        if (p != w)
            break; // a viewport is one step below its view
    }
    return false;
}

// Everything a screen reader can read of the widget: its own texts and those of the parts that
// are no widgets of their own (the tabs of a tab bar).
QString readableText(QAccessibleInterface *iface)
{
    QString text = iface->text(QAccessible::Name) + QLatin1Char('\n') + iface->text(QAccessible::Description) +
                   QLatin1Char('\n') + iface->text(QAccessible::Value);
    for (int i = 0; i < iface->childCount(); ++i) {
        QAccessibleInterface *child = iface->child(i);
        if (child && !(child->object() && child->object()->isWidgetType()))
            text += QLatin1Char('\n') + child->text(QAccessible::Name);
    }
    return text;
}

// What of the painted text a screen reader cannot read: pieces of a line (Qt paints each run of
// one script on its own), without the ellipsis of a cut line.
QStringList unreadPieces(const QStringList &pieces, const QString &readable)
{
    QStringList missing;
    for (QString piece : pieces) {
        piece.remove(QChar(0x2026));
        piece = piece.trimmed();
        if (!piece.isEmpty() && !readable.contains(piece))
            missing << piece;
    }
    return missing;
}

void checkPaintedText(QWidget *root, const QList<QWidget *> &widgets, QStringList &problems)
{
    if (!root->isVisible())
        return;
    CaptureDevice device(root->size());
    root->render(&device, {}, {}, QWidget::DrawChildren);
    for (QWidget *w : widgets) {
        const auto it = device.engine.painted.constFind(w);
        if (it == device.engine.painted.constEnd() || paintsItsValue(w))
            continue;
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(w);
        if (!iface)
            continue;
        const QString where = describe(w);
        // A plain widget reads as a nameless container: its text is never spoken.
        if (iface->role() == QAccessible::Client) {
            problems << where +
                            QStringLiteral(": paints \"%1\" but reads as a plain container").arg(it->join(QString()));
            continue;
        }
        const QStringList missing = unreadPieces(*it, readableText(iface));
        if (!missing.isEmpty())
            problems << where + QStringLiteral(": paints \"%1\" that it does not read out")
                                    .arg(missing.join(QStringLiteral("\", \"")));
    }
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
    // While an in-window dialog is up, nothing beneath it may be reached.
    const OverlayDialog *dialog = OverlayDialog::topIn(root->window());
    for (QWidget *w : std::as_const(widgets)) {
        const QString where = describe(w);
        if (qobject_cast<QDialog *>(w) && QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name).isEmpty())
            problems << where + QStringLiteral(": a dialog without a name");
        // Text fields and lists scroll as controls; other scroll areas are only frames for content.
        if (auto *area = qobject_cast<QAbstractScrollArea *>(w);
            area && !isControl(w) && !qobject_cast<QAbstractItemView *>(w) && (area->focusPolicy() & Qt::TabFocus) &&
            QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name).isEmpty())
            problems << where + QStringLiteral(": a Tab stop without a name");
        // A picture or clip made pressable is a control of its own (its corner buttons are not
        // parts of it).
        if ((!isControl(w) && !ui::Pressable::of(w)) || isInnerPart(w, root))
            continue;
        if (dialog && w->isVisible() && w->isEnabled() && !dialog->isAncestorOf(w))
            problems << where + QStringLiteral(": reachable beneath the dialog \"%1\"").arg(dialog->windowTitle());
        if (w->objectName().isEmpty() && !isLineEditButton(w))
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
        // On Linux Qt names a drop-down by its choice and gives its label as a relation.
        if (auto *box = qobject_cast<QComboBox *>(w);
            box && name == iface->text(QAccessible::Value) && iface->relations(QAccessible::Label).isEmpty())
            problems << where + QStringLiteral(": named only by its choice \"%1\", no label").arg(name);
        const bool typesTab = (qobject_cast<QTextEdit *>(w) && !static_cast<QTextEdit *>(w)->isReadOnly() &&
                               !static_cast<QTextEdit *>(w)->tabChangesFocus()) ||
                              (qobject_cast<QPlainTextEdit *>(w) && !static_cast<QPlainTextEdit *>(w)->isReadOnly() &&
                               !static_cast<QPlainTextEdit *>(w)->tabChangesFocus());
        if (typesTab)
            problems << where + QStringLiteral(": Tab types a tab character instead of moving on");
    }
    checkPaintedText(const_cast<QWidget *>(root), widgets, problems);
    return problems;
}

} // namespace orv::test
