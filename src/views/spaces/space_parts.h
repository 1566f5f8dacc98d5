#pragma once

#include "views/kit/icons.h"

#include <qcorotask.h>

#include <QList>
#include <QString>
#include <QStringList>

#include <array>

class QScrollArea;
class QToolButton;
class QWidget;

namespace orv {

class CardGrid;
class Desktop;

// Small pieces the media spaces share.
namespace spaceparts {

// What an image chooser gave: the files, or why it could not open (then no files).
struct ChosenImages {
    QStringList files;
    QString failure;
};
// Asks the desktop for images; a chooser that fails comes back as `failure`, never thrown, so the
// caller checks its guard once after the wait.
QCoro::Task<ChosenImages> chooseImages(Desktop &desktop, bool multiple);

// A material kind as the picker's and the library's tabs show it, in their order (character, scene,
// prop): its glyph and its word ("角色"); the tab reads word + "素材".
struct MaterialKindTab {
    Glyph glyph;
    QString word;
    QString label() const;
};
const std::array<MaterialKindTab, 3> &materialKindTabs();

// A centred empty state: a large faint glyph, a line and, when given, a smaller second line.
QWidget *emptyNotice(Glyph glyph, const QString &text, const QString &hint = {});

// The small circular dark button in a tile's top-right corner (icon only: its tooltip names it).
QToolButton *cornerButton(Glyph glyph, const QString &tip, const char *objectName, QWidget *parent);
// Puts a corner button 8 from the top and right edges of its parent.
void placeTopRight(QWidget *button);

// An icon-only button of a card header in a colour of its own.
QToolButton *headerIconButton(Glyph glyph, const QColor &color, const QString &tip, const char *objectName);

// A space's control column: 400 wide, scrolling when short of height, its cards one under another
// and its action button last, a little further apart.
QScrollArea *controlColumn(const char *objectName, const QString &accessibleName, const QList<QWidget *> &cards,
                           QWidget *button);

// A thin faint line under a panel's header.
QWidget *divider();

// The grid of the spaces: tiles at most 150 wide, as many columns as fit, 16 apart both ways.
CardGrid *tileGrid(QWidget *parent = nullptr);
// A tile's height for its width: width to height 0.78.
int tileHeightFor(int width);

} // namespace spaceparts

} // namespace orv
