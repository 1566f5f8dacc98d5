// The workspace's paid work outlives its panel: a panel made again shows what runs and buys nothing
// twice, an answer lands on its record whichever panel is open, a registration never overlaps its
// character's picture, and the quit waits for an answer that is to be stored.
#include "platform/json.h"
#include "platform/preferences.h"
#include "rig/app_rig.h"
#include "rig/auto_mode_fixtures.h"
#include "rig/workspace_fixtures.h"
#include "services/base/settings.h"
#include "services/generation/api_manager.h"
#include "services/workspace/workspace_jobs.h"
#include "services/workspace/workspace_state.h"
#include "support/fake_http_server.h"
#include "support/fake_services.h"
#include "support/media_fixtures.h"
#include "support/test_env.h"
#include "views/kit/accent_button.h"
#include "views/kit/busy_button.h"
#include "views/workspace/character_generation_panel.h"
#include "views/workspace/generation_header.h"
#include "views/workspace/record_list_panel.h"
#include "views/workspace/text_generation_panel.h"
#include "views/workspace/workspace_character_card.h"

#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace orv;
using namespace Qt::Literals::StringLiterals;
using test::FakeResponse;

namespace {

const QString kChats = u"/v1/chat/completions"_s;
const QString kImages = u"/v1/images/generations"_s;
const QString kRegistrations = u"/sora/v1/characters"_s;
const QString kClipUploads = u"/storage/v1/object/*"_s;

// The shell's position of each kind's panel.
int panelOf(RecordKind kind)
{
    return kind == RecordKind::character ? 3 : kind == RecordKind::scene ? 4 : 5;
}

// Works on its own copy, so the caller's answer stays unheld. startRegistrationHeldAt relies on
// this when it uses one answer both plain and held.
FakeResponse held(FakeResponse response)
{
    response.hold = true;
    return response;
}

// Builds the body {"data":[{"url":...}]}, with the picture given as an address and not as bytes.
FakeResponse pictureAnswer(const QString &url)
{
    return FakeResponse::json(200, Json{{"data", Json::array({Json{{"url", toStd(url)}}})}});
}

} // namespace

// Most tests here follow one pattern: the fake server holds an answer, the test changes something
// while the job waits (the panel, the record, the whole window), then releases the answer and
// checks the record, the toasts, the log and the number of requests sent. Requests are counted by
// path, which is how a job bought twice would show.
class TestWorkspaceJobs : public QObject {
    Q_OBJECT
    std::unique_ptr<test::AppRig> rig;

