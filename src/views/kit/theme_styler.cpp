/*
 * Turns a colour scheme into the application's font, palette and style sheet, and lets widgets
 * follow later theme changes. applyTheme() is the full path: it waits for the fonts, fills the
 * tokens of one sheet template with the scheme's colours, and installs the result if it differs
 * from what is set. applyPalette() sets the palette alone. The helpers in the ui namespace read
 * the current theme through AppContext, and those that keep a widget up to date connect to the
 * theme's changed() signal. Colour helpers for contrast and alpha serve the sheet and other
 * callers.
 */
#include "views/kit/theme_styler.h"
#include "context/app_context.h"

#include "views/kit/font_config.h"
#include "views/kit/icons.h"
#include "views/kit/prompt_category_style.h"
#include "views/kit/prompt_settings_style.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace orv {

// Looks the family up once and keeps the answer for the rest of the process, so the installed
// fonts must be known before the first call; applyTheme() waits for them for that reason. The
// candidates are tried in order, and the first one installed wins. With neither installed the last
// name is returned all the same, and Qt's font matching then picks a substitute.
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

// Writes the alpha as 0 to 255, the same form as the literal colours in kSheet: white at alpha 40
// becomes "rgba(255,255,255,40)".
QString cssColor(const QColor &c)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// Replaces the colour's own alpha; the parameter is a copy, so the caller's colour keeps its
// value.
QString cssColor(QColor color, int alpha)
{
    color.setAlpha(alpha);
    return cssColor(color);
}

QPalette paletteFor(const AnimeColorScheme &s)
{
    QPalette p;
    // The same value as kText, which the sheet uses. The two are separate constants, so a change
    // to one has to be made in the other for palette and sheet to agree.
    const QColor text(0xEE, 0xEE, 0xF4);
    const QColor muted(0x9A, 0x9A, 0xAE);
    p.setColor(QPalette::Window, s.background);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, s.cardBg);
    // lighter(120) multiplies the HSV value by 1.2, so a card colour of value 50 gives rows of
    // value 60. Pure black would stay black.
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
    // setColor() without a group, as used above, writes the active, inactive and disabled groups
    // alike. The muted disabled text must therefore be set after those calls, or they would
    // overwrite it.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, muted);
    return p;
}

