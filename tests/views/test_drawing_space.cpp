// The drawing space on the rig: batches one image at a time against the fake image service, the
// inputs a batch takes when it starts, leaving mid-batch, references, and the results grid.
#include "platform/timings.h"
#include "rig/accessibility_check.h"
#include "rig/navigator_window.h"
#include "rig/space_fixtures.h"
#include "services/app/log_service.h"
#include "services/base/settings.h"
#include "services/generation/api_config_manager.h"
#include "services/media/generated_media_manager.h"
#include "support/await.h"
#include "support/fake_services.h"
#include "support/media_fixtures.h"
#include "views/kit/busy_button.h"
#include "views/kit/card_grid.h"
#include "views/kit/image_view.h"
#include "views/kit/image_viewer.h"
#include "views/kit/toast.h"
#include "views/spaces/count_stepper.h"
#include "views/spaces/drawing_space_widget.h"
#include "views/spaces/image_tile.h"
#include "views/spaces/space_card.h"

#include <QAccessible>
#include <QDir>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace orv;
using test::FakeResponse;

namespace {

// The path as the server sees it: the configured base URL ends in /v1 and the rest is added to it
// for each request.
const QString kImages = QStringLiteral("/v1/images/generations");

// Answers in the image service's form, {"data": [{"url": ...}]}. With hold set, the answer waits
// for releaseHeld(), which lets a test look at the page while the request is under way.
FakeResponse imageAnswer(const QString &url, bool hold = false)
{
    FakeResponse r = FakeResponse::json(200, Json{{"data", Json::array({Json{{"url", toStd(url)}}})}});
    r.hold = hold;
    return r;
}

// A status 500 whose body, "busy", comes back at the end of the messages the tests expect.
FakeResponse failure(bool hold = false)
{
    FakeResponse r = FakeResponse::text(500, "busy");
    r.hold = hold;
    return r;
}

// The file lies in the caller's temporary folder and is deleted with it, so the folder has to live
// as long as the path is used.
QString imageFile(const QTemporaryDir &dir, const QString &name, int w = 16, int h = 16)
{
    const QString path = dir.filePath(name);
    test::makeImage(path, w, h);
    return path;
}

} // namespace

// Each test has its own rig, with a fake image service, and one open drawing page. Widgets are
// found by object name and worked with real clicks. The outcome is read from four places: the
// page, the media list, the server's record of requests and the log.
class TestDrawingSpace : public QObject {
    Q_OBJECT
    std::unique_ptr<test::AppRig> rig;
    // Holds the window and the page, which work on the rig's context, so it has to be emptied
    // before the rig goes.
    test::SpaceWindow w;