    // Looked up through the rig on each call and never kept, so the helpers still reach the right
    // context after the rig has been restarted.
    AppContext &context() { return rig->context(); }
    WorkspaceState &ws() { return context().workspace(); }
    WorkspaceJobs &jobs() { return context().workspaceJobs(); }
    int sent(const QString &path) { return int(rig->server().requestsTo(path).size()); }
    // Uses the result of find without a check, so the record must still be in the list. The
    // reference points at the stored record; a test that wants to edit it takes a copy first.
    const Json &json(RecordKind kind, RecordId id) { return ws().find(kind, id)->json(); }
    // Adds a character that has no code yet. Without a picture its imageUrl is JSON null, not an
    // empty string.
    RecordId addCharacter(const QString &picture = {})
    {
        return ws().addCharacter(Json{{"name", "小明"},
                                      {"imagePrompt", "少年"},
                                      {"imageUrl", picture.isEmpty() ? Json() : Json(toStd(picture))},
                                      {"characterCode", nullptr}});
    }
    // Points the video provider at the fake server and sets the answer for the registration path.
    // It must run before the create button is pressed, or the request would have no answer
    // prepared.
    void registerAt(const FakeResponse &answer)
    {
        context().apiManager().setVideoProvider(u"geeknow"_s, u"sk-test"_s, rig->server().baseUrl() + u"/v1"_s);
        rig->server().on("POST", kRegistrations, answer);
    }
    // Registers a new character on the characters' panel, held at the request to `heldAt` (the
    // clip's upload or the registration), which answers "xiaoming".
    RecordId startRegistrationHeldAt(test::WorkspaceWindow &w, const QString &heldAt)
    {
        const FakeResponse answer = FakeResponse::json(200, Json{{"id", "c-1"}, {"username", "xiaoming"}});
        registerAt(answer);
        // Set after registerAt so that it takes over when heldAt is the registration path itself.
        // When heldAt is the upload, the registration keeps its plain answer and is not held a
        // second time after the release.
        rig->server().on("POST", heldAt, held(answer));
        const RecordId id = addCharacter(test::pngDataUri(32, 32, Qt::darkCyan));
        w.select(3);
        QTest::mouseClick(characterCard(w, id)->createButton(), Qt::LeftButton);
        // QVERIFY returns without a value and so cannot be used in a function that returns an id.
        // The failure is recorded with qFail instead, and callers must check currentTestFailed
        // before they go on.
        if (!QTest::qWaitFor([this] { return rig->server().heldCount() == 1; }, 60000))
            QTest::qFail("the request was not held", __FILE__, __LINE__);
        return id;
    }
    // Polls for up to 10 seconds, because a panel that was just selected may not have made its
    // cards yet. On a timeout, or when another panel is open, it warns and returns null.
    WorkspaceCharacterCard *characterCard(const test::WorkspaceWindow &w, RecordId id)
    {
        auto *panel = w.panelAs<CharacterGenerationPanel>();
        WorkspaceCharacterCard *card = nullptr;
        if (!panel || !QTest::qWaitFor([&] { return (card = panel->cardFor(id)) != nullptr; }, 10000))
            qWarning("no character card");
        return card;
    }
    // Characters have a panel and card type of their own, while scenes and props share
    // RecordListPanel, hence the two ways to the same kind of button. The panel of the given kind
    // must be the open one.
    AccentButton *pictureButton(const test::WorkspaceWindow &w, RecordKind kind, RecordId id)
    {
        if (kind == RecordKind::character)
            return characterCard(w, id)->imageButton();
        RecordCard *card = nullptr;
        if (!QTest::qWaitFor([&] { return (card = w.panelAs<RecordListPanel>()->cardFor(id)) != nullptr; }, 10000))
            qWarning("no record card");
        return card ? card->imageButton() : nullptr;
    }

private Q_SLOTS:
    // Qt Test calls init and cleanup around every test and every data row, so request counts,
    // records and preferences start afresh each time.
    void init() { rig = std::make_unique<test::AppRig>(); }
    void cleanup() { rig.reset(); }

