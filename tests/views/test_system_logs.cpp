// The system log view on the rig: it follows the log row by row, moves to the end once per burst,
// clears and stores the log, and reports a store that refused the write.
#include "platform/preferences.h"
#include "rig/accessibility_check.h"
#include "rig/auto_mode_fixtures.h"
#include "rig/space_fixtures.h"
#include "services/app/log_service.h"
#include "services/base/settings.h"
#include "support/refusing_preferences.h"
#include "views/kit/toast.h"
#include "views/spaces/system_logs_widget.h"

#include <QAccessible>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>

using namespace orv;

class TestSystemLogs : public QObject {
    Q_OBJECT
    std::unique_ptr<test::AppRig> rig;
    // Holds what the last open() made, so tests read the page and its child widgets through it. It
    // has to be emptied before the rig goes, which cleanup() sees to.
    test::SpaceWindow w;

    // Goes through the rig on each call, so it can be used between init() and the end of cleanup()
    // and nowhere else.
    LogService &log() { return rig->context().log(); }
    // The cast gives null when the space is gone or of another type. Callers dereference the
    // result unchecked, so it belongs after open() and before the page is closed.
    SystemLogsWidget *page() const { return qobject_cast<SystemLogsWidget *>(w.space.data()); }
    QString count() const { return w.find<QLabel>(QStringLiteral("logCount"))->text(); }
    void open() { w = test::openSpace<SystemLogsWidget>(*rig); }
    // Even entries carry no details and odd ones do: fill(3) writes 0 without, 1 with 详情 1, and 2
    // without. The save test leans on this when it expects null details in the first stored entry.
    void fill(int n)
    {
        for (int i = 0; i < n; ++i)
            log().info(QStringLiteral("条目 %1").arg(i),
                       i % 2 ? std::optional(QStringLiteral("详情 %1").arg(i)) : std::nullopt);
    }

private Q_SLOTS:
    void init()
    {
        rig = std::make_unique<test::AppRig>();
        // The service's own clear() leaves nothing behind, as the count of 0 in emptyLog() shows.
        // The page's clear button differs: it leaves one entry saying so.
        log().clear();
    }
    void cleanup()
    {
        // The window goes first, while the log it shows still exists; then pending work comes to
        // rest, and the rig it runs on is destroyed last.
        w = {};
        test::waitForRest(*rig);
        rig.reset();
    }

    void emptyLog()
    {
        open();
        QCOMPARE(count(), QStringLiteral(" (0)"));
        QVERIFY(w.find<QWidget>(QStringLiteral("emptyNotice"))->isVisible());
        QCOMPARE(w.find<QLabel>(QStringLiteral("emptyText"))->text(), QStringLiteral("暂无日志"));
        ORV_VERIFY_ACCESSIBLE(w.window.get());
    }

    // An entry written in the same turn as the page opens is shown once, not again when its
    // announcement arrives; the list opens at its top and follows new entries to the end, once
    // for a whole burst.
    void followsTheLogLive()
    {
        // 60 entries and one action make 61 rows, all written before the page opens and without a
        // return to the event loop.
        fill(60);
        log().action(QStringLiteral("切换侧边栏"));
        open();
        QListView *list = page()->list();
        QCOMPARE(page()->model()->rowCount(), 61);
        // Until the rows are laid out the bar has no range and its value would be 0 in any case.
        // Waiting for a range makes the later check for the top of the list mean something.
        QTRY_VERIFY_WITH_TIMEOUT(list->verticalScrollBar()->maximum() > 0, 5000);
        // Gives announcements still queued from before the opening their chance to arrive. A row
        // count that stays at 61 then shows that none was added twice.
        QCoreApplication::processEvents();
        QCOMPARE(page()->model()->rowCount(), 61);
        QCOMPARE(list->verticalScrollBar()->value(), 0);
        QCOMPARE(page()->scrollToEndCount(), 0);

        // All 30 are written in one turn, so the view meets them as one burst: 61 + 30 = 91 rows,
        // yet one scroll to the end.
        for (int i = 0; i < 30; ++i)
            log().warn(QStringLiteral("突发 %1").arg(i), QStringLiteral("<b>不是格式</b>"));
        QTRY_COMPARE_WITH_TIMEOUT(page()->model()->rowCount(), 91, 5000);
        QCOMPARE(count(), QStringLiteral(" (91)"));
        // Both sides are read anew on each try, since the maximum may still move while rows are
        // laid out.
        QTRY_COMPARE_WITH_TIMEOUT(list->verticalScrollBar()->value(), list->verticalScrollBar()->maximum(), 5000);
        QCOMPARE(page()->scrollToEndCount(), 1);
        // Row 90 is the last of 91. Its details must come back with their tags untouched, as plain
        // data.
        const QModelIndex last = page()->model()->index(90);
        QCOMPARE(last.data(LogListModel::levelRole).toString(), QStringLiteral("WARN"));
        QCOMPARE(last.data(LogListModel::detailsRole).toString(), QStringLiteral("<b>不是格式</b>"));
        // The clock differs from run to run, so the shape of the time is checked and not its
        // value.
        QVERIFY(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$"))
                    .match(last.data(LogListModel::timeRole).toString())
                    .hasMatch());
    }

