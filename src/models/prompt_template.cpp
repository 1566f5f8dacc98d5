/*
 * Maps template categories to their stored ids and labels, and turns templates into JSON and back.
 * One table, kRows, serves the lookups in both directions, so the id that toJson writes is the one
 * fromJson finds again. Times are held as microseconds and stored as local ISO text.
 */
#include "models/prompt_template.h"

#include "platform/errors.h"
#include "platform/time_util.h"

namespace orv {

namespace {
struct CategoryRow {
    PromptCategory category;
    const char *id;
    const char *label;
};

// The ids are stored in records: changing one makes templates saved under the old id read as
// script. A new category needs a row here and an entry in allPromptCategories.
const CategoryRow kRows[] = {
    {PromptCategory::script, "script", "剧本生成"},         {PromptCategory::character, "character", "角色生成"},
    {PromptCategory::storyboard, "storyboard", "分镜生成"}, {PromptCategory::image, "image", "图片生成"},
    {PromptCategory::video, "video", "视频生成"},
};

const CategoryRow &row(PromptCategory c)
{
    for (const auto &r : kRows) {
        if (r.category == c)
            return r;
    }
    // Reached only for a value without a row, which is then treated as script.
    return kRows[0];
}

QString requiredText(const Json &json, const char *key)
{
    // The key is tested before json[key] is read, since indexing a const object with an absent key
    // is not allowed. Absent and null are both reported as "null".
    if (!json.contains(key) || !json[key].is_string())
        throw TypeError(
            QStringLiteral("'%1' is not a String: %2")
                .arg(QLatin1String(key), json.contains(key) ? jsonTypeName(json[key]) : QStringLiteral("null")));
    return toQ(json[key].get<std::string>());
}

qint64 requiredTime(const QString &text, const char *key)
{
    // Text that cannot be parsed as a time throws and names the field, so no made-up time gets
    // into a template.
    const auto micros = parseIsoLocal(text);
    if (!micros)
        throw FormatError(QStringLiteral("Invalid date format for '%1': %2").arg(QLatin1String(key), text));
    return *micros;
}
} // namespace

QString promptCategoryId(PromptCategory category)
{
    return QString::fromUtf8(row(category).id);
}
QString promptCategoryLabel(PromptCategory category)
{
    return QString::fromUtf8(row(category).label);
}

std::optional<PromptCategory> promptCategoryFromId(const QString &id)
{
    for (const auto &r : kRows) {
        if (id == QLatin1String(r.id))
            return r.category;
    }
    return std::nullopt;
}

const QList<PromptCategory> &allPromptCategories()
{
    static const QList<PromptCategory> all{PromptCategory::script, PromptCategory::character,
                                           PromptCategory::storyboard, PromptCategory::image, PromptCategory::video};
    return all;
}

PromptTemplate PromptTemplate::copyWith(std::optional<QString> newName, std::optional<QString> newContent,
                                        std::optional<qint64> newUpdatedAt) const
{
    PromptTemplate t = *this;
    if (newName)
        t.name = *newName;
    if (newContent)
        t.content = *newContent;
    // Assigned without a test, unlike name and content: a call that leaves the time out clears the
    // earlier one. To keep it, pass the current updatedAtMicros.
    t.updatedAtMicros = newUpdatedAt;
    return t;
}

Json PromptTemplate::toJson() const
{
    Json j = Json::object();
    j["id"] = toStd(id);
    j["categoryId"] = toStd(promptCategoryId(category));
    j["name"] = toStd(name);
    j["content"] = toStd(content);
    j["createdAt"] = toStd(formatIsoLocal(createdAtMicros));
    // The member is always written, as null when there was no update, and fromJson takes null and
    // absent alike.
    j["updatedAt"] = updatedAtMicros ? Json(toStd(formatIsoLocal(*updatedAtMicros))) : Json(nullptr);
    return j;
}

PromptTemplate PromptTemplate::fromJson(const Json &json)
{
    requireObject(json, "PromptTemplate");
    PromptTemplate t;
    t.id = requiredText(json, "id");
    // An id that is text but unknown falls back to script, and the next toJson then stores
    // "script". A missing id still throws in requiredText.
    t.category = promptCategoryFromId(requiredText(json, "categoryId")).value_or(PromptCategory::script);
    t.name = requiredText(json, "name");
    t.content = requiredText(json, "content");
    t.createdAtMicros = requiredTime(requiredText(json, "createdAt"), "createdAt");
    if (json.contains("updatedAt") && !json["updatedAt"].is_null())
        t.updatedAtMicros = requiredTime(requiredText(json, "updatedAt"), "updatedAt");
    return t;
}

} // namespace orv