namespace {

// Averages channel by channel in whole numbers, rounding down: 255 and 0 give 127. The result is
// opaque, whatever the alpha of the inputs.
QColor mix(const QColor &a, const QColor &b)
{
    return QColor((a.red() + b.red()) / 2, (a.green() + b.green()) / 2, (a.blue() + b.blue()) / 2);
}

// Relative luminance of an sRGB colour.
double luminance(const QColor &c)
{
    // Undoes the sRGB encoding of one channel, with a straight segment near black and a power
    // curve above it. The weights below sum to 1, so black gives 0 and white gives 1; alpha plays
    // no part.
    const auto channel = [](float v) { return v <= 0.03928f ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// Fixed colours that do not follow the theme.
const QColor kText(0xEE, 0xEE, 0xF4);

// Widgets name a role (and variant) through ui::setRole; every look lives here. Selectors with a
// role outrank the plain type rules above them, and each role states its own hover and disabled
// looks so that the type rules' pseudo-states (which outrank a bare role) never leak in.
constexpr auto kSheet = R"(
QWidget { color: {text}; font-family: "{font}"; }
QMainWindow, QDialog { background: {bg}; }
orv--OverlayDialog { background: transparent; } /* it paints its own see-through barrier */
QToolTip { background: {card}; color: {text}; border: 1px solid {secondary}; }
QLineEdit, QTextEdit, QPlainTextEdit, QSpinBox, QComboBox {
  background: {card}; border: 1px solid rgba(255,255,255,40); border-radius: 8px; padding: 6px 8px;
  selection-background-color: {secondary};
}
QLineEdit { lineedit-password-character: 8226; } /* the bullet U+2022 */
QComboBox::item:selected { background: rgba(255,255,255,28); color: white; } /* rows keep their marks' colours */
QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus, QComboBox:focus { border: 1px solid {primary}; }
QPlainTextEdit[role="panelInput"]:focus { border: 2px solid {primary}; padding: 5px 7px; } /* the text stays put */
QPushButton {
  background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 {primary}, stop:1 {secondary});
  color: white; border: none; border-radius: 10px; padding: 8px 16px; font-weight: 600;
}
QPushButton:hover { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 {secondary}, stop:1 {primary}); }
QPushButton:disabled { background: rgba(255,255,255,30); color: rgba(255,255,255,90); }
QPushButton[flat="true"] { background: transparent; color: {primary}; }
QScrollBar:vertical { background: transparent; width: 10px; }
QScrollBar::handle:vertical { background: rgba(255,255,255,50); border-radius: 5px; min-height: 24px; }
QScrollBar:horizontal { background: transparent; height: 10px; }
QScrollBar::handle:horizontal { background: rgba(255,255,255,50); border-radius: 5px; min-width: 24px; }
QScrollBar::add-line, QScrollBar::sub-line { height: 0; width: 0; }
QMenu { background: {card}; border: 1px solid rgba(255,255,255,30); }
QMenu::item:selected { background: {secondary}; }

QFrame[role="dialogPanel"] { background: {card}; border-radius: 20px; border: 1px solid rgba(255,255,255,20); }
QFrame[role="dialogPanel"][variant="bare"] { background: transparent; border: none; }
QLabel[role="dialogTitle"] { font-size: 18px; font-weight: 700; }
QLabel[role="dialogTitle"][variant="large"] { font-size: 20px; }
QLabel[role="dialogMessage"] { color: rgba(255,255,255,180); font-size: 14px; }
QTextEdit[role="readingText"], QTextEdit[role="readingText"]:focus {
  background: transparent; border: none; padding: 0; color: rgba(255,255,255,180); font-size: 14px;
}
QLabel[role="subtitle"] { font-size: 18px; color: rgba(255,255,255,153); }
QLabel[role="subtitle"][variant="small"] { font-size: 12px; }
QLabel[role="subtitle"][variant="compact"] { font-size: 14px; }
QLabel[role="heading"] { font-weight: 600; }
QLabel[role="emphasis"] { color: {primary}; font-size: 15px; font-weight: 600; }
QLabel[role="notes"] { background: rgba(255,255,255,13); border-radius: 8px; padding: 10px; color: rgba(255,255,255,200); }
QLabel[role="errorText"] { color: {dangerText}; }
QLabel[role="errorText"][variant="light"] { color: {dangerText}; }
QLabel[role="toastText"] { color: white; font-size: 14px; }
QLabel[role="toastText"][variant="onLight"] { color: black; }
QFrame[role="warningBox"] { background: {dangerFaint}; border: 1px solid {dangerRim}; border-radius: 8px; }
QLabel[role="warningText"] { color: {dangerText}; }

QPushButton[role="button"][variant="primary"] { background: {primary}; color: white; border-radius: 10px; padding: 8px 18px; }
QPushButton[role="button"][variant="primary"]:hover { background: {primaryHover}; }
QPushButton[role="button"][variant="destructive"] { background: {danger}; color: white; border-radius: 10px; padding: 8px 18px; }
QPushButton[role="button"][variant="destructive"]:hover { background: {dangerHover}; }
QPushButton[role="button"][variant="accent"] {
  background: {accentFaint}; color: {accent}; border: 1px solid {accentRim}; border-radius: 10px; padding: 8px 18px;
}
QPushButton[role="button"][variant="accent"]:hover { background: {accentRim}; }
QPushButton[role="button"][variant="accentFilled"] { background: {accent}; color: {bg}; border-radius: 10px; padding: 8px 18px; }
QPushButton[role="button"][variant="accentFilled"]:hover { background: {accentHover}; }
QPushButton[role="button"][variant="secondary"] { background: transparent; color: rgba(255,255,255,170); padding: 8px 14px; }
QPushButton[role="button"][variant="secondary"]:hover { background: rgba(255,255,255,16); color: white; }
QPushButton[role="button"]:disabled { background: rgba(255,255,255,30); color: rgba(255,255,255,90); }
QPushButton[role="menuRow"] {
  background: transparent; border: none; border-radius: 0; padding: 0 24px 0 16px; text-align: left;
  font-weight: 400; color: {text};
}
QPushButton[role="menuRow"]:hover { background: rgba(255,255,255,20); }
QToolButton[role="iconButton"] { background: transparent; border: none; border-radius: 6px; }
QToolButton[role="iconButton"]:hover { background: rgba(255,255,255,20); }
QToolButton[role="iconButton"][variant="overlay"] { background: rgba(0,0,0,138); border-radius: 22px; }
QToolButton[role="iconButton"][variant="overlay"]:hover { background: rgba(0,0,0,200); }
QFrame[role="divider"] { background: rgba(255,255,255,26); border: none; }
QToolButton[role="iconButton"][variant="overlaySmall"] { background: rgba(0,0,0,150); border-radius: 13px; }
QToolButton[role="iconButton"][variant="overlaySmall"]:hover { background: rgba(0,0,0,210); }
QToolButton[role="iconButton"][variant="tile"] { background: rgba(255,255,255,26); border-radius: 10px; }
QToolButton[role="iconButton"][variant="tile"]:hover { background: rgba(255,255,255,46); }

*[role="card"] { background: {glass}; border: 1px solid rgba(255,255,255,26); border-radius: 16px; }
*[role="card"][variant="opaque"] { background: {card}; }
*[role="sectionCard"] { background: {card}; border: 1px solid rgba(255,255,255,20); border-radius: 16px; }
*[role="tag"] {
  background: {primaryFaint}; color: {primaryLight}; border: 1px solid {primaryRim}; border-radius: 8px;
  padding: 2px 8px; font-size: 12px;
}
*[role="chip"] {
  background: {glass}; color: rgba(255,255,255,200); border: 1px solid rgba(255,255,255,50);
  border-radius: 14px; padding: 4px 12px; font-weight: 400;
}
*[role="chip"]:hover { background: rgba(255,255,255,40); }
*[role="chip"]:checked { background: {primary}; border-color: {primary}; color: white; }
*[role="chip"]:disabled { color: rgba(255,255,255,90); }
{chipGroups}
*[role="chip"][variant="gradient"], *[role="chip"][variant="gradient"]:hover {
  background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 {primary}, stop:1 {secondary});
  border: none; color: white;
}
QPushButton[busy="true"], QPushButton[role="button"][busy="true"] { padding-left: 36px; }
*[role="chip"][variant="filter"]:checked { background: {primaryFaint}; border-color: {primary}; color: {primary}; }
QFrame[role="dialogPanel"][variant="create"] { background: {card}; border-radius: 28px; } /* opaque: no page shows through its texts */
QLabel[role="createBadge"], QLabel[role="brandLogo"] {
  background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 {primary}, stop:1 {secondary}); border-radius: 10px;
}
QLabel[role="emptyBadge"] { background: {primaryFaint}; border: 1px solid {primaryRim}; border-radius: 50px; }
QLabel[role="brandName"] { font-size: 16px; font-weight: 800; }
QLabel[role="pageTitle"] { font-size: 22px; font-weight: 700; }
QFrame[role="sidebar"] { background: transparent; border: none; border-right: 1px solid transparent; }
QFrame[role="divider"] { background: rgba(255,255,255,20); border: none; }
QScrollArea[role="bareScroll"], QScrollArea[role="bareScroll"] > QWidget > QWidget { background: transparent; }
QPushButton[role="sidebarItem"] {
  background: transparent; color: rgba(255,255,255,140); border: 1px solid transparent; border-radius: 10px;
  padding: 9px 8px; text-align: left; font-weight: 400;
}
QPushButton[role="sidebarItem"]:hover { background: rgba(255,255,255,14); color: white; }
QPushButton[role="sidebarItem"]:checked {
  background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 {primaryFaint}, stop:1 {secondaryFaint});
  border: 1px solid {primaryRim}; color: {primary}; font-weight: 700;
}
QPushButton[role="heroButton"] {
  background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 {primary}, stop:1 {secondary});
  color: white; border: none; border-radius: 24px; padding: 20px 48px; font-size: 18px; font-weight: 400;
}
QPushButton[role="heroButton"]:hover { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 {secondary}, stop:1 {primary}); }
QPushButton[role="heroButton"][variant="compact"] { padding: 16px 32px; font-size: 15px; }
{promptCategories}
{promptSettings}
)";