    // A row reaches a screen reader as it is seen: level, time, message and details.
    void rowsReadOutTheirWholeEntry()
    {
        log().error(QStringLiteral("图片生成失败 2/3"), QStringLiteral("ApiException: 服务繁忙"));
        log().action(QStringLiteral("进入绘图空间"));
        open();
        QListView *list = page()->list();
        QAccessibleInterface *view = QAccessible::queryAccessibleInterface(list);
        QVERIFY(view && view->tableInterface());
        // A missing cell gives an empty string, so the comparison fails with a message where a
        // null pointer would crash the run.
        const auto spoken = [&](int row) {
            QAccessibleInterface *cell = view->tableInterface()->cellAt(row, 0);
            return cell ? cell->text(QAccessible::Name) : QString();
        };
        const auto time = [&](int row) { return page()->model()->index(row).data(LogListModel::timeRole).toString(); };
        // Message and details are joined by a full-width colon; the second row has no details and
        // ends with its message, without the colon.
        QCOMPARE(spoken(0),
                 QStringLiteral("ERROR ") + time(0) + QStringLiteral(" 图片生成失败 2/3：ApiException: 服务繁忙"));
        QCOMPARE(spoken(1), QStringLiteral("ACTION ") + time(1) + QStringLiteral(" 进入绘图空间"));
    }

    // A row is as tall as the lines of details it shows, at every width: none, one, or two for a
    // text wider than the row that can wrap. A word wider than the row stays on one line, and
    // blanks at the end wrap nothing; tabs and forced breaks are laid out as drawn.
    void rowsAreAsTallAsTheirDetails()
    {
        // Details paired with the number of lines they should take. The first two rows are also
        // the yardstick for the others, so they must stay first: no details, then one short line.
        // The 300 letters offer no place to break, the 500 blanks trail a short text, and U+2028
        // forces a second line in a text that would fit on one.
        const QList<std::pair<QString, int>> rows{
            {QString(), 0},
            {QStringLiteral("服务繁忙"), 1},
            {QStringLiteral("服务繁忙，请稍后再试。").repeated(30), 2},
            {QString(300, QLatin1Char('x')), 1},
            {QStringLiteral("服务繁忙") + QString(500, QLatin1Char(' ')), 1},
            {QStringLiteral("a\tb ").repeated(150), 2},
            {QStringLiteral("段\u2028落"), 2},
        };
        // An empty string stands for an entry without details and is passed as nullopt.
        for (const auto &[details, lines] : rows)
            log().info(QStringLiteral("条目"), details.isEmpty() ? std::nullopt : std::optional(details));
        open();
        QListView *list = page()->list();
        for (const QSize size : {QSize(1280, 800), QSize(800, 600)}) {
            w.window->resize(size);
            const auto height = [&](int row) { return list->visualRect(page()->model()->index(row)).height(); };
            // The resize reaches the list later, so wait until its viewport is narrower than the
            // window by less than 200 pixels. For 800 that means 601 to 799, which the width left
            // from 1280 cannot meet.
            QTRY_VERIFY_WITH_TIMEOUT(height(int(rows.size()) - 1) > 0 && list->viewport()->width() < size.width() &&
                                         list->viewport()->width() > size.width() - 200,
                                     5000);
            // The height of one line of details is what row 1 has over row 0. Two pixels of it
            // belong to the block and are counted once: were it 18, one line gives 16 + 2 = 18 and
            // two give 32 + 2 = 34.
            const int none = height(0), line = height(1) - none;
            QVERIFY(line > 2);
            for (int i = 0; i < rows.size(); ++i)
                QVERIFY2(height(i) == none + (rows[i].second ? rows[i].second * (line - 2) + 2 : 0),
                         qPrintable(QStringLiteral("row %1 at %2: %3").arg(i).arg(size.width()).arg(height(i))));
        }
    }

    // At the log's limit each new entry takes the oldest row away.
    void trimsOneRowAtATime()
    {
        fill(LogService::kMaxEntries);
        open();
        QCOMPARE(page()->model()->rowCount(), LogService::kMaxEntries);
        int removed = 0;
        // Watches the model's signals, so that dropping both rows as one span, or resetting the
        // model, would not pass. A failed QCOMPARE returns from the lambda alone, before the
        // counter moves, and the wait below then fails as well.
        connect(page()->model(), &QAbstractItemModel::rowsRemoved, this,
                [&](const QModelIndex &, int first, int lastRow) {
                    QCOMPARE(first, 0);
                    QCOMPARE(lastRow, 0);
                    ++removed;
                });
        log().error(QStringLiteral("新的"));
        log().error(QStringLiteral("更新的"));
        QTRY_COMPARE_WITH_TIMEOUT(removed, 2, 5000);
        QCOMPARE(page()->model()->rowCount(), LogService::kMaxEntries);
        // Entries 0 and 1 made room for the two new ones, so the oldest row left is 2 while the
        // total stays at the limit.
        QCOMPARE(page()->model()->index(0).data().toString(), QStringLiteral("条目 2"));
        QCOMPARE(count(), QStringLiteral(" (1000)"));
    }

