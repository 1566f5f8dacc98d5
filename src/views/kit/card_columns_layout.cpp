/*
 * Places items row by row in equal columns and remembers the result for two widths, so that a
 * repeated question costs no measuring. Size questions and setGeometry go through arranged(),
 * which first settles pending invalidations and then continues after the last complete row still
 * valid. Invalidations are only counted as they come; settle() compares the remembered heights
 * with fresh ones and reopens rows from the first difference. Heights, rectangles and last places
 * are kept by item position, so an operation that shifts positions must drop them.
 */
#include "views/kit/card_columns_layout.h"

#include <QHash>
#include <QVarLengthArray>
#include <QWidget>

#include <algorithm>

namespace orv {

namespace {

// An item's height in a column of that width; -1 for a hidden one, which takes no place.
int measure(const QLayoutItem *item, int columnWidth)
{
    if (item->isEmpty())
        return -1;
    return item->hasHeightForWidth() ? item->heightForWidth(columnWidth) : item->sizeHint().height();
}

} // namespace

// Tells the layout when the toolkit invalidates its items, which it does only while activating it.
class CardColumnsLayout::CardItem : public QWidgetItem {
public:
    CardItem(QWidget *widget, const CardColumnsLayout &layout) : QWidgetItem(widget), m_layout(layout) {}
    void invalidate() override
    {
        QWidgetItem::invalidate();
        m_layout.itemsInvalidated();
    }

private:
    const CardColumnsLayout &m_layout;
};

CardColumnsLayout::CardColumnsLayout(QWidget *parent, int minColumnWidth)
    : QLayout(parent), m_minColumnWidth(minColumnWidth)
{
    setContentsMargins(0, 0, 0, 0);
    setSpacing(12);
}

CardColumnsLayout::~CardColumnsLayout()
{
    // The layout owns its items, not the widgets in them: deleting a widget item leaves its widget
    // alive.
    qDeleteAll(m_items);
}

void CardColumnsLayout::setMaxColumns(int columns)
{
    m_maxColumns = std::max(0, columns);
    forgetArrangements();
    invalidate();
}

void CardColumnsLayout::setColumnRule(std::function<int(int)> rule)
{
    m_columnRule = std::move(rule);
    forgetArrangements();
    invalidate();
}

// The first rule that applies decides: the custom rule, then the maximum column width, then the
// minimum one. The limit on the number of columns counts only in the last case. The result is at
// least 1, which arranged() and settle() need as they divide by it.
int CardColumnsLayout::columnsFor(int width) const
{
    const QMargins m = contentsMargins();
    const int inner = width - m.left() - m.right();
    if (m_columnRule)
        return std::max(1, m_columnRule(inner));
    if (m_maxColumnWidth > 0) {
        const int step = m_maxColumnWidth + spacing();
        // Rounds up to the fewest columns within the maximum. With 1000 inside, a maximum of 300
        // and a gap of 12 the step is 312 and (1000 + 12 + 311) / 312 gives 4 columns of 241; 3
        // would be 325 wide.
        const int within = std::max(1, (inner + spacing() + step - 1) / step);
        // Fewer, wider columns rather than ones narrower than their cards can be shown at.
        if (m_minColumnWidth > 0)
            return std::max(1, std::min(within, (inner + spacing()) / (m_minColumnWidth + spacing())));
        return within;
    }
    if (m_minColumnWidth <= 0)
        return 1;
    // The extra gap makes up for the last column having none after it: 1000 inside at a minimum of
    // 240 and a gap of 12 gives 1012 / 252 = 4, and 4 * 240 + 3 * 12 = 996 fits.
    const int fit = std::max(1, (inner + spacing()) / (m_minColumnWidth + spacing()));
    return m_maxColumns > 0 ? std::min(fit, m_maxColumns) : fit;
}

void CardColumnsLayout::setMaxColumnWidth(int width)
{
    m_maxColumnWidth = width;
    forgetArrangements();
    invalidate();
}

void CardColumnsLayout::setWidgets(const QList<QWidget *> &widgets)
{
    const auto same = [](const QLayoutItem *item, const QWidget *w) { return item->widget() == w; };
    // Most renders change no order: then nothing needs laying out again.
    if (std::equal(m_items.cbegin(), m_items.cend(), widgets.cbegin(), widgets.cend(), same))
        return;
    // Pending changes are compared by position, so this has to happen while the positions are
    // still the old ones.
    settle();
    // Records added at the end: the cards before them stay where they are.
    if (widgets.size() > m_items.size() && std::equal(m_items.cbegin(), m_items.cend(), widgets.cbegin(), same)) {
        appendWidgets(widgets.mid(m_items.size()));
        return;
    }
    // Items are found again by their widget, so a reorder reuses them. Taking one over leaves null
    // in m_items, and the delete loop below then frees just the items that were not asked for
    // again.
    QHash<QWidget *, qsizetype> held;
    for (qsizetype i = 0; i < m_items.size(); ++i)
        held.insert(m_items.at(i)->widget(), i);
    QList<QLayoutItem *> items;
    std::vector<QRect> placed;
    QList<QWidget *> added;
    items.reserve(widgets.size());
    placed.reserve(size_t(widgets.size()));
    for (QWidget *w : widgets) {
        if (const auto it = held.find(w); it != held.end()) {
            items.append(std::exchange(m_items[*it], nullptr));
            placed.push_back(m_placed[size_t(*it)]);
            held.erase(it);
            continue;
        }
        addChildWidget(w);
        items.append(new CardItem(w, *this));
        placed.emplace_back();
        added.append(w);
    }
    for (QLayoutItem *item : std::as_const(m_items))
        delete item; // the items only (null for those kept); the caller decides what becomes of those widgets
    m_items = std::move(items);
    m_placed = std::move(placed);
    forgetArrangements(); // the measures are kept by position
    invalidate();
    // Shown only once both lists are in place: showing a widget invalidates the layout, which
    // reads them by position.
    for (QWidget *w : std::as_const(added))
        w->show();
}

void CardColumnsLayout::appendWidgets(const QList<QWidget *> &widgets)
{
    settle();
    const qsizetype first = m_items.size();
    for (QWidget *w : widgets) {
        addChildWidget(w);
        m_items.append(new CardItem(w, *this));
        m_placed.emplace_back();
    }
    appended(first);
    // The base version on purpose: the override would count a pending invalidation, and the cards
    // already there would all be measured again.
    QLayout::invalidate();
    // Showing a widget invalidates its layout, and activates it: only the new ones changed.
    m_quietFrom = first;
    for (QWidget *w : widgets)
        w->show();
    m_quietFrom = -1;
}

void CardColumnsLayout::addItem(QLayoutItem *item)
{
    settle();
    m_items.append(item);
    m_placed.emplace_back();
    appended(m_items.size() - 1);
    QLayout::invalidate();
}

QLayoutItem *CardColumnsLayout::itemAt(int index) const
{
    // Gives null past the end, which is how callers that walk a layout know to stop.
    return m_items.value(index);
}

QLayoutItem *CardColumnsLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    // Old heights must be checked before the positions after this item shift. The caller owns the
    // returned item.
    settle();
    QLayoutItem *item = m_items.takeAt(index);
    m_placed.erase(m_placed.begin() + index);
    forgetArrangements();
    invalidate();
    return item;
}

