// A screen must fold a burst of notifications into one render and update its cards in place
// without stalling the event loop.
#include "bench_registry.h"

#include "platform/async.h"
#include "support/await.h"
#include "views/kit/card_list.h"
#include "views/kit/field_text.h"
#include "views/kit/plain_label.h"
#include "views/kit/refresh_coalescer.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>

using namespace orv;
using namespace std::chrono_literals;

namespace {

// Times how a list of cards takes many changes at once: rows change in memory, a burst of requests
// goes to the coalescer, and its callback hands the whole row list to sync(), keyed by id. The
// measured bodies run inside measureStall(), while a counter outside them tells how often the
// callback ran. A series with an idle loop beside the same window comes first, as the figure to
// hold the burst against.
struct Row {
    qint64 id = 0;
    QString title;
    QString body;
};

class RowCard : public QWidget {
public:
    RowCard() : title(new PlainLabel), body(new QLineEdit)
    {
        auto *column = new QVBoxLayout(this);
        column->addWidget(title);
        column->addWidget(body);
    }
    PlainLabel *title;
    QLineEdit *body;
};

} // namespace

ORV_BENCHMARK("screens")
{
    constexpr int kRecords = 100;
    constexpr int kNotifications = 1000;
    QList<Row> rows;
    for (int i = 0; i < kRecords; ++i)
        rows.append({i, QStringLiteral("记录 %1").arg(i), QStringLiteral("正文 %1").arg(i)});

    QWidget screen;
    auto *list = new CardList;
    (new QVBoxLayout(&screen))->addWidget(list);
    int renders = 0;
    RefreshCoalescer refresh([&] {
        ++renders;
        list->sync<RowCard>(
            rows, &Row::id, [](RowCard *) {},
            [](RowCard *card, const Row &row) {
                card->title->setText(row.title);
                ui::setTextIfIdle(card->body, row.body);
            });
    });
    screen.resize(480, 800);
    screen.show();
    refresh.request();
    test::await(delay(100ms)); // the first cards are made outside the measurement

    bench::measureStall(QStringLiteral("idle event loop for 50 ms beside the screen (baseline)"),
                        [](int) { test::await(delay(50ms)); });
    int mostRenders = 0;
    bench::measureStall(
        QStringLiteral("screen of %1 cards, %2 notifications in one turn").arg(kRecords).arg(kNotifications),
        [&](int round) {
            // New titles each round, with ids and bodies left alone, so that no round syncs the
            // text of the round before.
            for (Row &row : rows)
                row.title = QStringLiteral("记录 %1 第 %2 轮").arg(row.id).arg(round);
            // The counter runs on across rounds, so a round's share is the difference: 3 before
            // and 4 after is one render.
            const int before = renders;
            // Queued rather than run here, so that all 1000 requests fall in a single turn of the
            // loop that the await below drives.
            QTimer::singleShot(0, [&] {
                for (int i = 0; i < kNotifications; ++i)
                    refresh.request();
            });
            test::await(delay(50ms)); // the burst, its render and any cards made after it
            mostRenders = std::max(mostRenders, renders - before);
        });
    bench::figure(QStringLiteral("renders per %1 notifications in one turn (most of 5 rounds)").arg(kNotifications),
                  mostRenders, QStringLiteral("renders"));
}