    void clearLeavesOneEntry()
    {
        fill(5);
        open();
        QTest::mouseClick(w.find<QPushButton>(QStringLiteral("clearLogs")), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(count(), QStringLiteral(" (1)"), 5000);
        QCOMPARE(page()->model()->index(0).data().toString(), QStringLiteral("日志已清空"));
        QCOMPARE(log().logs().size(), 1);
        // The notice is written after the log is emptied; in the other order it would be wiped
        // with the rest.
        QCOMPARE(rig->logLines(), QStringList{QStringLiteral("INFO 日志已清空")});
    }

    // Saved only after the write succeeded; a refused write says so.
    void saveReportsTheOutcome()
    {
        fill(3);
        open();
        QTest::mouseClick(w.find<QPushButton>(QStringLiteral("saveLogs")), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(w.toastText(), QStringLiteral("日志已保存"), 5000);
        QCOMPARE(w.toastColor(), Toast::colorFor(ToastColor::primary));
        // Reads back what was stored, through the same preferences the page wrote to: JSON text
        // holding an array with one element for each entry.
        const Json stored = parseJson(settings::systemLogs.get(rig->context().preferences()).toUtf8());
        QCOMPARE(int(stored.size()), 3);
        QVERIFY(stored[0]["details"].is_null());

        // Set up after the first save went through, so the same page meets a success and then a
        // refusal.
        test::refuseWrites(rig->context().dataFolder() + QStringLiteral("/preferences.sqlite"));
        QTest::mouseClick(w.find<QPushButton>(QStringLiteral("saveLogs")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(w.toastText().startsWith(QStringLiteral("保存日志失败: ")), 5000);
        QVERIFY2(w.toastText().contains(QStringLiteral("disk is full")), qPrintable(w.toastText()));
        QCOMPARE(w.toastColor(), Toast::colorFor(ToastColor::accent));
        // The record of toasts still holds the first save's message. One match shows that the
        // refused save did not claim success as well.
        QCOMPARE(w.toastsShown().filter(QStringLiteral("日志已保存")).size(), 1);
    }

    // A closed page takes its rows and its subscription with it.
    void closingDropsTheSubscription()
    {
        open();
        // The pointer turns null when the model is destroyed. It is checked straight after the
        // closing, with no wait, so the model has to be gone by the time closeSpace() returns.
        QPointer<LogListModel> model = page()->model();
        w.closeSpace();
        QVERIFY(!model);
        // With a subscription left over, this entry would be announced to a page that no longer
        // exists. The service itself goes on recording.
        log().info(QStringLiteral("无人在听"));
        QTRY_COMPARE_WITH_TIMEOUT(log().logs().size(), 1, 5000);
    }

    void screenshots()
    {
        open();
        test::saveShot(w.window.get(), QStringLiteral("logs_empty_1280x800"));
        w.window->resize(800, 600);
        // The window system may apply a resize later; a shot taken at once could show the old
        // size.
        QTRY_COMPARE_WITH_TIMEOUT(w.window->width(), 800, 5000);
        test::saveShot(w.window.get(), QStringLiteral("logs_empty_800x600"));
        w.window->resize(1280, 800);
        QTRY_COMPARE_WITH_TIMEOUT(w.window->width(), 1280, 5000);
        log().action(QStringLiteral("进入绘图空间"));
        log().info(QStringLiteral("开始生成第 1/3 张图片"));
        log().warn(QStringLiteral("参考图已达最大数量(9张)"));
        log().error(QStringLiteral("图片生成失败 2/3"),
                    QStringLiteral("ApiException: 图片生成失败: 500 响应: 服务繁忙，请稍后再试。这是一段很长的详情，"
                                   "用来看两行之后是否以省略号截断，而不会挤到下一行里去。再多写一些字以便换行。"));
        // A level without a method of its own goes in through log() and gets a row like the
        // others, the fifth.
        log().log(QStringLiteral("DEBUG"), QStringLiteral("未知级别"));
        QTRY_COMPARE_WITH_TIMEOUT(page()->model()->rowCount(), 5, 5000);
        test::saveShot(w.window.get(), QStringLiteral("logs_filled_1280x800"));
        w.window->resize(800, 600);
        QTRY_COMPARE_WITH_TIMEOUT(w.window->width(), 800, 5000);
        test::saveShot(w.window.get(), QStringLiteral("logs_filled_800x600"));
        ORV_VERIFY_ACCESSIBLE(w.window.get());
    }
};

QTEST_MAIN(TestSystemLogs)
#include "test_system_logs.moc"
