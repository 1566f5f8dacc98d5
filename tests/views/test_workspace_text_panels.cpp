/*
 * Follows a text from the input field to the chat request and back into the panel, the preferences
 * and, for scripts, the shared workspace state. Story and script panels run through common test
 * bodies in which the index picks the panel, 0 for the story and 1 for the script. The fake server
 * answers with good, empty, cut, refused, delayed or failing replies, while the preferences can be
 * made to refuse writes. Several tests close the panel at an awkward moment, to show that a
 * request or a typed text outlives it. Results that arrive through timers or stores are awaited;
 * checks that something did not happen come after the work has finished or settled.
 */
#include "platform/json.h"
#include "platform/preferences.h"
#include "platform/timings.h"
#include "rig/app_rig.h"
#include "rig/auto_mode_fixtures.h"
#include "rig/navigator_window.h"
#include "rig/workspace_fixtures.h"
#include "services/app/theme_manager.h"
#include "services/base/settings.h"
#include "services/workspace/workspace_state.h"
#include "support/await.h"
#include "support/fake_desktop.h"
#include "support/fake_http_server.h"
#include "support/fake_services.h"
#include "support/refusing_preferences.h"
#include "support/test_env.h"
#include "views/kit/busy_button.h"
#include "views/kit/page_navigator.h"
#include "views/kit/toast.h"
#include "views/workspace/link_button.h"
#include "views/workspace/text_generation_panel.h"
#include "views/workspace/workspace_shell.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>

using namespace orv;
using test::chatAnswer;
using test::FakeResponse;
using namespace Qt::Literals::StringLiterals;

namespace {

// JSON written with single quotes, which keeps the tables readable.
QString q(const char *text)
{
    return QString::fromUtf8(text).replace(u'\'', u'"');
}

// An error reply whose service message is just "x", which the expected message for status 500
// repeats at its end.
FakeResponse failing(int status)
{
    return FakeResponse::json(status, Json{{"error", "x"}});
}

} // namespace

class TestWorkspaceTextPanels : public QObject {
    Q_OBJECT
    std::unique_ptr<test::AppRig> rig;

    AppContext &context() { return rig->context(); }
    Preferences &prefs() { return context().preferences(); }
    // Waits for the write to finish, so a panel or a restart that follows finds the value.
    void store(const Setting<QString> &key, const QString &value) { test::await(key.write(prefs(), value)); }
    QList<test::RecordedRequest> chats() { return rig->server().requestsTo(u"/v1/chat/completions"_s); }
    // Keeps only the error and action lines, in the order logged; the other levels would be noise
    // in these checks.
    QStringList errorsAndActions()
    {
        QStringList out;
        for (const QString &line : rig->logLines()) {
            if (line.startsWith(u"ERROR"_s) || line.startsWith(u"ACTION"_s))
                out << line;
        }
        return out;
    }
    // The panel of that position, typed into as a user does.
    TextGenerationPanel *openPanel(const test::WorkspaceWindow &w, int index, const QString &input)
    {
        w.select(index);
        auto *panel = qobject_cast<TextGenerationPanel *>(w.panel());
        // A null string means only open the panel and leave its loaded text alone. An empty but
        // non-null string is different: it enters the branch and selects the text.
        if (!input.isNull()) {
            panel->input()->setFocus();
            // The loaded text is selected first so that typing replaces it instead of adding to
            // it.
            panel->input()->selectAll();
            test::typeText(panel->input(), input);
        }
        return panel;
    }
    // Goes through the real button, so a busy button gets the same click as from a user. The
    // double request test relies on that.
    void generate(TextGenerationPanel *panel) const
    {
        QTest::mouseClick(panel->findChild<BusyButton *>(u"generateButton"_s), Qt::LeftButton);
    }

private Q_SLOTS:
    void init() { rig = std::make_unique<test::AppRig>(); }
    void cleanup() { rig.reset(); }

