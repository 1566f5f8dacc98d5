/*
 * Drives a small note store and a screen of cards, and checks that changed records reach the
 * existing widgets instead of rebuilding them. A change travels from the store's signal through
 * the refresh coalescer to one later render, which syncs the card list by note id. Typing travels
 * back from the field through the debounced saves into the store, whose signal then starts another
 * render. The tests share one store and one screen, which are refilled and rebuilt before each
 * test with the render count back at zero. The grid, the column layout and the debounced saves are
 * also tested on their own, without that screen.
 */
#include "platform/timings.h"
#include "support/await.h"
#include "support/test_env.h"
#include "views/kit/card_columns_layout.h"
#include "views/kit/card_grid.h"
#include "views/kit/card_list.h"
#include "views/kit/debounced_saves.h"
#include "views/kit/field_text.h"
#include "views/kit/plain_label.h"
#include "views/kit/refresh_coalescer.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QThread>
#include <QVBoxLayout>

using namespace orv;
using namespace std::chrono_literals;

namespace {

struct Note {
    qint64 id = 0;
    QString title;
    QString body;
};

// Ids run from 1, so the note at index i has id i + 1. Tests rely on this when they pair index 3
// with save key "4" or index 50 with the text ending in 51.
QList<Note> makeNotes(int n)
{
    QList<Note> notes;
    for (int i = 1; i <= n; ++i)
        notes.append({i, QStringLiteral("记录 %1").arg(i), QStringLiteral("正文 %1").arg(i)});
    return notes;
}

// Counts the paints a widget receives.
class PaintCounter : public QObject {
public:
    // The count belongs to the caller and is held by reference, so it must outlive this object.
    PaintCounter(QWidget *target, int &count) : m_count(count) { target->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override
    {
        // The comparison adds 1 or 0. Returning false afterwards lets the event go on to the
        // widget, so counting does not change what is painted.
        m_count += event->type() == QEvent::Paint;
        return false;
    }

private:
    int &m_count;
};

// Counts the moves and resizes the widgets receive.
class GeometryCounter : public QObject {
public:
    // Once the widgets are laid out and visible, giving them the geometry they already have sends
    // neither event, so a count of 0 means that none of them moved or changed size.
    GeometryCounter(const QList<QWidget *> &targets, int &count) : m_count(count)
    {
        for (QWidget *w : targets)
            w->installEventFilter(this);
    }
    bool eventFilter(QObject *, QEvent *event) override
    {
        m_count += event->type() == QEvent::Move || event->type() == QEvent::Resize;
        return false;
    }

private:
    int &m_count;
};

} // namespace

// Stands in for a service: it holds the records and says when they changed.
class NoteStore : public QObject {
    Q_OBJECT
public:
    QList<Note> notes;
    int saves = 0;

    // Counts the call and emits even if no note has this id. A save therefore leads to one more
    // render after it, which tests that count renders have to allow for.
    void setBody(qint64 id, const QString &body)
    {
        ++saves;
        for (Note &n : notes) {
            if (n.id == id)
                n.body = body;
        }
        Q_EMIT changed();
    }

Q_SIGNALS:
    void changed();
};

// The id stays 0 until the first update fills it in. Both child widgets are created without a
// parent and pass to the card when the column layout takes them.
class NoteCard : public QWidget {
    Q_OBJECT
public:
    NoteCard() : title(new PlainLabel), body(new QLineEdit)
    {
        auto *column = new QVBoxLayout(this);
        column->addWidget(title);
        column->addWidget(body);
    }
    qint64 id = 0;
    PlainLabel *title;
    QLineEdit *body;
};

// The example screen: every notification ends in one render that updates the cards in place.
class NoteScreen : public QWidget {
    Q_OBJECT
public:
    // The save callback captures the store and not the screen, because it can still run while the
    // screen is being destroyed.
    explicit NoteScreen(NoteStore &store)
        : m_store(store), m_refresh([this] { render(); }),
          m_saves([&store](const QString &key, const QString &text) { store.setBody(key.toLongLong(), text); })
    {
        auto *column = new QVBoxLayout(this);
        column->addWidget(list);
        connect(&store, &NoteStore::changed, &m_refresh, &RefreshCoalescer::request);
        // The first render fills the list directly, without a notification. Resetting the count
        // afterwards keeps it out of what the tests measure.
        render();
        renders = 0;
    }

