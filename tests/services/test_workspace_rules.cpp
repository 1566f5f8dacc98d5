/*
 * Tests the rules that turn workspace input into chat messages and chat answers into records,
 * along with story retries and the preparation of character registration. Most tests are tables: a
 * _data function fills the rows, and the function of the same name runs once per row. Answers go
 * from raw text through fence detection and JSON parsing to records with a fixed set of added
 * fields, and one bad element rejects the whole answer. Expected JSON is compared as dumped text,
 * so the order of keys is part of what is checked. Failures are built by hand as exceptions, so no
 * network is involved.
 */
#include "models/api_exception.h"
#include "platform/errors.h"
#include "platform/json.h"
#include "platform/text_bound.h"
#include "services/workspace/character_registration.h"
#include "services/workspace/story_retry.h"
#include "services/workspace/workspace_rules.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace orv;
using namespace orv::workspace;
using namespace Qt::Literals::StringLiterals;

// Lets a data table carry the enum as a column. The macro has to stand at global scope, before the
// first use of the type in a table.
Q_DECLARE_METATYPE(orv::workspace::Generation)

namespace {

// JSON written with single quotes, which keeps the tables readable.
QString q(const char *text)
{
    // Replaces every apostrophe, so {'a':1} becomes {"a":1}. A table text that needs a real
    // apostrophe cannot go through this function.
    return QString::fromUtf8(text).replace(u'\'', u'"');
}

std::exception_ptr api(int status, const QString &body = {})
{
    // The status appears both in the message and as a number of its own; the body is what the
    // service's explanation is later read from.
    return std::make_exception_ptr(ApiException::refused(u"聊天补全失败: "_s + QString::number(status), status, body));
}

} // namespace

class TestWorkspaceRules : public QObject {
    Q_OBJECT
    test::TestEnv env;

private Q_SLOTS:
    void messagesCarryTheInstructionTheTemplateAndTheInput_data()
    {
        QTest::addColumn<Generation>("generation");
        QTest::addColumn<QString>("templateText");
        QTest::addColumn<QString>("system");
        QTest::addColumn<QString>("user");
        const QString script =
            u"你是一个专业的剧本作家，擅长创作动漫剧本。请根据用户提供的故事内容，生成一个完整的剧本，包含对话、场景描述、人物动作等。"_s;
        // Without a template the system message is the bare instruction, with no trailing blank
        // line.
        QTest::newRow("script") << Generation::script << QString() << script
                                << u"请根据以下内容生成一个完整的动漫剧本：\n\n输入"_s;
        // The template is appended to the system message after one blank line; the user message
        // stays the same as without it.
        QTest::newRow("script with template") << Generation::script << u"模板"_s << script + u"\n\n模板"_s
                                              << u"请根据以下内容生成一个完整的动漫剧本：\n\n输入"_s;
        QTest::newRow("story")
            << Generation::story << QString()
            << u"你是一个专业的剧本作家，擅长创作动漫故事。请根据用户提供的大纲，生成一个完整、生动的剧本。"_s
            << u"请根据以下大纲生成一个完整的动漫剧本：\n\n输入"_s;
        // The three list generations demand a bare JSON array. The record tests further down show
        // which departures from that are still accepted.
        QTest::newRow("characters") << Generation::characters << QString()
                                    << u"你是一个专业的动漫角色设计师。请根据剧本内容分析并生成角色列表。\n请以JSON格式"
                                       u"返回，格式如下：\n[{\"name\": "
                                       u"\"角色名\", \"description\": \"角色描述\", \"appearance\": \"外貌特征\", "
                                       u"\"personality\": \"性格特点\"}]\n"
                                       u"只返回JSON数组，不要其他内容。"_s
                                    << u"请根据以下剧本生成角色列表：\n\n输入"_s;
        QTest::newRow("scenes")
            << Generation::scenes << QString()
            << u"你是一个专业的动漫场景设计师。请根据剧本内容分析并生成场景列表。\n请以JSON格式返回，格式如下：\n[{"
               u"\"name\": "
               u"\"场景名\", \"description\": \"场景描述\", \"atmosphere\": \"氛围\", \"time\": \"时间\"}]\n"
               u"只返回JSON数组，不要其他内容。"_s
            << u"请根据以下剧本生成场景列表：\n\n输入"_s;
        QTest::newRow("props") << Generation::props << QString()
                               << u"你是一个专业的动漫道具设计师。请根据剧本内容分析并生成重要物品列表。\n请以JSON格式"
                                  u"返回，格式如下：\n[{\"name\": "
                                  u"\"物品名\", \"description\": \"物品描述\", \"significance\": \"剧情意义\"}]\n"
                                  u"只返回JSON数组，不要其他内容。"_s
                               << u"请根据以下剧本生成重要物品列表：\n\n输入"_s;
    }
    void messagesCarryTheInstructionTheTemplateAndTheInput()
    {
        QFETCH(Generation, generation);
        QFETCH(QString, templateText);
        QFETCH(QString, system);
        QFETCH(QString, user);
        // The system message must come first, and within each message "role" comes before
        // "content".
        const Json expected = Json::array(
            {Json{{"role", "system"}, {"content", toStd(system)}}, Json{{"role", "user"}, {"content", toStd(user)}}});
        QCOMPARE(QString::fromUtf8(dumpJson(chatMessagesFor(generation, templateText, u"输入"_s))),
                 QString::fromUtf8(dumpJson(expected)));
    }