    void aScriptIsAskedForAsWrittenThenShownStoredAndPublished()
    {
        // Both groups hold a template of the same name with different texts. The request must
        // carry the one from the video group, which shows where the script panel looks.
        store(settings::workspaceTemplates, q("{'story':{'分镜':'故事模板'},'video':{'分镜':'剧本模板'}}"));
        store(settings::scriptSelectedTemplate, u"分镜"_s);
        test::answerChat(*rig, u"第一幕：樱花树下。"_s);
        auto w = test::openWorkspace(*rig);
        test::ToastLog toasts(w.window.get());
        TextGenerationPanel *panel = openPanel(w, 1, u"小明的故事"_s);
        QCOMPARE(panel->findChild<LinkButton *>(u"templateButton"_s)->text(), u"分镜"_s);
        generate(panel);
        QTRY_COMPARE(panel->generatedContent().value_or(QString()), u"第一幕：樱花树下。"_s);

        QCOMPARE(chats().size(), 1);
        // The doubled backslashes leave \n escapes in the JSON text, which become line breaks when
        // it is parsed. Both sides are then written out by the same function, so only the content
        // counts and not the spacing.
        const Json expected = parseJson(
            q("{'model':'gpt-test','messages':[{'role':'system','content':'你是一个专业的剧本作家，擅长创作动漫剧本。"
              "请根据用户提供的故事内容，生成一个完整的剧本，包含对话、场景描述、人物动作等。\\n\\n剧本模板'},"
              "{'role':'user','content':'请根据以下内容生成一个完整的动漫剧本：\\n\\n小明的故事'}],'temperature':0.7}")
                .toUtf8());
        QCOMPARE(QString::fromUtf8(dumpJson(chats()[0].json())), QString::fromUtf8(dumpJson(expected)));
        // Read without a wait: the script must already be published once the panel shows it,
        // whereas storing it may take a little longer.
        QCOMPARE(context().workspace().script(), u"第一幕：樱花树下。"_s);
        QCOMPARE(toasts.texts.last(), u"剧本生成成功！其他面板现在可以基于此剧本生成内容"_s);
        QVERIFY(errorsAndActions().contains(u"ACTION 剧本生成成功"_s));
        QTRY_COMPARE(settings::scriptOutput.get(prefs()), u"第一幕：樱花树下。"_s);
        // The answer is stored as it arrives; the typed text once typing has paused.
        QTRY_COMPARE(settings::scriptInput.get(prefs()), u"小明的故事"_s);
        QVERIFY(!panel->isGenerating());

        QTest::mouseClick(panel->findChild<QToolButton *>(u"copyResult"_s), Qt::LeftButton);
        QCOMPARE(rig->desktop().clipboard, u"第一幕：樱花树下。"_s);
        QCOMPARE(toasts.texts.last(), u"已复制到剪贴板"_s);
        QVERIFY(errorsAndActions().contains(u"ACTION 复制剧本全文"_s));
    }

    void theStoredScriptIsTheWorkspacesFromTheStart()
    {
        store(settings::scriptOutput, u"存好的剧本"_s);
        store(settings::scriptInput, u"存好的故事"_s);
        // Both texts are stored before the restart, so the workspace can only have them from the
        // preferences.
        rig->restart();
        auto w = test::openWorkspace(*rig);
        // After a restart the other panels have the script before the script panel was shown.
        w.select(3);
        QCOMPARE(context().workspace().script(), u"存好的剧本"_s);
        w.select(1);
        // Opening the script panel must neither clear nor replace the script that was already
        // published.
        QCOMPARE(context().workspace().script(), u"存好的剧本"_s);
        auto *panel = w.panelAs<ScriptGenerationPanel>();
        QCOMPARE(panel->input()->toPlainText(), u"存好的故事"_s);
        // A load is no edit: nothing is saved for it.
        QVERIFY(!panel->hasPendingSave());
    }