    void render()
    {
        ++renders;
        // The notes are matched to cards by id. The first callback prepares a newly made card and
        // the second writes a note into its card. The text handler reads the card's id when the
        // signal fires, not when it is connected, because a new card has no id yet.
        list->sync<NoteCard>(
            m_store.notes, &Note::id,
            [this](NoteCard *card) {
                // textChanged, not textEdited: a programmatic load must be kept out by the helper.
                connect(card->body, &QLineEdit::textChanged, this,
                        [this, card](const QString &text) { m_saves.schedule(QString::number(card->id), text); });
            },
            [this](NoteCard *card, const Note &note) {
                // The id has to be set before the text, since a text change looks up its save key
                // through it.
                card->id = note.id;
                card->title->setText(note.title);
                // The last argument reports a typed edit that is still waiting to be saved, so
                // that older text from the store does not replace it even when the field has lost
                // focus.
                ui::setTextIfIdle(card->body, note.body, m_saves.isPending(QString::number(note.id)));
            });
    }

    DebouncedSaves &saves() { return m_saves; }
    CardList *list = new CardList;
    int renders = 0;

private:
    NoteStore &m_store;
    RefreshCoalescer m_refresh;
    // Declared after the coalescer and so destroyed before it. Edits still waiting are passed on
    // at destruction, and the store's signal then requests a refresh from a coalescer that must
    // still exist.
    DebouncedSaves m_saves;
};

class TestUpdateInPlace : public QObject {
    Q_OBJECT
    test::TestEnv env;
    // Declared before the screen, which keeps a reference to it, so that it is destroyed after the
    // screen.
    NoteStore store;
    std::unique_ptr<NoteScreen> screen;

    NoteCard *card(qsizetype i) const { return screen->list->cardAt<NoteCard>(i); }

    // Scrolls until every card has been made, then back to the top.
    static void makeAll(KeyedCardView *view)
    {
        // The maximum is read anew on each pass because the content may have grown. The guard ends
        // the loop after 1000 passes, so a view that stops making cards fails the comparison below
        // instead of hanging.
        for (int guard = 0; view->createdCount() < view->count() && guard < 1000; ++guard) {
            view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
            test::settle();
        }
        QCOMPARE(view->createdCount(), view->count());
        view->verticalScrollBar()->setValue(0);
    }

    // Guarded pointers turn null when their widget is deleted, so a list taken before a refresh
    // differs from one taken after it if a card was replaced, even if the new card got the old
    // address.
    QList<QPointer<QWidget>> cards() const
    {
        QList<QPointer<QWidget>> all;
        for (qsizetype i = 0; i < screen->list->count(); ++i)
            all.append(screen->list->cardAt(i));
        return all;
    }

    // Cards stand one below the other in the records' order.
    bool inRecordOrder() const
    {
        // A card that has not been made yet counts as out of order. The previous card can be used
        // without a check, because the pass before has already found it.
        for (qsizetype i = 0; i < store.notes.size(); ++i) {
            const NoteCard *c = card(i);
            if (!c || c->id != store.notes[i].id || (i > 0 && c->y() <= card(i - 1)->y()))
                return false;
        }
        return true;
    }

    // All signals go out in one call with no event processing in between, so they belong to the
    // same turn.
    void notifyMany(int n)
    {
        for (int i = 0; i < n; ++i)
            Q_EMIT store.changed();
    }

private Q_SLOTS:
    // The 30 ms sleep and the 55 ms lower bound in debouncedSavesRestartAndFlush are chosen for
    // this delay and have to change with it.
    void initTestCase() { timings().textSaveDebounce = 60ms; }