// One colour per chip group: the theme's three colours, then the halfway mixes of each pair.
QString chipGroups(const AnimeColorScheme &s)
{
    // The position in this array fixes the variant name: index 0 becomes group1, the primary
    // colour, and index 3 becomes group4, the mix of primary and secondary. Reordering the entries
    // recolours every chip that names a group.
    const QColor groups[] = {s.primary,
                             s.secondary,
                             s.accent,
                             mix(s.primary, s.secondary),
                             mix(s.secondary, s.accent),
                             mix(s.accent, s.primary)};
    QString out;
    // The bound repeats the length of the array above, so a new group needs both changed.
    for (int i = 0; i < 6; ++i) {
        const QColor &c = groups[i];
        const QString sel = QStringLiteral("*[role=\"chip\"][variant=\"group%1\"]").arg(i + 1);
        // The hover fill reuses the border colour (%3), and the checked rule uses the full colour
        // (%5) for both fill and border. Hover and checked have equal weight as selectors, so the
        // later one wins: the checked rule stands last to keep a checked chip solid under the
        // pointer.
        out += QStringLiteral("%1 { background: %2; border-color: %3; color: %4; }\n"
                              "%1:hover { background: %3; }\n"
                              "%1:checked { background: %5; border-color: %5; color: white; }\n")
                   .arg(sel, cssColor(withAlpha(c, 38)), cssColor(withAlpha(c, 110)), cssColor(c.lighter(130)),
                        cssColor(c));
    }
    return out;
}

} // namespace