    void aListRunningWhenItsPanelIsMadeAgainIsShownBusyAndNotBoughtTwice_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("characters") << int(RecordKind::character);
        QTest::newRow("scenes") << int(RecordKind::scene);
        QTest::newRow("props") << int(RecordKind::prop);
    }
    // Starts a list, leaves the panel and comes back while the answer is held. The new panel has
    // to learn from the running job that it is busy, and neither its button nor a direct call may
    // start a second one.
    void aListRunningWhenItsPanelIsMadeAgainIsShownBusyAndNotBoughtTwice()
    {
        QFETCH(int, kind);
        const auto k = RecordKind(kind);
        ws().setScript(u"剧本"_s);
        // The answer holds a single record, which is why one record in the list and "1" in the
        // toast are expected below.
        rig->server().on("POST", kChats, held(test::chatAnswer(u"[{\"name\":\"甲\"}]"_s)));
        auto w = test::openWorkspace(*rig);
        test::ToastLog toasts(w.window.get());
        w.select(panelOf(k));
        QTest::mouseClick(w.panel()->findChild<GenerationHeader *>()->generateButton(), Qt::LeftButton);
        QTRY_COMPARE(rig->server().heldCount(), 1);
        // Going to the story panel and back makes the panel anew, so its button must be looked up
        // again; a pointer from before the switch would belong to the old panel.
        w.select(0);
        w.select(panelOf(k));
        AccentButton *generate = w.panel()->findChild<GenerationHeader *>()->generateButton();
        QVERIFY(generate->isBusy());
        QCOMPARE(generate->text(), u"生成中..."_s);
        QTest::mouseClick(generate, Qt::LeftButton);
        // Calls the job directly, past the button, to show that the refusal lies in makeList too
        // and does not depend on a disabled widget.
        QVERIFY(!jobs().makeList(k, QString()));
        rig->server().releaseHeld();
        QTRY_COMPARE(ws().records(k).size(), 1);
        QTRY_VERIFY(!generate->isBusy());
        // Lets pending work finish before the count, so that a second request still on its way
        // would be seen.
        rig->settle();
        QCOMPARE(sent(kChats), 1);
        // The panel open when it came tells the outcome.
        QCOMPARE(toasts.last(), u"成功生成1个"_s + listJobTexts(k).noun + u"!"_s);
    }

    // The same switch away and back as for lists, here with a registration. The new card must show
    // the job as running, and the clip upload and the registration must each be sent once.
    void aRegistrationRunningWhenThePanelIsMadeAgainIsShownAndNotBoughtTwice()
    {
        registerAt(held(FakeResponse::json(200, Json{{"id", "c-1"}, {"username", "xiaoming"}})));
        const RecordId id = addCharacter(test::pngDataUri(32, 32, Qt::darkCyan));
        auto w = test::openWorkspace(*rig);
        w.select(3);
        QTest::mouseClick(characterCard(w, id)->createButton(), Qt::LeftButton);
        // The clip is made and uploaded before the registration is requested, so this wait gets 60
        // seconds instead of the default five.
        QTRY_COMPARE_WITH_TIMEOUT(rig->server().heldCount(), 1, 60000);
        w.select(0);
        w.select(3);
        AccentButton *create = characterCard(w, id)->createButton();
        // Both states are checked: busy says that this very job runs, disabled says that it cannot
        // be pressed again.
        QVERIFY(create->isBusy() && !create->isEnabled());
        QCOMPARE(create->text(), u"创建中..."_s);
        QTest::mouseClick(create, Qt::LeftButton);
        QVERIFY(!jobs().registerCharacter(id));
        rig->server().releaseHeld();
        QTRY_VERIFY(json(RecordKind::character, id)["characterCode"].is_string());
        QCOMPARE(QString::fromStdString(json(RecordKind::character, id)["characterCode"]), u"xiaoming"_s);
        rig->settle();
        // The upload is counted as well, since a second job could send its clip without ever
        // reaching the registration.
        QCOMPARE(sent(u"/storage/"_s), 1);
        QCOMPARE(sent(kRegistrations), 1);
        QVERIFY(!create->isBusy());
    }

    void aPictureDrawnWhileAnotherPanelIsOpenLandsOnItsRecord_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("character") << int(RecordKind::character);
        QTest::newRow("scene") << int(RecordKind::scene);
        QTest::newRow("prop") << int(RecordKind::prop);
    }
    // Draws a picture for the second of two records and lets the answer arrive while the story
    // panel is open. The answer has to find its record by id, with no card on screen to receive
    // it.
    void aPictureDrawnWhileAnotherPanelIsOpenLandsOnItsRecord()
    {
        QFETCH(int, kind);
        const auto k = RecordKind(kind);
        const QString picture = rig->server().baseUrl() + u"/files/image.png"_s;
        rig->server().on("POST", kImages, held(pictureAnswer(picture)));
        // This first record is there to catch an answer put on the wrong one; its imageUrl must
        // still be null at the end.
        ws().add(k, Json{{"name", "森林"}, {"imagePrompt", "古老的森林"}, {"imageUrl", nullptr}});
        const RecordId id = ws().add(k, Json{{"name", "小屋"}, {"imagePrompt", "木屋"}, {"imageUrl", nullptr}});
        auto w = test::openWorkspace(*rig);
        w.select(panelOf(k));
        QTest::mouseClick(pictureButton(w, k, id), Qt::LeftButton);
        QTRY_COMPARE(rig->server().heldCount(), 1);
        w.select(0);
        w.select(panelOf(k));
        // Made again while it is drawn: the card says so, and a press buys no second picture.
        AccentButton *button = pictureButton(w, k, id);
        QVERIFY(button->isBusy());
        QTest::mouseClick(button, Qt::LeftButton);
        // Leaves the panel once more before the release, so that the answer lands while no panel
        // of this kind is open.
        w.select(0);
        rig->server().releaseHeld();
        QTRY_VERIFY(json(k, id)["imageUrl"].is_string());
        QCOMPARE(QString::fromStdString(json(k, id)["imageUrl"]), picture);
        QVERIFY(json(k, ws().records(k).first().id)["imageUrl"].is_null());
        rig->settle();
        QCOMPARE(sent(kImages), 1);
        // For characters the new address must also reach the saved preference. The write may come
        // after the record has changed, so it is waited for.
        if (k == RecordKind::character)
            QTRY_VERIFY(settings::workspaceCharacters.get(context().preferences()).contains(picture));
    }

    // A status 200 without a username registered the character under the name it was sent (a
    // record without a name under "未命名"), and every place says it succeeded.
    void aRegistrationAnsweredWithoutAUsernameKeepsTheNameSent_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("code");
        QTest::newRow("empty body") << QByteArray() << u"小明"_s << u"小明"_s;
        QTest::newRow("empty object") << QByteArray("{}") << u"小明"_s << u"小明"_s;
        QTest::newRow("an id alone") << QByteArray("{\"id\":\"c-1\"}") << u"小明"_s << u"小明"_s;
        QTest::newRow("marks alone") << QByteArray("{\"id\":\"c-1\",\"username\":\"@# \"}") << u"小明"_s << u"小明"_s;
        QTest::newRow("no name") << QByteArray("{}") << QString() << u"未命名"_s;
    }
    // Runs a whole registration for each kind of answer without a usable username and compares the
    // stored code, the toast, the log and the console. For "marks alone" the username "@# " counts
    // as none, so the code is 小明, the name that was sent.
    void aRegistrationAnsweredWithoutAUsernameKeepsTheNameSent()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, name);
        QFETCH(QString, code);
        // Sent as raw text with a JSON content type, because one row needs an entirely empty body,
        // which no JSON value can produce.
        registerAt(FakeResponse::text(200, answer, "application/json"));
        Json record = Json{{"imageUrl", toStd(test::pngDataUri(32, 32, Qt::darkCyan))}, {"characterCode", nullptr}};
        // In the "no name" row the key is left out altogether instead of being set to an empty
        // string.
        if (!name.isEmpty())
            record["name"] = toStd(name);
        const RecordId id = ws().addCharacter(record);
        auto w = test::openWorkspace(*rig);
        test::ToastLog toasts(w.window.get());
        w.select(3);
        // The capture has to exist before the click, or lines printed early in the job would be
        // missed.
        test::ConsoleCapture console;
        QTest::mouseClick(characterCard(w, id)->createButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!jobs().isRegistering(id), 60000);
        QCOMPARE(QString::fromStdString(json(RecordKind::character, id)["characterCode"]), code);
        QCOMPARE(toasts.last(), u"角色创建成功！角色代码: @"_s + code);
        QVERIFY(rig->logLines().contains(u"INFO 角色创建成功 | 角色代码: @"_s + code));
        QVERIFY(console.contains(u"角色创建成功！"_s));
        // A success alone is not enough: neither the log nor any toast may mention a failure
        // beside it.
        QVERIFY(rig->logLines().filter(u"创建角色失败"_s).isEmpty());
        QVERIFY(!toasts.texts.join(u'\n').contains(u"失败"_s));
    }

    // Checks the exclusion in both directions on one character: first a registration blocks
    // drawing, uploading and choosing a picture, then a drawing blocks the registration. Every
    // block is tried on the widget and again on the job itself.
    void aCharactersPictureAndItsRegistrationNeverOverlap()
    {
        registerAt(held(FakeResponse::json(200, Json{{"id", "c-1"}, {"username", "xiaoming"}})));
        const QString first = test::pngDataUri(32, 32, Qt::darkCyan);
        const RecordId id = addCharacter(first);
        auto w = test::openWorkspace(*rig);
        w.select(3);
        WorkspaceCharacterCard *card = characterCard(w, id);
        QTest::mouseClick(card->createButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(rig->server().heldCount(), 1, 60000);
        // While the old picture is registered, no new one can take its place.
        QVERIFY(!card->imageButton()->isEnabled() && !card->imageButton()->isBusy());
        QTest::mouseClick(card->imageButton(), Qt::LeftButton);
        QVERIFY(!jobs().drawPicture(RecordKind::character, id, u"少年"_s));
        QMenu *menu = card->picture()->openMenu(QPoint(10, 10));
        auto *upload = menu->findChild<QPushButton *>(u"uploadCharacterImageRow"_s);
        QVERIFY(!upload->isEnabled());
        menu->close();
        // Choosing an existing picture would replace the one being registered just as drawing
        // would, so it is refused as well.
        QVERIFY(!jobs().choosePicture(id));
        rig->server().releaseHeld();
        QTRY_VERIFY(json(RecordKind::character, id)["characterCode"].is_string());
        QCOMPARE(QString::fromStdString(json(RecordKind::character, id)["imageUrl"]), first);
        // No image request may have gone out in the first half; the image answer is not even set
        // up until the second.
        QCOMPARE(sent(kImages), 0);
        QTRY_VERIFY(card->imageButton()->isEnabled());

        // The other way round: while a picture is drawn, the character is not registered.
        Json uncoded = json(RecordKind::character, id);
        // The first half left a code on the character. It is cleared on a copy and written back,
        // so that only the drawing can be the reason why the create button is disabled below.
        uncoded["characterCode"] = nullptr;
        ws().update(RecordKind::character, id, uncoded);
        rig->server().on("POST", kImages, held(pictureAnswer(rig->server().baseUrl() + u"/files/image.png"_s)));
        QTest::mouseClick(card->imageButton(), Qt::LeftButton);
        QTRY_COMPARE(rig->server().heldCount(), 1);
        // Disabled but not busy is how a card shows that another job stands in the way, as opposed
        // to its own job running.
        QTRY_VERIFY(!card->createButton()->isEnabled() && !card->createButton()->isBusy());
        QTest::mouseClick(card->createButton(), Qt::LeftButton);
        QVERIFY(!jobs().registerCharacter(id));
        rig->server().releaseHeld();
        QTRY_VERIFY(!jobs().isDrawing(RecordKind::character, id));
        rig->settle();
        // Still the one registration from the first half; the refused attempts added none.
        QCOMPARE(sent(kRegistrations), 1);
        QVERIFY(card->createButton()->isEnabled());
    }

    // Whatever put another picture on the character meanwhile, the code made from the old one is not
    // stored on it; while the clip still uploads, none is bought.
    void aCodeMadeFromAPictureThatWasReplacedIsNotStored_data()
    {
        QTest::addColumn<QString>("heldAt");
        QTest::newRow("during the registration") << kRegistrations;
        QTest::newRow("during the upload") << kClipUploads;
    }
    // Replaces the character's picture while the registration job is held, then releases it. The
    // job must compare the picture it started from with the one now on the record, keep the new
    // picture, leave the code null and say why.
    void aCodeMadeFromAPictureThatWasReplacedIsNotStored()
    {
        QFETCH(QString, heldAt);
        auto w = test::openWorkspace(*rig);
        test::ToastLog toasts(w.window.get());
        const RecordId id = startRegistrationHeldAt(w, heldAt);
        QVERIFY(!QTest::currentTestFailed());
        const QString replaced = test::pngDataUri(32, 32, Qt::darkRed);
        Json changed = json(RecordKind::character, id);
        changed["imageUrl"] = toStd(replaced);
        // The record is changed through the state and not through a card, since the cards block
        // picture changes while a registration runs.
        ws().update(RecordKind::character, id, changed);
        rig->server().releaseHeld();
        QTRY_VERIFY(!jobs().isRegistering(id));
        QCOMPARE(QString::fromStdString(json(RecordKind::character, id)["imageUrl"]), replaced);
        QVERIFY(json(RecordKind::character, id)["characterCode"].is_null());
        QCOMPARE(toasts.last(), u"创建角色失败: 角色图片已更换，请重新创建"_s);
        QVERIFY(rig->logLines().filter(u"角色创建成功"_s).isEmpty());
        // Held at the registration, that one request has already been sent. Held at the upload,
        // the change is noticed before the registration is requested, so the count stays 0.
        QCOMPARE(sent(kRegistrations), heldAt == kRegistrations ? 1 : 0);
        // The job has ended without a code, so the character can be registered again with its new
        // picture.
        QTRY_VERIFY(characterCard(w, id)->createButton()->isEnabled());
    }

    // A character deleted while its clip uploads buys no registration; one deleted while it is
    // registered says the code it got was not kept. Neither is told as a success.
    void aCharacterDeletedDuringItsRegistrationIsNoSuccess_data()
    {
        QTest::addColumn<QString>("heldAt");
        QTest::addColumn<QString>("said");
        QTest::newRow("during the upload") << kClipUploads << u"角色已删除，未创建角色"_s;
        QTest::newRow("during the registration") << kRegistrations << u"角色已删除，角色代码 @xiaoming 未保存"_s;
    }
    // Removes the character while its job is held at either step. After this json() must not be
    // called for the id, so the outcome is read from the toast, the log and the request count.
    void aCharacterDeletedDuringItsRegistrationIsNoSuccess()
    {
        QFETCH(QString, heldAt);
        QFETCH(QString, said);
        auto w = test::openWorkspace(*rig);
        test::ToastLog toasts(w.window.get());
        const RecordId id = startRegistrationHeldAt(w, heldAt);
        QVERIFY(!QTest::currentTestFailed());
        ws().remove(RecordKind::character, id);
        rig->server().releaseHeld();
        QTRY_VERIFY_WITH_TIMEOUT(!jobs().isRegistering(id), 60000);
        rig->settle();
        QCOMPARE(sent(kRegistrations), heldAt == kRegistrations ? 1 : 0);
        QCOMPARE(toasts.last(), said);
        // The log line carries the toast's text and the character's name, for example "WARN
        // 角色已删除，未创建角色 | 角色: 小明". The name must therefore be known to the job after its record is
        // gone.
        QVERIFY(rig->logLines().contains(u"WARN "_s + said + u" | 角色: 小明"_s));
        QVERIFY(rig->logLines().filter(u"角色创建成功"_s).isEmpty());
        QVERIFY(!toasts.texts.join(u'\n').contains(u"成功"_s));
        // The late answer must not bring the deleted character back.
        QVERIFY(ws().records(RecordKind::character).isEmpty());
    }

    // The quit waits for a paid answer that has a store to reach, and stores it.
    void aPaidAnswerArrivingDuringTheQuitIsStored_data()
    {
        QTest::addColumn<QString>("job");
        QTest::newRow("character list") << u"list"_s;
        QTest::newRow("character picture") << u"picture"_s;
        QTest::newRow("registration") << u"registration"_s;
        QTest::newRow("story") << u"story"_s;
        QTest::newRow("script") << u"script"_s;
    }
    // Each row starts one job, closes the window, restarts the rig while the answer is still held,
    // and then looks for the answer in the preferences.
    void aPaidAnswerArrivingDuringTheQuitIsStored()
    {
        QFETCH(QString, job);
        ws().setScript(u"剧本"_s);
        const QString picture = rig->server().baseUrl() + u"/files/late.png"_s;
        // This one chat answer serves the list, story and script rows. All endpoints are held
        // alike, so only the button pressed decides which request waits.
        rig->server().on("POST", kChats, held(test::chatAnswer(u"[{\"name\":\"迟到的角色\"}]"_s)));
        rig->server().on("POST", kImages, held(pictureAnswer(picture)));
        registerAt(held(FakeResponse::json(200, Json{{"id", "c-1"}, {"username", "latecode"}})));
        // The character needs a picture for the registration row; for the picture row it is the
        // old one, which the late address must replace.
        const RecordId id = addCharacter(test::pngDataUri(32, 32, Qt::darkCyan));
        auto w = test::openWorkspace(*rig);
        if (job == u"story"_s || job == u"script"_s) {
            w.select(job == u"story"_s ? 0 : 1);
            auto *panel = w.panelAs<TextGenerationPanel>();
            panel->input()->setPlainText(u"大纲"_s);
            QTest::mouseClick(panel->findChild<BusyButton *>(u"generateButton"_s), Qt::LeftButton);
        } else {
            w.select(3);
            WorkspaceCharacterCard *card = characterCard(w, id);
            QTest::mouseClick(job == u"list"_s      ? w.panel()->findChild<GenerationHeader *>()->generateButton()
                              : job == u"picture"_s ? card->imageButton()
                                                    : card->createButton(),
                              Qt::LeftButton);
        }
        QTRY_COMPARE_WITH_TIMEOUT(rig->server().heldCount(), 1, 60000);
        // Closes the window first, so no panel is left to take the answer and only the job itself
        // can store it.
        w = {};
        // The service answers only once the quit has begun.
        QTimer::singleShot(0, &rig->server(), &test::FakeHttpServer::releaseHeld);
        // The zero timer fires once the event loop runs again, which here is during the restart.
        // The answer therefore comes while the quit is waiting for it, not before.
        rig->restart(false);
        // Taken after the restart, so the checks read what the new context finds stored and not
        // what the old one held in memory.
        const Preferences &prefs = context().preferences();
        const QString characters = settings::workspaceCharacters.get(prefs);
        // Characters are saved as one text, so the three character rows search it for the new
        // name, address or code. A story or script is kept word for word, so its output must equal
        // the whole chat answer, brackets included.
        if (job == u"list"_s)
            QVERIFY2(characters.contains(u"迟到的角色"_s), qPrintable(characters));
        else if (job == u"picture"_s)
            QVERIFY2(characters.contains(picture), qPrintable(characters));
        else if (job == u"registration"_s)
            QVERIFY2(characters.contains(u"latecode"_s), qPrintable(characters));
        else
            QCOMPARE((job == u"story"_s ? settings::storyOutput : settings::scriptOutput).get(prefs),
                     u"[{\"name\":\"迟到的角色\"}]"_s);
    }
};

QTEST_MAIN(TestWorkspaceJobs)
#include "test_workspace_jobs.moc"
