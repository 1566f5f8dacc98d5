/*
 * Arranges items in wrapping rows. heightForWidth() and setGeometry() share arrange(), one
 * measuring and the other placing, so the height promised matches the rows drawn. Items that
 * report themselves empty, such as hidden widgets, take no room or gap in the rows.
 */
#include "views/kit/flow_layout.h"

#include <QList>

#include <algorithm>
#include <utility>

namespace orv {

FlowLayout::FlowLayout(QWidget *parent, int hSpacing, int vSpacing)
    : QLayout(parent), m_hSpacing(hSpacing), m_vSpacing(vSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // The layout owns its items; takeAt() hands that ownership to the caller.
    qDeleteAll(m_items);
}

void FlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
    invalidate();
}

QLayoutItem *FlowLayout::itemAt(int index) const
{
    // An index out of range gives null, which is how code walking a layout finds its end.
    return m_items.value(index);
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    QLayoutItem *item = m_items.takeAt(index);
    invalidate();
    return item;
}

int FlowLayout::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::sizeHint() const
{
    // One line of everything is what it would like; heightForWidth tells the rest.
    int width = 0;
    int height = 0;
    for (const QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize s = item->sizeHint();
        // The gap precedes every item but the first: widths 40, 40 and 30 with a gap of 8 make
        // 126.
        width += (width > 0 ? m_hSpacing : 0) + s.width();
        height = std::max(height, s.height());
    }
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

QSize FlowLayout::minimumSize() const
{
    // Rows can shrink to one item each, so the widest item sets the minimum width.
    QSize size;
    for (const QLayoutItem *item : m_items)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size.grownBy(m);
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect &rect, bool place) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    // With AlignRight each line ends at the right edge.
    const bool right = alignment() & Qt::AlignRight;
    QList<std::pair<QLayoutItem *, QRect>> line;
    const auto placeLine = [&] {
        if (!place || line.isEmpty())
            return;
        // In an area 100 wide starting at 0, a row ending at pixel 87 moves right by 12, to 99.
        const int shift = right ? area.right() - line.last().second.right() : 0;
        for (auto &[item, box] : line)
            item->setGeometry(box.translated(shift, 0));
        line.clear();
    };
    int x = area.x();
    int y = area.y();
    int lineHeight = 0;
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize s = item->sizeHint();
        // right() is the last pixel inside, hence the + 1. With width 100, items of 40, 40 and 30
        // start at 0 and 48, and the third would reach 126, so it wraps. The first test keeps an
        // item wider than the area on its row instead of leaving an empty row above it.
        if (x > area.x() && x + s.width() > area.right() + 1) {
            placeLine();
            x = area.x();
            y += lineHeight + m_vSpacing;
            lineHeight = 0;
        }
        line.append({item, QRect(QPoint(x, y), s)});
        x += s.width() + m_hSpacing;
        lineHeight = std::max(lineHeight, s.height());
    }
    placeLine();
    const QMargins m = contentsMargins();
    // y already includes the top margin, so only the bottom one is added.
    return y + lineHeight - rect.y() + m.bottom();
}

} // namespace orv