// The order of the arguments does not matter, as the lighter colour is always put on top. The
// result runs from 1 for equal luminance to (1 + 0.05) / (0 + 0.05) = 21 for black and white. The
// added 0.05 also keeps the divisor above zero for black.
double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Compares both candidates instead of testing a brightness threshold. On a grey of 128, with a
// luminance near 0.216, black reaches about 5.3 and white about 3.9, so the answer is true. A tie
// gives false, meaning white text.
bool darkTextReads(const QColor &ground)
{
    return contrastRatio(Qt::black, ground) > contrastRatio(Qt::white, ground);
}

// Sets the alpha on a 0 to 255 scale, replacing any the colour had and not multiplying the two.
QColor withAlpha(QColor color, int alpha)
{
    color.setAlpha(alpha);
    return color;
}

// The same on a 0.0 to 1.0 scale; 0.5 here is about 128 in withAlpha().
QColor withAlphaF(QColor color, qreal alpha)
{
    color.setAlphaF(alpha);
    return color;
}

QString styleSheetFor(const AnimeColorScheme &s)
{
    const QColor &kDanger = s.status.failure;
    // Each token includes its closing brace, so "{primary}" cannot match the start of
    // "{primaryFaint}". The braces of the sheet's own rules are followed by a space or a line
    // break and match no token. A token used in kSheet but absent from this table would stay in
    // the sheet as literal text.
    const std::pair<const char *, QString> tokens[] = {
        {"{text}", cssColor(kText)},
        {"{font}", appFontFamily()},
        {"{bg}", cssColor(s.background)},
        {"{card}", cssColor(s.cardBg)},
        {"{glass}", cssColor(s.glassBg)},
        {"{primary}", cssColor(s.primary)},
        {"{primaryHover}", cssColor(s.primary.lighter(115))},
        {"{primaryLight}", cssColor(s.primary.lighter(130))},
        {"{primaryFaint}", cssColor(withAlpha(s.primary, 40))},
        {"{primaryRim}", cssColor(withAlpha(s.primary, 90))},
        {"{secondary}", cssColor(s.secondary)},
        {"{secondaryFaint}", cssColor(withAlpha(s.secondary, 30))},
        {"{accent}", cssColor(s.accent)},
        {"{accentFaint}", cssColor(withAlpha(s.accent, 40))},
        {"{accentHover}", cssColor(s.accent.lighter(110))},
        {"{accentRim}", cssColor(withAlpha(s.accent, 110))},
        {"{danger}", cssColor(kDanger)},
        {"{dangerHover}", cssColor(kDanger.lighter(115))},
        {"{dangerFaint}", cssColor(withAlpha(kDanger, 26))},
        {"{dangerRim}", cssColor(withAlpha(kDanger, 130))},
        {"{dangerText}", cssColor(s.status.failureText)},
        {"{chipGroups}", chipGroups(s)},
        {"{promptCategories}", promptCategorySheet()},
        {"{promptSettings}", promptSettingsSheet(s)},
    };
    QString sheet = QString::fromUtf8(kSheet);
    // The replacements run in table order, one pass per token. The three generated sheets come
    // last, so the colour tokens above them are not looked for in the inserted text: those sheets
    // have to arrive with their colours already written out.
    for (const auto &[token, value] : tokens)
        sheet.replace(QLatin1String(token), value);
    return sheet;
}

