#pragma once

#include <QLayout>
#include <QList>

#include <array>
#include <functional>
#include <utility>
#include <vector>

namespace orv {

// Lays widgets in order into equal-width columns, row by row; as many columns as fit the width
// at the minimum column width (one when that is 0), or, with a maximum column width, as few as
// keep every column within it and none below the minimum. Each row is as tall as its tallest
// item. The cards of CardList and CardGrid sit in it.
//
// Widgets added at the end are laid out alone: the rows above them keep their measures and
// places. Any other change (a widget's size hint, one hidden or shown) measures the items again
// until the first whose height changed and lays the rows out again from there; a new width,
// order or column rule measures every item. Only items whose place changed are moved.
class CardColumnsLayout : public QLayout {
    Q_OBJECT
public:
    explicit CardColumnsLayout(QWidget *parent = nullptr, int minColumnWidth = 0);
    ~CardColumnsLayout() override;

    int columnsFor(int width) const;
    // At most this many columns, however wide (0: no limit, the default).
    void setMaxColumns(int columns);
    // Columns at most this wide (0: no limit), as few as keep them so; a minimum width then still
    // holds (fewer, wider columns where both cannot).
    void setMaxColumnWidth(int width);
    // Replaces the minimum-width rule: the number of columns for the width inside the margins.
    void setColumnRule(std::function<int(int)> rule);

    // Makes the layout hold exactly these widgets in this order, reusing the items it has, and
    // shows the widgets new to it.
    void setWidgets(const QList<QWidget *> &widgets);
    // Adds these widgets after the others and shows them.
    void appendWidgets(const QList<QWidget *> &widgets);

    void addItem(QLayoutItem *item) override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    int count() const override { return int(m_items.size()); }
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;
    void invalidate() override;

private:
    class CardItem;

    // The items' places at one width, inside the margins: complete rows up to `settled` stay as
    // they are while widgets are only added.
    struct Arrangement {
        int width = -1;
        qsizetype settled = 0;
        int nextTop = 0;          // where the row after the settled ones starts
        int height = -1;          // the whole height at this width; -1 until measured
        std::vector<QRect> rects; // null for an item that takes no place
        std::vector<int> heights; // each measured item's own height at the column width, -1 for none
        int columns = 0;
        int spacing = 0;
        QMargins margins;
        // Where each settled row starts: its first index (after the row before it) and its top.
        std::vector<std::pair<qsizetype, int>> rows;
        unsigned lastUse = 0;
    };

    const Arrangement &arranged(int width) const;
    void gatherHints() const;
    // Invalidations are counted, and decided on at the next use: the toolkit's activation of the
    // layout invalidates it once more, then each item, and that last one changes nothing. Any
    // other (a widget's size hint, one hidden or shown, the spacing) is checked against what each
    // item measured, and the rows are laid out again from the first that changed.
    void settle() const;
    void reopenFrom(Arrangement &a, qsizetype index) const;
    void itemsInvalidated() const;
    void forgetArrangements() const;
    void appended(qsizetype firstNew);

    QList<QLayoutItem *> m_items;
    // The place each item was last given: an item already there is not set again.
    mutable std::vector<QRect> m_placed;
    int m_minColumnWidth;
    int m_maxColumns = 0;
    int m_maxColumnWidth = 0;
    std::function<int(int)> m_columnRule;
    // Scroll areas ask for the height at the view's width and at the hint's: one for each.
    mutable std::array<Arrangement, 2> m_arrangements;
    mutable unsigned m_uses = 0;
    // The widest hint and minimum of the first `m_hintsOf` items.
    mutable qsizetype m_hintsOf = 0;
    mutable int m_hintWidth = 0;
    mutable int m_minimumWidth = 0;
    mutable int m_pendingInvalidations = 0;
    // A card laid out after it was added tells its layout once more that its hint may have changed,
    // mostly without a change: measuring again is one pass, placing every card again is more.
    mutable bool m_checkPending = false;
    // The widgets from this one on are being shown: what that invalidates is about them alone.
    qsizetype m_quietFrom = -1;
};

} // namespace orv
