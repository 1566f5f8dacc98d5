#pragma once

#include <QByteArray>
#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <QStringList>

#include <concepts>
#include <functional>
#include <iterator>
#include <memory>
#include <type_traits>
#include <vector>

namespace orv {

class CardColumnsLayout;

namespace ui {

// A key function for records without an identity of their own (auto-mode shots): the position.
struct ByPosition {
    template <class Record> qsizetype operator()(const Record &, qsizetype index) const { return index; }
};
inline constexpr ByPosition byPosition;

namespace detail {

template <class Key> QString keyText(const Key &key)
{
    if constexpr (std::is_integral_v<Key>)
        return QString::number(key);
    else if constexpr (std::is_same_v<Key, QByteArray>)
        return QString::fromUtf8(key);
    else
        return QString(key);
}

template <class KeyOf, class Record> QString cardKey(const KeyOf &keyOf, const Record &record, qsizetype index)
{
    if constexpr (std::invocable<const KeyOf &, const Record &>)
        return keyText(std::invoke(keyOf, record));
    else
        return keyText(std::invoke(keyOf, record, index));
}

} // namespace detail
} // namespace ui

// A scrolling column of cards, one per record, that a render brings up to date in place: a card
// is made once for its record's key, updated at every sync, moved when the order changes and
// removed when its record is gone. Cards are made lazily: those in and just below the visible
// part first, the rest one per event-loop turn as the view scrolls towards them, each in a turn
// that does not also paint the view. CardList and CardGrid are the two arrangements.
class KeyedCardView : public QScrollArea {
    Q_OBJECT
public:
    // Brings the cards up to date with `records` (any indexable sequence). `keyOf` gives a
    // record's key (a member pointer, a function of the record, or of the record and its
    // position, such as ui::byPosition); `create(Card *)` runs once for a new card (connect its
    // signals there), `update(Card *, const Record &)` (or with the record's position as a third
    // argument) at every sync for every card that exists. `cardArgs` go before the parent to every
    // new card's constructor; they must outlive the view.
    template <class Card, class Records, class KeyOf, class Create, class Update, class... CardArgs>
    void sync(const Records &records, KeyOf keyOf, Create create, Update update, CardArgs &...cardArgs);

    // Records in the last sync, and cards made so far (always those of the first records).
    qsizetype count() const { return qsizetype(m_entries.size()); }
    qsizetype createdCount() const { return m_created; }
    // The card at a position or for a key; null while it has not been made yet.
    QWidget *cardAt(qsizetype index) const;
    QWidget *cardFor(const QString &key) const;
    template <class Card> Card *cardAt(qsizetype index) const { return static_cast<Card *>(cardAt(index)); }

    CardColumnsLayout *cardLayout() const { return m_layout; }
    // A widget above the cards that scrolls with them (a screen's settings); the view keeps it.
    void setLeadingWidget(QWidget *leading);
    // How many cards the first render makes at once (the rest follow a turn later); views of tall
    // cards make fewer, so that their first frame comes sooner.
    void setFirstCards(qsizetype count) { m_firstCards = count; }

protected:
    KeyedCardView(int minColumnWidth, QWidget *parent);

    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Entry {
        QString key;
        QPointer<QWidget> card;
    };

    void syncKeys(QStringList keys, std::function<QWidget *(qsizetype)> make,
                  std::function<void(QWidget *, qsizetype)> apply);
    void scheduleFill();
    void expectPaint();
    void watchWindow();
    void fill();
    bool wantsMore() const;

    std::vector<Entry> m_entries;
    qsizetype m_created = 0;
    std::function<QWidget *(qsizetype)> m_make;
    std::function<void(QWidget *, qsizetype)> m_apply;
    QWidget *m_content;
    QWidget *m_cards;
    CardColumnsLayout *m_layout;
    bool m_fillQueued = false;
    // The view has changed what it shows and its window has not painted since; turns a card waited
    // for that paint.
    bool m_paintDue = false;
    int m_paintWaits = 0;
    QPointer<QWidget> m_window;
    qsizetype m_firstCards;
};

template <class Card, class Records, class KeyOf, class Create, class Update, class... CardArgs>
void KeyedCardView::sync(const Records &records, KeyOf keyOf, Create create, Update update, CardArgs &...cardArgs)
{
    QStringList keys;
    keys.reserve(qsizetype(std::size(records)));
    qsizetype index = 0;
    for (const auto &record : records)
        keys.append(ui::detail::cardKey(keyOf, record, index++));
    // Cards made later, as the view scrolls, are filled from this snapshot (a Qt container's
    // copy shares its data).
    auto held = std::make_shared<const Records>(records);
    syncKeys(
        std::move(keys),
        [this, create = std::move(create), &cardArgs...](qsizetype) -> QWidget * {
            // Made inside the view where it can be: a card given its parent later is styled again
            // by the application sheet, with every widget in it.
            Card *card = nullptr;
            if constexpr (std::is_constructible_v<Card, CardArgs &..., QWidget *>)
                card = new Card(cardArgs..., m_cards);
            else
                card = new Card(cardArgs...);
            create(card);
            return card;
        },
        [held, update = std::move(update)](QWidget *card, qsizetype i) {
            const auto &record = *std::next(std::begin(*held), i);
            if constexpr (std::invocable<const Update &, Card *, decltype(record), qsizetype>)
                update(static_cast<Card *>(card), record, i);
            else
                update(static_cast<Card *>(card), record);
        });
}

} // namespace orv