void CardColumnsLayout::invalidate()
{
    // While appended widgets are being shown, only the rows from the first new one are reopened;
    // otherwise the cause is unknown and is left to settle().
    if (m_quietFrom >= 0)
        appended(m_quietFrom);
    else
        ++m_pendingInvalidations;
    QLayout::invalidate();
}

void CardColumnsLayout::itemsInvalidated() const
{
    // The activation's own invalidation is the last before its items'; any before it was a change.
    if (m_pendingInvalidations == 1)
        m_pendingInvalidations = 0;
    else
        settle();
}

// Turns counted invalidations into one check of the remembered heights. It returns at once when
// nothing is pending, so every user of the measures can call it first.
void CardColumnsLayout::settle() const
{
    if (m_pendingInvalidations > 0) {
        m_pendingInvalidations = 0;
        m_checkPending = true;
    }
    if (!m_checkPending)
        return;
    m_checkPending = false;
    // The widest hint may have grown or shrunk.
    m_hintsOf = 0;
    m_hintWidth = 0;
    m_minimumWidth = 0;
    qsizetype firstChanged = m_items.size();
    for (Arrangement &a : m_arrangements) {
        if (a.width < 0)
            continue;
        // Another column count, spacing or margin changes the places of all cards, so the whole
        // arrangement is dropped instead of compared.
        if (a.columns != columnsFor(a.width) || a.spacing != spacing() || a.margins != contentsMargins()) {
            a.width = -1;
            firstChanged = 0;
            continue;
        }
        const int columnWidth =
            std::max(1, (a.width - a.margins.left() - a.margins.right() - (a.columns - 1) * a.spacing) / a.columns);
        const qsizetype measured = std::min(qsizetype(a.heights.size()), m_items.size());
        for (qsizetype i = 0; i < measured; ++i) {
            // The first difference is enough, as everything from its row on is measured again. A
            // card hidden or shown is noticed too, since its height changes to or from -1.
            if (measure(m_items.at(i), columnWidth) != a.heights[size_t(i)]) {
                reopenFrom(a, i);
                firstChanged = std::min(firstChanged, i);
                break;
            }
        }
    }
    // The changed widgets are placed again, even where their place stays.
    std::fill(m_placed.begin() + std::min(qsizetype(m_placed.size()), firstChanged), m_placed.end(), QRect());
}

