#include "views/kit/card_columns_layout.h"

#include <QHash>
#include <QWidget>

#include <algorithm>

namespace orv {

CardColumnsLayout::CardColumnsLayout(QWidget *parent, int minColumnWidth)
    : QLayout(parent), m_minColumnWidth(minColumnWidth)
{
    setContentsMargins(0, 0, 0, 0);
    setSpacing(12);
}

CardColumnsLayout::~CardColumnsLayout()
{
    qDeleteAll(m_items);
}

void CardColumnsLayout::setMaxColumns(int columns)
{
    m_maxColumns = std::max(0, columns);
    invalidate();
}

void CardColumnsLayout::setColumnRule(std::function<int(int)> rule)
{
    m_columnRule = std::move(rule);
    invalidate();
}

int CardColumnsLayout::columnsFor(int width) const
{
    const QMargins m = contentsMargins();
    const int inner = width - m.left() - m.right();
    if (m_columnRule)
        return std::max(1, m_columnRule(inner));
    if (m_maxColumnWidth > 0) {
        const int step = m_maxColumnWidth + spacing();
        const int within = std::max(1, (inner + spacing() + step - 1) / step);
        // Fewer, wider columns rather than ones narrower than their cards can be shown at.
        if (m_minColumnWidth > 0)
            return std::max(1, std::min(within, (inner + spacing()) / (m_minColumnWidth + spacing())));
        return within;
    }
    if (m_minColumnWidth <= 0)
        return 1;
    const int fit = std::max(1, (inner + spacing()) / (m_minColumnWidth + spacing()));
    return m_maxColumns > 0 ? std::min(fit, m_maxColumns) : fit;
}

void CardColumnsLayout::setMaxColumnWidth(int width)
{
    m_maxColumnWidth = width;
    invalidate();
}

void CardColumnsLayout::setWidgets(const QList<QWidget *> &widgets)
{
    // Most renders change no order: then nothing needs laying out again.
    if (std::equal(m_items.cbegin(), m_items.cend(), widgets.cbegin(), widgets.cend(),
                   [](const QLayoutItem *item, const QWidget *w) { return item->widget() == w; }))
        return;
    QHash<QWidget *, QLayoutItem *> held;
    for (QLayoutItem *item : std::as_const(m_items))
        held.insert(item->widget(), item);
    QList<QLayoutItem *> items;
    items.reserve(widgets.size());
    for (QWidget *w : widgets) {
        if (QLayoutItem *item = held.take(w)) {
            items.append(item);
            continue;
        }
        addChildWidget(w);
        items.append(new QWidgetItem(w));
    }
    qDeleteAll(held); // the items only; the caller decides what becomes of those widgets
    m_items = std::move(items);
    invalidate();
}

void CardColumnsLayout::appendWidgets(const QList<QWidget *> &widgets)
{
    for (QWidget *w : widgets) {
        addChildWidget(w);
        m_items.append(new QWidgetItem(w));
    }
    invalidate();
}

void CardColumnsLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
    invalidate();
}

QLayoutItem *CardColumnsLayout::itemAt(int index) const
{
    return m_items.value(index);
}

QLayoutItem *CardColumnsLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    QLayoutItem *item = m_items.takeAt(index);
    invalidate();
    return item;
}

void CardColumnsLayout::invalidate()
{
    m_cachedWidth = -1;
    QLayout::invalidate();
}

int CardColumnsLayout::heightForWidth(int width) const
{
    // Scroll areas ask often, and a long list makes each answer a walk over every card.
    if (width != m_cachedWidth) {
        m_cachedWidth = width;
        m_cachedHeight = arrange(QRect(0, 0, width, 0), false);
    }
    return m_cachedHeight;
}

QSize CardColumnsLayout::sizeHint() const
{
    int width = m_minColumnWidth;
    for (const QLayoutItem *item : m_items)
        width = std::max(width, item->sizeHint().width());
    const QMargins m = contentsMargins();
    width += m.left() + m.right();
    return {width, heightForWidth(width)};
}

QSize CardColumnsLayout::minimumSize() const
{
    // Not the column width: a window narrower than one column still shows one, narrower.
    int width = 0;
    for (const QLayoutItem *item : m_items)
        width = std::max(width, item->minimumSize().width());
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right(), 0}; // the height follows the width
}

void CardColumnsLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int CardColumnsLayout::arrange(const QRect &rect, bool place) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    const int columns = columnsFor(rect.width());
    const int gap = spacing();
    const int columnWidth = std::max(1, (area.width() - (columns - 1) * gap) / columns);
    int y = area.top();
    int column = 0;
    int rowHeight = 0;
    QList<QLayoutItem *> row;
    const auto finishRow = [&] {
        if (place) {
            for (int i = 0; i < row.size(); ++i)
                row[i]->setGeometry(QRect(area.left() + i * (columnWidth + gap), y, columnWidth, rowHeight));
        }
        y += rowHeight + gap;
        row.clear();
        rowHeight = 0;
        column = 0;
    };
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty()) // hidden cards take no place
            continue;
        const int h = item->hasHeightForWidth() ? item->heightForWidth(columnWidth) : item->sizeHint().height();
        rowHeight = std::max(rowHeight, h);
        row.append(item);
        if (++column == columns)
            finishRow();
    }
    if (!row.isEmpty())
        finishRow();
    const int used = y - area.top() - (y > area.top() ? gap : 0);
    const QMargins m = contentsMargins();
    return used + m.top() + m.bottom();
}

} // namespace orv
