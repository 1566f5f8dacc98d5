#pragma once

#include <QLayout>
#include <QList>

#include <functional>

namespace orv {

// Lays widgets in order into equal-width columns, row by row; as many columns as fit the width
// at the minimum column width (one when that is 0), or, with a maximum column width, as few as
// keep every column within it and none below the minimum. Each row is as tall as its tallest item. The cards of
// CardList and CardGrid sit in it.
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

    // Makes the layout hold exactly these widgets in this order, reusing the items it has.
    void setWidgets(const QList<QWidget *> &widgets);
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
    int arrange(const QRect &rect, bool place) const;

    QList<QLayoutItem *> m_items;
    int m_minColumnWidth;
    int m_maxColumns = 0;
    int m_maxColumnWidth = 0;
    std::function<int(int)> m_columnRule;
    mutable int m_cachedWidth = -1;
    mutable int m_cachedHeight = 0;
};

} // namespace orv