    // Makes all 100 cards up front so that tests can use a card at any index. The render count is
    // cleared last, after the setup has settled, so that a late render is not charged to the test.
    void init()
    {
        store.notes = makeNotes(100);
        store.saves = 0;
        screen = std::make_unique<NoteScreen>(store);
        screen->resize(480, 600);
        screen->show();
        // Focus tests need an active window, as a widget in an inactive one does not get keyboard
        // focus.
        QVERIFY(QTest::qWaitForWindowActive(screen.get()));
        makeAll(screen->list);
        test::settle();
        screen->renders = 0;
    }
    // Destroying the screen passes waiting edits on to the store, which may change notes and the
    // save count. This does no harm to the next test because init() sets both again.
    void cleanup() { screen.reset(); }

    void notificationsOfOneTurnRenderOnce()
    {
        notifyMany(1000);
        QCOMPARE(screen->renders, 0); // nothing happens inside the notifying turn
        QTRY_COMPARE(screen->renders, 1);
        // Reaching 1 does not show that the count stays there. Settling gives a surplus render the
        // chance to run before the second comparison.
        test::settle();
        QCOMPARE(screen->renders, 1);

        // A notification raised while rendering is not lost: it gets one render of its own.
        int renders = 0;
        // The callback is handed to the constructor of the object it has to call, so it goes
        // through a pointer that is set once that object exists.
        RefreshCoalescer *self = nullptr;
        RefreshCoalescer coalescer([&] {
            // Only the first run asks again, and its two requests merge into one. The total is
            // therefore 2, and the second run ends the chain.
            if (++renders == 1) {
                self->request();
                self->request();
            }
        });
        self = &coalescer;
        coalescer.request();
        QTRY_COMPARE(renders, 2);
        test::settle();
        QCOMPARE(renders, 2);
    }

    void refreshKeepsCardsFocusCaretAndScroll()
    {
        const auto before = cards();
        QScrollBar *vbar = screen->list->verticalScrollBar();
        vbar->setValue(vbar->maximum() / 2);
        const int scrolled = vbar->value();
        QVERIFY(scrolled > 0);

        NoteCard *typing = card(50);
        // This may scroll a little further, so the position to be kept is read again after it.
        screen->list->ensureWidgetVisible(typing);
        const int scrolledTo = vbar->value();
        typing->body->setFocus();
        QTRY_VERIFY(typing->body->hasFocus());
        // Card 50 shows "正文 51". Typing "ab" at position 2 gives "正文ab 51", and selecting 3
        // characters from position 1 covers "文ab" and leaves the caret at 4, the values compared
        // after the refresh.
        typing->body->setCursorPosition(2);
        QTest::keyClicks(typing->body, QStringLiteral("ab"));
        typing->body->setSelection(1, 3);

        // The body of the note being edited changes too, so the refresh really does offer other
        // text to the focused field.
        for (Note &n : store.notes) {
            n.title += QStringLiteral(" 已改");
            n.body = QStringLiteral("服务端文本");
        }
        notifyMany(1000);
        QTRY_COMPARE(screen->renders, 1);

        QCOMPARE(cards(), before); // the same widgets, none made again
        QCOMPARE(card(0)->title->text(), QStringLiteral("记录 1 已改"));
        QCOMPARE(card(99)->title->text(), QStringLiteral("记录 100 已改"));
        QCOMPARE(card(0)->body->text(), QStringLiteral("服务端文本")); // idle fields do follow
        QCOMPARE(typing->body->text(), QStringLiteral("正文ab 51"));
        QCOMPARE(typing->body->selectedText(), QStringLiteral("文ab"));
        QCOMPARE(typing->body->cursorPosition(), 4);
        QVERIFY(typing->body->hasFocus());
        QCOMPARE(vbar->value(), scrolledTo);
    }