void applyTheme(QApplication &app, const AnimeColorScheme &scheme)
{
    // The sheet names the font family found installed.
    waitForFontConfig();
    // Start-up applies the stored theme before the root does: the same sheet again would only
    // re-polish every widget.
    const QString sheet = styleSheetFor(scheme);
    // Both are compared because applyPalette() can bring the palette up to date on its own,
    // leaving an older sheet in place. The font needs no test of its own, as its family is part of
    // the sheet text.
    if (app.styleSheet() == sheet && app.palette() == paletteFor(scheme))
        return;
    // The sheet goes last, so the re-polish it sets off already finds the new font and palette.
    app.setFont(appFont());
    app.setPalette(paletteFor(scheme));
    app.setStyleSheet(sheet);
}

// The light counterpart of applyTheme(): it builds no sheet and does not touch the font. The
// comparison spares the widgets a palette change event when nothing differs. A later applyTheme()
// with the same scheme still installs the sheet if that one is not yet in place.
void applyPalette(QApplication &app, const AnimeColorScheme &scheme)
{
    const QPalette palette = paletteFor(scheme);
    if (app.palette() != palette)
        app.setPalette(palette);
}

namespace ui {

// Asks the current context anew on each call and returns a copy, so code that calls it while
// painting gets the colours of that moment, while a stored result stays as it was after a theme
// change.
AnimeColorScheme themeColors()
{
    return AppContext::current().theme().colors();
}

StatusColors statusColors()
{
    return themeColors().status;
}

void repaintOnThemeChange(QWidget *widget)
{
    // The widget is the receiver, so the connection ends with it. qOverload<>() picks the update()
    // without arguments among its overloads. This asks for a repaint and nothing more: a look that
    // is computed outside painting needs followTheme() instead.
    QObject::connect(&AppContext::current().theme(), &ThemeManager::changed, widget, qOverload<>(&QWidget::update));
}

// Runs apply at once for the present theme and again after each change. With owner as the context
// object, Qt drops the connection when the owner is destroyed, so apply may capture the owner
// itself. The first call has to come before the connect, which moves the function away.
void followTheme(QObject *owner, std::function<void()> apply)
{
    apply();
    QObject::connect(&AppContext::current().theme(), &ThemeManager::changed, owner, std::move(apply));
}

QLabel *themedGlyphLabel(Glyph glyph, QColor AnimeColorScheme::*color, int size)
{
    // The invalid colour is a placeholder, as followTheme() sets the themed pixmap before this
    // function returns.
    QLabel *label = glyphLabel(glyph, QColor(), size);
    // The lambda keeps a pointer to a member of the scheme, not a colour, so passing
    // &AnimeColorScheme::accent draws the accent of whichever theme is current at each change. The
    // pixel ratio is likewise read again every time the pixmap is made.
    followTheme(label, [label, glyph, color, size] {
        label->setPixmap(glyphPixmap(glyph, themeColors().*color, size, label->devicePixelRatioF()));
    });
    return label;
}

} // namespace ui

} // namespace orv
