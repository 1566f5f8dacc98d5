#pragma once

#include "services/app/theme_manager.h"

#include <QFont>
#include <QPalette>
#include <QString>

#include <functional>

class QApplication;
class QLabel;
class QObject;
class QWidget;

namespace orv {

enum class Glyph;

// The font family every text uses.
QString appFontFamily();
QFont appFont(int pointSize = 10);

// The dark palette and style sheet built from a scheme.
QPalette paletteFor(const AnimeColorScheme &scheme);
QString styleSheetFor(const AnimeColorScheme &scheme);

// Restyles the running application (every window) from the scheme.
void applyTheme(QApplication &app, const AnimeColorScheme &scheme);
// The palette alone: enough to colour a frame without text, and much cheaper than the fonts and
// the style sheet.
void applyPalette(QApplication &app, const AnimeColorScheme &scheme);

// The contrast ratio of two opaque colours as readability guidelines measure it: 1 (the same
// lightness) to 21 (black on white); body text wants 4.5 at least.
double contrastRatio(const QColor &a, const QColor &b);
// Whether black text reads better than white on an opaque ground. The better of the two reaches
// 4.5 on any ground (4.58 at the worst, a mid-grey).
bool darkTextReads(const QColor &ground);

// The colour at another opacity: 0..255, or 0..1 with the F form.
QColor withAlpha(QColor color, int alpha);
QColor withAlphaF(QColor color, qreal alpha);

namespace ui {
// The current theme's colours, for widgets that paint them themselves.
AnimeColorScheme themeColors();
// Its status colours: failures (and destructive actions), warnings, success.
StatusColors statusColors();
// Repaints the widget whenever the theme changes (the style sheet restyles the rest).
void repaintOnThemeChange(QWidget *widget);
// Runs `apply` now and again at every theme change while `owner` lives: for a theme colour a
// widget was given (a painted button's fill, a tinted text, an icon drawn in it).
void followTheme(QObject *owner, std::function<void()> apply);
// A centred glyph in one of the theme's colours, following a theme change.
QLabel *themedGlyphLabel(Glyph glyph, QColor AnimeColorScheme::*color, int size);
} // namespace ui

// CSS colour text "rgba(r,g,b,a)" for style sheets; the second form with its own alpha (0..255).
QString cssColor(const QColor &color);
QString cssColor(QColor color, int alpha);

} // namespace orv
