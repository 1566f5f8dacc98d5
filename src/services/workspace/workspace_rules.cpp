#include "services/workspace/workspace_rules.h"

#include "models/chat_completion_response.h"
#include "models/media_reference.h"
#include "platform/errors.h"

#include <QRegularExpression>

#include <exception>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace orv::workspace {

QString instructionFor(Generation generation)
{
    switch (generation) {
    case Generation::story:
        return u"你是一个专业的剧本作家，擅长创作动漫故事。请根据用户提供的大纲，生成一个完整、生动的剧本。"_s;
    case Generation::script:
        return u"你是一个专业的剧本作家，擅长创作动漫剧本。请根据用户提供的故事内容，生成一个完整的剧本，包含对话、场景描述、人物动作等。"_s;
    case Generation::characters:
        return u"你是一个专业的动漫角色设计师。请根据剧本内容分析并生成角色列表。\n请以JSON格式返回，格式如下：\n"
               u"[{\"name\": \"角色名\", \"description\": \"角色描述\", \"appearance\": \"外貌特征\", \"personality\": "
               u"\"性格特点\"}]\n只返回JSON数组，不要其他内容。"_s;
    case Generation::scenes:
        return u"你是一个专业的动漫场景设计师。请根据剧本内容分析并生成场景列表。\n请以JSON格式返回，格式如下：\n"
               u"[{\"name\": \"场景名\", \"description\": \"场景描述\", \"atmosphere\": \"氛围\", \"time\": "
               u"\"时间\"}]\n只返回JSON数组，不要其他内容。"_s;
    case Generation::props:
        return u"你是一个专业的动漫道具设计师。请根据剧本内容分析并生成重要物品列表。\n请以JSON格式返回，格式如下：\n"
               u"[{\"name\": \"物品名\", \"description\": \"物品描述\", \"significance\": \"剧情意义\"}]\n"
               u"只返回JSON数组，不要其他内容。"_s;
    }
    return {};
}

QString userLeadFor(Generation generation)
{
    switch (generation) {
    case Generation::story:
        return u"请根据以下大纲生成一个完整的动漫剧本：\n\n"_s;
    case Generation::script:
        return u"请根据以下内容生成一个完整的动漫剧本：\n\n"_s;
    case Generation::characters:
        return u"请根据以下剧本生成角色列表：\n\n"_s;
    case Generation::scenes:
        return u"请根据以下剧本生成场景列表：\n\n"_s;
    case Generation::props:
        return u"请根据以下剧本生成重要物品列表：\n\n"_s;
    }
    return {};
}

QString templateTextFor(const std::optional<QString> &selected, const LegacyTemplateMap::Templates &templates)
{
    if (!selected)
        return {};
    for (const auto &[name, text] : templates) {
        if (name == *selected)
            return text;
    }
    return {};
}

Json chatMessagesFor(Generation generation, const QString &templateText, const QString &input)
{
    QString system = instructionFor(generation);
    if (!templateText.isEmpty())
        system += u"\n\n"_s + templateText;
    return Json::array({Json{{"role", "system"}, {"content", toStd(system)}},
                        Json{{"role", "user"}, {"content", toStd(userLeadFor(generation) + input)}}});
}

std::optional<QString> textForm(const Json &value)
{
    if (value.is_null())
        return std::nullopt;
    if (value.is_string())
        return toQ(value.get<std::string>());
    return QString::fromUtf8(dumpJson(value));
}

Json usableImageUrl(const Json &value)
{
    if (value.is_string() && isUsableReplyAddress(toQ(value.get<std::string>())))
        return value;
    return nullptr;
}

namespace {

// The answer as a list of objects, or a failure before anything is built.
Json requireList(const QString &text)
{
    Json list = parseJson(text.toUtf8());
    requireArray(list, "list");
    for (const Json &element : list)
        requireObject(element, "list element");
    return list;
}

// The answer as it came when it is the list, else the first fenced code block ("```json" line,
// the text, "```") that holds one: models often put a sentence before the fence or after it.
Json listOf(const QString &answer)
{
    std::exception_ptr failure;
    try {
        return requireList(answer);
    } catch (const Error &) {
        failure = std::current_exception();
    }
    static const QRegularExpression fence(uR"(^[ \t]*```[\w-]*[ \t]*\r?\n((?:[\s\S]*?\r?\n)??)[ \t]*```[ \t]*\r?$)"_s,
                                          QRegularExpression::MultilineOption);
    bool fenced = false;
    for (auto it = fence.globalMatch(answer); it.hasNext();) {
        try {
            return requireList(it.next().captured(1));
        } catch (const Error &) {
            // The first fence's reason says more than the sentence around it.
            if (!std::exchange(fenced, true))
                failure = std::current_exception();
        }
    }
    std::rethrow_exception(failure);
}

} // namespace

QList<Json> characterRecordsFrom(const QString &answer)
{
    QList<Json> records;
    for (const Json &element : listOf(answer)) {
        Json record = element;
        QStringList parts;
        for (const char *key : {"description", "appearance", "personality"}) {
            const auto it = element.find(key);
            if (it == element.end())
                continue;
            if (const auto text = textForm(*it); text && !text->isEmpty())
                parts.append(*text);
        }
        record["imagePrompt"] = toStd(parts.join(u", "_s));
        record["imageUrl"] = record.contains("imageUrl") ? usableImageUrl(record["imageUrl"]) : Json(nullptr);
        if (!record.contains("characterCode"))
            record["characterCode"] = nullptr;
        records.append(std::move(record));
    }
    return records;
}

QList<Json> sceneRecordsFrom(const QString &answer)
{
    QList<Json> records;
    for (const Json &element : listOf(answer)) {
        Json record = element;
        if (!record.contains("imagePrompt"))
            record["imagePrompt"] = "";
        record["imageUrl"] = record.contains("imageUrl") ? usableImageUrl(record["imageUrl"]) : Json(nullptr);
        records.append(std::move(record));
    }
    return records;
}

QString unreadableListMessage(Generation generation)
{
    const QString noun = generation == Generation::characters ? u"角色"_s
                         : generation == Generation::scenes   ? u"场景"_s
                                                              : u"物品"_s;
    return u"生成失败: 无法解析返回的"_s + noun + u"列表"_s;
}

QString cutListMessage(Generation generation)
{
    return unreadableListMessage(generation) + u"（"_s + cutAnswerCause() + u"），请重新生成"_s;
}

} // namespace orv::workspace
