/*
 * Tests the characters panel of the workspace from a press on a widget to the stored record. The
 * rig supplies the app context, an HTTP server with prepared or held replies, a desktop that
 * answers file choosers with preset paths, and the log. Tests put records into the workspace
 * state, open the window, select the panel and work its cards, then check record JSON,
 * preferences, received requests, toasts and log lines. Records are followed by RecordId, not by
 * position, because others are added and removed while dialogs are open or replies are held.
 */
#include "platform/json.h"
#include "platform/preferences.h"
#include "platform/timings.h"
#include "rig/accessibility_check.h"
#include "rig/app_rig.h"
#include "rig/auto_mode_fixtures.h"
#include "rig/workspace_fixtures.h"
#include "services/base/settings.h"
#include "services/generation/api_manager.h"
#include "services/workspace/workspace_state.h"
#include "support/await.h"
#include "support/fake_desktop.h"
#include "support/fake_http_server.h"
#include "support/fake_services.h"
#include "support/media_fixtures.h"
#include "support/refusing_preferences.h"
#include "support/test_env.h"
#include "views/kit/accent_button.h"
#include "views/kit/card_list.h"
#include "views/kit/confirm_dialog.h"
#include "views/kit/image_view.h"
#include "views/kit/progress_ring.h"
#include "views/kit/tag.h"
#include "views/workspace/character_generation_panel.h"
#include "views/workspace/generation_header.h"
#include "views/workspace/no_script_notice.h"
#include "views/workspace/reference_style_block.h"
#include "views/workspace/workspace_character_card.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace orv;
using namespace Qt::Literals::StringLiterals;
using test::FakeResponse;

namespace {

QString q(const char *text)
{
    // Lets JSON be written with single quotes. Each apostrophe becomes a double quote, so the text
    // itself cannot contain one.
    return QString::fromUtf8(text).replace(u'\'', u'"');
}

QString pngDataUri()
{
    return test::pngDataUri(64, 64, Qt::darkMagenta);
}

Json character(const char *name, const QString &prompt = {}, const Json &imageUrl = nullptr)
{
    // A null `imageUrl` stands for no picture and a null `characterCode` for a character not yet
    // registered. An omitted prompt becomes an empty string, not null.
    return Json{{"name", name}, {"imagePrompt", toStd(prompt)}, {"imageUrl", imageUrl}, {"characterCode", nullptr}};
}

} // namespace

class TestWorkspaceCharacters : public QObject {
    Q_OBJECT
    std::unique_ptr<test::AppRig> rig;

    AppContext &context() { return rig->context(); }
    WorkspaceState &ws() { return context().workspace(); }
    // The id must belong to an existing record, as the result of find() is used without a check.
    // To change a record, tests copy this JSON, edit the copy and pass it to update().
    const Json &json(RecordId id) { return ws().find(RecordKind::character, id)->json(); }
    QStringList logged(const QString &level)
    {
        // Anchored at the start of the line, so a level name inside a message does not count.
        return rig->logLines().filter(QRegularExpression(u"^"_s + level + u" "_s));
    }
    CharacterGenerationPanel *open(test::WorkspaceWindow &w)
    {
        // Index 3 is the characters panel; tests leave it again by selecting another index.
        w.select(3);
        return w.panelAs<CharacterGenerationPanel>();
    }
    WorkspaceCharacterCard *card(CharacterGenerationPanel *panel, RecordId id)
    {
        // A card can appear later than its record, so this polls for up to ten seconds. After that
        // it warns and returns null.
        WorkspaceCharacterCard *c = nullptr;
        if (!QTest::qWaitFor([&] { return (c = panel->cardFor(id)) != nullptr; }, 10000))
            qWarning("no card");
        return c;
    }
    void confirmShown(QWidget *window, bool yes)
    {
        // The cast gives null for any other kind of overlay, so the wait goes on until a
        // confirmation is on top and visible, ready to take the click.
        ConfirmDialog *ask = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] { return (ask = qobject_cast<ConfirmDialog *>(OverlayDialog::topIn(window))) && ask->isVisible(); },
            10000));
        QTest::mouseClick(yes ? ask->confirmButton() : ask->cancelButton(), Qt::LeftButton);
    }

