/*
 * Runs the three language-model steps of an automatic project: a script from an idea, then
 * characters and a storyboard from the script. The steps share one path: find the project, check
 * the configuration, save the project as processing, send one request, store the answer and save
 * again. Character and storyboard answers are parsed before they touch the project, so an
 * unreadable one leaves the earlier list in place. An answer that was cut but is still usable is
 * kept and flagged through errorMessage. The project is held by shared pointer, so the object
 * outlives a deletion made during an await.
 */
#include "services/automode/auto_mode_helpers.h"
#include "services/automode/auto_mode_provider.h"

#include "platform/async.h"
#include "platform/console.h"
#include "platform/store_work.h"
#include "services/generation/api_config_manager.h"
#include "services/generation/api_service.h"

namespace orv {

namespace {

// No output format is asked for, as generateScript stores the answer unparsed.
const QString kScriptInstruction =
    QStringLiteral("你是一个专业的动漫剧本作家，擅长创作动漫剧本。请根据用户提供的故事创意，生成一个完整的剧本。");
// The answer goes to parseCharacterList, so the JSON shape asked for here and that parser have to
// change together.
const QString kCharacterInstruction =
    QStringLiteral("你是一个专业的动漫角色设计师。请根据剧本内容，提取并生成所有角色的详细描述。\n\n要求：\n1. "
                   "识别剧本中的所有主要角色\n"
                   "2. 为每个角色生成详细的描述，包括：\n   - 角色名称\n   - 外貌特征（发型、服装、体型等）\n   - "
                   "性格特点\n   - 角色定位\n"
                   "3. 生成适合图片生成的提示词，包含角色外观的详细描述\n4. 确保角色描述清晰、具体，适合AI图片生成\n\n"
                   "输出格式：JSON数组，每个元素包含 name（角色名称）和 prompt（角色提示词）字段");
// The answer goes to parseSceneList, and its raw text is stored as the layout, so the format asked
// for here shapes both.
const QString kLayoutInstruction =
    QStringLiteral("你是一个专业的动漫分镜设计师。请根据剧本内容，设计详细的分镜脚本。\n\n要求：\n1. "
                   "每个镜头包含：镜头类型、景别、角度、运动方式\n"
                   "2. 描述画面构图和视觉元素\n3. 标注时长和转场方式\n4. 考虑动画制作的可行性\n\n"
                   "输出格式：JSON数组，每个元素包含 index, script, imagePrompt 字段");

const QString kRule = QString(55, QChar(0x2550));

// The list flag adds the line telling whether a modification was given; the script step takes none
// and leaves it out.
void banner(const QString &title, const QString &projectId, const std::optional<QString> &modification, bool list)
{
    console::print(kRule);
    console::print(title);
    console::print(QStringLiteral("   projectId: ") + projectId);
    if (list)
        console::print(QStringLiteral("   modification: ") +
                       (modification ? QStringLiteral("有") : QStringLiteral("无")));
    console::print(kRule);
}

// One system and one user message make up the whole conversation, so a step that needs the script
// has to put it into the user text.
Json messages(const QString &system, const QString &user)
{
    return Json::array(
        {Json{{"role", "system"}, {"content", toStd(system)}}, Json{{"role", "user"}, {"content", toStd(user)}}});
}

// Why a list answer could not be read: a cut answer says so, whatever broke in what was left.
QString unreadableReason(const ChatCompletionResponse &reply, const std::exception_ptr &error)
{
    // A reply without choices, or with blank text, falls through to the parse error even when it
    // was cut.
    if (reply.wasCut() && !reply.choices.isEmpty() && !reply.choices.first().message.content.trimmed().isEmpty())
        return cutAnswerCause() + QStringLiteral("，请重新生成");
    return errorText(error);
}

} // namespace

// A template found for the category goes first, then a blank line, then the built-in instruction;
// without a template lookup or a match the instruction stands alone. The output format therefore
// stays in the prompt whatever the template says.
QString AutoModeProvider::systemText(const QString &category, const QString &instruction) const
{
    const auto content = m_templates ? m_templates(category) : std::nullopt;
    return content ? *content + QStringLiteral("\n\n") + instruction : instruction;
}

QCoro::Task<> AutoModeProvider::generateScript(QString projectId, QString idea)
{
    const QPointer self(this);
    const auto p = m_projects.value(projectId);
    if (!p)
        throw Exception(QStringLiteral("项目不存在: ") + projectId);
    banner(QStringLiteral("📝 [Step: Script] 开始生成剧本"), projectId, std::nullopt, false);
    // Comes before isProcessing is set, so a throw here leaves the project's state as it was.
    m_config.requireConfigured(ApiRole::llm);
    ApiService api = m_config.createApiService();
    const QString system = systemText(QStringLiteral("script"), kScriptInstruction);
    // Read before the first await, so a model change during the save does not affect this request.
    const QString model = m_config.llmModel();
    p->isProcessing = true;
    p->generationStatus = QStringLiteral("正在生成剧本...");
    co_await saveToDisk(projectId);
    ORV_GUARD(self);
    safeNotifyListeners();
    // A paid answer: the quit waits until it is stored.
    const PendingPaidAnswer awaitingAnswer(this, QStringLiteral("剧本"));
    const auto reply = co_await api.chatCompletion(messages(system, idea), model);
    ORV_GUARD(self);
    const QString answer = reply.firstContent();
    // The preview is cut at 100 characters: 250 give the first 100 and three dots, while 100 or
    // fewer are printed whole.
    console::print(QStringLiteral("[AutoModeProvider] 剧本长度: %1, 预览: %2")
                       .arg(answer.size())
                       .arg(answer.size() > 100 ? answer.left(100) + QStringLiteral("...") : answer));
    p->currentScript = answer;
    // Kept (it is paid for), but the user is told it is not whole.
    if (reply.wasCut())
        p->errorMessage = cutAnswerText(QStringLiteral("剧本已生成"));
    p->isProcessing = false;
    p->generationStatus.reset();
    co_await saveToDisk(projectId);
    ORV_GUARD(self);
    safeNotifyListeners();
    console::print(QStringLiteral("✅ [Step: Script] 剧本生成完成 (%1 字符)").arg(answer.size()));
}

QCoro::Task<> AutoModeProvider::generateCharacters(QString projectId, std::optional<QString> modification)
{
    const QPointer self(this);
    const auto p = m_projects.value(projectId);
    if (!p)
        throw Exception(QStringLiteral("项目不存在: ") + projectId);
    banner(QStringLiteral("👤 [Step: Character] 开始生成角色"), projectId, modification, true);
    m_config.requireConfigured(ApiRole::llm);
    ApiService api = m_config.createApiService();
    const QString system = systemText(QStringLiteral("character"), kCharacterInstruction);
    // A modification replaces the stored script in the request; it is not added to it.
    const QString user = QStringLiteral("请根据以下剧本生成角色列表：\n\n") + modification.value_or(p->currentScript);
    const QString model = m_config.llmModel();
    p->isProcessing = true;
    p->generationStatus = QStringLiteral("正在生成角色...");
    co_await saveToDisk(projectId);
    ORV_GUARD(self);
    const PendingPaidAnswer awaitingAnswer(this, QStringLiteral("角色"));
    const auto reply = co_await api.chatCompletion(messages(system, user), model);
    ORV_GUARD(self);
    // Parsed into a local list: after a throw the project still holds its earlier characters.
    QList<CharacterModel> characters;
    try {
        characters = automode::parseCharacterList(reply.firstContent());
    } catch (...) {
        const auto error = std::current_exception();
        console::printCaughtDetailed(QStringLiteral("解析角色列表失败"), error);
        throw Exception(QStringLiteral("解析角色列表失败: ") + unreadableReason(reply, error));
    }
    // The project may have been deleted while the service was answering; the result is then
    // dropped unsaved.
    if (!isLive(p))
        co_return;
    p->characters = std::move(characters);
    if (reply.wasCut())
        p->errorMessage = cutAnswerText(QStringLiteral("已生成 %1 个角色").arg(p->characters.size()));
    p->isProcessing = false;
    p->generationStatus.reset();
    co_await saveToDisk(projectId);
    ORV_GUARD(self);
    safeNotifyListeners();
    console::print(QStringLiteral("✅ [Step: Character] 角色生成完成 (%1 个)").arg(p->characters.size()));
}

QCoro::Task<> AutoModeProvider::generateLayout(QString projectId, std::optional<QString> modification)
{
    const QPointer self(this);
    const auto p = m_projects.value(projectId);
    if (!p)
        throw Exception(QStringLiteral("项目不存在: ") + projectId);
    banner(QStringLiteral("🎬 [Step: Layout] 开始生成分镜设计"), projectId, modification, true);
    m_config.requireConfigured(ApiRole::llm);
    ApiService api = m_config.createApiService();
    const QString system = systemText(QStringLiteral("storyboard"), kLayoutInstruction);
    const QString user = QStringLiteral("请根据以下剧本生成分镜设计：\n\n") + modification.value_or(p->currentScript);
    const QString model = m_config.llmModel();
    p->isProcessing = true;
    p->generationStatus = QStringLiteral("正在生成分镜设计...");
    co_await saveToDisk(projectId);
    ORV_GUARD(self);
    const PendingPaidAnswer awaitingAnswer(this, QStringLiteral("分镜设计"));
    const auto reply = co_await api.chatCompletion(messages(system, user), model);
    ORV_GUARD(self);
    QList<SceneModel> scenes;
    // Declared outside the try because the raw text is stored as currentLayout further down,
    // beside the parsed scenes.
    QString answer;
    try {
        answer = reply.firstContent();
        scenes = automode::parseSceneList(answer);
    } catch (...) {
        const auto error = std::current_exception();
        console::printCaughtDetailed(QStringLiteral("解析分镜设计失败"), error);
        throw Exception(QStringLiteral("解析分镜设计失败: ") + unreadableReason(reply, error));
    }
    if (!isLive(p))
        co_return;
    // Not a plain assignment: replaceScenes also drops the tokens of jobs started for the old
    // shots.
    replaceScenes(p, std::move(scenes));
    p->currentLayout = answer;
    if (reply.wasCut())
        p->errorMessage = cutAnswerText(QStringLiteral("已生成 %1 个镜头").arg(p->scenes.size()));
    p->isProcessing = false;
    p->generationStatus.reset();
    co_await saveToDisk(projectId);
    ORV_GUARD(self);
    safeNotifyListeners();
    console::print(QStringLiteral("✅ [Step: Layout] 分镜设计完成 (%1 个镜头)").arg(p->scenes.size()));
}

} // namespace orv