    void theFocusedInputOfTheStoryAndScriptPanelsHasATwoPixelBorder_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("border");
        QTest::newRow("story") << 0 << 2;
        QTest::newRow("script") << 1 << 2;
        // The counter-case: an editor on another panel keeps a border of one pixel, so a rule that
        // widened the border of every editor would fail here.
        QTest::newRow("a character's prompt") << 3 << 1;
    }
    void theFocusedInputOfTheStoryAndScriptPanelsHasATwoPixelBorder()
    {
        QFETCH(int, index);
        QFETCH(int, border);
        // Without a character the third row would find no prompt editor, since that field belongs
        // to a character's card.
        context().workspace().addCharacter(Json{{"name", "甲"}, {"imagePrompt", "p"}});
        auto w = test::openWorkspace(*rig);
        w.select(index);
        QPlainTextEdit *field = index == 3 ? nullptr : qobject_cast<TextGenerationPanel *>(w.panel())->input();
        // The character's editor may come only after the event loop has run, so it is searched for
        // again until it is there. The other two fields come straight from their panel.
        if (!field)
            QTRY_VERIFY((field = w.panel()->findChild<QPlainTextEdit *>(u"characterPromptEditor"_s)));
        const QRgb primary = context().theme().colors().primary.rgb();
        // Reads the pixel x steps from the left edge at half the field's height. The alpha byte is
        // forced to full so that the value can be compared with the theme's colour.
        const auto rim = [field](int x) { return field->grab().toImage().pixel(x, field->height() / 2) | 0xFF000000u; };
        QVERIFY(rim(0) != primary);
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        QCOMPARE(rim(0), primary);
        // A border of 2 colours pixels 0 and 1, a border of 1 only pixel 0. Pixel 2 must be free
        // of the colour in both cases, which sets the upper limit.
        QCOMPARE(rim(1) == primary, border == 2);
        QVERIFY(rim(2) != primary);
    }

    // An empty answer and a refusal alike: the refusal's own words are shown.
    void anEmptyAnswerIsAFailureAndTheEarlierResultStays_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QString>("why");
        const QString empty = u"聊天补全失败: 模型没有返回任何内容，服务的回答无法使用，请重试"_s;
        const QString refused = u"聊天补全失败: 模型拒绝回答，内容被服务拒绝，请修改描述后重试。服务返回: 无法协助"_s;
        // The content is two blanks and a line break, so not empty as a string; it must still
        // count as no answer.
        QTest::newRow("story") << 0 << QByteArray(R"({"content":"  \n"})") << empty;
        QTest::newRow("script") << 1 << QByteArray(R"({"content":"  \n"})") << empty;
        // Here the content is null and the refusal has its own field, whose words must appear at
        // the end of the message.
        QTest::newRow("story refused") << 0 << QByteArray(R"({"content":null,"refusal":"无法协助"})") << refused;
        QTest::newRow("script refused") << 1 << QByteArray(R"({"content":null,"refusal":"无法协助"})") << refused;
    }
    void anEmptyAnswerIsAFailureAndTheEarlierResultStays()
    {
        QFETCH(int, index);
        QFETCH(QByteArray, message);
        QFETCH(QString, why);
        const QString log = (index == 0 ? u"ERROR 故事生成失败 | "_s : u"ERROR 剧本生成失败 | "_s) + why;
        // The earlier result is stored before the panel opens, so the panel loads it and has
        // something to lose when the request fails.
        store(index == 0 ? settings::storyOutput : settings::scriptOutput, u"上一次的结果"_s);
        // The row supplies only the message object; the surrounding choices list is put around it
        // here. The status is 200, so the failure must be found in the body.
        rig->server().on("POST", u"/v1/chat/completions"_s,
                         FakeResponse::text(200, R"({"choices":[{"message":)" + message + "}]}", "application/json"));
        auto w = test::openWorkspace(*rig);
        test::ToastLog toasts(w.window.get());
        TextGenerationPanel *panel = openPanel(w, index, u"输入"_s);
        generate(panel);
        QTRY_VERIFY(toasts.contains(u"生成失败: "_s + why));
        QTRY_VERIFY(!panel->isGenerating());
        QCOMPARE(panel->generatedContent().value_or(QString()), u"上一次的结果"_s);
        QVERIFY(errorsAndActions().contains(log));
        // A failed request does not stop the typed input from being saved; only the output keeps
        // its old value.
        QTRY_COMPARE((index == 0 ? settings::storyInput : settings::scriptInput).get(prefs()), u"输入"_s);
        QCOMPARE((index == 0 ? settings::storyOutput : settings::scriptOutput).get(prefs()), u"上一次的结果"_s);
        // Only a script is published, so the workspace is checked for that panel alone: the other
        // panels must go on working from the earlier script.
        if (index == 1)
            QCOMPARE(context().workspace().script(), u"上一次的结果"_s);
    }

    // A cut answer is kept, stored and published, and the panel says it was cut; a refused key says
    // so in the user's words with the service's own message, and nothing is stored.
    void aCutAnswerIsKeptAndARefusedKeyNamed_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("message");
        // The finish reason "length" is what marks an answer as cut short by the output limit,
        // although the request itself succeeded.
        const QByteArray cut = R"({"choices":[{"message":{"content":"第一幕：樱花"},"finish_reason":"length"}]})";
        const QByteArray key = R"({"error":{"message":"Incorrect API key provided","code":"invalid_api_key"}})";
        QTest::newRow("story cut")
            << 0 << 200 << cut << u"第一幕：樱花"_s
            << u"故事已生成，但模型的回答达到了输出长度上限，被截断了，内容可能不完整，可以重新生成"_s;
        QTest::newRow("script cut")
            << 1 << 200 << cut << u"第一幕：樱花"_s
            << u"剧本已生成，但模型的回答达到了输出长度上限，被截断了，内容可能不完整，可以重新生成"_s;
        // For a refused key the expected stored text is the earlier result. The story panel has a
        // short sentence of its own for this, while the script panel puts its general failure text
        // in front.
        QTest::newRow("story key") << 0 << 401 << key << u"上一次的结果"_s
                                   << u"API 密钥无效，请检查设置中的 API Key。服务返回: Incorrect API key provided"_s;
        QTest::newRow("script key") << 1 << 401 << key << u"上一次的结果"_s
                                    << u"生成失败: 聊天补全失败: 401，API Key 无效、已过期或没有权限，请在设置中检查 "
                                       u"API Key。服务返回: Incorrect "
                                       u"API key provided"_s;
    }
    void aCutAnswerIsKeptAndARefusedKeyNamed()
    {
        QFETCH(int, index);
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(QString, stored);
        QFETCH(QString, message);
        const Setting<QString> &output = index == 0 ? settings::storyOutput : settings::scriptOutput;
        store(output, u"上一次的结果"_s);
        rig->server().on("POST", u"/v1/chat/completions"_s, FakeResponse::text(status, reply, "application/json"));
        // Both sizes run on one rig, so in the second pass the store already holds what the first
        // one left. The toast log is new for each window, so the message must appear again.
        for (const QSize size : {QSize(1280, 800), QSize(800, 600)}) {
            auto w = test::openWorkspace(*rig, size);
            test::ToastLog toasts(w.window.get());
            TextGenerationPanel *panel = openPanel(w, index, u"输入"_s);
            generate(panel);
            QTRY_VERIFY(toasts.contains(message));
            QTRY_VERIFY(!panel->isGenerating());
            QTRY_COMPARE(output.get(prefs()), stored);
            QCOMPARE(panel->generatedContent().value_or(QString()), stored);
            if (index == 1)
                QCOMPARE(context().workspace().script(), stored);
            rig->settle(w.window.get());
            // The name is made of the row, the size and underscores for blanks: the row "story
            // cut" at 1280 x 800 gives text_panel_story_cut_1280x800.
            test::saveShot(w.window.get(), u"text_panel_%1_%2x%3"_s.arg(QString::fromLatin1(QTest::currentDataTag()))
                                               .arg(size.width())
                                               .arg(size.height())
                                               .replace(u' ', u'_'));
        }
    }

    // The script is paid for: it is stored and published whichever panel is open, and a script panel
    // made meanwhile shows it runs and sends no second request.
    void aScriptArrivingAfterTheSwitchIsStoredAndPublished()
    {
        store(settings::scriptOutput, u"旧剧本"_s);
        FakeResponse held = chatAnswer(u"新剧本"_s);
        // The server takes the request but keeps the answer back until it is released, which
        // leaves time to switch panels while the request is under way.
        held.hold = true;
        rig->server().on("POST", u"/v1/chat/completions"_s, held);
        auto w = test::openWorkspace(*rig);
        test::ToastLog toasts(w.window.get());
        generate(openPanel(w, 1, u"故事"_s));
        // The switch must not come before the server has the request, or the test would not show
        // what happens to one in flight.
        QTRY_COMPARE(rig->server().heldCount(), 1);
        w.select(0);
        auto *again = openPanel(w, 1, QString());
        auto *button = again->findChild<BusyButton *>(u"generateButton"_s);
        // This panel was made after the request was sent, so it can know of the run only from
        // something that outlives the panel that started it.
        QVERIFY(again->isGenerating() && button->isBusy());
        generate(again);
        // Leaves the script panel again, so none is open when the answer comes in.
        w.select(0);
        rig->server().releaseHeld();
        QTRY_COMPARE(context().workspace().script(), u"新剧本"_s);
        QTRY_COMPARE(settings::scriptOutput.get(prefs()), u"新剧本"_s);
        // What was typed just before the switch is kept.
        QCOMPARE(settings::scriptInput.get(prefs()), u"故事"_s);
        QVERIFY(errorsAndActions().contains(u"ACTION 剧本生成成功"_s));
        // A second request would need a moment to arrive, so things are left to settle before the
        // requests are counted.
        rig->settle();
        QCOMPARE(chats().size(), 1);
        // Its message was for the script panel, which had closed.
        QVERIFY(!toasts.contains(u"剧本生成成功！其他面板现在可以基于此剧本生成内容"_s));
        QCOMPARE(openPanel(w, 1, QString())->generatedContent().value_or(QString()), u"新剧本"_s);
    }

    void aRefusedWriteIsShownAndTheChoiceStaysAsStored()
    {
        store(settings::workspaceTemplates, q("{'video':{'分镜':'剧本模板'}}"));
        auto w = test::openWorkspace(*rig);
        test::ToastLog toasts(w.window.get());
        TextGenerationPanel *panel = openPanel(w, 1, QString());
        // Writes are refused only now, after the templates were stored and the panel has loaded
        // them; earlier, the setup itself would have failed.
        test::refuseWrites(context().dataFolder() + u"/preferences.sqlite"_s);
        auto *button = panel->findChild<LinkButton *>(u"templateButton"_s);
        QTest::mouseClick(button, Qt::LeftButton);
        auto *dialog = w.window->findChild<QWidget *>(u"promptTemplateDialog"_s);
        QVERIFY(dialog);
        QTest::mouseClick(dialog->findChildren<QAbstractButton *>(u"templateRow"_s).value(0), Qt::LeftButton);
        QTest::mouseClick(dialog->findChild<QAbstractButton *>(u"confirmSelectionButton"_s), Qt::LeftButton);
        QTRY_VERIFY(!toasts.texts.isEmpty() && toasts.texts.last().startsWith(u"保存模板选择失败: "_s));
        // The button still carries its general label, so the choice is not shown as made when it
        // could not be stored.
        QCOMPARE(button->text(), u"提示词模板"_s);
        QVERIFY(rig->logLines().filter(u"ERROR 保存模板选择失败"_s).size() == 1);

        // The same refusal now meets the delayed save of the input, which must report itself in
        // its own words rather than those of the template choice.
        panel->input()->setFocus();
        test::typeText(panel->input(), u"写不进去"_s);
        QTRY_VERIFY(toasts.texts.last().startsWith(u"保存剧本内容失败: "_s));
    }

    void theStoryRetriesAnUnavailableServiceAsItsTableSays_data()
    {
        QTest::addColumn<QList<int>>("statuses");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<bool>("succeeds");
        const QString retry = u"服务器暂时不可用，正在重试... (%1/3)"_s;
        // The first number is the retry about to be made: retry.arg(1) ends in (1/3). Three
        // failures thus bring two of these notes, and the third brings the final message.
        QTest::newRow("503 three times") << QList<int>{503, 503, 503}
                                         << QStringList{retry.arg(1), retry.arg(2),
                                                        u"服务器暂时不可用 (503)，请稍后重试或检查网络连接"_s}
                                         << false;
        QTest::newRow("503 then 200") << QList<int>{503, 200} << QStringList{retry.arg(1), u"故事生成成功！"_s} << true;
        // The second failure is of a kind that is not retried, so the run ends there, although an
        // attempt would still be left.
        QTest::newRow("503 then 401") << QList<int>{503, 401}
                                      << QStringList{retry.arg(1), u"API 密钥无效，请检查设置中的 API Key"_s} << false;
        QTest::newRow("429") << QList<int>{429} << QStringList{u"请求过于频繁，请稍后再试"_s} << false;
        QTest::newRow("500")
            << QList<int>{500}
            << QStringList{u"生成失败: 聊天补全失败: 500，服务暂时出错或不可用，请稍后重试。服务返回: x"_s} << false;
        // Status 0 stands for a connection closed without any reply. The expected text is only a
        // beginning, because messages are compared by how they start.
        QTest::newRow("no reply") << QList<int>{0} << QStringList{u"生成失败: 与 http://127.0.0.1:"_s} << false;
    }
    void theStoryRetriesAnUnavailableServiceAsItsTableSays()
    {
        QFETCH(QList<int>, statuses);
        QFETCH(QStringList, messages);
        QFETCH(bool, succeeds);
        timings().storyRetryBase = std::chrono::milliseconds(150);
        QList<FakeResponse> replies;
        for (int status : statuses) {
            FakeResponse r = status == 200 ? chatAnswer(u"完整的故事"_s) : failing(status);
            r.closeWithoutReply = status == 0;
            replies << r;
        }
        QList<qint64> sentAt;
        QElapsedTimer clock;
        clock.start();
        int next = 0;
        // Notes when each request arrives and answers with the reply of that position. The index
        // stops at the last one, so with two replies a third request would get the second again
        // and still be counted. The handler uses local variables by reference, so it must not be
        // called after this function has returned.
        rig->server().onHandler("POST", u"/v1/chat/completions"_s, [&](const test::RecordedRequest &) {
            sentAt << clock.elapsed();
            return replies[std::min<qsizetype>(next++, replies.size() - 1)];
        });
        auto w = test::openWorkspace(*rig);
        test::ToastLog toasts(w.window.get());
        TextGenerationPanel *panel = openPanel(w, 0, u"大纲"_s);
        generate(panel);
        // The panel counts as generating through the pauses between attempts too, so this wait
        // ends only after the last one.
        QTRY_VERIFY(!panel->isGenerating());
        // A dropped connection is one attempt: the request is never sent again by itself.
        const qsizetype attempts = statuses.size();
        QCOMPARE(sentAt.size(), int(attempts));
        // Equal counts mean that no message is missing or shown twice; after that each is compared
        // in order.
        QCOMPARE(toasts.texts.size(), messages.size());
        for (qsizetype i = 0; i < messages.size(); ++i)
            QVERIFY2(toasts.texts[i].startsWith(messages[i]), qPrintable(toasts.texts[i]));
        // All messages but the last are notes about a retry, which share one warning colour. The
        // colour of the final message is not checked here.
        for (qsizetype i = 0; i + 1 < messages.size(); ++i)
            QCOMPARE(toasts.colours[i], QColor(0xFF, 0x98, 0x00));
        // The n-th retry waits n times the base, within the 5 % a coarse timer may fire early.
        for (qsizetype n = 1; n < attempts; ++n)
            QVERIFY2(sentAt[n] - sentAt[n - 1] >= 150 * n * 95 / 100,
                     qPrintable(QString::number(sentAt[n] - sentAt[n - 1])));
        // No story was stored beforehand, so a failed run must leave the panel without any result,
        // not with an empty one.
        QCOMPARE(panel->generatedContent().has_value(), succeeds);
        QCOMPARE(rig->logLines().filter(u"ERROR 故事生成失败"_s).size(), succeeds ? 0 : 1);
        QVERIFY(context().workspace().script().isEmpty()); // a story is never published
    }

    void everyStoryAttemptReadsTheInputAfresh()
    {
        // Long enough to type into, whatever the machine's load.
        timings().storyRetryBase = std::chrono::milliseconds(1500);
        rig->server().onSequence("POST", u"/v1/chat/completions"_s, {failing(503), chatAnswer(u"故事"_s)});
        auto w = test::openWorkspace(*rig);
        test::ToastLog toasts(w.window.get());
        TextGenerationPanel *panel = openPanel(w, 0, u"初稿"_s);
        generate(panel);
        // The retry note shows that the first attempt is over and the second still waiting, which
        // is the moment in which the typing must fall.
        QTRY_VERIFY(toasts.contains(u"服务器暂时不可用，正在重试... (1/3)"_s));
        test::typeText(panel->input(), u"改"_s);
        QTRY_COMPARE(chats().size(), 2);
        // The user message has a lead before the input, so only its end is compared: the first
        // request ends with the draft, the second with the draft and the added character.
        QVERIFY(QString::fromStdString(chats()[0].json()["messages"][1]["content"]).endsWith(u"初稿"_s));
        QVERIFY(QString::fromStdString(chats()[1].json()["messages"][1]["content"]).endsWith(u"初稿改"_s));
    }

    // A refused write puts the store back to the file's text, which a panel opened again showed;
    // one made while the panel closed was only logged.
    void aRefusedTextIsShownWhereTheUserIsKeptAndStoredByTheNextSave_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("leave");
        QTest::newRow("story, another panel chosen") << 0 << false;
        QTest::newRow("script, the workspace left") << 1 << true;
    }
    void aRefusedTextIsShownWhereTheUserIsKeptAndStoredByTheNextSave()
    {
        QFETCH(int, index);
        QFETCH(bool, leave);
        // The panel's own description supplies its input key and error text, so both rows can
        // share the checks below.
        const TextPanelSpec &spec = index == 0 ? storyPanelSpec() : scriptPanelSpec();
        // The old text has to be stored while writes still succeed; it is what the store must hold
        // again after the refusal.
        store(*spec.inputKey, u"旧"_s);
        auto w = test::openWorkspace(*rig);
        test::ToastLog toasts(w.window.get());
        const QString file = context().dataFolder() + u"/preferences.sqlite"_s;
        test::refuseWrites(file);
        // Stored as the panel closes.
        timings().textSaveDebounce = std::chrono::seconds(60);
        openPanel(w, index, u"新写的"_s);
        // Either the whole workspace page goes or only the panel is changed. In both cases the
        // object that held the typed text is gone when the failure is reported.
        if (leave) {
            QTest::mouseClick(w.find<QAbstractButton>(u"backToGallery"_s), Qt::LeftButton);
            QTRY_VERIFY(!w.shell);
        } else {
            w.select(3);
        }
        // The message is looked for on the window, since the panel that tried to save no longer
        // exists to show it.
        QTRY_VERIFY(Toast::current(w.window.get()) &&
                    Toast::current(w.window.get())->text().startsWith(spec.saveError + u": "_s));
        QVERIFY(Toast::current(w.window.get())->text().contains(u"disk is full"_s));
        QCOMPARE(toasts.texts.filter(spec.saveError).size(), 1);
        // The store answers with the old text, so the new text found in the reopened panel below
        // cannot come from there.
        QCOMPARE(spec.inputKey->get(prefs()), u"旧"_s);

        if (leave) {
            // The page was destroyed on leaving, so a new one is built on the same context and
            // pushed in the same window. The helper's pointer is set to it, so that the selection
            // below acts on the new page.
            w.shell = new WorkspaceShell(context());
            w.nav->push(w.shell);
        }
        w.select(index);
        auto *panel = w.panelAs<TextGenerationPanel>();
        QCOMPARE(panel->input()->toPlainText(), u"新写的"_s);

        // Writes succeed again and the delay is short before the next key is typed, so the save
        // this key starts can go through quickly.
        test::acceptWrites(file);
        timings().textSaveDebounce = std::chrono::milliseconds(50);
        panel->input()->setFocus();
        // The cursor goes to the end so that the mark is appended. The stored value must then be
        // the kept text plus the mark, which proves that the refused text was saved along with it.
        panel->input()->moveCursor(QTextCursor::End);
        test::typeText(panel->input(), u"！"_s);
        // Held until the write has landed.
        QTRY_COMPARE(spec.inputKey->get(prefs()), u"新写的！"_s);
    }

    void aRetryWaitingWhenThePanelClosesIsSentAndItsAnswerStored()
    {
        timings().storyRetryBase = std::chrono::milliseconds(300);
        rig->server().onSequence("POST", u"/v1/chat/completions"_s, {failing(503), chatAnswer(u"迟到的故事"_s)});
        auto w = test::openWorkspace(*rig);
        test::ToastLog toasts(w.window.get());
        generate(openPanel(w, 0, u"大纲"_s));
        QTRY_VERIFY(toasts.contains(u"服务器暂时不可用，正在重试... (1/3)"_s));
        // Closes the story panel while the second attempt is still waiting for its time.
        w.select(1);
        QTRY_COMPARE(chats().size(), 2);
        // The input field went with the panel, yet the retry must still send the text that was in
        // it.
        QVERIFY(QString::fromStdString(chats()[1].json()["messages"][1]["content"]).endsWith(u"大纲"_s));
        QTRY_COMPARE(settings::storyOutput.get(prefs()), u"迟到的故事"_s);
        rig->settle();
        QVERIFY(!toasts.contains(u"故事生成成功！"_s));
        // The first attempt failed with 503, but a run that succeeds in the end must not leave a
        // failure in the log.
        QVERIFY(rig->logLines().filter(u"故事生成失败"_s).isEmpty());
        QVERIFY(context().workspace().script().isEmpty()); // a story is never published
    }
};

QTEST_MAIN(TestWorkspaceTextPanels)
#include "test_workspace_text_panels.moc"
