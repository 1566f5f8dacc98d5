#include "views/kit/keyed_card_view.h"

#include "views/kit/card_columns_layout.h"
#include "views/kit/style_roles.h"

#include <QHash>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace orv {

namespace {
// Cards made at once after a sync, and per later turn: small enough to keep a turn short.
constexpr qsizetype kFirstCards = 24;
constexpr qsizetype kChunk = 16;
} // namespace

KeyedCardView::KeyedCardView(int minColumnWidth, QWidget *parent)
    : QScrollArea(parent), m_content(new QWidget), m_layout(new CardColumnsLayout(m_content, minColumnWidth)),
      m_firstCards(kFirstCards)
{
    ui::setRole(this, "cardView"_L1);
    ui::setRole(m_content, "cardViewContent"_L1);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    // Cards hold the controls, which Tab reaches (the area follows the focus): no stop of its own.
    setFocusPolicy(Qt::NoFocus);
    setWidget(m_content);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &KeyedCardView::scheduleFill);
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
    QList<QWidget *> made;
    order.reserve(m_created);
    for (qsizetype i = 0; i < m_created; ++i) {
        Entry &e = m_entries[size_t(i)];
        if (!e.card) {
            e.card = m_make(i);
            made.append(e.card);
        }
        m_apply(e.card, i);
        order.append(e.card);
    }
    m_layout->setWidgets(order);
    for (QWidget *card : std::as_const(made))
        card->show();
    scheduleFill();
}

void KeyedCardView::scheduleFill()
{
    if (m_fillQueued || m_created >= count())
        return;
    m_fillQueued = true;
    QTimer::singleShot(0, this, &KeyedCardView::fill);
}

bool KeyedCardView::wantsMore() const
{
    // Made cards should reach one screen below what is visible.
    const int made = m_layout->heightForWidth(viewport()->width());
    return made < verticalScrollBar()->value() + 2 * viewport()->height();
}

void KeyedCardView::fill()
{
    m_fillQueued = false;
    if (m_created >= count() || !wantsMore())
        return;
    // One card at a time until the made cards reach a screen below the visible part: tall cards
    // need only a few, and every card made costs the frame.
    const qsizetype end = std::min(count(), m_created + kChunk);
    while (m_created < end) {
        Entry &e = m_entries[size_t(m_created)];
        e.card = m_make(m_created);
        m_apply(e.card, m_created);
        ++m_created;
        m_layout->appendWidgets({e.card});
        e.card->show();
        if (!wantsMore())
            break;
    }
    scheduleFill();
}

void KeyedCardView::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    scheduleFill();
}

void KeyedCardView::showEvent(QShowEvent *event)
{
    QScrollArea::showEvent(event);
    scheduleFill();
}

} // namespace orv