    void aTemplateTakesPartOnlyWhenChosenPresentAndNotEmpty()
    {
        // Covers the ways to end up without a template: none chosen, a chosen one with empty text,
        // and a chosen name that is no longer in the map. All give an empty text, which adds
        // nothing to the message.
        const LegacyTemplateMap::Templates held{{u"空"_s, QString()}, {u"有"_s, u"文本"_s}};
        QCOMPARE(templateTextFor(std::nullopt, held), QString());
        QCOMPARE(templateTextFor(u"空"_s, held), QString());
        QCOMPARE(templateTextFor(u"已删除"_s, held), QString());
        QCOMPARE(templateTextFor(u"有"_s, held), u"文本"_s);
    }

    void textFormOfReplyValues_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("present");
        // A string loses its quotes while other values keep their JSON spelling. Null yields no
        // value at all, which differs from an empty text.
        QTest::newRow("string") << q("'三'") << u"三"_s << true;
        QTest::newRow("whole number") << q("3") << u"3"_s << true;
        QTest::newRow("real") << q("2.5") << u"2.5"_s << true;
        QTest::newRow("flag") << q("true") << u"true"_s << true;
        QTest::newRow("object") << q("{'a':1}") << q("{'a':1}") << true;
        QTest::newRow("null") << q("null") << QString() << false;
    }
    void textFormOfReplyValues()
    {
        QFETCH(QString, json);
        QFETCH(QString, text);
        QFETCH(bool, present);
        const auto form = textForm(parseJson(json.toUtf8()));
        QCOMPARE(form.has_value(), present);
        // The optional is empty for null, so it may only be dereferenced when a text is expected.
        if (present)
            QCOMPARE(*form, text);
    }

    void characterRecordsFromAnAnswer_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("records");
        // The prompt is built from description, appearance and personality. The number 3 counts as
        // the text "3", while the empty and the null part are left out together with their
        // separators, giving just "3". The original fields keep their types, and the unknown
        // "category" survives.
        QTest::newRow("mixed value types")
            << q("[{'name':'甲','description':3,'appearance':'','personality':null,'category':'主角'}]")
            << q("[{'name':'甲','description':3,'appearance':'','personality':null,'category':'主角',"
                 "'imagePrompt':'3','imageUrl':null,'characterCode':null}]");
        // The parts are joined in a fixed order, whatever their order in the answer. The replaced
        // prompt keeps its place among the keys, while missing fields are added at the end.
        QTest::newRow("the three parts in order, a given prompt replaced")
            << q("[{'personality':'温柔','imagePrompt':'旧','description':'少女','appearance':'长发'}]")
            << q("[{'personality':'温柔','imagePrompt':'少女, 长发, 温柔','description':'少女','appearance':'长发',"
                 "'imageUrl':null,'characterCode':null}]");
        // With none of the three parts present the prompt is an empty string, not null.
        QTest::newRow("an address and a code kept")
            << q("[{'imageUrl':'https://img.example/a.png','characterCode':'abc'}]")
            << q("[{'imageUrl':'https://img.example/a.png','characterCode':'abc','imagePrompt':''}]");
        QTest::newRow("a data URI kept") << q("[{'imageUrl':'data:image/png;base64,AAAA'}]")
                                         << q("[{'imageUrl':'data:image/png;base64,AAAA','imagePrompt':'',"
                                              "'characterCode':null}]");
        // Only web addresses and data URIs are accepted as images in these rows. A plain path, a
        // file URI and a value that is not text all become null, and the record itself is kept.
        QTest::newRow("a local path dropped")
            << q("[{'imageUrl':'/home/user/.ssh/id_rsa'},{'imageUrl':'file:///etc/passwd'},{'imageUrl':7}]")
            << q("[{'imageUrl':null,'imagePrompt':'','characterCode':null},"
                 "{'imageUrl':null,'imagePrompt':'','characterCode':null},"
                 "{'imageUrl':null,'imagePrompt':'','characterCode':null}]");
        // An empty list is a valid answer with no records, unlike the unusable answers below,
        // which throw.
        QTest::newRow("empty list") << q("[]") << q("[]");
        QTest::newRow("fenced as json") << q("```json\n[{'name':'甲'}]\n```")
                                        << q("[{'name':'甲','imagePrompt':'','imageUrl':null,'characterCode':null}]");
        // Blanks before and after the fence and CRLF line ends must not hide the list.
        QTest::newRow("fenced bare, blanks around") << q("\n ```\r\n[{'name':'甲'}]\r\n```  \n")
                                                    << q("[{'name':'甲','imagePrompt':'','imageUrl':null,"
                                                         "'characterCode':null}]");
        const QString one = q("[{'name':'甲','imagePrompt':'','imageUrl':null,'characterCode':null}]");
        QTest::newRow("a fence after a sentence") << q("角色如下：\n```json\n[{'name':'甲'}]\n```") << one;
        // The language tag is matched regardless of case, and text after the closing fence is
        // ignored.
        QTest::newRow("sentences around, CRLF")
            << q("角色如下：\r\n\r\n```JSON\r\n[{'name':'甲'}]\r\n```\r\n以上是全部角色。") << one;
        // Fences are tried in order: the first holds an object, the second is empty, the third
        // holds a list and wins. The fourth also holds a list but is never used, so 乙 must not
        // appear.
        QTest::newRow("a fence without a list skipped")
            << q("示例：\n```json\n{'name':'例'}\n```\n说明：\n```\n```\n列表：\n```json\n[{'name':'甲'}]\n```\n"
                 "```json\n[{'name':'乙'}]\n```")
            << one;
        // The inner "```json" does not close the first block, which therefore runs on to the bare
        // fence and is no valid list as a whole. The search goes on to the next block and finds 乙.
        QTest::newRow("a closing fence needs a line of its own")
            << q("```json\n[{'name':'甲'}]\n```json\n不是列表\n```\n```\n[{'name':'乙'}]\n```")
            << q("[{'name':'乙','imagePrompt':'','imageUrl':null,'characterCode':null}]");
    }
    void characterRecordsFromAnAnswer()
    {
        QFETCH(QString, answer);
        QFETCH(QString, records);
        // Gathers the records into one array so that a single comparison covers their number,
        // order and content.
        Json built = Json::array();
        for (const Json &record : characterRecordsFrom(answer))
            built.push_back(record);
        QCOMPARE(QString::fromUtf8(dumpJson(built)), QString::fromUtf8(dumpJson(parseJson(records.toUtf8()))));
    }

    void unusableListAnswersBuildNothing_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("a fenced object") << q("```json\n{'name':'甲'}\n```");
        QTest::newRow("no fence holds a list") << q("角色如下：\n```json\n{'name':'甲'}\n```\n```\n甲、乙\n```");
        // A list in the middle of a sentence is not searched for; it has to be the whole answer or
        // the content of a fence.
        QTest::newRow("a list outside any fence after a sentence") << q("角色如下：[{'name':'甲'}]");
        QTest::newRow("an object") << q("{'name':'甲'}");
        QTest::newRow("free text") << u"角色：甲"_s;
        // Two good records come before the bad one, yet nothing is returned: a partial list would
        // look like a complete one.
        QTest::newRow("a bad element after good ones") << q("[{'name':'甲'},{'name':'乙'},'丙']");
    }
    void unusableListAnswersBuildNothing()
    {
        QFETCH(QString, answer);
        QVERIFY_THROWS_EXCEPTION(Error, characterRecordsFrom(answer));
        QVERIFY_THROWS_EXCEPTION(Error, sceneRecordsFrom(answer));
    }

    void sceneRecordsGetAPromptAndAnImageWhenTheyLackThem()
    {
        // Unlike a character, a scene gets no prompt composed from its other fields: a missing one
        // becomes empty and a given one is kept. The local path is dropped as it is for
        // characters, and "time" stays a number.
        QList<Json> built = sceneRecordsFrom(
            q("[{'name':'森林','time':5},{'imagePrompt':'给定','imageUrl':'C:/secret.png','significance':'钥匙'}]"));
        QCOMPARE(built.size(), 2);
        QCOMPARE(QString::fromUtf8(dumpJson(built[0])), q("{'name':'森林','time':5,'imagePrompt':'','imageUrl':null}"));
        QCOMPARE(QString::fromUtf8(dumpJson(built[1])),
                 q("{'imagePrompt':'给定','imageUrl':null,'significance':'钥匙'}"));
    }

    void storyRetriesOnlyA503BeforeTheLastAttempt_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("attempt");
        QTest::addColumn<bool>("retries");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("body");
        // Three attempts are allowed, so a 503 is retried after the first and second but not after
        // the third. The message does not depend on the attempt.
        QTest::newRow("503 at 1") << 503 << 1 << true << u"服务器暂时不可用 (503)，请稍后重试或检查网络连接"_s
                                  << QString();
        QTest::newRow("503 at 2") << 503 << 2 << true << u"服务器暂时不可用 (503)，请稍后重试或检查网络连接"_s
                                  << QString();
        // The body is HTML and not a JSON error, so none of it reaches the message.
        QTest::newRow("503 at 3") << 503 << 3 << false << u"服务器暂时不可用 (503)，请稍后重试或检查网络连接"_s
                                  << u"<html>busy</html>"_s;
        // The service's own explanation is taken from error.message in the body and added after
        // the fixed text.
        QTest::newRow("401") << 401 << 1 << false
                             << u"API 密钥无效，请检查设置中的 API Key。服务返回: Incorrect API key provided"_s
                             << q("{'error':{'message':'Incorrect API key provided','code':'invalid_api_key'}}");
        QTest::newRow("429") << 429 << 2 << false << u"请求过于频繁，请稍后再试。服务返回: Rate limit reached"_s
                             << q("{'error':{'message':'Rate limit reached'}}");
        QTest::newRow("500") << 500 << 1 << false << u"生成失败: 聊天补全失败: 500，服务暂时出错或不可用，请稍后重试"_s
                             << QString();
        // Here the explanation sits at the top level of the body, and that form is read too.
        // Statuses without a text of their own start with the exception's message, followed by a
        // hint for the status.
        QTest::newRow("402")
            << 402 << 1 << false
            << u"生成失败: 聊天补全失败: 402，账户余额不足或额度已用完，请充值后重试。服务返回: 余额不足"_s
            << q("{'message':'余额不足'}");
        QTest::newRow("connection") << 0 << 1 << false << u"生成失败: 网络连接失败"_s << QString();
    }
    void storyRetriesOnlyA503BeforeTheLastAttempt()
    {
        QFETCH(int, status);
        QFETCH(int, attempt);
        QFETCH(bool, retries);
        QFETCH(QString, message);
        QFETCH(QString, body);
        // Status 0 in the table means that no reply arrived, so a plain Exception is used, which
        // has no status to judge by.
        const std::exception_ptr failure =
            status ? api(status, body) : std::make_exception_ptr(Exception(u"网络连接失败"_s));
        QCOMPARE(storyRetries(failure, attempt), retries);
        QCOMPARE(storyFailureMessage(failure), message);
        QCOMPARE(storyRetryMessage(attempt), u"服务器暂时不可用，正在重试... (%1/3)"_s.arg(attempt));
        // The wait grows linearly with the attempt: 2000 ms after the first, 4000 ms after the
        // second.
        QCOMPARE(storyRetryDelay(attempt, std::chrono::milliseconds(2000)), std::chrono::milliseconds(2000 * attempt));
    }

    void codesFromUsernames_data()
    {
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("code");
        // The rows fix the order of the steps: remove one leading @, then one leading #, then
        // trim. "@#abc" loses both marks.
        QTest::newRow("@") << u"@abc"_s << u"abc"_s;
        QTest::newRow("#") << u"#abc"_s << u"abc"_s;
        QTest::newRow("@#") << u"@#abc"_s << u"abc"_s;
        QTest::newRow("blanks") << u"  abc \t"_s << u"abc"_s;
        // The @ is looked for first and is not in front yet; once the # is gone, nobody looks
        // again.
        QTest::newRow("#@ keeps the @") << u"#@abc"_s << u"@abc"_s;
        QTest::newRow("one @ only") << u"@@abc"_s << u"@abc"_s;
        // The blank hides the @ from the first step, and trimming comes too late to change that.
        QTest::newRow("blank before @ is trimmed last") << u" @abc"_s << u"@abc"_s;
    }
    void codesFromUsernames()
    {
        QFETCH(QString, username);
        QFETCH(QString, code);
        QCOMPARE(characterCodeFrom(username), code);
    }

    void failureTextsAreCutAtAHundredCharacters()
    {
        // Exactly 100 characters pass unchanged. At 101 the text is cut to 100 and three dots
        // follow, so the result can be 103 long.
        const QString hundred(100, u'错');
        QCOMPARE(cutForMessage(hundred), hundred);
        QCOMPARE(cutForMessage(hundred + u'尾'), hundred + u"..."_s);
        // All three exception types give their message as it is, with no prefix added.
        QCOMPARE(registrationFailureText(std::make_exception_ptr(ApiException(u"上传角色失败: x"_s, 0))),
                 u"上传角色失败: x"_s);
        QCOMPARE(registrationFailureText(std::make_exception_ptr(Exception(u"图片文件不存在: /a"_s))),
                 u"图片文件不存在: /a"_s);
        QCOMPARE(registrationFailureText(std::make_exception_ptr(IoError(u"满"_s))), u"满"_s);
    }

    void dataUriExtensions_data()
    {
        QTest::addColumn<QString>("uri");
        QTest::addColumn<QString>("extension");
        QTest::newRow("jpeg") << u"data:image/jpeg;base64,AA=="_s << u"jpg"_s;
        QTest::newRow("jpg") << u"data:image/jpg;base64,AA=="_s << u"jpg"_s;
        // Only the two JPEG spellings give "jpg"; the WebP type gets "png" like PNG itself.
        QTest::newRow("webp") << u"data:image/webp;base64,AA=="_s << u"png"_s;
        QTest::newRow("png") << u"data:image/png;base64,AA=="_s << u"png"_s;
    }
    void dataUriExtensions()
    {
        QFETCH(QString, uri);
        QFETCH(QString, extension);
        QCOMPARE(dataImageExtension(uri), extension);
    }

    void registrationImagesAreNewFilesOrExistingOnes()
    {
        const QString folder = env.makeDir(u"reg"_s);
        const QString uri = u"data:image/jpeg;base64,"_s + QString::fromLatin1(QByteArray("jpeg-bytes").toBase64());
        // The number becomes part of the file name, so passing 42 twice forces a clash.
        const RegistrationImage first = registrationImageFor(uri, folder, 42);
        const RegistrationImage second = registrationImageFor(uri, folder, 42);
        QVERIFY(first.temporary && second.temporary);
        QCOMPARE(first.path, QDir(folder).filePath(u"character_image_42.jpg"_s));
        QVERIFY(second.path != first.path); // the same millisecond gets a file of its own
        // Both files must hold the decoded bytes: the second call may neither overwrite the first
        // file nor leave its own empty.
        for (const QString &path : {first.path, second.path}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), QByteArray("jpeg-bytes"));
        }
        // A path to an existing file is handed back without a copy. The temporary flag is false,
        // which tells it apart from files written just for the registration.
        const RegistrationImage local = registrationImageFor(first.path, folder, 43);
        QCOMPARE(local.path, first.path);
        QVERIFY(!local.temporary);
    }

    void registrationImagesRefused_data()
    {
        QTest::addColumn<QString>("reference");
        QTest::addColumn<QString>("message");
        QTest::newRow("web") << u"https://img.example/a.png"_s << u"暂不支持网络图片，请使用本地生成的图片"_s;
        // Failures of a data URI carry a common prefix before the reason; the web address and the
        // missing file are reported without it.
        QTest::newRow("no base64") << u"data:image/png,abc"_s << u"处理 base64 图片失败: 无效的 base64 图片格式"_s;
        QTest::newRow("corrupt") << u"data:image/png;base64,@@@"_s << u"处理 base64 图片失败: Invalid base64 data"_s;
        QTest::newRow("missing file") << u"/no/such/file.png"_s << u"图片文件不存在: /no/such/file.png"_s;
    }
    void registrationImagesRefused()
    {
        QFETCH(QString, reference);
        QFETCH(QString, message);
        const QString folder = env.makeDir(u"refused"_s);
        try {
            registrationImageFor(reference, folder, 1);
            // Reached only if nothing was thrown. QFAIL records the failure and returns, so the
            // handler below does not take part.
            QFAIL("no failure");
        } catch (const Exception &e) {
            QCOMPARE(e.message(), message);
        }
        // A refused reference must not leave a file behind, not even an empty one.
        QVERIFY(QDir(folder).isEmpty());
    }
};

// No GUI is needed, as the rules work on text, JSON and files.
QTEST_GUILESS_MAIN(TestWorkspaceRules)
#include "test_workspace_rules.moc"