    void addOrRemoveTouchesOnlyThatCard_data()
    {
        QTest::addColumn<int>("op");
        QTest::newRow("append") << 0;
        QTest::newRow("insert in the middle") << 1;
        QTest::newRow("remove from the middle") << 2;
        QTest::newRow("remove the first") << 3;
        QTest::newRow("swap two") << 4;
    }
    void addOrRemoveTouchesOnlyThatCard()
    {
        QFETCH(int, op);
        // Keyed by id and not by index, since the operations shift or swap positions.
        QHash<qint64, QPointer<QWidget>> before;
        for (qsizetype i = 0; i < store.notes.size(); ++i)
            before.insert(store.notes[i].id, card(i));

        const Note fresh{1000, QStringLiteral("新记录"), QStringLiteral("新正文")};
        // 0 means that nothing was removed, which is unambiguous because ids begin at 1.
        qint64 removed = 0;
        switch (op) {
        case 0:
            store.notes.append(fresh);
            break;
        case 1:
            store.notes.insert(50, fresh);
            break;
        case 2:
            removed = store.notes.takeAt(50).id;
            break;
        case 3:
            removed = store.notes.takeFirst().id;
            break;
        case 4:
            store.notes.swapItemsAt(10, 11);
            break;
        }
        notifyMany(3);
        QTRY_COMPARE(screen->renders, 1);

        QCOMPARE(screen->list->count(), store.notes.size());
        QCOMPARE(screen->list->createdCount(), store.notes.size());
        int made = 0;
        for (qsizetype i = 0; i < store.notes.size(); ++i) {
            const qint64 id = store.notes[i].id;
            // A note known from before must still have its old widget at its new position. A note
            // with an unknown id counts as a newly made card, which happens once for the two
            // inserting cases and not at all for the others.
            if (before.contains(id))
                QCOMPARE(card(i), before.value(id).data());
            else
                ++made;
        }
        QCOMPARE(made, op <= 1 ? 1 : 0);
        // Polled because the widget may be deleted only after control returns to the event loop.
        if (removed)
            QTRY_VERIFY(!before.value(removed));
        QTRY_VERIFY(inRecordOrder());
    }

    void fieldKeptWhileEditingLoadedOtherwise_data()
    {
        QTest::addColumn<bool>("focused");
        QTest::addColumn<bool>("typed");
        QTest::newRow("focused, nothing typed yet") << true << false;
        QTest::newRow("not focused, edit waiting") << false << true;
        QTest::newRow("idle") << false << false;
    }
    void fieldKeptWhileEditingLoadedOtherwise()
    {
        QFETCH(bool, focused);
        QFETCH(bool, typed);
        NoteCard *c = card(3);
        // The field gets the focus in all three cases, since typing needs it. The cases without
        // focus then move it to another card, which leaves a typed edit waiting in an unfocused
        // field.
        c->body->setFocus();
        QTRY_VERIFY(c->body->hasFocus());
        if (typed)
            QTest::keyClicks(c->body, QStringLiteral("x"));
        if (!focused)
            card(0)->body->setFocus();
        // Read from the field instead of spelled out, so the test does not depend on where the
        // caret stood when "x" was typed.
        const QString shown = c->body->text();

        store.notes[3].body = QStringLiteral("别处改了");
        Q_EMIT store.changed();
        QTRY_COMPARE(screen->renders, 1);
        const bool editing = focused || typed;
        QCOMPARE(c->body->text(), editing ? shown : QStringLiteral("别处改了"));
        // Index 3 holds note 4, hence the key. Only typing may leave a save waiting, so in the
        // other two cases this also shows that loading text did not schedule one.
        QCOMPARE(screen->saves().isPending(QStringLiteral("4")), typed);

        // Loading never saves; a typed edit saves once, after the delay.
        QTRY_VERIFY(!screen->saves().isPending(QStringLiteral("4")));
        test::settle();
        QCOMPARE(store.saves, typed ? 1 : 0);
        // The typed text is saved last and replaces the change made elsewhere. With focus alone
        // nothing is saved, so the store keeps the new body although the field still shows the old
        // one.
        QCOMPARE(store.notes[3].body, typed ? shown : QStringLiteral("别处改了"));
    }

