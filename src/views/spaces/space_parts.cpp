/*
 * Builds small widgets for the media pages and wraps the image chooser so that its failure comes
 * back as data. The builders keep no state: each call makes a new widget, and those that take no
 * parent return it unparented, for the caller to place. Putting a corner button in its place is a
 * separate step from making it, because the position depends on the parent's current size.
 */
#include "views/spaces/space_parts.h"

#include "platform/desktop.h"
#include "platform/errors.h"

#include "views/kit/card_columns_layout.h"
#include "views/kit/card_grid.h"
#include "views/kit/plain_label.h"
#include "views/kit/style_roles.h"

#include <QFrame>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace orv::spaceparts {

// `desktop` is held by reference across the wait, so it must outlive the task.
QCoro::Task<ChosenImages> chooseImages(Desktop &desktop, bool multiple)
{
    ChosenImages chosen;
    try {
        chosen.files = co_await desktop.chooseImageFiles(QString(), multiple);
    } catch (...) {
        // The assignment to `files` never happened when this runs, so the list is still empty
        // beside the failure text.
        chosen.failure = errorText(std::current_exception());
    }
    co_return chosen;
}

QString MaterialKindTab::label() const
{
    return word + u"素材"_s;
}

const std::array<MaterialKindTab, 3> &materialKindTabs()
{
    // Built on the first call and shared by later ones, so callers may keep the returned
    // reference.
    static const std::array<MaterialKindTab, 3> tabs{{
        {Glyph::person, u"角色"_s},
        {Glyph::landscape, u"场景"_s},
        {Glyph::box, u"物品"_s},
    }};
    return tabs;
}

QWidget *emptyNotice(Glyph glyph, const QString &text, const QString &hint)
{
    auto *box = new QWidget;
    box->setObjectName(u"emptyNotice"_s);
    auto *column = new QVBoxLayout(box);
    column->setSpacing(10);
    // This stretch and the equal one at the end share the spare height, which keeps the group
    // centred vertically.
    column->addStretch(1);
    column->addWidget(glyphLabel(glyph, QColor(255, 255, 255, 60), 64), 0, Qt::AlignHCenter);
    auto *line = new PlainLabel(text);
    line->setObjectName(u"emptyText"_s);
    line->setAlignment(Qt::AlignCenter);
    ui::setRole(line, "dialogMessage"_L1);
    column->addWidget(line);
    // Without a hint no second label is made, so a lookup of "emptyHint" finds nothing.
    if (!hint.isEmpty()) {
        auto *second = new PlainLabel(hint);
        second->setObjectName(u"emptyHint"_s);
        second->setAlignment(Qt::AlignCenter);
        column->addWidget(second);
    }
    column->addStretch(1);
    return box;
}

QToolButton *cornerButton(Glyph glyph, const QString &tip, const char *objectName, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QLatin1String(objectName));
    b->setToolTip(tip);
    // The button shows no text, so the tip also serves as its name for a screen reader.
    b->setAccessibleName(tip);
    b->setIcon(glyphIcon(glyph, Qt::white, 14));
    b->setIconSize(QSize(14, 14));
    b->setFixedSize(26, 26);
    b->setCursor(Qt::PointingHandCursor);
    ui::setRole(b, "iconButton"_L1, "overlaySmall"_L1);
    return b;
}

// Works from the parent's width at the time of the call, so it has to be called again after the
// parent is resized. In a parent 150 wide, a 26 wide button goes to x = 150 - 26 - 8 = 116.
// Without a parent the button is only raised.
void placeTopRight(QWidget *button)
{
    if (QWidget *parent = button->parentWidget())
        button->move(parent->width() - button->width() - 8, 8);
    // Keeps siblings added after the button from covering it.
    button->raise();
}

QToolButton *headerIconButton(Glyph glyph, const QColor &color, const QString &tip, const char *objectName)
{
    auto *b = new QToolButton;
    b->setObjectName(QLatin1String(objectName));
    b->setToolTip(tip);
    b->setAccessibleName(tip);
    b->setIcon(glyphIcon(glyph, color, 22));
    b->setIconSize(QSize(22, 22));
    b->setCursor(Qt::PointingHandCursor);
    ui::setRole(b, "iconButton"_L1);
    return b;
}

QScrollArea *controlColumn(const char *objectName, const QString &accessibleName, const QList<QWidget *> &cards,
                           QWidget *button)
{
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QLatin1StringView(objectName));
    scroll->setAccessibleName(accessibleName);
    scroll->setFixedWidth(400);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    for (QWidget *card : cards)
        layout->addWidget(card);
    // Comes on top of the layout's spacing: the button stands 16 + 4 = 20 below the last card.
    layout->addSpacing(4);
    button->setFixedHeight(52);
    layout->addWidget(button);
    // Takes the spare height, so the cards and the button stay together at the top.
    layout->addStretch(1);
    scroll->setWidget(column);
    // Has to follow setWidget, which turns the widget's background filling on.
    column->setAutoFillBackground(false);
    return scroll;
}

QWidget *divider()
{
    auto *line = new QFrame;
    line->setFrameShape(QFrame::NoFrame);
    line->setFixedHeight(1);
    ui::setRole(line, "divider"_L1);
    return line;
}

CardGrid *tileGrid(QWidget *parent)
{
    // Never narrower than a video tile's least width: a narrower card cuts its tile, and its
    // corner button covers the play mark.
    auto *grid = new CardGrid(120, parent);
    grid->cardLayout()->setMaxColumnWidth(150);
    grid->cardLayout()->setSpacing(16);
    // The card under it shows through.
    grid->viewport()->setAutoFillBackground(false);
    grid->widget()->setAutoFillBackground(false);
    return grid;
}

// Rounds to the nearest whole number: a width of 150 gives 192.3, so 192, and 120 gives 153.8, so
// 154.
int tileHeightFor(int width)
{
    return int(std::lround(width / 0.78));
}

} // namespace orv::spaceparts
