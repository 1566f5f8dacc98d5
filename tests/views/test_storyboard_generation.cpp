#include "context/app_startup.h"
#include "platform/timings.h"
#include "rig/accessibility_check.h"
#include "rig/app_rig.h"
#include "rig/auto_mode_fixtures.h"
#include "rig/storyboard_fixtures.h"
#include "rig/workspace_fixtures.h"
#include "services/app/log_service.h"
#include "services/base/settings.h"
#include "services/generation/api_config_manager.h"
#include "services/media/generated_media_manager.h"
#include "services/media/video_task_manager.h"
#include "services/workspace/storyboard_store.h"
#include "services/workspace/workspace_jobs.h"
#include "support/await.h"
#include "support/fake_services.h"
#include "views/kit/busy_button.h"
#include "views/kit/card_list.h"
#include "views/kit/chip_group.h"
#include "views/kit/confirm_dialog.h"
#include "views/kit/video_tile.h"
#include "views/workspace/panel_area.h"
#include "views/workspace/storyboard_generation_panel.h"
#include "views/workspace/storyboard_script_dialog.h"
#include "views/workspace/storyboard_settings_strip.h"
#include "views/workspace/storyboard_shot_card.h"
#include "views/workspace/workspace_shell.h"

#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

using namespace orv;
using namespace Qt::Literals::StringLiterals;
using test::shotJson;
using test::shotList;

namespace {

QString userContent(const test::RecordedRequest &r)
{
    return QString::fromStdString(r.json()["messages"][1]["content"].get<std::string>()).section(u"\n\n"_s, 1);
}

} // namespace

class TestStoryboardGeneration : public QObject {
    Q_OBJECT
    std::unique_ptr<test::AppRig> rig;
    std::shared_ptr<test::StoryboardChat> chat;
    test::StoryboardWindow w;
    std::unique_ptr<test::ToastLog> toasts;

    void open(const QString &stored = {})
    {
        if (!stored.isNull())
            test::storeShots(*rig, stored);
        w = test::openStoryboardPanel(*rig);
        toasts = std::make_unique<test::ToastLog>(w.window.get());
    }
    QString stored() { return test::storedShots(*rig); }
    test::FakeHttpServer &server() { return rig->server(); }
    QList<test::RecordedRequest> chats() { return server().requestsTo(u"/v1/chat/completions"_s); }
    QStringList titles()
    {
        QStringList out;
        for (const auto &shot : w.panel->shots())
            out << shot.record.title;
        return out;
    }
    template <class T = QAbstractButton> T *in(QWidget *root, const QString &name)
    {
        T *found = root ? root->findChild<T *>(name) : nullptr;
        if (!found)
            qWarning("no widget %s", qPrintable(name));
        return found;
    }
    void generate(const QString &script) { generateOn(w.panel, w.window.get(), script); }
    void generateOn(QWidget *panel, QWidget *window, const QString &script)
    {
        QTest::mouseClick(in(panel, u"storyboardGenerateButton"_s), Qt::LeftButton);
        StoryboardScriptDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = qobject_cast<StoryboardScriptDialog *>(OverlayDialog::topIn(window))));
        dialog->editor()->setPlainText(script);
        QTest::mouseClick(in<QPushButton>(dialog, u"generateStoryboardsButton"_s), Qt::LeftButton);
        QTRY_VERIFY(!OverlayDialog::topIn(window));
    }
    int finished()
    {
        int n = 0;
        for (const QString &line : rig->logLines())
            n += line.startsWith(u"ACTION 分镜生成完成"_s);
        return n;
    }
    void press(int cardIndex, bool image)
    {
        StoryboardShotCard *card = w.card(cardIndex);
        if (!image && card->findChild<QAbstractButton *>(u"shotGenerateImage"_s))
            QTest::mouseClick(in(card, u"shotVideoMode"_s), Qt::LeftButton);
        QTest::mouseClick(in(card, image ? u"shotGenerateImage"_s : u"shotGenerateVideo"_s), Qt::LeftButton);
    }

    static Json failedJob(const char *id, bool withError)
    {
        Json job{{"id", id}, {"status", "failed"}, {"progress", 0}};
        if (withError)
            job["error"] = Json{{"message", "内容不合规"}, {"code", "policy"}};
        return job;
    }

    // A submitted job is followed from then on, on the account it was created with: its creation
    // is held, and answered with a job that runs on until finishVideoJobs().
    void holdVideoCreation(const Json &reply)
    {
        test::FakeResponse created = test::FakeResponse::json(200, reply);
        created.hold = true;
        server().on("POST", u"/v1/videos"_s, created);
    }
    void answerVideoCreationJobRunning()
    {
        QTRY_COMPARE(server().heldCount(), 1);
        server().on("GET", u"/v1/videos/*"_s,
                    test::FakeResponse::json(200, Json{{"status", "processing"}, {"progress", 10}}));
        server().releaseHeld();
    }
    // The running jobs end with their clips, as the service's default route answers.
    void finishVideoJobs()
    {
        const std::string base = toStd(server().baseUrl());
        server().onHandler("GET", u"/v1/videos/*"_s, [base](const test::RecordedRequest &r) {
            const std::string id = toStd(r.pathOnly().section(QLatin1Char('/'), -1));
            return test::FakeResponse::json(200, Json{{"id", id},
                                                      {"status", "completed"},
                                                      {"progress", 100},
                                                      {"video_url", base + "/files/" + id + ".mp4"}});
        });
    }