    void cardsAreMadeLazily()
    {
        store.notes = makeNotes(1000);
        Q_EMIT store.changed();
        QTRY_COMPARE(screen->renders, 1);
        QCOMPARE(screen->list->count(), 1000);
        test::settle();
        const qsizetype made = screen->list->createdCount();
        // init() has already made 100 cards and notes 1 to 100 keep their ids, so the limit leaves
        // room for fewer than 100 new ones out of 900.
        QVERIFY2(made < 200, qPrintable(QString::number(made)));
        const QWidget *last = screen->list->cardAt(made - 1);
        // The view is at the top, so a position in the content can be compared directly with the
        // viewport's height.
        QVERIFY(last->geometry().bottom() >= screen->list->viewport()->height()); // the view is full
        QCOMPARE(screen->list->cardAt(made), nullptr);

        makeAll(screen->list);
        QTRY_VERIFY(inRecordOrder());
    }

    // Scrolled cards are made one per turn, never in the turn that paints the view, and making one
    // below the visible part repaints nothing; a view that does not paint still gets its cards.
    void scrolledCardsComeOnePerTurnAfterThePaint_data()
    {
        QTest::addColumn<bool>("painting");
        QTest::newRow("painting") << true;
        QTest::newRow("updates off") << false;
    }
    void scrolledCardsComeOnePerTurnAfterThePaint()
    {
        QFETCH(bool, painting);
        store.notes = makeNotes(1000);
        Q_EMIT store.changed();
        QTRY_COMPARE(screen->renders, 1);
        test::settle();
        KeyedCardView *view = screen->list;
        const qsizetype before = view->createdCount();
        int paints = 0;
        // Watches the content widget that holds the cards, not the viewport around it.
        PaintCounter counter(view->widget(), paints);
        screen->setUpdatesEnabled(painting);
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());

        int quietTurns = 0;
        // Ten turns in a row without a new card count as finished. The limit of 500 keeps the loop
        // finite if cards never stop coming.
        for (int turn = 0; turn < 500 && quietTurns < 10; ++turn) {
            const int paintsBefore = paints;
            const qsizetype madeBefore = view->createdCount();
            // One call stands for one turn. It delivers posted events without entering the event
            // loop, so cards and paints can be counted turn by turn.
            QCoreApplication::sendPostedEvents();
            const qsizetype made = view->createdCount() - madeBefore;
            QVERIFY2(made <= 1, qPrintable(QString::number(made)));
            // A turn that made a card must not have painted the content as well.
            QVERIFY(made == 0 || paints == paintsBefore);
            quietTurns = made == 0 ? quietTurns + 1 : 0;
        }
        // The jump to the end costs a single paint, and the cards made below it afterwards add
        // none.
        QCOMPARE(paints, painting ? 1 : 0);
        // The made cards reach a screen below the visible part again.
        QVERIFY(view->createdCount() > before);
        const QWidget *last = view->cardAt(view->createdCount() - 1);
        // The bottom edge of the last card is mapped into the viewport. Twice the viewport's
        // height means that a full screen of cards lies ready below the visible part.
        QVERIFY(last->mapTo(view->viewport(), QPoint(0, last->height())).y() >= 2 * view->viewport()->height());
        screen->setUpdatesEnabled(true);
    }

