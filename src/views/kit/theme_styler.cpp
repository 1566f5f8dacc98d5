#include "views/kit/theme_styler.h"

#include <QApplication>
#include <QFontDatabase>

namespace orv {

QString appFontFamily()
{
    static const QString family = [] {
        const QStringList families = QFontDatabase::families();
        for (const QString &candidate : {QStringLiteral("Noto Sans SC"), QStringLiteral("Noto Sans CJK SC")}) {
            if (families.contains(candidate))
                return candidate;
        }
        return QStringLiteral("Noto Sans CJK SC");
    }();
    return family;
}

QFont appFont(int pointSize)
{
    QFont font(appFontFamily(), pointSize);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

QString cssColor(const QColor &c)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

QPalette paletteFor(const AnimeColorScheme &s)
{
    QPalette p;
    const QColor text(0xEE, 0xEE, 0xF4);
    const QColor muted(0x9A, 0x9A, 0xAE);
    p.setColor(QPalette::Window, s.background);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, s.cardBg);
    p.setColor(QPalette::AlternateBase, s.cardBg.lighter(120));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::PlaceholderText, muted);
    p.setColor(QPalette::Button, s.cardBg.lighter(130));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Highlight, s.secondary);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, s.cardBg);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Link, s.primary);
    p.setColor(QPalette::BrightText, s.accent);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, muted);
    return p;
}

QString styleSheetFor(const AnimeColorScheme &s)
{
    const QString bg = cssColor(s.background);
    const QString card = cssColor(s.cardBg);
    const QString primary = cssColor(s.primary);
    const QString secondary = cssColor(s.secondary);
    const QString accent = cssColor(s.accent);
    return QStringLiteral(R"(
QWidget { color: #EEEEF4; font-family: "%6"; }
QMainWindow, QDialog { background: %1; }
QToolTip { background: %2; color: #EEEEF4; border: 1px solid %4; }
QLineEdit, QTextEdit, QPlainTextEdit, QSpinBox, QComboBox {
  background: %2; border: 1px solid rgba(255,255,255,40); border-radius: 8px; padding: 6px 8px;
  selection-background-color: %4;
}
QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus, QComboBox:focus { border: 1px solid %3; }
QPushButton {
  background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 %3, stop:1 %4);
  color: white; border: none; border-radius: 10px; padding: 8px 16px; font-weight: 600;
}
QPushButton:hover { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 %4, stop:1 %3); }
QPushButton:disabled { background: rgba(255,255,255,30); color: rgba(255,255,255,90); }
QPushButton[flat="true"] { background: transparent; color: %3; }
QScrollBar:vertical { background: transparent; width: 10px; }
QScrollBar::handle:vertical { background: rgba(255,255,255,50); border-radius: 5px; min-height: 24px; }
QScrollBar::add-line, QScrollBar::sub-line { height: 0; width: 0; }
QMenu { background: %2; border: 1px solid rgba(255,255,255,30); }
QMenu::item:selected { background: %4; }
QLabel[role="error"] { color: %5; }
)")
        .arg(bg, card, primary, secondary, accent, appFontFamily());
}

void applyTheme(QApplication &app, const AnimeColorScheme &scheme)
{
    app.setFont(appFont());
    app.setPalette(paletteFor(scheme));
    app.setStyleSheet(styleSheetFor(scheme));
}

} // namespace orv