    // The cast gives null when there is no page, so callers need an open one.
    DrawingSpaceWidget *space() const { return qobject_cast<DrawingSpaceWidget *>(w.space.data()); }
    BusyButton *button() const { return w.find<BusyButton>(QStringLiteral("generateImages")); }
    // The list runs from newest to oldest: a batch that delivers pictures 1 and 3 leaves 3 before
    // 1.
    QStringList images() const { return rig->context().media().images(); }
    void type(const QString &prompt) { w.find<QPlainTextEdit>(QStringLiteral("drawingPrompt"))->setPlainText(prompt); }
    // Goes through a real mouse click, so a hidden or disabled button fails the test. A failed
    // check returns only from this helper: the test is marked as failed, but its next line still
    // runs.
    void click(const QString &name)
    {
        auto *b = w.find<QAbstractButton>(name);
        QVERIFY2(b && b->isVisible() && b->isEnabled(), qPrintable(name));
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // Counts requests, not pictures: one that was answered with an error counts too.
    int requestsMade() const { return int(rig->server().requestsTo(kImages).size()); }
    // Relies on the page's own state, so it can't be used once the page is closed.
    // leavingMidBatch() waits for a log line instead.
    void waitForBatchEnd() { QTRY_VERIFY_WITH_TIMEOUT(!space()->isGenerating(), 20000); }

private Q_SLOTS:
    void init()
    {
        // The rig comes first, since the page opens on its context. The short pauses keep batches
        // quick. A test may set others with the page already open, as
        // aBatchOfOneWaitsOutBothPauses() does, as long as it does so before the batch.
        rig = std::make_unique<test::AppRig>();
        timings().drawingAddPause = std::chrono::milliseconds(5);
        timings().drawingImagePause = std::chrono::milliseconds(5);
        w = test::openSpace<DrawingSpaceWidget>(*rig);
    }
    void cleanup()
    {
        // The page goes first, then the work still running comes to rest, and only then the rig
        // that work uses is destroyed.
        w = {};
        test::waitForRest(*rig);
        rig.reset();
    }

    // The prompt is checked before the configuration: the first press complains of the missing
    // prompt and logs nothing about pictures. The second has a prompt and gets as far as the
    // missing key.
    void checksBeforeAnything()
    {
        click(QStringLiteral("generateImages"));
        QCOMPARE(w.toastText(), QStringLiteral("请输入提示词"));
        QCOMPARE(rig->logLines().filter(QStringLiteral("图片")), QStringList());
        // A prompt of spaces counts as a prompt.
        type(QStringLiteral("  "));
        // config() is read into a local, changed there and put back. Changing the local alone
        // would have no effect on the page.
        RoleConfig image = rig->context().apiConfig().config(ApiRole::image);
        image.apiKey.clear();
        rig->context().apiConfig().setConfig(ApiRole::image, image);
        click(QStringLiteral("generateImages"));
        QCOMPARE(w.toastText(), QStringLiteral("请先在设置中配置图片生成API"));
        QCOMPARE(rig->logLines().last(), QStringLiteral("ERROR 未配置图片API"));
        // Both presses were stopped before anything was sent.
        QCOMPARE(requestsMade(), 0);
        ORV_VERIFY_ACCESSIBLE(w.window.get());
    }

    void countAndButtonText()
    {
        auto *count = w.find<CountStepper>(QStringLiteral("imageCount"));
        QCOMPARE(button()->text(), QStringLiteral("生成图片"));
        // The count starts at 1, its lowest value, so it can't go down, and the button speaks of
        // pictures without a number.
        QVERIFY(!count->minusButton()->isEnabled());
        QTest::mouseClick(count->plusButton(), Qt::LeftButton);
        QCOMPARE(button()->text(), QStringLiteral("批量生成 2 张"));
        QCOMPARE(rig->logLines().last(), QStringLiteral("ACTION 调整批量生成数量 | 2"));
        // The count is already 2, so 48 of these clicks bring it to 50. The other 12 land on a
        // disabled button and change nothing.
        for (int i = 0; i < 60; ++i)
            QTest::mouseClick(count->plusButton(), Qt::LeftButton);
        QCOMPARE(count->value(), 50);
        QVERIFY(!count->plusButton()->isEnabled());
        QCOMPARE(button()->text(), QStringLiteral("批量生成 50 张"));
    }

    // Three images, the second failing: strictly one request at a time, the button counting the
    // running batch (not the stepper, changed meanwhile), the inputs as they were at the start,
    // no message for the single failure, and the mixed end message in orange.
    void batchOfThreeWithOneFailure()
    {
        // The answers are used in order, one for each request, and all three are held, so the
        // batch moves on only when the test lets it.
        rig->server().onSequence("POST", kImages,
                                 {imageAnswer(QStringLiteral("https://img.example/1.png"), true), failure(true),
                                  imageAnswer(QStringLiteral("https://img.example/3.png"), true)});
        type(QStringLiteral("樱花"));
        auto *count = w.find<CountStepper>(QStringLiteral("imageCount"));
        // Two clicks take the count from 1 to 3.
        QTest::mouseClick(count->plusButton(), Qt::LeftButton);
        QTest::mouseClick(count->plusButton(), Qt::LeftButton);
        click(QStringLiteral("generateImages"));
        QVERIFY(space()->isGenerating());
        QVERIFY(!button()->isEnabled());

        // Edits during the batch reach only the next one.
        type(QStringLiteral("别的"));
        // The count becomes 4 while the batch still has 3. The button must go on saying "/3" until
        // the end and only then offer 4.
        QTest::mouseClick(count->plusButton(), Qt::LeftButton);
        // This choice would be sent as "hd". The requests checked below still have to say
        // "standard", the choice at the start.
        click(QStringLiteral("imageQuality_3"));
        // In turn i the request is held, so exactly i have been made and the button says i/3.
        // Releasing it lets the batch go on to the next, which the following turn waits for.
        for (int i = 1; i <= 3; ++i) {
            QTRY_COMPARE_WITH_TIMEOUT(rig->server().heldCount(), 1, 10000);
            QCOMPARE(requestsMade(), i);
            QCOMPARE(button()->text(), QStringLiteral("生成中 %1/3...").arg(i));
            rig->server().releaseHeld();
        }
        waitForBatchEnd();
        // The loop saw one held request at a time. This also rules out two that overlapped between
        // its looks.
        QCOMPARE(rig->server().maxConcurrent(), 1);
        for (const auto &r : rig->server().requestsTo(kImages)) {
            QCOMPARE(r.json()["prompt"].get<std::string>(), std::string("樱花"));
            QCOMPARE(r.json()["quality"].get<std::string>(), std::string("standard"));
        }
        // Newest first, and without a place for the second image, which failed.
        QTRY_COMPARE_WITH_TIMEOUT(
            images(),
            (QStringList{QStringLiteral("https://img.example/3.png"), QStringLiteral("https://img.example/1.png")}),
            5000);
        // The whole list is compared, so a separate message for the failed image would show up
        // here as a second entry.
        QCOMPARE(w.toastsShown(),
                 QStringList{QStringLiteral("2 张成功，1 张失败：图片生成失败: 500，服务暂时出错或不可用，"
                                            "请稍后重试。服务返回: busy")});
        QCOMPARE(w.toastColor(), QColor(0xFFFF9800));
        QCOMPARE(button()->text(), QStringLiteral("批量生成 4 张"));
        QVERIFY(button()->isEnabled());
        // The batch's own lines in order (the list saves and the edits meanwhile left out).
        QStringList lines;
        // An error line is cut at its first " | ", since its details carry the long reason: what
        // is left is "ERROR 图片生成失败 2/3". Other lines are kept with their details.
        for (const QString &l : rig->logLines()) {
            if (l.contains(QStringLiteral("媒体")) || l.contains(QStringLiteral("编码")) ||
                l.startsWith(QStringLiteral("ACTION 选择")) || l.startsWith(QStringLiteral("ACTION 调整")) ||
                l.startsWith(QStringLiteral("ACTION 进入")))
                continue;
            lines << (l.startsWith(QStringLiteral("ERROR")) ? l.section(QStringLiteral(" | "), 0, 0) : l);
        }
        // Two numbers run apart here. The list's count rises only with a picture that arrived,
        // while "1/3" and "3/3" give the position in the batch. After the failure, image 3 is
        // therefore the second in the list.
        const QStringList ok1{
            QStringLiteral("INFO API返回成功，准备添加到列表"), QStringLiteral("INFO 添加图片到列表 | 当前图片数: 1"),
            QStringLiteral("INFO 图片已添加到列表"), QStringLiteral("INFO 图片生成成功 1/3 | 尺寸: 1024x1024")};
        const QStringList ok3{
            QStringLiteral("INFO API返回成功，准备添加到列表"), QStringLiteral("INFO 添加图片到列表 | 当前图片数: 2"),
            QStringLiteral("INFO 图片已添加到列表"), QStringLiteral("INFO 图片生成成功 3/3 | 尺寸: 1024x1024")};
        const QStringList expected =
            QStringList{QStringLiteral("ACTION 开始批量生成图片 | 数量: 3, 提示词: 樱花"),
                        QStringLiteral("INFO 生成参数 | 尺寸: 1024x1024, 模型: dall-e-3"),
                        QStringLiteral("INFO 开始生成第 1/3 张图片")} +
            ok1 +
            QStringList{QStringLiteral("INFO 开始生成第 2/3 张图片"), QStringLiteral("ERROR 图片生成失败 2/3"),
                        QStringLiteral("INFO 开始生成第 3/3 张图片")} +
            ok3 +
            QStringList{QStringLiteral("INFO 生成任务结束，重置状态"),
                        QStringLiteral("INFO 状态已重置 | _isGenerating: false")};
        QCOMPARE(lines, expected);
    }

    // A batch that fails says why: the first failure's reason, the address of a service that
    // never answered kept whole.
    void endMessages_data()
    {
        QTest::addColumn<QString>("answer");  // "ok", "busy" (status 500), "balance" (402) or "closed" (nobody listens)
        QTest::addColumn<QString>("message"); // %1: the image service's address
        QTest::addColumn<QString>("colour");  // "primary" or "accent"
        // Each row draws two images with the same answer, so the batch either succeeds or fails as
        // a whole.
        QTest::newRow("all succeed") << "ok" << QStringLiteral("全部 2 张图片生成成功!") << QStringLiteral("primary");
        QTest::newRow("refused by the service")
            << "busy"
            << QStringLiteral(
                   "全部 2 张图片生成失败：图片生成失败: 500，服务暂时出错或不可用，请稍后重试。服务返回: busy")
            << QStringLiteral("accent");
        QTest::newRow("balance ran out")
            << "balance"
            << QStringLiteral(
                   "全部 2 张图片生成失败：图片生成失败: 402，账户余额不足或额度已用完，请充值后重试。服务返回: "
                   "Insufficient balance")
            << QStringLiteral("accent");
        // The text stops at the opening bracket because only the beginning is compared. What
        // follows in the message is left open.
        QTest::newRow("no service at the address")
            << "closed"
            << QStringLiteral("全部 2 张图片生成失败：无法连接到 %1/images/generations：该地址的服务没有应答（")
            << QStringLiteral("accent");
    }
    void endMessages()
    {
        QFETCH(QString, answer);
        QFETCH(QString, message);
        QFETCH(QString, colour);
        QString base = rig->server().baseUrl() + QStringLiteral("/v1");
        // Listening without naming a port lets the system choose a free one. The port is read
        // before close(), after which the server would no longer tell it, and then nobody answers
        // at that address.
        if (answer == QStringLiteral("closed")) {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            base = QStringLiteral("http://127.0.0.1:%1/v1").arg(probe.serverPort());
            probe.close();
            auto &config = rig->context().apiConfig();
            RoleConfig image = config.config(ApiRole::image);
            image.baseUrl = base;
            config.setConfig(ApiRole::image, image);
        }
        // One answer set with on() serves both requests of the batch, unlike the sequence used
        // above.
        rig->server().on("POST", kImages,
                         answer == QStringLiteral("ok") ? imageAnswer(QStringLiteral("https://img.example/a.png"))
                         : answer == QStringLiteral("balance")
                             ? FakeResponse::json(402, Json{{"error", {{"message", "Insufficient balance"}}}})
                             : failure());
        type(QStringLiteral("猫"));
        QTest::mouseClick(w.find<CountStepper>(QStringLiteral("imageCount"))->plusButton(), Qt::LeftButton);
        click(QStringLiteral("generateImages"));
        waitForBatchEnd();
        const QStringList shown = w.toastsShown();
        // Two images fail in most rows, and still there is one message, at the end of the batch.
        QCOMPARE(shown.size(), 1);
        // The texts without %1 come out of arg() unchanged, so one call serves all rows.
        QVERIFY2(shown.first().startsWith(message.arg(base)), qPrintable(shown.first()));
        QVERIFY2(!shown.first().contains(QStringLiteral("Exception")), qPrintable(shown.first()));
        QCOMPARE(w.toastColor(),
                 Toast::colorFor(colour == QStringLiteral("primary") ? ToastColor::primary : ToastColor::accent));
    }

    // The quality choice as the image service receives it, and the size of the chosen row.
    void qualityAndSizeInTheRequest_data()
    {
        QTest::addColumn<int>("quality");
        QTest::addColumn<QString>("sent");
        QTest::newRow("标准") << 0 << QStringLiteral("standard");
        // 1K, 2K and 4K are all sent as "hd". Only choice 0 is sent as "standard".
        QTest::newRow("1K") << 1 << QStringLiteral("hd");
        QTest::newRow("2K") << 2 << QStringLiteral("hd");
        QTest::newRow("4K") << 3 << QStringLiteral("hd");
    }
    void qualityAndSizeInTheRequest()
    {
        QFETCH(int, quality);
        QFETCH(QString, sent);
        type(QStringLiteral("山"));
        click(QStringLiteral("imageQuality_%1").arg(quality));
        // Row 1 is the 16:9 landscape size. The request writes it as 1792x1024 with a plain x,
        // while the log line uses the sign ×.
        click(QStringLiteral("imageSize_1"));
        click(QStringLiteral("generateImages"));
        waitForBatchEnd();
        const Json body = rig->server().requestsTo(kImages).value(0).json();
        QCOMPARE(toQ(body["quality"].get<std::string>()), sent);
        QCOMPARE(body["size"].get<std::string>(), std::string("1792x1024"));
        QVERIFY(rig->logLines().contains(QStringLiteral("ACTION 选择图片尺寸 | 16:9 横屏 (1792×1024)")));
    }

    // The pauses of 200 ms before adding and 500 ms after each image come from the timings.
    void aBatchOfOneWaitsOutBothPauses()
    {
        // Replaces the 5 ms from init(). The page is already open, so the values have to be read
        // when the batch runs.
        timings().drawingAddPause = std::chrono::milliseconds(200);
        timings().drawingImagePause = std::chrono::milliseconds(500);
        type(QStringLiteral("云"));
        click(QStringLiteral("generateImages"));
        waitForBatchEnd();
        // Measured by the log's own times: how late a test sees an entry does not count.
        const auto at = [this](const QString &message) -> qint64 {
            // Gives the time of the first entry found that starts with the text, or -1 if there is
            // none. The check for values above zero keeps a missing line from being taken for a
            // time.
            for (const LogEntry &e : rig->context().log().logs()) {
                if (e.message.startsWith(message))
                    return e.timestampMicros;
            }
            return -1;
        };
        // This line is logged before the first pause and the other after the second, so the span
        // between them holds both. Together they are 700 ms, or 665 ms if both fire 5 % early. The
        // limit is 660 ms, written in microseconds as the log counts.
        const qint64 answered = at(QStringLiteral("API返回成功"));
        const qint64 ended = at(QStringLiteral("生成任务结束"));
        QVERIFY(answered > 0 && ended > 0);
        // Both pauses, within the 5 % a coarse timer may fire early (one pause alone is 500 ms).
        QVERIFY2(ended - answered >= 660 * 1000, qPrintable(QString::number((ended - answered) / 1000)));
    }

    // The page is left while an image is on its way: that image still lands in the list, the
    // batch stops at the next one, and the next visit says what never came.
    void leavingMidBatch()
    {
        // Held, so that the page can be closed at a known point: the first of two images asked for
        // and not yet answered.
        rig->server().on("POST", kImages, imageAnswer(QStringLiteral("https://img.example/late.png"), true));
        type(QStringLiteral("雨"));
        QTest::mouseClick(w.find<CountStepper>(QStringLiteral("imageCount"))->plusButton(), Qt::LeftButton);
        click(QStringLiteral("generateImages"));
        QTRY_COMPARE_WITH_TIMEOUT(rig->server().heldCount(), 1, 10000);
        // Only the page goes. The window object stays, so the messages shown can still be read
        // below.
        w.closeSpace();
        rig->server().releaseHeld();
        // This is the last line a batch writes. The page that could be asked for isGenerating() no
        // longer exists.
        QTRY_VERIFY_WITH_TIMEOUT(rig->logLines().contains(QStringLiteral("INFO 状态已重置 | _isGenerating: false")),
                                 10000);
        QCOMPARE(images(), QStringList{QStringLiteral("https://img.example/late.png")});
        QVERIFY(rig->logLines().contains(QStringLiteral("WARN 组件已卸载，停止生成")));
        // The second image was never asked for, which is the "1 张未生成" of the message below.
        QCOMPARE(requestsMade(), 1);
        // With the page gone there is nowhere to show the message, so it is logged and kept for
        // the next visit.
        QCOMPARE(w.toastsShown(), QStringList());
        const QString stopped = QStringLiteral("批量生成已停止：1 张成功，1 张未生成");
        QVERIFY(rig->logLines().contains(QStringLiteral("WARN ") + stopped));
        // The next visit shows it, and says so once.
        w = test::openSpace<DrawingSpaceWidget>(*rig);
        auto *grid = w.find<CardGrid>(QStringLiteral("generatedImages"));
        QTRY_COMPARE_WITH_TIMEOUT(grid->count(), 1, 5000);
        QTRY_COMPARE(w.toastsShown(), QStringList{stopped});
        // A third page shows nothing: the message was used up by the second. Settling first gives
        // a late message time to appear.
        w = test::openSpace<DrawingSpaceWidget>(*rig);
        rig->settle();
        QCOMPARE(w.toastsShown(), QStringList());
    }

    // Back on the page while the batch's image is on its way: the page shows the batch it left,
    // a press buys nothing more, and the batch ends with that image, which lands, saying so.
    void aPageMadeAgainShowsTheBatchUnderWay()
    {
        // The same start as in leavingMidBatch(), but here the page is opened again before the
        // answer is released.
        rig->server().on("POST", kImages, imageAnswer(QStringLiteral("https://img.example/one.png"), true));
        type(QStringLiteral("雪"));
        QTest::mouseClick(w.find<CountStepper>(QStringLiteral("imageCount"))->plusButton(), Qt::LeftButton);
        click(QStringLiteral("generateImages"));
        QTRY_COMPARE_WITH_TIMEOUT(rig->server().heldCount(), 1, 10000);
        w.closeSpace();
        w = test::openSpace<DrawingSpaceWidget>(*rig);
        // This page did not start the batch and still reports it, so the batch's state can't live
        // in the page object. The index counts from 1, like the "1/2" on the button.
        QVERIFY(space()->isGenerating());
        QCOMPARE(space()->currentIndex(), 1);
        QCOMPARE(button()->text(), QStringLiteral("生成中 1/2..."));
        QVERIFY(!button()->isEnabled());
        // The new page needs a prompt of its own. Without one, a press could be stopped by the
        // prompt check and the test would prove nothing about the running batch.
        type(QStringLiteral("雪"));
        // Sent directly, since click() would fail on a disabled button. Both the mouse and the
        // keyboard are tried.
        QTest::mouseClick(button(), Qt::LeftButton);
        QTest::keyClick(button(), Qt::Key_Space);
        rig->settle();
        QCOMPARE(requestsMade(), 1);
        rig->server().releaseHeld();
        waitForBatchEnd();
        QCOMPARE(images(), QStringList{QStringLiteral("https://img.example/one.png")});
        QCOMPARE(requestsMade(), 1);
        // The batch was of two, but the stepper of the new page stands at 1, so the button returns
        // to its text without a number.
        QTRY_COMPARE_WITH_TIMEOUT(button()->text(), QStringLiteral("生成图片"), 5000);
        QVERIFY(button()->isEnabled());
        QCOMPARE(w.toastsShown(), QStringList{QStringLiteral("批量生成已停止：1 张成功，1 张未生成")});
    }

    // Quitting while an image is on its way: the service bills it, so the quit waits for the
    // answer and lists the picture, and asks for no further image of the batch.
    void anImageAnsweredWhileQuittingIsKept()
    {
        rig->server().on("POST", kImages, imageAnswer(QStringLiteral("https://img.example/late.png"), true));
        type(QStringLiteral("夜"));
        QTest::mouseClick(w.find<CountStepper>(QStringLiteral("imageCount"))->plusButton(), Qt::LeftButton);
        click(QStringLiteral("generateImages"));
        QTRY_COMPARE_WITH_TIMEOUT(rig->server().heldCount(), 1, 10000);
        // The service answers only once the quit has begun. The quit's first wait runs with the
        // page still open, as the application's does; then the page goes and the context ends.
        QTimer::singleShot(0, &rig->server(), [this] { rig->server().releaseHeld(); });
        // The timer above can fire only when events are processed, which happens while this call
        // waits. That is what puts the answer after the start of the quit.
        rig->context().finishWrites();
        w = {};
        rig->restart(false);
        // Read after the restart, so a second request sent while quitting would be counted as
        // well.
        QCOMPARE(requestsMade(), 1);
        // The new context has to load the list, so the picture found below comes from what was
        // stored and not from memory.
        test::await(rig->context().media().loadMedia());
        QCOMPARE(rig->context().media().images(), QStringList{QStringLiteral("https://img.example/late.png")});
    }

    // Nine at most, in the chooser's order, the same file as often as it was chosen.
    void referencesAreCappedInDialogOrder()
    {
        QTemporaryDir dir;
        QStringList files;
        // Eleven files, more than the nine places, so that the second choice can offer files not
        // yet used.
        for (int i = 0; i < 11; ++i)
            files << imageFile(dir, QStringLiteral("r%1.png").arg(i));
        // Six files and the first one again make seven references. The repeated file isn't merged
        // with its first occurrence.
        rig->desktop().setNextImageFiles(files.mid(0, 6) + QStringList{files[0]});
        click(QStringLiteral("addReferencePlaceholder"));
        QTRY_COMPARE_WITH_TIMEOUT(space()->referenceImages().size(), 7, 5000);
        QCOMPARE(rig->desktop().imageChooserMultiple.value(0), true);
        QCOMPARE(space()->referenceImages().last(), files[0]);
        // Four are offered for the two places left, 9 - 7 = 2, so the first two in this order are
        // taken: files 9 and 8.
        rig->desktop().setNextImageFiles({files[9], files[8], files[7], files[6]});
        // With references present, adding goes through this tile. The placeholder pressed earlier
        // belongs to the empty card.
        click(QStringLiteral("addReferenceTile"));
        QTRY_COMPARE_WITH_TIMEOUT(space()->referenceImages().size(), 9, 5000);
        QCOMPARE(space()->referenceImages().mid(7), (QStringList{files[9], files[8]}));
        QCOMPARE(rig->logLines().last(), QStringLiteral("ACTION 添加参考图 | 添加了2张参考图"));
        QCOMPARE(w.find<SpaceCard>(QStringLiteral("referenceCard"))->subtitle(), QStringLiteral("最多可添加9张 (9/9)"));
        QVERIFY(!w.find<QWidget>(QStringLiteral("addReferenceTile"))->isVisible());
        // Removing the second tile takes that position.
        auto *second = w.find<ImageTile>(QStringLiteral("referenceTile_1"));
        // Position 1 held file 1. Once it is gone file 2 moves up to that position, and with eight
        // references the tile for adding comes back.
        QTest::mouseClick(second->deleteButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(space()->referenceImages().size(), 8, 5000);
        QCOMPARE(space()->referenceImages().value(1), files[2]);
        QCOMPARE(rig->logLines().last(), QStringLiteral("ACTION 移除参考图"));
        QTRY_VERIFY_WITH_TIMEOUT(w.find<QWidget>(QStringLiteral("addReferenceTile"))->isVisible(), 5000);
    }

    // A duplicated picture: deleting one tile removes one occurrence; clearing asks nothing.
    void deleteOneOccurrenceAndClear()
    {
        GeneratedMediaManager &media = rig->context().media();
        // Added as a, b, a, so the list reads a, b, a from the newest down, with the same address
        // at both ends.
        for (const char *u : {"https://img.example/a.png", "https://img.example/b.png", "https://img.example/a.png"})
            test::await(media.addImage(QString::fromLatin1(u)));
        auto *grid = w.find<CardGrid>(QStringLiteral("generatedImages"));
        QTRY_COMPARE_WITH_TIMEOUT(grid->count(), 3, 5000);
        QCOMPARE(w.find<SpaceCard>(QStringLiteral("resultsCard"))->subtitle(),
                 QStringLiteral("已生成 3 张图片 · 点击放大，右键可复制"));
        // Tile 0 is the later a. The picture left over must be the other a, behind b. Removing
        // every match would leave b alone.
        QTest::mouseClick(grid->cardAt<ImageTile>(0)->deleteButton(), Qt::LeftButton);
        // The list is compared at once, because it changes within the click. The grid follows
        // later, so its count is waited for.
        QCOMPARE(media.images(), (QStringList{QStringLiteral("https://img.example/b.png"),
                                              QStringLiteral("https://img.example/a.png")}));
        QCOMPARE(w.toastText(), QStringLiteral("已删除图片"));
        QCOMPARE(rig->logLines().last(), QStringLiteral("ACTION 删除生成图片 | https://img.example/a.png"));
        QTRY_COMPARE_WITH_TIMEOUT(grid->count(), 2, 5000);
        click(QStringLiteral("clearAllImages"));
        QCOMPARE(media.images(), QStringList());
        QCOMPARE(w.toastText(), QStringLiteral("已清空所有图片"));
        QTRY_VERIFY_WITH_TIMEOUT(!w.find<QWidget>(QStringLiteral("clearAllImages"))->isVisible(), 5000);
    }

    // A screen reader tells the results apart: each is numbered from the first one made, so a new
    // picture renames none of the others, and a removal renumbers only those after it.
    void resultsAreNamedApart()
    {
        GeneratedMediaManager &media = rig->context().media();
        for (const char *u : {"https://img.example/a.png", "https://img.example/b.png", "https://img.example/c.png"})
            test::await(media.addImage(QString::fromLatin1(u)));
        auto *grid = w.find<CardGrid>(QStringLiteral("generatedImages"));
        // Reads the names the way a screen reader does. A position without a tile gives an empty
        // name, so the comparison fails and is tried again instead of using a null pointer.
        const auto names = [grid] {
            QStringList shown;
            for (qsizetype i = 0; i < grid->count(); ++i) {
                ImageTile *tile = grid->cardAt<ImageTile>(i);
                shown << (tile ? QAccessible::queryAccessibleInterface(tile)->text(QAccessible::Name) : QString());
            }
            return shown;
        };
        // Turns {3, 2, 1} into the names expected from the top of the grid down, where the newest
        // picture stands.
        const auto numbered = [](std::initializer_list<int> numbers) {
            QStringList expected;
            for (int n : numbers)
                expected << QStringLiteral("生成的图片 %1").arg(n);
            return expected;
        };
        QTRY_COMPARE_WITH_TIMEOUT(names(), numbered({3, 2, 1}), 5000);
        // The card itself is remembered, not only its name. After the addition the same object
        // must be found at position 3, so it was moved and not made again.
        ImageTile *oldest = grid->cardAt<ImageTile>(2);
        test::await(media.addImage(QStringLiteral("https://img.example/d.png")));
        QTRY_COMPARE_WITH_TIMEOUT(names(), numbered({4, 3, 2, 1}), 5000);
        QCOMPARE(grid->cardAt<ImageTile>(3), oldest);
        // The list was d, c, b, a with the numbers 4 to 1. Without b, d goes from 4 to 3 and c
        // from 3 to 2, while a keeps 1.
        media.removeImage(QStringLiteral("https://img.example/b.png"));
        QTRY_COMPARE_WITH_TIMEOUT(names(), numbered({3, 2, 1}), 5000);
        QCOMPARE(grid->cardAt<ImageTile>(2), oldest);
        QCOMPARE(grid->cardAt<ImageTile>(1)->image(), QStringLiteral("https://img.example/c.png"));
        ORV_VERIFY_ACCESSIBLE(w.window.get());
    }

    // Results and references are buttons under what they show: Space or the screen reader's press
    // opens the picture large, as a click does.
    void picturesByKeyboardAndScreenReader()
    {
        QTemporaryDir dir;
        rig->desktop().setNextImageFiles({imageFile(dir, QStringLiteral("r.png"))});
        click(QStringLiteral("addReferencePlaceholder"));
        QTRY_COMPARE_WITH_TIMEOUT(space()->referenceImages().size(), 1, 5000);
        test::await(rig->context().media().addImage(QStringLiteral("https://img.example/a.png")));
        auto *grid = w.find<CardGrid>(QStringLiteral("generatedImages"));
        QTRY_VERIFY_WITH_TIMEOUT(grid->cardAt<ImageTile>(0), 5000);
        // Viewers are counted among the window's children, so one that is closed but not yet
        // deleted still counts.
        const auto viewers = [&] { return w.window->findChildren<ImageViewer *>().size(); };

        ImageTile *result = grid->cardAt<ImageTile>(0);
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(result);
        QCOMPARE(iface->role(), QAccessible::Button);
        QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("生成的图片 1"));
        QVERIFY(result->focusPolicy() & Qt::TabFocus);
        // The press goes through the accessibility interface, with no mouse or key event involved.
        iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTRY_COMPARE_WITH_TIMEOUT(viewers(), 1, 5000);
        QCOMPARE(w.window->findChild<ImageViewer *>()->viewerImage().imageUrl,
                 QStringLiteral("https://img.example/a.png"));
        // The first viewer has to be gone before the key is tried. Otherwise the count of 1 below
        // could still be this one.
        w.window->findChild<ImageViewer *>()->deleteLater();
        QTRY_COMPARE_WITH_TIMEOUT(viewers(), 0, 5000);

        auto *reference = w.find<ImageTile>(QStringLiteral("referenceTile_0"));
        QCOMPARE(QAccessible::queryAccessibleInterface(reference)->text(QAccessible::Name), QStringLiteral("参考图 1"));
        // Space goes to the tile as a key event, so the tile is given the focus first, as tabbing
        // to it would.
        reference->setFocus(Qt::TabFocusReason);
        QTest::keyClick(reference, Qt::Key_Space);
        QTRY_COMPARE_WITH_TIMEOUT(viewers(), 1, 5000);
        // A reference opens by its file path, whereas the result above opened by its address.
        QCOMPARE(w.window->findChild<ImageViewer *>()->viewerImage().imagePath, space()->referenceImages().first());
        ORV_VERIFY_ACCESSIBLE(w.window.get());
    }

    // A tile holds its picture at the size it shows it; the viewer it opens holds the whole picture.
    void tilesHoldTheirShownSizeAndTheViewerTheWhole()
    {
        QTemporaryDir dir;
        rig->desktop().setNextImageFiles({imageFile(dir, QStringLiteral("big.png"), 1024, 1024)});
        click(QStringLiteral("addReferencePlaceholder"));
        QTRY_COMPARE_WITH_TIMEOUT(space()->referenceImages().size(), 1, 5000);
        QFile file(space()->referenceImages().first());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The same file serves as reference and as result, the latter as a data URI, so both tiles
        // can be held to the same sizes.
        test::await(rig->context().media().addImage(QStringLiteral("data:image/png;base64,") +
                                                    QString::fromLatin1(file.readAll().toBase64())));
        auto *grid = w.find<CardGrid>(QStringLiteral("generatedImages"));
        QTRY_VERIFY_WITH_TIMEOUT(grid->cardAt<ImageTile>(0), 5000);
        const auto viewers = [&] { return w.window->findChildren<ImageViewer *>(); };
        int shot = 0;
        for (ImageTile *tile : {grid->cardAt<ImageTile>(0), w.find<ImageTile>(QStringLiteral("referenceTile_0"))}) {
            QTRY_COMPARE_WITH_TIMEOUT(tile->view()->state(), ImageView::State::ready, 5000);
            // Cropped to fill: the square covers the tile.
            const QSize shown = (QSizeF(tile->size()) * tile->devicePixelRatioF()).toSize();
            // The tile's size was converted to device pixels. The picture is square, so to fill
            // the tile its side must equal the longer edge: a tile of 200x150 at a ratio of 1.5 is
            // 300x225, and the picture held is 300x300.
            const int side = std::max(shown.width(), shown.height());
            // If the tile were as large as the picture, a reduced copy and the whole could not be
            // told apart.
            QVERIFY(side < 1024);
            QCOMPARE(tile->view()->image().size(), QSize(side, side));
            // The tile still knows the full size, although the pixels it holds are fewer.
            QCOMPARE(tile->view()->naturalSize(), QSize(1024, 1024));
            tile->onClick();
            QTRY_COMPARE_WITH_TIMEOUT(viewers().size(), 1, 5000);
            ImageView *large = viewers().first()->imageView();
            QTRY_COMPARE_WITH_TIMEOUT(large->state(), ImageView::State::ready, 5000);
            QCOMPARE(large->image().size(), QSize(1024, 1024));
            test::saveShot(w.window.get(), QStringLiteral("drawing_viewer_%1").arg(++shot));
            // Closed and waited for in each turn, so that first() in the next turn can only be the
            // new viewer.
            viewers().first()->reject();
            QTRY_COMPARE_WITH_TIMEOUT(viewers().size(), 0, 5000);
        }
        test::saveShot(w.window.get(), QStringLiteral("drawing_data_uri_1280x800"));
        w.window->resize(800, 600);
        QTRY_COMPARE_WITH_TIMEOUT(w.window->width(), 800, 5000);
        rig->settle();
        test::saveShot(w.window.get(), QStringLiteral("drawing_data_uri_800x600"));
    }

    // Quitting right after a picture is drawn, auto-save on: the picture reaches the folder, by the
    // quit's wait, or by the next run when the service holds its download past the quit's limit.
    void aPictureDrawnJustBeforeTheQuitIsAutoSaved_data()
    {
        QTest::addColumn<bool>("web");
        // A data URI carries its bytes with it, so nothing has to be downloaded. The other row
        // needs the server, which holds the picture back during the quit.
        QTest::newRow("data URI") << false;
        QTest::newRow("web picture held past the quit") << true;
    }
    void aPictureDrawnJustBeforeTheQuitIsAutoSaved()
    {
        QFETCH(bool, web);
        const QString folder = rig->env().makeDir(web ? QStringLiteral("pictures-web") : QStringLiteral("pictures"));
        test::await(settings::autoSaveImages.write(rig->context().preferences(), true));
        test::await(settings::imageSavePath.write(rig->context().preferences(), folder));
        // As in the product: the auto-save's delay is longer than the quit's own writes take.
        timings().mediaAutoSaveDelay = std::chrono::milliseconds(1000);
        // Half the auto-save's delay, so simply waiting for the delay to pass would not fit within
        // the quit's limit.
        timings().quitWriteLimit = std::chrono::milliseconds(500);
        // The server keeps the handler beyond the end of this function, so the flag is shared with
        // it and not captured by reference.
        const auto holding = std::make_shared<bool>(web);
        rig->server().onHandler("GET", QStringLiteral("/pictures/drawn.png"), [holding](const test::RecordedRequest &) {
            FakeResponse r = FakeResponse::text(200, "PNG", "image/png");
            r.hold = *holding;
            return r;
        });
        const QString picture =
            web ? rig->server().baseUrl() + QStringLiteral("/pictures/drawn.png")
                : QStringLiteral("data:image/png;base64,") + QString::fromLatin1(QByteArray("PNG").toBase64());
        rig->server().on("POST", kImages, imageAnswer(picture));
        type(QStringLiteral("樱花"));
        click(QStringLiteral("generateImages"));
        // The quit may begin only when the picture is listed. Before that, the test would be about
        // an image still being generated.
        QTRY_COMPARE_WITH_TIMEOUT(images(), QStringList{picture}, 10000);
        // The quit: the screen goes, then the context ends as main's does.
        w = {};
        // From here on the handler answers at once, so the new run can fetch what the quit could
        // not wait for.
        rig->restart(false);
        *holding = false;
        test::await(rig->context().media().loadMedia());
        QCOMPARE(rig->context().media().images(), QStringList{picture});
        // Exactly one file: a picture saved during the quit must not be saved again by the next
        // run.
        QTRY_COMPARE_WITH_TIMEOUT(QDir(folder).entryList(QDir::Files).size(), 1, 10000);
        QFile saved(QDir(folder).filePath(QDir(folder).entryList(QDir::Files).first()));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        // The bytes are compared as they are. "PNG" is no real picture, so this also shows that
        // saving doesn't decode it.
        QCOMPARE(saved.readAll(), QByteArray("PNG"));
    }

    void screenshots()
    {
        // The empty page is taken first, in both sizes, because the references and pictures added
        // below stay for the rest of the test.
        test::saveShot(w.window.get(), QStringLiteral("drawing_empty_1280x800"));
        w.window->resize(800, 600);
        QTRY_COMPARE_WITH_TIMEOUT(w.window->width(), 800, 5000);
        test::saveShot(w.window.get(), QStringLiteral("drawing_empty_800x600"));
        QTemporaryDir dir;
        QStringList refs;
        for (int i = 0; i < 4; ++i)
            refs << imageFile(dir, QStringLiteral("ref%1.png").arg(i), 64, 48);
        rig->desktop().setNextImageFiles(refs);
        click(QStringLiteral("addReferencePlaceholder"));
        QTRY_COMPARE_WITH_TIMEOUT(space()->referenceImages().size(), 4, 5000);
        // Seven times the same address. Equal pictures are not merged, so the grid gets seven
        // cards.
        for (int i = 0; i < 7; ++i)
            test::await(rig->context().media().addImage(rig->server().baseUrl() + QStringLiteral("/files/image.png")));
        type(QStringLiteral("一个穿着蓝色和服的少女，站在樱花树下"));
        auto *grid = w.find<CardGrid>(QStringLiteral("generatedImages"));
        // True only when every card has a tile with its picture ready. The count is checked at the
        // end, since the loop alone would also accept an empty grid.
        const auto allShown = [&] {
            for (qsizetype i = 0; i < grid->count(); ++i) {
                auto *tile = grid->cardAt<ImageTile>(i);
                if (!tile || tile->view()->state() != ImageView::State::ready)
                    return false;
            }
            return grid->count() == 7;
        };
        w.window->resize(1280, 800);
        QTRY_VERIFY_WITH_TIMEOUT(allShown(), 10000);
        test::saveShot(w.window.get(), QStringLiteral("drawing_filled_1280x800"));
        w.window->resize(800, 600);
        // The pictures are still ready from the wide layout, so allShown() alone could be true
        // before the resize has taken effect. The grid's width tells that the narrow layout is in
        // place.
        QTRY_VERIFY_WITH_TIMEOUT(allShown() && grid->width() < 400, 10000);
        test::saveShot(w.window.get(), QStringLiteral("drawing_filled_800x600"));
        ORV_VERIFY_ACCESSIBLE(w.window.get());
    }
};

QTEST_MAIN(TestDrawingSpace)
#include "test_drawing_space.moc"