    // Cards that go or come leave the window showing what a fresh render of it shows: the view
    // repaints only what changed, so a missed area would keep an old card's pixels.
    void theWindowShowsWhatAFreshRenderShows_data()
    {
        QTest::addColumn<int>("op");
        QTest::addColumn<bool>("seeThrough");
        QTest::newRow("the last of three goes") << 0 << false;
        QTest::newRow("the first of three goes, see-through view") << 1 << true;
        QTest::newRow("all but one go, see-through view") << 2 << true;
        QTest::newRow("one comes") << 3 << false;
    }
    void theWindowShowsWhatAFreshRenderShows()
    {
        QFETCH(int, op);
        QFETCH(bool, seeThrough);
        KeyedCardView *view = screen->list;
        // Without their own background, the viewport and the content let the widget behind them
        // show, so an area left by a card has to be repainted from there.
        view->viewport()->setAutoFillBackground(!seeThrough);
        view->widget()->setAutoFillBackground(!seeThrough);
        store.notes = makeNotes(3);
        Q_EMIT store.changed();
        test::settle();
        // Reads the pixels the window has on the screen, whereas fresh() below has the widgets
        // paint themselves anew. Both are converted to one format so that only the picture is
        // compared.
        const auto shown = [this] {
            return screen->screen()->grabWindow(screen->winId()).toImage().convertToFormat(QImage::Format_RGB32);
        };
        const auto fresh = [this] { return screen->grab().toImage().convertToFormat(QImage::Format_RGB32); };
        // The two must agree before the change, so that a later difference can come only from
        // cards going or coming.
        QTRY_COMPARE(shown(), fresh());

        if (op == 0)
            store.notes.removeLast();
        else if (op == 1)
            store.notes.removeFirst();
        else if (op == 2)
            store.notes.resize(1);
        else
            store.notes.append({1000, QStringLiteral("新记录"), QStringLiteral("新正文")});
        Q_EMIT store.changed();
        test::settle();
        QTRY_COMPARE(shown(), fresh());
    }

