/*
 * Lays out a header with title, count and two buttons over a stack that shows either an empty
 * notice or the card grid. The save and add buttons and the grid are public: the owner connects
 * the clicks and fills the grid, then tells setCount how many materials there are. The panel never
 * counts the cards itself, so the owner must call it after each change.
 */
#include "views/spaces/material_grid_panel.h"

#include "views/kit/card_columns_layout.h"
#include "views/kit/card_grid.h"
#include "views/kit/icons.h"
#include "views/kit/plain_label.h"
#include "views/kit/style_roles.h"
#include "views/kit/theme_styler.h"
#include "views/spaces/space_parts.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace orv {

namespace {

QString kindName(MaterialGridPanel::Kind kind)
{
    // The names become object name endings, so that panels of different kinds can be told apart:
    // the scene panel's save button is "saveMaterials_scene". There is no default case, which lets
    // a compiler warn when a kind is added without a name.
    switch (kind) {
    case MaterialGridPanel::Kind::character:
        return u"character"_s;
    case MaterialGridPanel::Kind::scene:
        return u"scene"_s;
    case MaterialGridPanel::Kind::prop:
        return u"prop"_s;
    }
    return {};
}

} // namespace

MaterialGridPanel::MaterialGridPanel(Kind kind, const QString &title) : m_kind(kind)
{
    const QString suffix = kindName(kind);
    setObjectName(u"materialPanel_"_s + suffix);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    m_title = new PlainLabel(title);
    m_title->setObjectName(u"materialPanelTitle"_s);
    ui::setRole(m_title, "heading"_L1);
    header->addWidget(m_title);
    m_count = new PlainLabel;
    m_count->setObjectName(u"materialCount"_s);
    ui::setRole(m_count, "dialogMessage"_L1);
    // The count takes the spare width, which keeps it next to the title and pushes the buttons to
    // the right edge.
    header->addWidget(m_count, 1);
    save = new QPushButton(u"保存"_s);
    save->setObjectName(u"saveMaterials_"_s + suffix);
    ui::setRole(save, "button"_L1, "accent"_L1);
    // The style sheet restyles the text; the icon is drawn in the theme's colour and drawn again.
    ui::followTheme(save, [button = save] { button->setIcon(glyphIcon(Glyph::save, ui::themeColors().primary, 16)); });
    header->addWidget(save);
    add = new QPushButton(glyphIcon(Glyph::plus, Qt::white, 16), u"添加"_s);
    add->setObjectName(u"addMaterial_"_s + suffix);
    ui::setRole(add, "button"_L1, "primary"_L1);
    header->addWidget(add);
    column->addLayout(header);
    column->addWidget(spaceparts::divider());
    m_pages = new QStackedWidget;
    m_empty = spaceparts::emptyNotice(Glyph::folderOpen, u"暂无素材"_s, u"点击右上角添加按钮添加素材"_s);
    // Added first, so the stack shows the notice until setCount is called with a number other than
    // zero.
    m_pages->addWidget(m_empty);
    grid = spaceparts::tileGrid();
    grid->setObjectName(u"materialGrid_"_s + suffix);
    grid->setAccessibleName(title);
    grid->cardLayout()->setContentsMargins(16, 16, 16, 16);
    m_pages->addWidget(grid);
    column->addWidget(m_pages, 1);
}

void MaterialGridPanel::setTitle(const QString &title)
{
    if (m_title->text() != title)
        m_title->setText(title);
}

void MaterialGridPanel::setCount(qsizetype n)
{
    // The count carries its own leading space and brackets: 3 gives " (3)", and 0 gives " (0)"
    // together with the empty notice.
    const QString text = u" ("_s + QString::number(n) + QLatin1Char(')');
    if (m_count->text() != text)
        m_count->setText(text);
    m_pages->setCurrentWidget(n == 0 ? m_empty : static_cast<QWidget *>(grid));
}

} // namespace orv