private Q_SLOTS:
    void init()
    {
        rig = std::make_unique<test::AppRig>();
        timings().storyboardWalkPause = std::chrono::milliseconds(10);
        chat = test::routeStoryboardChat(rig->server());
    }
    void cleanup()
    {
        // No job query may be under way when the context ends.
        rig->context().videoTasks().removeAllTasks();
        QTRY_COMPARE(server().openNow(), 0);
        rig->settle();
        toasts.reset();
        w = {};
        rig.reset();
    }

    void theWholeRunSplitsThenPromptsShotAfterShotAndSavesOnce()
    {
        const QString before = shotList({shotJson(u"旧"_s, u"old"_s)});
        open(before);
        chat->holdPrompts = {u"天台"_s};
        generate(u"教室\n操场\n天台"_s);
        QTRY_COMPARE(server().heldCount(), 2);
        // The shots shown take their prompts as they come, without a save of their own.
        QCOMPARE(titles(), (QStringList{u"【分镜1】"_s, u"【分镜2】"_s, u"【分镜3】"_s}));
        QCOMPARE(w.card(0)->imagePromptEditor()->toPlainText(), u"图片:教室"_s);
        QCOMPARE(stored(), before);
        server().releaseHeld();
        QTRY_COMPARE(finished(), 1);

        const QList<test::RecordedRequest> sent = chats();
        QCOMPARE(sent.size(), 7);
        QCOMPARE(test::chatKind(sent[0]), u"split"_s);
        QVERIFY(!sent[0].json().contains("max_tokens"));
        QCOMPARE(QString::fromStdString(sent[0].json()["messages"][1]["content"].get<std::string>()),
                 u"请将以下剧本转化为分镜描述：\n\n剧本：\n教室\n操场\n天台"_s);
        const QStringList contents{u"教室"_s, u"操场"_s, u"天台"_s};
        for (int shot = 0; shot < 3; ++shot) {
            QStringList kinds;
            for (int k = 0; k < 2; ++k) {
                const test::RecordedRequest &r = sent[1 + 2 * shot + k];
                QCOMPARE(userContent(r), contents[shot]);
                QCOMPARE(r.json()["max_tokens"].get<int>(), 200);
                kinds << test::chatKind(r);
            }
            kinds.sort();
            QCOMPARE(kinds, (QStringList{u"image"_s, u"video"_s}));
        }
        // Side by side within a shot, never two shots at once.
        QCOMPARE(server().maxConcurrent(), 2);

        QCOMPARE(stored(), shotList({shotJson(u"【分镜1】"_s, u"教室"_s, u"图片:教室"_s, u"视频:教室"_s),
                                     shotJson(u"【分镜2】"_s, u"操场"_s, u"图片:操场"_s, u"视频:操场"_s),
                                     shotJson(u"【分镜3】"_s, u"天台"_s, u"图片:天台"_s, u"视频:天台"_s)}));
        QCOMPARE(toasts->texts, (QStringList{u"正在生成分镜..."_s, u"正在生成提示词... (3个分镜)"_s,
                                             u"分镜生成成功！已生成 3 个分镜及提示词"_s}));
        QVERIFY(rig->logLines().contains(u"ACTION 分镜生成完成 | 共3个分镜"_s));
        ORV_VERIFY_ACCESSIBLE(w.panel);
    }

    void aFailedPromptRequestLeavesThatPromptEmpty()
    {
        open();
        chat->failVideoPrompts = {u"操场"_s};
        generate(u"教室\n操场\n天台"_s);
        QTRY_COMPARE(finished(), 1);
        QCOMPARE(stored(), shotList({shotJson(u"【分镜1】"_s, u"教室"_s, u"图片:教室"_s, u"视频:教室"_s),
                                     shotJson(u"【分镜2】"_s, u"操场"_s, u"图片:操场"_s, QString()),
                                     shotJson(u"【分镜3】"_s, u"天台"_s, u"图片:天台"_s, u"视频:天台"_s)}));
        const QStringList errors = rig->logLines().filter(u"ERROR"_s);
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0].startsWith(u"ERROR 生成视频提示词失败 | "_s) && errors[0].contains(u"500"_s),
                 qPrintable(errors[0]));
        QCOMPARE(toasts->last(), u"分镜生成成功！已生成 3 个分镜及提示词"_s);
    }

    // A quick version saves an empty storyboard under a success message.
    void aSplitWithoutShotsIsAFailure_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        QTest::newRow("empty") << QString() << 200 << u"模型没有返回任何内容"_s;
        QTest::newRow("white space") << u" \n\u3000\r\n"_s << 200 << u"模型没有返回任何内容"_s;
        QTest::newRow("refused") << QString() << 503 << u"聊天补全失败: 503"_s;
    }
    void aSplitWithoutShotsIsAFailure()
    {
        QFETCH(QString, reply);
        QFETCH(int, status);
        QFETCH(QString, error);
        const QString before = shotList({shotJson(u"旧"_s, u"old"_s)});
        open(before);
        chat->split = [reply](const QString &) { return reply; };
        chat->splitStatus = status;
        generate(u"教室"_s);
        QTRY_VERIFY(rig->logLines().filter(u"ERROR 生成分镜失败"_s).size() == 1);
        QVERIFY2(rig->logLines().filter(u"ERROR 生成分镜失败"_s)[0].contains(error),
                 qPrintable(rig->logLines().join('\n')));
        QTRY_VERIFY(toasts->last().startsWith(u"生成失败: "_s));
        QVERIFY(toasts->last().contains(error));
        QCOMPARE(titles(), QStringList{u"旧"_s});
        QCOMPARE(stored(), before);
        QCOMPARE(finished(), 0);
    }

    // A quick version drops a split answered after the panel closed: the paid answer is lost.
    void aSplitAnsweredAfterThePanelClosedLandsAndItsWalkGoesOn()
    {
        open(shotList({shotJson(u"旧"_s, u"old"_s)}));
        chat->holdSplit = {u"教室\n操场"_s};
        generate(u"教室\n操场"_s);
        QTRY_COMPARE(server().heldCount(), 1);
        w.close();
        const int shown = toasts->texts.size();
        server().releaseHeld();
        QTRY_COMPARE(finished(), 1);
        QCOMPARE(stored(), shotList({shotJson(u"【分镜1】"_s, u"教室"_s, u"图片:教室"_s, u"视频:教室"_s),
                                     shotJson(u"【分镜2】"_s, u"操场"_s, u"图片:操场"_s, u"视频:操场"_s)}));
        QCOMPARE(chats().size(), 5);
        // Nothing is said where no panel shows it.
        QCOMPARE(toasts->texts.size(), shown);
    }

    // A quick version stops the walk when the panel closes: the later shots never get their prompts.
    void leavingDuringTheWalkLetsItGoOnToItsEnd()
    {
        open();
        chat->holdPrompts = {u"操场"_s};
        generate(u"教室\n操场\n天台"_s);
        QTRY_COMPARE(server().heldCount(), 2);
        w.close();
        // A panel made meanwhile shows the list as far as it came, and knows the generation runs.
        w.reopen(*rig);
        QCOMPARE(w.panel->generationsRunning(), 1);
        QCOMPARE(titles(), (QStringList{u"【分镜1】"_s, u"【分镜2】"_s, u"【分镜3】"_s}));
        QCOMPARE(w.card(0)->imagePromptEditor()->toPlainText(), u"图片:教室"_s);
        w.close();
        server().releaseHeld();
        QTRY_COMPARE(finished(), 1);
        QCOMPARE(stored(), shotList({shotJson(u"【分镜1】"_s, u"教室"_s, u"图片:教室"_s, u"视频:教室"_s),
                                     shotJson(u"【分镜2】"_s, u"操场"_s, u"图片:操场"_s, u"视频:操场"_s),
                                     shotJson(u"【分镜3】"_s, u"天台"_s, u"图片:天台"_s, u"视频:天台"_s)}));
        QCOMPARE(chats().size(), 7);
    }

    // A quick version waits for no prompt answer at quit, or saves those that land only at the
    // walk's end, after its pause: quitting in between lost them.
    void aQuitDuringTheWalkStoresThePromptsUnderWayAndAsksNoMore()
    {
        open();
        chat->holdPrompts = {u"操场"_s};
        generate(u"教室\n操场\n天台"_s);
        QTRY_COMPARE(server().heldCount(), 2);
        toasts.reset();
        w = {};
        // The service answers only once the quit has begun.
        QTimer::singleShot(0, &server(), &test::FakeHttpServer::releaseHeld);
        rig->restart(false);
        QCOMPARE(stored(), shotList({shotJson(u"【分镜1】"_s, u"教室"_s, u"图片:教室"_s, u"视频:教室"_s),
                                     shotJson(u"【分镜2】"_s, u"操场"_s, u"图片:操场"_s, u"视频:操场"_s),
                                     shotJson(u"【分镜3】"_s, u"天台"_s)}));
        QCOMPARE(chats().size(), 5);
    }

    // A quit that leaves with the shot prompts out: the requests still open end while the service
    // that awaits them lives (before, its frames resumed into the freed service as the transport
    // ended after it), and the walk ends there, its shots stored.
    void aQuitLeavingPromptsOutEndsThemBeforeTheServices()
    {
        open();
        chat->holdPrompts = {u"操场"_s};
        generate(u"教室\n操场\n天台"_s);
        QTRY_COMPARE(server().heldCount(), 2);
        toasts.reset();
        w = {};
        QVERIFY(!rig->context().awaitPaidAnswers([] { return true; }));
        LogService &log = rig->context().log();
        std::optional<int> promptFailuresAtItsEnd;
        rig->context().setEndObserver([&](const QString &name) {
            if (name != u"WorkspaceJobs"_s)
                return;
            int failures = 0;
            for (const LogEntry &e : log.logs())
                failures += e.message.endsWith(u"提示词失败"_s);
            promptFailuresAtItsEnd = failures;
        });
        rig->restart(false);
        QCOMPARE(promptFailuresAtItsEnd, std::optional<int>(2));
        QCOMPARE(stored(), shotList({shotJson(u"【分镜1】"_s, u"教室"_s, u"图片:教室"_s, u"视频:教室"_s),
                                     shotJson(u"【分镜2】"_s, u"操场"_s), shotJson(u"【分镜3】"_s, u"天台"_s)}));
    }

    // A quick version makes the new panel read the stored list before the old one has stored its
    // own, so the next change writes over the generated shots.
    void comingBackWithinTheCrossFadeKeepsTheGeneratedShots()
    {
        test::storeShots(*rig, shotList({shotJson(u"旧"_s, u"old"_s)}));
        test::WorkspaceWindow ws = test::openWorkspace(*rig);
        ws.select(2);
        timings().panelCrossFade = std::chrono::seconds(30);
        auto *leaving = ws.panelAs<StoryboardGenerationPanel>();
        chat->holdPrompts = {u"操场"_s};
        generateOn(leaving, ws.window.get(), u"教室\n操场\n天台"_s);
        QTRY_COMPARE(server().heldCount(), 2);

        ws.shell->select(3);
        ws.shell->select(2);
        QVERIFY(ws.shell->panelArea()->isFading());
        auto *back = ws.panelAs<StoryboardGenerationPanel>();
        QVERIFY(back && back != leaving);
        QCOMPARE(back->shots().size(), 3);
        QTest::mouseClick(in(back, u"addStoryboardButton"_s), Qt::LeftButton);
        server().releaseHeld();
        QTRY_COMPARE(finished(), 1);
        rig->settle();
        // The answers that came after the switch reach the panel shown now; the walk went on to the
        // last shot it split, not to the one added meanwhile.
        QTRY_COMPARE(back->shotList()->cardAt<StoryboardShotCard>(1)->imagePromptEditor()->toPlainText(),
                     u"图片:操场"_s);
        QCOMPARE(stored(), shotList({shotJson(u"【分镜1】"_s, u"教室"_s, u"图片:教室"_s, u"视频:教室"_s),
                                     shotJson(u"【分镜2】"_s, u"操场"_s, u"图片:操场"_s, u"视频:操场"_s),
                                     shotJson(u"【分镜3】"_s, u"天台"_s, u"图片:天台"_s, u"视频:天台"_s),
                                     shotJson(u"分镜 4"_s, u"在这里输入新的分镜内容..."_s)}));
    }

    // A quick version lets the older walk write script A's prompts into script B's shots.
    void aNewerGenerationSupersedesTheOlder()
    {
        open();
        chat->holdPrompts = {u"甲"_s};
        generate(u"甲\n乙"_s);
        QTRY_COMPARE(server().heldCount(), 2);
        generate(u"丙\n丁"_s);
        QTRY_COMPARE(finished(), 1);
        const QString newer = shotList({shotJson(u"【分镜1】"_s, u"丙"_s, u"图片:丙"_s, u"视频:丙"_s),
                                        shotJson(u"【分镜2】"_s, u"丁"_s, u"图片:丁"_s, u"视频:丁"_s)});
        QCOMPARE(stored(), newer);

        const int shown = toasts->texts.size();
        server().releaseHeld();
        QTRY_COMPARE(w.panel->generationsRunning(), 0);
        QCOMPARE(stored(), newer);
        QCOMPARE(w.card(0)->imagePromptEditor()->toPlainText(), u"图片:丙"_s);
        QCOMPARE(finished(), 1);
        QCOMPARE(toasts->texts.size(), shown);
        for (const auto &r : chats())
            QVERIFY(userContent(r) != u"乙"_s);
    }

    // A quick version writes back a copy of the shot taken before its prompt requests.
    void anImageStoredDuringTheWalkStays()
    {
        open();
        chat->holdPrompts = {u"教室"_s};
        generate(u"教室"_s);
        QTRY_COMPARE(server().heldCount(), 2);
        press(0, true);
        QTRY_VERIFY(w.panel->shots()[0].record.imagePreview.has_value());
        server().releaseHeld();
        QTRY_COMPARE(finished(), 1);
        QCOMPARE(stored(), shotList({shotJson(u"【分镜1】"_s, u"教室"_s, u"图片:教室"_s, u"视频:教室"_s, true, "200.0",
                                              "200.0", server().baseUrl() + u"/files/image.png"_s)}));
    }

    // A quick version removes whatever record sits at the index the dialog was opened with, and
    // reports "已删除所有分镜" for a confirmation that removed nothing.
    void aDeleteConfirmedAfterTheListWasReplacedRemovesNothing_data()
    {
        QTest::addColumn<bool>("all");
        QTest::newRow("one shot") << false;
        QTest::newRow("all shots") << true;
    }
    void aDeleteConfirmedAfterTheListWasReplacedRemovesNothing()
    {
        QFETCH(bool, all);
        open(shotList({shotJson(u"X"_s, u"x"_s), shotJson(u"Y"_s, u"y"_s)}));
        chat->holdSplit = {u"教室\n操场"_s};
        generate(u"教室\n操场"_s);
        QTRY_COMPARE(server().heldCount(), 1);
        QTest::mouseClick(all ? in(w.panel, u"clearStoryboardsButton"_s) : in(w.card(1), u"shotDelete"_s),
                          Qt::LeftButton);
        ConfirmDialog *ask = nullptr;
        QTRY_VERIFY((ask = qobject_cast<ConfirmDialog *>(OverlayDialog::topIn(w.window.get()))));
        server().releaseHeld();
        QTRY_COMPARE(titles(), (QStringList{u"【分镜1】"_s, u"【分镜2】"_s}));
        QTest::mouseClick(ask->confirmButton(), Qt::LeftButton);
        QTRY_COMPARE(finished(), 1);
        QCOMPARE(titles(), (QStringList{u"【分镜1】"_s, u"【分镜2】"_s}));
        QVERIFY(!rig->logLines().contains(u"ACTION 删除所有分镜"_s));
        QVERIFY(!toasts->texts.contains(u"已删除所有分镜"_s));
        QCOMPARE(toasts->texts.contains(u"分镜已更新，未删除任何分镜"_s), all);
    }

    // A quick version drops a shot's picture answered after its panel closed, shows a panel made
    // meanwhile idle, and buys a second picture on a second press. A picture answered as base64
    // alone is kept as a data URI.
    void aShotsPictureIsBoughtOnceAndLandsAfterThePanelClosed_data()
    {
        QTest::addColumn<bool>("base64");
        QTest::newRow("address") << false;
        QTest::newRow("base64 alone") << true;
    }
    void aShotsPictureIsBoughtOnceAndLandsAfterThePanelClosed()
    {
        QFETCH(bool, base64);
        open(shotList({shotJson(u"A"_s, u"a"_s)}));
        const QString url = base64 ? u"data:image/png;base64,iVBORw0K"_s : server().baseUrl() + u"/files/image.png"_s;
        const Json item = base64 ? Json{{"b64_json", "iVBORw0K"}} : Json{{"url", toStd(url)}};
        test::FakeResponse drawn = test::FakeResponse::json(200, Json{{"data", Json::array({item})}});
        drawn.hold = true;
        server().on("POST", u"/v1/images/generations"_s, drawn);
        press(0, true);
        QTRY_COMPARE(server().heldCount(), 1);
        w.reopen(*rig);
        auto *button = in<BusyButton>(w.card(0), u"shotGenerateImage"_s);
        QVERIFY(button && button->isBusy() && !button->isEnabled());
        QCOMPARE(button->text(), u"生成中..."_s);
        QVERIFY(!rig->context().workspaceJobs().drawShot(w.panel->shots()[0].id));
        w.close();
        server().releaseHeld();
        QTRY_COMPARE(stored(), shotList({shotJson(u"A"_s, u"a"_s, {}, {}, true, "200.0", "200.0", url)}));
        QCOMPARE(server().requestsTo(u"/v1/images/generations"_s).size(), 1);
        w.reopen(*rig);
        QVERIFY(!in<BusyButton>(w.card(0), u"shotGenerateImage"_s)->isBusy());
    }

    // A quick version holds nothing for the job's creation: a quit while it is answered loses the
    // paid job, whose id never reaches the shot nor its stored link.
    void aShotsVideoJobCreatedDuringTheQuitIsStoredOnItsShot()
    {
        open(shotList({shotJson(u"A"_s, u"a"_s, {}, u"跑"_s, false)}));
        holdVideoCreation(Json{{"id", "video-9"}, {"status", "queued"}});
        press(0, false);
        QTRY_COMPARE(server().heldCount(), 1);
        auto *button = in<BusyButton>(w.card(0), u"shotGenerateVideo"_s);
        QVERIFY(button && button->isBusy());
        QVERIFY(!rig->context().workspaceJobs().filmShot(w.panel->shots()[0].id));
        server().on("GET", u"/v1/videos/*"_s,
                    test::FakeResponse::json(200, Json{{"status", "processing"}, {"progress", 10}}));
        toasts.reset();
        w = {};
        QTimer::singleShot(0, &server(), &test::FakeHttpServer::releaseHeld);
        rig->restart(false);
        const QList<test::RecordedRequest> sent = server().requestsTo(u"/v1/videos"_s);
        QCOMPARE(std::count_if(sent.begin(), sent.end(), [](const auto &r) { return r.method == "POST"; }), 1);
        const std::optional<QString> links = settings::storyboardVideoTasks.stored(rig->context().preferences());
        QVERIFY2(links.value_or(QString()).contains(u"video-9"_s), qPrintable(links.value_or(u"none"_s)));
    }

    // Mend: the strip says its values are used, so they are.
    void theStripsChoicesReachTheRequests_data()
    {
        QTest::addColumn<QList<int>>("choices"); // image ratio, video ratio, duration, quality; -1 keeps
        QTest::addColumn<QString>("imageSize");
        QTest::addColumn<QString>("quality");
        QTest::addColumn<QString>("videoSize");
        QTest::addColumn<QString>("seconds");
        QTest::newRow("defaults") << QList<int>{-1, -1, -1, -1} << u"1024x1024"_s << u"standard"_s << u"1280x720"_s
                                  << u"10"_s;
        QTest::newRow("chosen") << QList<int>{2, 4, 2, 3} << u"1024x1792"_s << u"hd"_s << u"720x960"_s << u"15"_s;
        QTest::newRow("1K is hd, 5 seconds")
            << QList<int>{1, 2, 0, 1} << u"1792x1024"_s << u"hd"_s << u"720x720"_s << u"5"_s;
    }
    void theStripsChoicesReachTheRequests()
    {
        QFETCH(QList<int>, choices);
        QFETCH(QString, imageSize);
        QFETCH(QString, quality);
        QFETCH(QString, videoSize);
        QFETCH(QString, seconds);
        const QString before = shotList({shotJson(u"A"_s, u"山间小路"_s)});
        open(before);
        StoryboardSettingsStrip *strip = w.panel->settingsStrip();
        ChipGroup *groups[] = {strip->imageRatio(), strip->videoRatio(), strip->videoDuration(), strip->imageQuality()};
        for (int g = 0; g < 4; ++g) {
            if (choices[g] >= 0)
                QTest::mouseClick(groups[g]->chip(choices[g]), Qt::LeftButton);
        }

        press(0, true);
        QTRY_COMPARE(toasts->last(), u"图片生成成功！"_s);
        const Json image = server().requestsTo(u"/v1/images/generations"_s).last().json();
        const Json expected{{"model", "dall-e-3"},
                            {"prompt", "山间小路"},
                            {"n", 1},
                            {"size", imageSize.toStdString()},
                            {"quality", quality.toStdString()},
                            {"style", "vivid"}};
        QCOMPARE(dumpJson(image), dumpJson(expected));
        QTRY_COMPARE(stored(), shotList({shotJson(u"A"_s, u"山间小路"_s, {}, {}, true, "200.0", "200.0",
                                                  server().baseUrl() + u"/files/image.png"_s)}));

        holdVideoCreation(Json{{"id", "video-1"}, {"status", "queued"}});
        press(0, false);
        answerVideoCreationJobRunning();
        QTRY_COMPARE(toasts->last(), u"视频生成任务已提交！任务ID: video-1"_s);
        const test::RecordedRequest video = server().requestsTo(u"/v1/videos"_s).first();
        QCOMPARE(video.part("model")->data, QByteArray("sora-2"));
        QCOMPARE(video.part("prompt")->data, u"山间小路"_s.toUtf8());
        QCOMPARE(video.part("size")->data, videoSize.toUtf8());
        QCOMPARE(video.part("seconds")->data, seconds.toUtf8());
        QVERIFY(!video.part("input_reference"));
        QCOMPARE(w.panel->shots()[0].record.videoTaskId, std::optional<QString>(u"video-1"_s));
        // The job's id and status stay in memory.
        QVERIFY(!stored().contains(u"video-1"_s));
        QCOMPARE(toasts->texts, (QStringList{u"图片生成中..."_s, u"图片生成成功！"_s, u"视频生成中..."_s,
                                             u"视频生成任务已提交！任务ID: video-1"_s}));
    }

    // Mend: a paid job nobody follows is lost; the video list follows it, also after the panel went.
    void aSubmittedJobGoesToTheVideoTasks_data()
    {
        QTest::addColumn<bool>("leave");
        QTest::newRow("panel shown") << false;
        QTest::newRow("panel closed before the reply") << true;
    }
    void aSubmittedJobGoesToTheVideoTasks()
    {
        QFETCH(bool, leave);
        open(shotList({shotJson(u"A"_s, u"a"_s, {}, u"  "_s)}));
        holdVideoCreation(Json{{"id", "job-7"}, {"status", "queued"}});
        press(0, false);
        QTRY_COMPARE(server().heldCount(), 1);
        if (leave)
            w.close();
        answerVideoCreationJobRunning();
        VideoTaskManager &tasks = rig->context().videoTasks();
        QTRY_COMPARE(tasks.activeTasks().size(), 1);
        QCOMPARE(tasks.activeTasks()[0]["id"].get<std::string>(), "job-7");
        // A prompt of spaces is sent as it is.
        QCOMPARE(tasks.activeTasks()[0]["prompt"].get<std::string>(), "  ");
        QVERIFY(tasks.activeTasks()[0]["imagePath"].is_null());
        QCOMPARE(toasts->texts.contains(u"视频生成任务已提交！任务ID: job-7"_s), !leave);
        QVERIFY(rig->logLines().contains(u"INFO 分镜视频任务已提交 | 任务ID: job-7"_s));
    }

    // The work goes on after its panel closed; a failure then is found in the log.
    void aShotsJobFailingAfterThePanelClosedIsLogged_data()
    {
        QTest::addColumn<bool>("image");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("logged");
        QTest::newRow("picture refused") << true << 500 << u"ERROR 分镜图片生成失败 | "_s;
        QTest::newRow("picture without address") << true << 200 << u"ERROR 分镜图片生成失败 | 未返回图片URL"_s;
        QTest::newRow("video refused") << false << 500 << u"ERROR 分镜视频生成失败 | "_s;
        QTest::newRow("video without id") << false << 200 << u"ERROR 分镜视频生成失败 | 未返回任务ID"_s;
    }
    void aShotsJobFailingAfterThePanelClosedIsLogged()
    {
        QFETCH(bool, image);
        QFETCH(int, status);
        QFETCH(QString, logged);
        open(shotList({shotJson(u"A"_s, u"a"_s, u"图"_s, u"跑"_s, image)}));
        test::FakeResponse answer = status == 200 ? test::FakeResponse::json(200, image ? Json{{"data", Json::array()}}
                                                                                        : Json{{"status", "queued"}})
                                                  : test::FakeResponse::json(status, Json{{"error", "busy"}});
        answer.hold = true;
        server().on("POST", image ? u"/v1/images/generations"_s : u"/v1/videos"_s, answer);
        press(0, image);
        QTRY_COMPARE(server().heldCount(), 1);
        w.close();
        const int shown = toasts->texts.size();
        server().releaseHeld();
        QTRY_VERIFY2(!rig->logLines().filter(logged).isEmpty(), qPrintable(rig->logLines().join(u'\n')));
        QCOMPARE(toasts->texts.size(), shown);
    }

    // A quick version leaves the card at "视频预览" whatever became of the job, and says "视频生成失败"
    // twice for a job failed by its status alone.
    void aFollowedJobsEndReachesItsCard_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::addColumn<bool>("withError");
        QTest::addColumn<QString>("shown");
        QTest::newRow("finished") << false << false << QString();
        QTest::newRow("failed with the service's reason") << true << true << u"视频生成失败: 内容不合规 (policy)"_s;
        QTest::newRow("failed by its status") << true << false << u"视频生成失败: 任务状态: failed"_s;
    }
    void aFollowedJobsEndReachesItsCard()
    {
        QFETCH(bool, fails);
        QFETCH(bool, withError);
        QFETCH(QString, shown);
        open(shotList({shotJson(u"A"_s, u"a"_s, {}, u"奔跑"_s, false)}));
        if (fails)
            server().on("GET", u"/v1/videos/*"_s, test::FakeResponse::json(200, failedJob("video-1", withError)));
        press(0, false);
        VideoTaskManager &tasks = rig->context().videoTasks();
        QTRY_VERIFY(tasks.activeTasks().isEmpty() && !server().requestsTo(u"/v1/videos/video-1"_s).isEmpty());
        StoryboardShotCard *card = w.card(0);
        if (fails) {
            QTRY_COMPARE(card->previewText(), shown);
            if (withError)
                test::saveShot(w.window.get(), u"storyboard_video_failed"_s);
            // The way on: another job for the shot, followed to its end (nothing may be under way
            // when the context ends).
            QTest::mouseClick(in(card, u"shotGenerateVideo"_s), Qt::LeftButton);
            QTRY_VERIFY(tasks.failedTasks().size() == 2 && tasks.activeTasks().isEmpty());
            QCOMPARE(server().requestsTo(u"/v1/videos"_s).size(), 4); // each job submitted and queried once
            return;
        }
        QTRY_VERIFY(card->previewVideo() && card->previewVideo()->isVisible());
        QCOMPARE(card->previewText(), QString());
        test::saveShot(w.window.get(), u"storyboard_video_clip"_s);
        const QString url = server().baseUrl() + u"/files/video-1.mp4"_s;
        QTRY_COMPARE(stored(),
                     shotList({shotJson(u"A"_s, u"a"_s, {}, u"奔跑"_s, false)
                                   .replace(u"\"videoPreview\":null"_s, u"\"videoPreview\":\""_s + url + u"\""_s)}));
        QTest::keyClick(card->previewVideo(), Qt::Key_Space);
        QCOMPARE(rig->desktop().openedUrls.value(0), QUrl(url));
        ORV_VERIFY_ACCESSIBLE(w.panel);
        // Stored: a new visit plays it too.
        w.reopen(*rig);
        QTRY_VERIFY(w.card(0)->previewVideo() && w.card(0)->previewVideo()->isVisible());
    }

    // A quick version keeps showing the earlier clip alone: the later job's failure is only in the
    // video list.
    void aLaterJobsFailureShowsUnderTheClipItLeaves()
    {
        open(shotList({shotJson(u"A"_s, u"a"_s, {}, u"奔跑"_s, false)}));
        press(0, false);
        StoryboardShotCard *card = w.card(0);
        QTRY_VERIFY(card->previewVideo() && card->previewVideo()->isVisible());
        server().on("POST", u"/v1/videos"_s,
                    test::FakeResponse::json(200, Json{{"id", "video-2"}, {"status", "queued"}}));
        server().on("GET", u"/v1/videos/video-2"_s, test::FakeResponse::json(200, failedJob("video-2", true)));
        QTest::mouseClick(in(card, u"shotGenerateVideo"_s), Qt::LeftButton);
        QTRY_COMPARE(card->previewText(), u"视频生成失败: 内容不合规 (policy)"_s);
        QVERIFY(card->previewVideo()->isVisible());
        QVERIFY(in<QWidget>(card, u"shotVideoFailure"_s)->isVisible());
        test::saveShot(w.window.get(), u"storyboard_video_failed_after_clip_1280x800"_s);
        w.window->resize(800, 600);
        QTRY_COMPARE(w.window->width(), 800);
        rig->settle(w.window.get());
        w.panel->shotList()->verticalScrollBar()->setValue(w.panel->shotList()->verticalScrollBar()->maximum());
        rig->settle(w.window.get());
        test::saveShot(w.window.get(), u"storyboard_video_failed_after_clip_800x600"_s);
        QTest::keyClick(card->previewVideo(), Qt::Key_Space);
        QCOMPARE(rig->desktop().openedUrls, QList<QUrl>{QUrl(server().baseUrl() + u"/files/video-1.mp4"_s)});
        ORV_VERIFY_ACCESSIBLE(w.panel);
    }

    // A quick version's clip takes the menu key and opens nothing.
    void theClipsMenuPlaysItOrShowsItsFolder_data()
    {
        QTest::addColumn<bool>("local");
        QTest::addColumn<QString>("entry");
        QTest::newRow("saved copy: play") << true << u"playInPlayer"_s;
        QTest::newRow("saved copy: folder") << true << u"showInFolder"_s;
        QTest::newRow("web address: play") << false << u"playInPlayer"_s;
    }
    void theClipsMenuPlaysItOrShowsItsFolder()
    {
        QFETCH(bool, local);
        QFETCH(QString, entry);
        QString clip = server().baseUrl() + u"/files/video-1.mp4"_s;
        if (local) {
            clip = rig->env().makeDir(u"clips"_s) + u"/shot.mp4"_s;
            QFile file(clip);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("mp4") == 3);
        }
        open(shotList({shotJson(u"A"_s, u"a"_s, {}, u"奔跑"_s, false)
                           .replace(u"\"videoPreview\":null"_s, u"\"videoPreview\":\""_s + clip + u"\""_s)}));
        VideoTile *tile = w.card(0)->previewVideo();
        QVERIFY(tile && tile->isVisible());
        tile->setFocus(Qt::TabFocusReason);
        QTest::keyClick(tile, Qt::Key_Menu);
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QVERIFY(menu && menu->objectName() == u"storyboardClipMenu"_s);
        QStringList entries;
        for (const QAction *action : menu->actions())
            entries << action->objectName();
        const QStringList expected =
            local ? QStringList{u"playInPlayer"_s, u"showInFolder"_s} : QStringList{u"playInPlayer"_s};
        QCOMPARE(entries, expected);
        menu->findChild<QAction *>(entry)->trigger();
        const bool play = entry == u"playInPlayer"_s;
        QTRY_COMPARE(rig->desktop().openedUrls.size() + rig->desktop().shownInFolder.size(), 1);
        if (play)
            QCOMPARE(rig->desktop().openedUrls[0], local ? QUrl::fromLocalFile(clip) : QUrl(clip));
        else
            QCOMPARE(rig->desktop().shownInFolder, QStringList{clip});
    }

    // A quick version keeps the job's id in memory only: after a restart the clip reaches the video
    // list and never the card. The link follows its shot when one before it goes, and lands nowhere
    // when the stored list was changed under it.
    void aJobRunningAtQuitReachesItsCardAfterARestart_data()
    {
        QTest::addColumn<QString>("change"); // before the quit
        QTest::addColumn<bool>("openFirst"); // the panel is open again before the job ends
        QTest::addColumn<int>("card");       // the card that shows the clip; -1: none
        QTest::newRow("panel open as it ends") << QString() << true << 1;
        QTest::newRow("panel opened after it ended") << QString() << false << 1;
        QTest::newRow("a shot before it deleted") << u"delete"_s << true << 0;
        QTest::newRow("the list changed under the link") << u"replace"_s << true << -1;
    }
    void aJobRunningAtQuitReachesItsCardAfterARestart()
    {
        QFETCH(QString, change);
        QFETCH(bool, openFirst);
        QFETCH(int, card);
        const QString a = shotJson(u"A"_s, u"a"_s, {}, u"走"_s, false);
        const QString b = shotJson(u"B"_s, u"b"_s, {}, u"跑"_s, false);
        open(shotList({a, b}));
        const auto links = [this] { return settings::storyboardVideoTasks.stored(rig->context().preferences()); };
        holdVideoCreation(Json{{"id", "video-1"}, {"status", "queued"}});
        press(1, false);
        answerVideoCreationJobRunning();
        QTRY_COMPARE(rig->context().videoTasks().activeTasks().size(), 1);
        // Written with the list it names a place in.
        QTRY_VERIFY(links().value_or(QString()).contains(u"video-1"_s));
        if (change == u"delete"_s)
            rig->context().storyboard().removeShots({w.panel->shots()[0].id});
        w.close();
        rig->settle();
        QVERIFY(!stored().contains(u"video-1"_s));
        if (change == u"replace"_s)
            test::storeShots(*rig, shotList({a, shotJson(u"C"_s, u"c"_s, {}, u"飞"_s, false)}));

        rig->restart();
        test::await(AppStartup::initializeServices(&rig->context()));
        if (openFirst)
            w.reopen(*rig);
        // The job ends now: the next run follows it on its own account.
        finishVideoJobs();
        QTRY_VERIFY(!rig->context().media().videos().isEmpty());
        if (!openFirst)
            w.reopen(*rig);
        rig->settle();
        const QString url = server().baseUrl() + u"/files/video-1.mp4"_s;
        for (int i = 0; i < w.panel->shots().size(); ++i) {
            if (i == card)
                QTRY_VERIFY(w.card(i)->previewVideo() && w.card(i)->previewVideo()->isVisible());
            else
                QCOMPARE(w.card(i)->previewText(), u"视频预览"_s);
        }
        QTRY_COMPARE(stored().contains(url), card >= 0);
        // Once a stored list holds the clip, or the shot is gone, the link goes.
        QTRY_VERIFY(!links());
    }

    // A quick version wrote the links of a generated list that was not stored yet: the stored list's
    // running job lost its link, so with the walk's save cut off its clip never reached its shot.
    void aGenerationUnderWayLeavesTheStoredListsLinks()
    {
        open(shotList({shotJson(u"A"_s, u"a"_s, {}, u"走"_s, false)}));
        const auto links = [this] {
            return settings::storyboardVideoTasks.stored(rig->context().preferences()).value_or(QString());
        };
        holdVideoCreation(Json{{"id", "video-1"}, {"status", "queued"}});
        press(0, false);
        answerVideoCreationJobRunning();
        QTRY_VERIFY(links().contains(u"video-1"_s));
        chat->holdPrompts = {u"教室"_s};
        generate(u"教室"_s);
        QTRY_COMPARE(server().heldCount(), 2);
        QCOMPARE(titles(), QStringList{u"【分镜1】"_s});
        // The job is asked again while the generated list waits for its save.
        const qsizetype polls = server().requestsTo(u"/v1/videos/video-1"_s).size();
        QTRY_VERIFY(server().requestsTo(u"/v1/videos/video-1"_s).size() > polls);
        rig->settle();
        const QString storedBefore = stored();
        const QString linksBefore = links();
        // The generated list lands with its own links: none names a shot of it.
        server().releaseHeld();
        QVERIFY(storedBefore.contains(u"\"title\":\"A\""_s));
        QVERIFY2(linksBefore.contains(u"video-1"_s), qPrintable(linksBefore));
        QCOMPARE(readStoryboardVideoLinks(linksBefore).value(0).shot, 0);
        QTRY_COMPARE(finished(), 1);
        QTRY_VERIFY(links().isEmpty());
    }

    // A quick version shows nothing of a shot's running job, and a second press a few seconds later
    // buys a second job for the same shot.
    void aRunningJobShowsOnItsCardAndASecondIsAskedFor()
    {
        open(shotList({shotJson(u"A"_s, u"a"_s, {}, u"跑"_s, false)}));
        const auto created = [this] {
            const QList<test::RecordedRequest> sent = server().requestsTo(u"/v1/videos"_s);
            return std::count_if(sent.begin(), sent.end(), [](const auto &r) { return r.method == "POST"; });
        };
        holdVideoCreation(Json{{"id", "video-1"}, {"status", "queued"}});
        press(0, false);
        answerVideoCreationJobRunning();
        const QString running = u"视频任务进行中：生成中 10%"_s;
        QTRY_COMPARE(w.card(0)->previewText(), running);
        test::saveShot(w.window.get(), u"storyboard_video_running"_s);
        // A panel made again shows it too.
        w.reopen(*rig);
        QTRY_COMPARE(w.card(0)->previewText(), running);
        ORV_VERIFY_ACCESSIBLE(w.panel);

        server().on("POST", u"/v1/videos"_s,
                    test::FakeResponse::json(200, Json{{"id", "video-2"}, {"status", "queued"}}));
        for (const bool buy : {false, true}) {
            QTest::mouseClick(in(w.card(0), u"shotGenerateVideo"_s), Qt::LeftButton);
            ConfirmDialog *ask = nullptr;
            QTRY_VERIFY((ask = qobject_cast<ConfirmDialog *>(OverlayDialog::topIn(w.window.get()))));
            QCOMPARE(ask->windowTitle(), u"视频任务进行中"_s);
            QCOMPARE(created(), 1);
            QTest::mouseClick(buy ? ask->confirmButton() : ask->cancelButton(), Qt::LeftButton);
            QTRY_VERIFY(!OverlayDialog::topIn(w.window.get()));
            rig->settle();
        }
        QTRY_COMPARE(created(), 2);
        QTRY_COMPARE(rig->context().videoTasks().activeTasks().size(), 2);
        // The shot follows the job bought last; once it ends the card shows its clip.
        QTRY_COMPARE(w.panel->shots()[0].record.videoTaskId, std::optional<QString>(u"video-2"_s));
        QTRY_COMPARE(w.card(0)->previewText(), running);
        finishVideoJobs();
        QTRY_VERIFY(w.card(0)->previewVideo() && w.card(0)->previewVideo()->isVisible());
        QTRY_COMPARE(w.card(0)->previewText(), QString());
    }

    void missingSettingsAndUnusableReplies_data()
    {
        QTest::addColumn<bool>("image");
        QTest::addColumn<QString>("unset"); // "key", "base" or ""
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("message");
        QTest::newRow("image base missing")
            << true << u"base"_s << 0 << QByteArray() << u"请先在设置中配置图片生成 API"_s;
        QTest::newRow("video key missing")
            << false << u"key"_s << 0 << QByteArray() << u"请先在设置中配置视频生成 API"_s;
        QTest::newRow("image without address or data")
            << true << QString() << 200 << QByteArray(R"({"data":[{"revised_prompt":"p"}]})")
            << u"图片生成失败：未返回图片URL"_s;
        QTest::newRow("image refused") << true << QString() << 500 << QByteArray(R"({"error":"x"})")
                                       << u"图片生成失败: "_s;
        QTest::newRow("video without an id")
            << false << QString() << 200 << QByteArray(R"({"status":"queued"})") << u"视频生成失败：未返回任务ID"_s;
        QTest::newRow("video refused") << false << QString() << 400 << QByteArray(R"({"error":"x"})")
                                       << u"视频生成失败: "_s;
    }
    void missingSettingsAndUnusableReplies()
    {
        QFETCH(bool, image);
        QFETCH(QString, unset);
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(QString, message);
        const QString before = shotList({shotJson(u"A"_s, u"a"_s, {}, {}, image)});
        open(before);
        const ApiRole role = image ? ApiRole::image : ApiRole::video;
        ApiConfigManager &config = rig->context().apiConfig();
        RoleConfig changed = config.config(role);
        if (unset == u"key"_s)
            changed.apiKey.clear();
        if (unset == u"base"_s)
            changed.baseUrl.clear();
        config.setConfig(role, changed);
        const QString path = image ? u"/v1/images/generations"_s : u"/v1/videos"_s;
        if (status)
            server().on("POST", path, test::FakeResponse::text(status, reply, "application/json"));

        press(0, image);
        QTRY_VERIFY(toasts->last().startsWith(message));
        QCOMPARE(server().requestsTo(path).size(), status ? 1 : 0);
        QCOMPARE(stored(), before);
        QVERIFY(!w.panel->shots()[0].record.imagePreview && !w.panel->shots()[0].record.videoTaskId);
        QVERIFY(rig->context().videoTasks().activeTasks().isEmpty());
    }
};

QTEST_MAIN(TestStoryboardGeneration)
#include "test_storyboard_generation.moc"
