/*
 * Keeps a scrolling column of checkable rows in step with the styles and the selected index passed
 * to render. A pressed row toggles itself at once and is reported through onChosen; the stored
 * index does not move until the next render, which sets the check marks from the index it is
 * given. Both callbacks are looked up at the moment of the press, so they may be set after
 * construction or left empty.
 */
#include "views/spaces/style_panel.h"

#include "views/kit/icons.h"
#include "views/kit/plain_label.h"
#include "views/kit/style_roles.h"
#include "views/kit/theme_styler.h"
#include "views/spaces/space_parts.h"
#include "views/spaces/style_row.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace orv {

StylePanel::StylePanel()
{
    setObjectName(u"stylePanel"_s);
    setFixedWidth(200);
    setContentsMargins(12, 14, 12, 12);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto *header = new QHBoxLayout;
    auto *title = new PlainLabel(u"风格分类"_s);
    ui::setRole(title, "heading"_L1);
    header->addWidget(title, 1);
    auto *add = spaceparts::headerIconButton(Glyph::plus, ui::themeColors().primary, u"添加风格"_s, "addStyle");
    // The icon is made in a fixed colour, so a theme change needs a new one.
    ui::followTheme(add, [add] { add->setIcon(glyphIcon(Glyph::plus, ui::themeColors().primary, 22)); });
    connect(add, &QToolButton::clicked, this, [this] {
        if (onAdd)
            onAdd();
    });
    header->addWidget(add);
    column->addLayout(header);
    auto *scroll = new QScrollArea;
    scroll->setObjectName(u"styleScroll"_s);
    scroll->setAccessibleName(u"风格分类"_s);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto *list = new QWidget;
    m_rows = new QVBoxLayout(list);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(6);
    // Holds the rows at the top. It must stay the last item, because render counts every item
    // before it as a row.
    m_rows->addStretch(1);
    scroll->setWidget(list);
    list->setAutoFillBackground(false);
    column->addWidget(scroll, 1);
}

void StylePanel::render(const QList<AnimeStyle> &styles, int selected)
{
    // Set before the setChecked calls below: their toggled signals compare against it, and with
    // the old index they would be reported as presses.
    m_selected = selected;
    if (m_rowsFor != styles.size()) {
        m_rowsFor = int(styles.size());
        while (m_rows->count() > 1) {
            QLayoutItem *item = m_rows->takeAt(0);
            // A layout item does not own its widget, so the two are deleted separately.
            delete item->widget();
            delete item;
        }
        for (int i = 0; i < styles.size(); ++i) {
            auto *row = new StyleRow(styles[i]);
            connect(row, &QAbstractButton::toggled, this, [this, i](bool on) {
                // With row 2 selected, pressing row 0 turns it on and pressing row 2 turns it off;
                // both disagree with the selection and are reported. When render moves the
                // selection from 2 to 0, both toggles agree with the new index and stay silent.
                if (on != (i == m_selected) && onChosen)
                    onChosen(i);
            });
            m_rows->insertWidget(i, row);
        }
    }
    for (int i = 0; i < m_rows->count() - 1; ++i)
        static_cast<QAbstractButton *>(m_rows->itemAt(i)->widget())->setChecked(i == selected);
}

} // namespace orv