// Steps back one settled row at a time. With 3 columns and 8 visible cards, rows start at 0 and 3
// and 6 cards are settled: a change at 4 goes back to 3 and keeps the first row, while one at 6 or
// later keeps both and reopens just the unfinished row.
void CardColumnsLayout::reopenFrom(Arrangement &a, qsizetype index) const
{
    // Rows from the one that holds the item on are laid out again.
    while (a.settled > index) {
        a.settled = a.rows.empty() ? 0 : a.rows.back().first;
        a.nextTop = a.rows.empty() ? 0 : a.rows.back().second;
        if (!a.rows.empty())
            a.rows.pop_back();
    }
    // Marks the arrangement as incomplete, so that arranged() lays out the rest instead of
    // returning it.
    a.height = -1;
}

void CardColumnsLayout::forgetArrangements() const
{
    // With no arrangement left there is nothing to compare, so pending checks are dropped as well.
    m_pendingInvalidations = 0;
    m_checkPending = false;
    for (Arrangement &a : m_arrangements)
        a.width = -1;
    m_hintsOf = 0;
    m_hintWidth = 0;
    m_minimumWidth = 0;
    // A widget's limits may have changed where its place did not.
    std::fill(m_placed.begin(), m_placed.end(), QRect());
}

void CardColumnsLayout::appended(qsizetype firstNew)
{
    settle();
    for (Arrangement &a : m_arrangements)
        reopenFrom(a, firstNew);
    // Lets gatherHints() look at the new items; the widest values found so far stay.
    m_hintsOf = std::min(m_hintsOf, firstNew);
}

