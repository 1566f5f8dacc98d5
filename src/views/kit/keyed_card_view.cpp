#include "views/kit/keyed_card_view.h"

#include "views/kit/card_columns_layout.h"
#include "views/kit/style_roles.h"

#include <QHash>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace orv {

namespace {
// Cards made at once by the first sync, and added at once to a complete view.
constexpr qsizetype kFirstCards = 24;
constexpr qsizetype kChunk = 16;
// Turns a card waits for the window's paint: a window with updates off never paints.
constexpr int kMaxPaintWaits = 3;
} // namespace

KeyedCardView::KeyedCardView(int minColumnWidth, QWidget *parent)
    : QScrollArea(parent), m_content(new QWidget), m_cards(new QWidget),
      m_layout(new CardColumnsLayout(m_cards, minColumnWidth)), m_firstCards(kFirstCards)
{
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_cards);
    // Cards too few to fill the view stay at its top.
    column->addStretch(1);
    ui::setRole(this, "cardView"_L1);
    ui::setRole(m_content, "cardViewContent"_L1);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    // Cards hold the controls, which Tab reaches (the area follows the focus): no stop of its own.
    setFocusPolicy(Qt::NoFocus);
    setWidget(m_content);
    // Neither paints anything that depends on its size: growing by a card below the visible part
    // then repaints only what the card covers, not the whole view.
    m_content->setAttribute(Qt::WA_StaticContents);
    m_cards->setAttribute(Qt::WA_StaticContents);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &KeyedCardView::expectPaint);
}

void KeyedCardView::setLeadingWidget(QWidget *leading)
{
    static_cast<QVBoxLayout *>(m_content->layout())->insertWidget(0, leading);
    expectPaint();
}

QWidget *KeyedCardView::cardAt(qsizetype index) const
{
    return index >= 0 && index < count() ? m_entries[size_t(index)].card.data() : nullptr;
}

QWidget *KeyedCardView::cardFor(const QString &key) const
{
    const auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry &e) { return e.key == key; });
    return it == m_entries.end() ? nullptr : it->card.data();
}

void KeyedCardView::syncKeys(QStringList keys, std::function<QWidget *(qsizetype)> make,
                             std::function<void(QWidget *, qsizetype)> apply)
{
    const bool wasComplete = m_created == count();
    const qsizetype createdBefore = m_created;

    // The cards there are, by key; a repeated key gets a card of its own.
    QMultiHash<QString, QWidget *> old;
    for (qsizetype i = m_created - 1; i >= 0; --i) {
        if (QWidget *card = m_entries[size_t(i)].card)
            old.insert(m_entries[size_t(i)].key, card);
    }

    std::vector<Entry> entries;
    entries.reserve(size_t(keys.size()));
    qsizetype lastKept = -1;
    for (QString &key : keys) {
        QWidget *card = nullptr;
        if (const auto it = old.find(key); it != old.end()) {
            card = *it;
            old.erase(it);
            lastKept = qsizetype(entries.size());
        }
        entries.push_back({std::move(key), card});
    }
    for (QWidget *gone : std::as_const(old)) {
        gone->hide();
        gone->deleteLater(); // a card's own signal may be what led here
    }

    m_entries = std::move(entries);
    m_make = std::move(make);
    m_apply = std::move(apply);
    const qsizetype n = count();
    // Cards that existed keep existing; a complete view also makes a few new ones at once, so an
    // added record shows in this very render.
    const qsizetype base = std::max({lastKept + 1, createdBefore, m_firstCards});
    m_created = std::min(n, wasComplete && createdBefore > 0 ? base + kChunk : base);

    QList<QWidget *> order;
    order.reserve(m_created);
    for (qsizetype i = 0; i < m_created; ++i) {
        Entry &e = m_entries[size_t(i)];
        if (!e.card)
            e.card = m_make(i);
        m_apply(e.card, i);
        order.append(e.card);
    }
    m_layout->setWidgets(order); // shows the new cards
    scheduleFill();
}

void KeyedCardView::scheduleFill()
{
    if (m_fillQueued || m_created >= count())
        return;
    m_fillQueued = true;
    QMetaObject::invokeMethod(this, &KeyedCardView::fill, Qt::QueuedConnection);
}

void KeyedCardView::expectPaint()
{
    m_paintDue = true;
    scheduleFill();
}

void KeyedCardView::watchWindow()
{
    // A window paints everything due in it when its update request is delivered.
    QWidget *top = window();
    if (top == m_window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = top;
    top->installEventFilter(this);
}

bool KeyedCardView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::UpdateRequest)
        m_paintDue = false;
    return QScrollArea::eventFilter(watched, event);
}

bool KeyedCardView::wantsMore() const
{
    // Made cards should reach one screen below what is visible.
    const int made = m_cards->y() + m_layout->heightForWidth(viewport()->width());
    return made < verticalScrollBar()->value() + 2 * viewport()->height();
}

void KeyedCardView::fill()
{
    m_fillQueued = false;
    if (m_created >= count() || !wantsMore())
        return;
    // A scroll's paint and a card's making in one turn would add up to one long stall: what
    // scrolled in is painted first, and the card follows in a turn of its own.
    if (m_paintDue && m_paintWaits < kMaxPaintWaits && viewport()->isVisible()) {
        ++m_paintWaits;
        scheduleFill();
        return;
    }
    m_paintDue = false;
    m_paintWaits = 0;
    // One card per turn until the made cards reach a screen below the visible part.
    Entry &e = m_entries[size_t(m_created)];
    e.card = m_make(m_created);
    m_apply(e.card, m_created);
    ++m_created;
    m_layout->appendWidgets({e.card});
    scheduleFill();
}

void KeyedCardView::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    expectPaint();
}

void KeyedCardView::showEvent(QShowEvent *event)
{
    QScrollArea::showEvent(event);
    watchWindow();
    expectPaint();
}

} // namespace orv