    void gridColumnsFollowWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        QTest::newRow("narrow") << 200 << 1;
        QTest::newRow("two") << 500 << 2;
        QTest::newRow("wide") << 1100 << 4;
    }
    void gridColumnsFollowWidth()
    {
        QFETCH(int, width);
        QFETCH(int, columns);
        // The expected counts follow from a least card width of 240: 1100 holds four, 500 holds
        // two, and 200 is too narrow for one but still gets a column.
        CardGrid grid(240);
        grid.resize(width, 700);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        const QStringList names{QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三"), QStringLiteral("四"),
                                QStringLiteral("五")};
        // The strings are their own keys, so they must all differ.
        grid.sync<PlainLabel>(
            names, [](const QString &s) { return s; }, [](PlainLabel *) {},
            [](PlainLabel *label, const QString &s) { label->setText(s); });
        QCOMPARE(grid.columnCount(), columns);
        QTRY_VERIFY(grid.cardAt(4)->isVisible());
        for (int i = 1; i < names.size(); ++i) {
            const QWidget *prev = grid.cardAt(i - 1);
            const QWidget *cur = grid.cardAt(i);
            // A multiple of the column count starts a new row at the left edge. With 2 columns
            // that is true of cards 2 and 4, with 4 columns of card 4 alone.
            if (i % columns == 0)
                QVERIFY(cur->y() > prev->y() && cur->x() == grid.cardAt(0)->x());
            else
                QVERIFY(cur->y() == prev->y() && cur->x() > prev->x());
        }
    }

    // Columns within a maximum width take as few as keep them so, but never go below a minimum.
    void cappedColumnsKeepTheirLeastWidth_data()
    {
        QTest::addColumn<int>("least");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        // One column of 183 would exceed the maximum of 150, so two are taken, each about 83 wide
        // after the spacing of 16.
        QTest::newRow("no least, narrow") << 0 << 183 << 2;
        // Two columns of about 83 would fall below 120, so the minimum wins and the single column
        // may exceed the maximum.
        QTest::newRow("narrow") << 120 << 183 << 1;
        QTest::newRow("narrower than the least") << 120 << 90 << 1;
        // Two columns get (300 - 16) / 2 = 142, which lies between 120 and 150.
        QTest::newRow("both hold") << 120 << 300 << 2;
        // Six columns would be (1100 - 80) / 6 = 170 wide, which is too much. Seven are (1100 -
        // 96) / 7, about 143.
        QTest::newRow("wide") << 120 << 1100 << 7;
    }
    void cappedColumnsKeepTheirLeastWidth()
    {
        QFETCH(int, least);
        QFETCH(int, width);
        QFETCH(int, columns);
        CardColumnsLayout layout(nullptr, least);
        layout.setContentsMargins(0, 0, 0, 0);
        layout.setSpacing(16);
        layout.setMaxColumnWidth(150);
        QCOMPARE(layout.columnsFor(width), columns);
    }

    // Whatever changes, every widget sits where a layout made afresh for the same widgets puts it;
    // widgets added at the end leave the complete rows above them where they were.
    void columnsMatchAFreshLayout_data()
    {
        QTest::addColumn<int>("op");
        QTest::newRow("three added") << 0;
        QTest::newRow("an earlier one grows") << 1;
        QTest::newRow("one added and an earlier one grows in one turn") << 2;
        QTest::newRow("one in the middle hidden") << 3;
        QTest::newRow("hidden, then shown again") << 4;
        QTest::newRow("narrower") << 5;
        QTest::newRow("one in the middle deleted") << 6;
        QTest::newRow("order reversed") << 7;
        QTest::newRow("three added that lay themselves out") << 8;
    }
    void columnsMatchAFreshLayout()
    {
        QFETCH(int, op);
        const auto block = [](QWidget *parent, int height) {
            auto *w = new QWidget(parent);
            w->setFixedHeight(height);
            return w;
        };
        // Three columns of widgets of three heights: two full rows and one begun.
        QWidget host;
        auto *layout = new CardColumnsLayout(&host, 100);
        host.resize(340, 1000);
        QList<QWidget *> first;
        // Heights repeat as 30, 40, 50, so the third widget of a full row is its tallest and
        // decides where the next row begins.
        for (int i = 0; i < 7; ++i)
            first << block(&host, 30 + 10 * (i % 3));
        layout->setWidgets(first);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        test::settle();
        QCOMPARE(first[5]->y(), first[2]->y() + 50 + layout->spacing()); // the tallest sets the row

        int moved = 0;
        // Watches the six widgets of the two complete rows and leaves out the seventh, whose row
        // is still open. It starts after the first layout has settled, so that the initial
        // placement is not counted.
        GeometryCounter counter(first.mid(0, 6), moved);
        switch (op) {
        case 0:
            layout->appendWidgets({block(&host, 60), block(&host, 60), block(&host, 60)});
            break;
        case 1:
            first[1]->setFixedHeight(90);
            break;
        case 2:
            layout->appendWidgets({block(&host, 20)});
            first[4]->setFixedHeight(80);
            break;
        case 3:
            first[3]->hide();
            break;
        case 4:
            first[3]->hide();
            // Lets the layout close the gap first, so that showing the widget again is a second
            // change and not one that cancels the first.
            test::settle();
            first[3]->show();
            break;
        case 5:
            // 230 cannot hold three columns of at least 100, so the widgets have to be spread over
            // fewer columns.
            host.resize(230, 1000);
            break;
        case 6:
            // From here on first[3] dangles, which is why the comparison below takes its widgets
            // from the layout and not from this list.
            delete first[3];
            break;
        case 7:
            layout->setWidgets(QList<QWidget *>(first.rbegin(), first.rend()));
            break;
        case 8: {
            // A card's own layout, activated after it was added, tells this one again that its
            // hint may have changed.
            QList<QWidget *> cards;
            for (int i = 0; i < 3; ++i) {
                auto *card = new QWidget(&host);
                auto *inside = new QVBoxLayout(card);
                inside->setContentsMargins(0, 0, 0, 0);
                inside->addWidget(block(nullptr, 45));
                cards << card;
            }
            layout->appendWidgets(cards);
            break;
        }
        }
        test::settle();

        QWidget fresh;
        auto *reference = new CardColumnsLayout(&fresh, 100);
        QList<QWidget *> laid, copies;
        for (int i = 0; i < layout->count(); ++i) {
            laid << layout->itemAt(i)->widget();
            const QWidget *w = laid.last();
            // The plain blocks have a fixed height and so a minimum. The cards of case 8 may have
            // none and are then copied by their size hint, which is the 45 of the block inside.
            copies << block(&fresh, w->minimumHeight() > 0 ? w->minimumHeight() : w->sizeHint().height());
        }
        reference->setWidgets(copies);
        // Hidden state has to be copied as well, because a hidden widget takes no place in the
        // grid. Hidden widgets are skipped below, since their geometry is not kept up to date.
        for (int i = 0; i < laid.size(); ++i)
            copies[i]->setVisible(!laid[i]->isHidden());
        fresh.resize(host.size());
        fresh.show();
        QVERIFY(QTest::qWaitForWindowExposed(&fresh));
        test::settle();
        QCOMPARE(layout->heightForWidth(host.width()), reference->heightForWidth(fresh.width()));
        for (int i = 0; i < laid.size(); ++i) {
            if (!laid[i]->isHidden())
                QCOMPARE(laid[i]->geometry(), copies[i]->geometry());
        }
        // Only the cases that purely append promise that complete rows stay put. In the others
        // earlier widgets may move, so the count is not checked.
        if (op == 0 || op == 8)
            QCOMPARE(moved, 0);
    }

    void debouncedSavesRestartAndFlush()
    {
        // These three live outside the inner block because the callback writes to them once more
        // while the holder is being destroyed at its end.
        QList<QPair<QString, QString>> saved;
        QElapsedTimer sinceLast;
        qint64 savedAfter = -1;
        {
            DebouncedSaves saves([&](const QString &key, const QString &text) {
                saved.append({key, text});
                savedAfter = sinceLast.elapsed();
            });
            saves.schedule(QStringLiteral("a"), QStringLiteral("1"));
            // Time passes and no event runs, so the first delay cannot end before the restart.
            QThread::msleep(30);
            saves.schedule(QStringLiteral("a"), QStringLiteral("12")); // restarts the delay
            sinceLast.start();
            QVERIFY(saves.isPending(QStringLiteral("a")));
            QTRY_COMPARE(saved.size(), 1);
            QCOMPARE(saved.first(), qMakePair(QStringLiteral("a"), QStringLiteral("12")));
            // The clock starts at the second schedule. If the first delay had kept running, the
            // save would come after about 60 - 30 = 30 ms, well below the limit, while 55 leaves
            // some room for timer rounding.
            QVERIFY2(savedAfter >= 55, qPrintable(QString::number(savedAfter)));
            QVERIFY(!saves.isPending(QStringLiteral("a")));

            saves.schedule(QStringLiteral("a"), QStringLiteral("x"));
            saves.schedule(QStringLiteral("b"), QStringLiteral("y"));
            saves.schedule(QStringLiteral("c"), QStringLiteral("z"));
            // Flushing one key saves it at once and leaves the other two waiting.
            saves.flush(QStringLiteral("a"));
            QCOMPARE(saved.size(), 2);
            QCOMPARE(saved.last(), qMakePair(QStringLiteral("a"), QStringLiteral("x")));
            QVERIFY(saves.isPending(QStringLiteral("b")));
            saves.flush(QStringLiteral("a")); // nothing waits any more
            saves.flush(QStringLiteral("unknown"));
            QCOMPARE(saved.size(), 2);
            saves.flush(QStringLiteral("b"));
            QCOMPARE(saved.size(), 3);
            // "c" still waits when the holder goes: it is passed on, not dropped.
        }
        QCOMPARE(saved.size(), 4);
        QCOMPARE(saved.last(), qMakePair(QStringLiteral("c"), QStringLiteral("z")));
        // Gives a timer left over from the destroyed holder the chance to fire, which would save
        // "c" a second time.
        test::settle();
        QCOMPARE(saved.size(), 4);

        DebouncedSaves all([&](const QString &key, const QString &text) { saved.append({key, text}); });
        all.schedule(QStringLiteral("p"), QStringLiteral("1"));
        all.schedule(QStringLiteral("q"), QStringLiteral("2"));
        // Adds to the four entries saved above, so two flushed keys make six. Their order is not
        // checked.
        all.flushAll();
        QCOMPARE(saved.size(), 6);
        QVERIFY(!all.isPending(QStringLiteral("p")) && !all.isPending(QStringLiteral("q")));
    }
};

// The classes with Q_OBJECT are defined in this source file, so the generated moc code has to be
// included after them.
QTEST_MAIN(TestUpdateInPlace)
#include "test_update_in_place.moc"