const CardColumnsLayout::Arrangement &CardColumnsLayout::arranged(int width) const
{
    settle();
    Arrangement *a = nullptr;
    for (Arrangement &candidate : m_arrangements) {
        if (candidate.width == width)
            a = &candidate;
    }
    if (!a) {
        // No arrangement for this width yet: the one unused for longest is taken over and starts
        // empty.
        a = &*std::min_element(m_arrangements.begin(), m_arrangements.end(),
                               [](const Arrangement &x, const Arrangement &y) { return x.lastUse < y.lastUse; });
        a->width = width;
        a->settled = 0;
        a->nextTop = 0;
        a->height = -1;
        a->rows.clear();
    }
    a->lastUse = ++m_uses;
    if (a->height >= 0)
        return *a;

    const QMargins m = contentsMargins();
    const int columns = columnsFor(width);
    const int gap = spacing();
    const int inner = width - m.left() - m.right();
    const int columnWidth = std::max(1, (inner - (columns - 1) * gap) / columns);
    a->columns = columns;
    a->spacing = gap;
    a->margins = m;
    // Resizing keeps the entries of the settled rows, which the loop below does not visit again.
    a->rects.resize(size_t(m_items.size()));
    a->heights.resize(size_t(m_items.size()));
    int y = a->nextTop;
    int rowHeight = 0;
    QVarLengthArray<qsizetype, 16> row;
    const auto finishRow = [&] {
        // Every card in a row gets the height of the tallest, while `heights` keeps each card's
        // own for settle() to compare.
        for (qsizetype c = 0; c < row.size(); ++c)
            a->rects[size_t(row[c])] = QRect(int(c) * (columnWidth + gap), y, columnWidth, rowHeight);
        y += rowHeight + gap;
        row.clear();
        rowHeight = 0;
    };
    for (qsizetype i = a->settled; i < m_items.size(); ++i) {
        const int h = measure(m_items.at(i), columnWidth);
        a->heights[size_t(i)] = h;
        if (h < 0) { // hidden cards take no place
            a->rects[size_t(i)] = QRect();
            continue;
        }
        rowHeight = std::max(rowHeight, h);
        row.append(i);
        if (row.size() == columns) {
            // Recorded before finishRow() moves y on. The start is the old `settled`, not the
            // first visible card, so hidden cards ahead of the row are reopened with it.
            a->rows.emplace_back(a->settled, y);
            finishRow();
            a->settled = i + 1;
            a->nextTop = y;
        }
    }
    // A last row that is not full is placed but not settled, so cards added later can still fill
    // it and raise its height.
    if (!row.isEmpty())
        finishRow();
    // Each row added a gap after itself, and the last is taken off: rows of 100 and 80 with a gap
    // of 12 leave y at 204, so 192 plus the margins. Without visible cards only the margins
    // remain.
    a->height = y - (y > 0 ? gap : 0) + m.top() + m.bottom();
    return *a;
}

int CardColumnsLayout::heightForWidth(int width) const
{
    return arranged(width).height;
}

void CardColumnsLayout::gatherHints() const
{
    settle();
    // Goes on from the last item looked at, so added cards cost only their own hints; settle() and
    // forgetArrangements() set it back to 0, because a maximum cannot shrink otherwise.
    for (; m_hintsOf < m_items.size(); ++m_hintsOf) {
        const QLayoutItem *item = m_items.at(m_hintsOf);
        m_hintWidth = std::max(m_hintWidth, item->sizeHint().width());
        m_minimumWidth = std::max(m_minimumWidth, item->minimumSize().width());
    }
}

QSize CardColumnsLayout::sizeHint() const
{
    gatherHints();
    const QMargins m = contentsMargins();
    const int width = std::max(m_minColumnWidth, m_hintWidth) + m.left() + m.right();
    return {width, heightForWidth(width)};
}

QSize CardColumnsLayout::minimumSize() const
{
    gatherHints();
    // Not the column width: a window narrower than one column still shows one, narrower.
    const QMargins m = contentsMargins();
    return {m_minimumWidth + m.left() + m.right(), 0}; // the height follows the width
}

void CardColumnsLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    const Arrangement &a = arranged(rect.width());
    const QPoint origin = rect.marginsRemoved(contentsMargins()).topLeft();
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        const QRect &r = a.rects[size_t(i)];
        if (r.isNull())
            continue;
        const QRect place = r.translated(origin);
        // Cleared places never match a card's rectangle, so cards reset by settle() or
        // forgetArrangements() are set again even where they stay put.
        if (place != m_placed[size_t(i)]) {
            m_items.at(i)->setGeometry(place);
            m_placed[size_t(i)] = place;
        }
    }
}

} // namespace orv