private Q_SLOTS:
    // Qt Test calls this before each test and again before each data row, so records, server
    // replies, preferences and log lines do not carry over from one row to the next.
    void init() { rig = std::make_unique<test::AppRig>(); }
    void cleanup() { rig.reset(); }

    void aListIsMadeFromAReplyOfMixedValueTypes_data()
    {
        QTest::addColumn<QString>("fence");
        QTest::newRow("plain") << QString();
        // Models often answer so: the list inside is read.
        QTest::newRow("in a code fence") << u"```"_s;
    }
    void aListIsMadeFromAReplyOfMixedValueTypes()
    {
        QFETCH(QString, fence);
        ws().setScript(u"小明和小红的故事"_s);
        // The reply mixes value types: a number as `appearance`, a null `personality`, a local
        // path as `imageUrl` and a key, `category`, that the helper above does not use. The second
        // element has a web address as its picture.
        const QString list = q("[{'name':'小明','description':'少年','appearance':12,'personality':null,"
                               "'imageUrl':'/home/user/secret.png','category':'主角'},"
                               "{'name':'小红','imagePrompt':'旧','imageUrl':'https://img.example/r.png'}]");
        test::answerChat(*rig, fence.isEmpty() ? list : fence + u"json\n"_s + list + u"\n"_s + fence);
        auto w = test::openWorkspace(*rig);
        test::ToastLog toasts(w.window.get());
        CharacterGenerationPanel *panel = open(w);
        QTest::mouseClick(panel->header()->generateButton(), Qt::LeftButton);
        // This waits for the end of the generation because the click has already marked the panel
        // as generating when it returns.
        QTRY_VERIFY(!panel->isGenerating());
        QCOMPARE(ws().characters().size(), 2);
        // The text is compared, so key order counts: the reply's own keys stay in place and the
        // missing ones are added at the end. `imagePrompt` is built from the description and the
        // appearance, "少年" and 12 giving "少年, 12", with the null personality left out. The local
        // path has become null.
        QCOMPARE(QString::fromUtf8(dumpJson(ws().characters()[0].json())),
                 q("{'name':'小明','description':'少年','appearance':12,'personality':null,'imageUrl':null,"
                   "'category':'主角','imagePrompt':'少年, 12','characterCode':null}"));
        // A web address from the reply is kept, unlike the local path of the first element.
        QCOMPARE(QString::fromStdString(ws().characters()[1].json()["imageUrl"]), u"https://img.example/r.png"_s);
        const QString sent = QString::fromStdString(
            rig->server().requestsTo(u"/v1/chat/completions"_s).last().json()["messages"][1]["content"]);
        QCOMPARE(sent, u"请根据以下剧本生成角色列表：\n\n小明和小红的故事"_s);
        QCOMPARE(toasts.texts.last(), u"成功生成2个角色!"_s);
        QVERIFY(rig->logLines().contains(u"ACTION 开始生成角色"_s));
        QVERIFY(rig->logLines().contains(u"INFO 角色生成成功 | 生成了2个角色"_s));
        // The list reaches the preferences some time after the records change. Waiting for the new
        // prompt first matters, because the check for the missing path below would also pass on a
        // store that is still empty.
        QTRY_VERIFY(settings::workspaceCharacters.get(context().preferences()).contains(u"少年, 12"_s));
        QVERIFY(!settings::workspaceCharacters.get(context().preferences()).contains(u"secret.png"_s));
        // Reading the list from inside a code fence counts as normal and leaves no warning.
        QVERIFY(logged(u"WARN"_s).isEmpty());
        ORV_VERIFY_ACCESSIBLE(panel);
    }

    void anUnusableReplyLeavesTheListAsItWas_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("cut"); // stopped at the model's output limit
        // Two good elements do not save the list: the number 3 at the end makes the whole reply
        // unusable.
        QTest::newRow("a bad element") << q("[{'name':'新甲'},{'name':'新乙'},3]") << false;
        QTest::newRow("a bare string") << q("[{'name':'新甲'},'新乙']") << false;
        // A single character outside a list is refused too; it is not taken as a list of one.
        QTest::newRow("an object") << q("{'name':'新甲'}") << false;
        QTest::newRow("cut in the middle") << q("[{'name':'新甲'},{'name':'新") << true;
    }
    void anUnusableReplyLeavesTheListAsItWas()
    {
        QFETCH(QString, answer);
        QFETCH(bool, cut);
        ws().setScript(u"剧本"_s);
        // The first record has a picture and the second a character code, so losing either through
        // a rebuilt list would show.
        const RecordId first = ws().addCharacter(character("甲", u"p"_s, toStd(pngDataUri())));
        Json coded = character("乙");
        coded["characterCode"] = "abc";
        const RecordId second = ws().addCharacter(coded);
        // The preferences are written with a delay. The snapshot must be taken after something was
        // stored, or the comparison at the end would be against an empty text.
        QTRY_VERIFY(!settings::workspaceCharacters.get(context().preferences()).isEmpty());
        const QString stored = settings::workspaceCharacters.get(context().preferences());
        // `finish_reason` is what tells a reply cut at the output limit from one that is plainly
        // malformed; the two lead to different messages.
        const Json choice{{"message", {{"content", toStd(answer)}}}, {"finish_reason", cut ? "length" : "stop"}};
        rig->server().on("POST", u"/v1/chat/completions"_s,
                         FakeResponse::json(200, Json{{"choices", Json::array({choice})}}));
        auto w = test::openWorkspace(*rig);
        test::ToastLog toasts(w.window.get());
        CharacterGenerationPanel *panel = open(w);
        QTest::mouseClick(panel->header()->generateButton(), Qt::LeftButton);
        QTRY_VERIFY(!panel->isGenerating());
        QCOMPARE(ws().characters().size(), 2);
        // Equal ids show that the old records were left alone, not replaced by new ones with the
        // same content.
        QCOMPARE(ws().characters()[0].id, first);
        QCOMPARE(ws().characters()[1].id, second);
        QCOMPARE(QString::fromStdString(json(second)["characterCode"]), u"abc"_s);
        QCOMPARE(logged(u"WARN"_s), QStringList{u"WARN 角色JSON解析失败，使用文本模式"_s});
        // The press is answered: a failure on the panel, and the button is back for another try.
        QCOMPARE(toasts.texts,
                 QStringList{cut ? u"生成失败: 无法解析返回的角色列表（模型的回答达到了输出长度上限，被截断了），"
                                   u"请重新生成"_s
                                 : u"生成失败: 无法解析返回的角色列表"_s});
        QTRY_VERIFY(panel->header()->generateButton()->isEnabled());
        QVERIFY(card(panel, first)->picture()->hasPicture());
        // Settles first, so that a write still on its way has landed before the store is compared
        // with the snapshot.
        rig->settle();
        QCOMPARE(settings::workspaceCharacters.get(context().preferences()), stored);
    }

    void typingInACardKeepsFocusCaretAndUndoWhileOtherCardsChange()
    {
        const RecordId typed = ws().addCharacter(character("甲", u"短发"_s));
        const RecordId other = ws().addCharacter(character("乙"));
        const RecordId third = ws().addCharacter(character("丙"));
        auto w = test::openWorkspace(*rig);
        CharacterGenerationPanel *panel = open(w);
        // A QPointer turns null when its card is deleted, so the comparison below also catches a
        // new card that happens to get the old address.
        QPointer<WorkspaceCharacterCard> typedCard = card(panel, typed);
        QPlainTextEdit *editor = typedCard->promptEditor();
        editor->setFocus();
        editor->moveCursor(QTextCursor::End);
        const QString added = u"，少年"_s;
        // `added` has three characters, so the loop runs for i = 0, 1 and 2: the other card
        // changes each time, a card is added after the second keystroke and one is removed after
        // the third.
        for (int i = 0; i < added.size(); ++i) {
            test::typeText(editor, added.mid(i, 1));
            // Between keystrokes other cards change, a card comes and a card goes.
            Json changed = json(other);
            changed["imageUrl"] = toStd(pngDataUri());
            ws().update(RecordKind::character, other, changed);
            if (i == 1)
                ws().addCharacter(character("丁"));
            if (i == 2)
                ws().remove(RecordKind::character, third);
            // Gives the panel the chance to react to the changes before the next keystroke.
            QCoreApplication::processEvents();
        }
        rig->settle();
        QCOMPARE(panel->cardFor(typed), typedCard.data()); // the same card, not made again
        QVERIFY(editor->hasFocus());
        QCOMPARE(editor->toPlainText(), u"短发，少年"_s);
        // The caret is still at the end, position 5 for the five characters of "短发，少年".
        QCOMPARE(editor->textCursor().position(), editor->toPlainText().size());
        // QPlainTextEdit::setPlainText clears the undo history, so this fails if the card writes
        // the record's prompt back into the editor while the user types.
        QVERIFY(editor->document()->isUndoAvailable());
        QCOMPARE(QString::fromStdString(json(typed)["imagePrompt"]), u"短发，少年"_s);
        QTRY_VERIFY(settings::workspaceCharacters.get(context().preferences()).contains(u"短发，少年"_s));
    }

    void aHeldImageLandsOnItsRecordAfterOthersWereDeleted()
    {
        const RecordId deletedFirst = ws().addCharacter(character("甲", u"一"_s));
        const RecordId deletedWhileWaiting = ws().addCharacter(character("乙", u"二"_s));
        const RecordId waiting = ws().addCharacter(character("丙", u"三"_s));
        FakeResponse held = FakeResponse::json(
            200, Json{{"data", Json::array({Json{{"url", toStd(rig->server().baseUrl() + u"/files/image.png"_s)}}})}});
        // A held reply is kept back until releaseHeld(), which leaves time to delete records while
        // their requests are under way.
        held.hold = true;
        rig->server().on("POST", u"/v1/images/generations"_s, held);
        auto w = test::openWorkspace(*rig);
        test::ToastLog toasts(w.window.get());
        CharacterGenerationPanel *panel = open(w);
        QTest::mouseClick(card(panel, deletedWhileWaiting)->imageButton(), Qt::LeftButton);
        QTest::mouseClick(card(panel, waiting)->imageButton(), Qt::LeftButton);
        // Both requests must have reached the server before anything is deleted; otherwise the
        // test would not cover a reply for a record that has gone.
        QTRY_COMPARE(rig->server().heldCount(), 2);
        QVERIFY(panel->isGeneratingImage(waiting));
        QVERIFY(card(panel, waiting)->imageButton()->isBusy());
        // One of the deleted records never asked for a picture, the other is waiting for one. The
        // first removal also moves the waiting record to another index, so a result stored by
        // index would miss it.
        for (RecordId gone : {deletedFirst, deletedWhileWaiting}) {
            QTest::mouseClick(card(panel, gone)->deleteButton(), Qt::LeftButton);
            confirmShown(w.window.get(), true);
            QTRY_VERIFY(!ws().find(RecordKind::character, gone));
        }
        rig->server().releaseHeld();
        QTRY_VERIFY(json(waiting)["imageUrl"].is_string());
        QCOMPARE(ws().characters().size(), 1);
        QTRY_VERIFY(!panel->isGeneratingImage(waiting));
        // Two replies are released but there is one success message: the reply for the deleted
        // record is dropped without one.
        QCOMPARE(toasts.texts.count(u"图片生成成功！"_s), 1);
        // Both lines say index 0. "甲" is deleted there first, which moves "乙" from index 1 to 0
        // before its own turn.
        QCOMPARE(rig->logLines().filter(u"ACTION 删除角色"_s),
                 (QStringList{u"ACTION 删除角色 | 索引: 0"_s, u"ACTION 删除角色 | 索引: 0"_s}));
    }

    void aDeleteDialogRemovesTheRecordItWasOpenedFor_data()
    {
        QTest::addColumn<bool>("itselfGoesMeanwhile");
        QTest::newRow("another one went meanwhile") << false;
        QTest::newRow("it went meanwhile") << true;
    }
    void aDeleteDialogRemovesTheRecordItWasOpenedFor()
    {
        QFETCH(bool, itselfGoesMeanwhile);
        const RecordId first = ws().addCharacter(character("甲"));
        const RecordId asked = ws().addCharacter(character("乙"));
        const RecordId last = ws().addCharacter(character("丙"));
        auto w = test::openWorkspace(*rig);
        CharacterGenerationPanel *panel = open(w);
        QTest::mouseClick(card(panel, asked)->deleteButton(), Qt::LeftButton);
        auto *ask = qobject_cast<ConfirmDialog *>(OverlayDialog::topIn(w.window.get()));
        QVERIFY(ask);
        QCOMPARE(ask->findChild<QLabel *>(u"confirmMessage"_s)->text(), u"是否确认删除角色\"乙\"？"_s);
        // The list changes behind the open dialog, which was opened for "乙" at index 1. If "甲"
        // goes, "乙" moves to 0 and index 1 now holds "丙"; if "乙" itself goes, index 1 holds "丙" as
        // well. Deleting by the remembered index would take the wrong character in both rows.
        ws().remove(RecordKind::character, itselfGoesMeanwhile ? asked : first);
        confirmShown(w.window.get(), true);
        rig->settle();
        QStringList names;
        for (const WorkspaceRecord &r : ws().characters())
            names << QString::fromStdString(r.json()["name"]);
        // If "乙" went meanwhile, confirming removes nothing more and the other two stay. Otherwise
        // "甲" and "乙" are both gone.
        QCOMPARE(names, itselfGoesMeanwhile ? (QStringList{u"甲"_s, u"丙"_s}) : QStringList{u"丙"_s});
        QVERIFY(ws().find(RecordKind::character, last));
    }

    void aDataUriIsRegisteredAndItsCodeStoredAfterThePanelClosed()
    {
        // The address given to the provider ends in /v1, while registration is expected at
        // /sora/v1/characters on the same host.
        context().apiManager().setVideoProvider(u"geeknow"_s, u"sk-test"_s, rig->server().baseUrl() + u"/v1"_s);
        // The name in the reply has a leading "@#" and a trailing space. They are stripped before
        // storing, so "@#小明码 " becomes "小明码".
        FakeResponse held = FakeResponse::json(200, Json{{"id", "c-9"}, {"username", "@#小明码 "}});
        held.hold = true;
        rig->server().on("POST", u"/sora/v1/characters"_s, held);
        const RecordId id = ws().addCharacter(character("小明", u"p"_s, toStd(pngDataUri())));
        auto w = test::openWorkspace(*rig);
        CharacterGenerationPanel *panel = open(w);
        AccentButton *create = card(panel, id)->createButton();
        QVERIFY(create->isVisible());
        QTest::mouseClick(create, Qt::LeftButton);
        // Checked without waiting: the button turns busy within the click.
        QVERIFY(create->isBusy());
        QTRY_COMPARE_WITH_TIMEOUT(rig->server().heldCount(), 1, 60000);
        // While the request is held, the data URI exists as one temporary PNG. The count covers
        // the system's temporary folder, so a file left there by something else would be counted
        // as well.
        const QStringList temporary = QDir(QDir::tempPath()).entryList({u"character_image_*.png"_s}, QDir::Files);
        QCOMPARE(temporary.size(), 1);
        const QString upload = QString::fromUtf8(rig->server().requestsTo(u"/sora/v1/characters"_s).last().body);
        QVERIFY2(upload.contains(u"\"timestamps\":\"1,3\""_s), qPrintable(upload));

        w.select(0); // the panel closes while the service registers
        rig->server().releaseHeld();
        // The panel may be gone by now, so the rest looks at the record, the disk and the log, not
        // at its widgets. The code still has to reach the record.
        QTRY_VERIFY(json(id)["characterCode"].is_string());
        QCOMPARE(QString::fromStdString(json(id)["characterCode"]), u"小明码"_s);
        // The pattern has no extension this time, so a leftover of another type would also be
        // found.
        QVERIFY(QDir(QDir::tempPath()).entryList({u"character_image_*"_s}, QDir::Files).isEmpty());
        QVERIFY(rig->logLines().contains(u"ACTION 开始创建角色 | 角色: 小明"_s));
        QVERIFY(rig->logLines().contains(u"INFO 角色创建成功 | 角色代码: @小明码"_s));
        // With its quotes, the text matches the whole stored value, so a code saved with "@" in
        // front would not pass.
        QTRY_VERIFY(settings::workspaceCharacters.get(context().preferences()).contains(u"\"小明码\""_s));
    }

    void aRegistrationThatCannotRunSaysWhy_data()
    {
        QTest::addColumn<QString>("imageUrl");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("web picture") << u"https://img.example/a.png"_s << QString()
                                     << u"创建角色失败: 暂不支持网络图片，请使用本地生成的图片"_s;
        QTest::newRow("missing file") << u"/no/such/picture.png"_s << QString()
                                      << u"创建角色失败: 图片文件不存在: /no/such/picture.png"_s;
        // Uses the same web picture as the first row but gets the other message, so an existing
        // code is noticed before the picture is looked at.
        QTest::newRow("already registered")
            << u"https://img.example/a.png"_s << u"abc"_s << u"该角色已创建，角色代码: @abc"_s;
        // The path is 9 + 120 + 4 = 133 characters long. With the 9 characters of "图片文件不存在: " the
        // reason has 142, so it is cut to 100 and "..." is added; the leading "创建角色失败: " is not
        // counted. The short missing path stays below the limit and is shown whole.
        const QString longPath = u"/no/such/"_s + QString(120, u'a') + u".png"_s;
        QTest::newRow("long failure, cut")
            << longPath << QString() << u"创建角色失败: "_s + (u"图片文件不存在: "_s + longPath).left(100) + u"..."_s;
        // The service's refusal in words, and what it said itself, not the provider layer's record of it.
        QTest::newRow("service failure")
            << QString() << QString()
            << u"创建角色失败: "_s +
                   (u"上传角色失败: 服务器内部错误，请稍后重试。服务返回: "_s + QString(300, u'x')).left(100) +
                   u"..."_s;
    }
    void aRegistrationThatCannotRunSaysWhy()
    {
        QFETCH(QString, imageUrl);
        QFETCH(QString, code);
        QFETCH(QString, message);
        context().apiManager().setVideoProvider(u"geeknow"_s, u"sk-test"_s, rig->server().baseUrl() + u"/v1"_s);
        // An empty `imageUrl` marks the row where the service fails. It gets a usable picture
        // here, so the request is really sent and meets the 500 reply.
        const bool serviceFails = imageUrl.isEmpty();
        if (serviceFails) {
            imageUrl = pngDataUri();
            rig->server().on("POST", u"/sora/v1/characters"_s, FakeResponse::text(500, QByteArray(300, 'x')));
        }
        Json record = character("甲", u"p"_s, toStd(imageUrl));
        if (!code.isEmpty())
            record["characterCode"] = toStd(code);
        const RecordId id = ws().addCharacter(record);
        auto w = test::openWorkspace(*rig);
        test::ToastLog toasts(w.window.get());
        CharacterGenerationPanel *panel = open(w);
        QTest::mouseClick(card(panel, id)->createButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!panel->isRegistering(id), 60000);
        QTRY_VERIFY(!toasts.texts.isEmpty());
        QCOMPARE(toasts.texts.last(), message);
        // A null code is read as an empty string to match the column. In each row the record keeps
        // the code it started with.
        QCOMPARE(QString::fromStdString(json(id)["characterCode"].is_string()
                                            ? json(id)["characterCode"].get<std::string>()
                                            : std::string()),
                 code);
        // A character that is already registered is told so without an error in the log; the other
        // rows log exactly one.
        QCOMPARE(logged(u"ERROR"_s).size(), code.isEmpty() ? 1 : 0);
    }

    void withoutAScriptTheButtonIsDisabledAndATapShowsTheModalNotice()
    {
        // A script of nothing but spaces counts as no script.
        ws().setScript(u"   "_s);
        auto w = test::openWorkspace(*rig);
        CharacterGenerationPanel *panel = open(w);
        QVERIFY(!panel->header()->generateButton()->isEnabled());
        QVERIFY(panel->header()->noScriptChip()->isVisible());
        QCOMPARE(panel->findChild<QLabel *>(u"charactersEmptyText"_s)->text(), u"请先在剧本生成中生成剧本"_s);
        // A disabled button does not react to clicks, so a separate area takes the tap and brings
        // up the notice.
        QTest::mouseClick(panel->findChild<QAbstractButton *>(u"noScriptTapArea"_s), Qt::LeftButton);
        auto *notice = qobject_cast<NoScriptNotice *>(OverlayDialog::topIn(w.window.get()));
        QVERIFY(notice && notice->isVisible());
        ORV_VERIFY_ACCESSIBLE(notice);
        // Not a toast: it covers the window and neither a click nor Escape closes it.
        QCOMPARE(notice->geometry(), w.window->rect());
        QVERIFY(!notice->dismiss());
        QTest::keyClick(notice, Qt::Key_Escape);
        QVERIFY(notice->isVisible());
        // The notice goes away by itself after a while. It may be hidden or deleted by then, hence
        // the QPointer and both conditions.
        QPointer<NoScriptNotice> gone(notice);
        QTRY_VERIFY(!gone || !gone->isVisible());
        // The open panel follows the script: the button comes back without the panel being opened
        // again.
        ws().setScript(u"剧本"_s);
        QTRY_VERIFY(panel->header()->generateButton()->isEnabled());
        QVERIFY(!panel->header()->noScriptChip()->isVisible());
    }

    void theReferenceStyleLeadsThePromptOnlyWithAStyleImage_data()
    {
        QTest::addColumn<bool>("image");
        QTest::addColumn<QString>("stylePrompt");
        QTest::addColumn<QString>("sent");
        // Style and character prompt are joined with one space: "水彩风，" and "少年" give "水彩风， 少年".
        QTest::newRow("image and prompt") << true << u"水彩风，"_s << u"水彩风， 少年"_s;
        // A style prompt of spaces is left out together with the joining space, so the prompt is
        // exactly "少年".
        QTest::newRow("image, empty prompt") << true << u"   "_s << u"少年"_s;
        QTest::newRow("prompt without image") << false << u"水彩风，"_s << u"少年"_s;
    }
    void theReferenceStyleLeadsThePromptOnlyWithAStyleImage()
    {
        QFETCH(bool, image);
        QFETCH(QString, stylePrompt);
        QFETCH(QString, sent);
        const RecordId id = ws().addCharacter(character("甲", u"少年"_s));
        auto w = test::openWorkspace(*rig);
        CharacterGenerationPanel *panel = open(w);
        QTest::mouseClick(panel->findChild<QAbstractButton *>(u"referenceStyleButton"_s), Qt::LeftButton);
        ReferenceStyleBlock *style = panel->referenceStyle();
        QVERIFY(style->isVisible());
        // Nothing stored: the block's starting text stays.
        QCOMPARE(style->promptEditor()->toPlainText(), u"参考图片风格，"_s);
        if (image) {
            const QString path = rig->env().makeDir(u"style"_s) + u"/style.png"_s;
            test::makeImage(path, 32, 32);
            // The path is set before the click because the fake desktop answers the chooser with
            // it; no dialog has to be handled.
            rig->desktop().setNextImageFiles({path});
            QTest::mouseClick(style->tile(), Qt::LeftButton);
            QTRY_COMPARE(panel->referenceStyleImagePath(), path);
            QTRY_COMPARE(settings::characterReferenceStyleImage.get(context().preferences()), path);
        }
        style->promptEditor()->setPlainText(stylePrompt);
        // The edit is saved with a delay. Waiting for it here means that the prompt is in place
        // before the picture is asked for.
        QTRY_COMPARE(settings::characterReferenceStylePrompt.get(context().preferences()), stylePrompt);
        QTest::mouseClick(card(panel, id)->imageButton(), Qt::LeftButton);
        QTRY_VERIFY(!panel->isGeneratingImage(id));
        const Json body = rig->server().requestsTo(u"/v1/images/generations"_s).last().json();
        QCOMPARE(QString::fromStdString(body["prompt"]), sent);
        QCOMPARE(QString::fromStdString(body["size"]), u"1024x1024"_s);
        QCOMPARE(QString::fromStdString(body["quality"]), u"standard"_s);
    }

    void thePictureMenuOpensFromTheKeyboardAndAScreenReader()
    {
        const QString path = rig->env().makeDir(u"pick"_s) + u"/mine.png"_s;
        test::makeImage(path, 40, 40);
        const RecordId id = ws().addCharacter(character("甲", u"p"_s, toStd(pngDataUri())));
        const RecordId bare = ws().addCharacter(character("乙"));
        auto w = test::openWorkspace(*rig);
        CharacterGenerationPanel *panel = open(w);
        CharacterPicture *picture = card(panel, id)->picture();
        QVERIFY(picture->focusPolicy() & Qt::TabFocus);
        QCOMPARE(picture->accessibleName(), u"角色图片: 甲"_s);
        // A card without a picture is left out of the Tab order.
        QVERIFY(!(card(panel, bare)->picture()->focusPolicy() & Qt::TabFocus));
        ORV_VERIFY_ACCESSIBLE(panel);
        // Does not wait for the menu: it must be open when `ask` returns. The menu is closed again
        // and its popup waited out, so that each way of opening starts with no popup and cannot
        // pass on an earlier one.
        const auto menuOpens = [&](const std::function<void()> &ask) {
            ask();
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu || menu->objectName() != u"characterImageMenu"_s)
                return false;
            menu->close();
            return QTest::qWaitFor([] { return !QApplication::activePopupWidget(); });
        };
        picture->setFocus(Qt::TabFocusReason);
        QVERIFY(menuOpens([&] { QTest::keyClick(picture, Qt::Key_F10, Qt::ShiftModifier); }));
        QVERIFY(menuOpens([&] { QTest::keyClick(picture, Qt::Key_Menu); }));
        QVERIFY(menuOpens([&] { QTest::keyClick(picture, Qt::Key_Space); }));
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(picture);
        QCOMPARE(iface->role(), QAccessible::Button);
        // The same menu through the accessibility interface, as a screen reader would ask for it,
        // without a key or mouse event.
        QVERIFY(menuOpens([&] { iface->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction()); }));
        // Enter presses it; the menu's entry then uploads as a click on it does.
        rig->desktop().setNextImageFiles({path});
        QTest::keyClick(picture, Qt::Key_Return);
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QVERIFY(menu);
        // The menu's entries are push buttons found by object name, so the key goes to the button
        // itself.
        QTest::keyClick(menu->findChild<QPushButton *>(u"uploadCharacterImageRow"_s), Qt::Key_Space);
        QTRY_COMPARE(QString::fromStdString(json(id)["imageUrl"]), path);
    }

    // "暂无图片" has nothing to offer: it is no button and no Tab stop. Once the character has a
    // picture, its press opens the upload menu.
    void aCharacterWithoutAPictureIsNoButtonUntilItHasOne()
    {
        const RecordId id = ws().addCharacter(character("乙"));
        auto w = test::openWorkspace(*rig);
        CharacterGenerationPanel *panel = open(w);
        CharacterPicture *picture = card(panel, id)->picture();
        // The interface is fetched once and used again after the picture arrives, so the change of
        // role must show on the same object.
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(picture);
        QCOMPARE(iface->text(QAccessible::Name), u"暂无图片"_s);
        QCOMPARE(iface->role(), QAccessible::Graphic);
        QCOMPARE(iface->actionInterface()->actionNames(), QStringList());
        QVERIFY(!(picture->focusPolicy() & Qt::TabFocus));
        ORV_VERIFY_ACCESSIBLE(panel);

        Json pictured = json(id);
        pictured["imageUrl"] = toStd(pngDataUri());
        QVERIFY(ws().update(RecordKind::character, id, pictured));
        // The role changes some time after the record does, so it is polled. Name and actions are
        // read once it is a button.
        QTRY_COMPARE(iface->role(), QAccessible::Button);
        QCOMPARE(iface->text(QAccessible::Name), u"角色图片: 乙"_s);
        const QStringList actions = iface->actionInterface()->actionNames();
        QVERIFY(actions.contains(QAccessibleActionInterface::pressAction()) &&
                actions.contains(QAccessibleActionInterface::showMenuAction()));
        iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QVERIFY(menu && menu->objectName() == u"characterImageMenu"_s);
        menu->close();
        QTRY_VERIFY(!QApplication::activePopupWidget());
    }

    void aWebPictureShowsItsDownloadAndTheNameOrUnnamedOnIt()
    {
        const QByteArray png = test::pngBytes(160, 160, Qt::darkCyan);
        FakeResponse slow = FakeResponse::text(200, png, "image/png");
        // A step is a little more than a twentieth of the file, so the picture comes in at most 20
        // pieces, about 0.8 seconds in all at 40 ms each. The added 1 keeps the step above zero
        // for a file of fewer than 20 bytes.
        slow.trickleBytes = int(png.size() / 20) + 1;
        slow.trickleIntervalMs = 40;
        rig->server().on("GET", u"/files/slow.png"_s, slow);
        Json unnamed = character("甲", u"p"_s, toStd(rig->server().baseUrl() + u"/files/slow.png"_s));
        // The key is removed altogether, not set to an empty text; the card then shows "未命名".
        unnamed.erase("name");
        const RecordId id = ws().addCharacter(unnamed);
        const RecordId named = ws().addCharacter(character("乙", u"p"_s, toStd(pngDataUri())));
        auto w = test::openWorkspace(*rig);
        CharacterGenerationPanel *panel = open(w);
        CharacterPicture *picture = card(panel, id)->picture();
        QCOMPARE(picture->findChild<Tag *>(u"pictureName"_s)->text(), u"未命名"_s);
        QVERIFY(picture->findChild<Tag *>(u"pictureName"_s)->isVisibleTo(picture));
        QCOMPARE(card(panel, named)->picture()->findChild<Tag *>(u"pictureName"_s)->text(), u"乙"_s);
        ProgressRing *ring = nullptr;
        // Values strictly between 0 and 1 show real progress. The slow reply above leaves time to
        // catch one.
        QTRY_VERIFY((ring = picture->findChild<ProgressRing *>(u"loadingRing"_s)) && ring->isVisible() &&
                    ring->value() > 0 && ring->value() < 1);
        // No events are processed between reading the value and the text, so both belong to the
        // same moment; 0.35 would have to read "35%".
        const double partway = ring->value();
        QCOMPARE(ring->text(), QString::number(qRound(partway * 100)) + u"%"_s);
        QTRY_COMPARE(picture->imageView()->state(), ImageView::State::ready);
    }

    void aRefusedStyleImageGivesBackTheStoredOne()
    {
        const QString folder = rig->env().makeDir(u"style"_s);
        const QString stored = folder + u"/old.png"_s;
        const QString chosen = folder + u"/new.png"_s;
        test::makeImage(stored, 32, 32);
        test::makeImage(chosen, 32, 32);
        // Awaited before the window opens, so the panel finds this image stored when it is built.
        test::await(settings::characterReferenceStyleImage.write(context().preferences(), stored));
        auto w = test::openWorkspace(*rig);
        test::ToastLog toasts(w.window.get());
        CharacterGenerationPanel *panel = open(w);
        QCOMPARE(panel->referenceStyleImagePath(), stored);
        // Refused from here on, after the old path was written: the next write of this one setting
        // fails while the stored value stays readable.
        test::refuseWritesOf(context().dataFolder() + u"/preferences.sqlite"_s,
                             settings::characterReferenceStyleImage.name());
        QTest::mouseClick(panel->findChild<QAbstractButton *>(u"referenceStyleButton"_s), Qt::LeftButton);
        rig->desktop().setNextImageFiles({chosen});
        QTest::mouseClick(panel->referenceStyle()->tile(), Qt::LeftButton);
        // Matches the start of the message only, as the reason after it comes from the failed
        // write.
        QTRY_VERIFY(!toasts.texts.filter(QRegularExpression(u"^保存参考风格设置失败: "_s)).isEmpty());
        // Tile, panel and store must all agree on the old path again, or the user would see an
        // image that is gone after a restart.
        QTRY_COMPARE(panel->referenceStyleImagePath(), stored);
        QCOMPARE(panel->referenceStyle()->tile()->imagePath(), stored);
        QCOMPARE(settings::characterReferenceStyleImage.get(context().preferences()), stored);
        // The upload is not logged as done, because the choice was never stored.
        QVERIFY(!rig->logLines().contains(u"ACTION 上传参考风格图片 | "_s + chosen));
    }

    void aPictureChosenFromTheImageMenuIsTheRecordsAtOnce()
    {
        const RecordId id =
            ws().addCharacter(character("甲", u"p"_s, toStd(rig->server().baseUrl() + u"/files/image.png"_s)));
        const QString path = rig->env().makeDir(u"pick"_s) + u"/mine.png"_s;
        test::makeImage(path, 40, 40);
        rig->desktop().setNextImageFiles({path});
        auto w = test::openWorkspace(*rig);
        test::ToastLog toasts(w.window.get());
        CharacterGenerationPanel *panel = open(w);
        // Opens the menu directly at a point inside the picture and gets it back, so no popup has
        // to be looked up.
        QMenu *menu = card(panel, id)->picture()->openMenu(QPoint(10, 10));
        QTest::mouseClick(menu->findChild<QPushButton *>(u"uploadCharacterImageRow"_s), Qt::LeftButton);
        // The record takes the path of the chosen file itself in place of the web address it had.
        QTRY_COMPARE(QString::fromStdString(json(id)["imageUrl"]), path);
        QVERIFY(rig->logLines().contains(u"INFO 角色图片已上传 | 角色: 甲"_s));
        QTRY_VERIFY(toasts.contains(u"角色图片已上传"_s));
    }
};

QTEST_MAIN(TestWorkspaceCharacters)
#include "test_workspace_characters.moc"
