/*
 * Converts an auto-mode project to and from its JSON record. Reading is strict about the project's
 * own members but forgiving about its characters and scenes: a damaged one is logged, counted and
 * dropped while the rest load. Everything read is reported on the console by length or count,
 * except the id and title.
 */
#include "models/auto_mode_project.h"

#include "platform/console.h"

namespace orv {

namespace {

// An absent text is written as null, so its key is in every record.
Json optText(const std::optional<QString> &v)
{
    return v ? Json(toStd(*v)) : Json(nullptr);
}

QString lengthText(const QString &s)
{
    return s.isEmpty() ? QStringLiteral("空") : QString::number(s.size()) + QStringLiteral("字符");
}

// Items that parse keep their order. The counter is only ever raised, so both lists share one
// total: one bad character and two bad scenes make 3.
template <typename T> QList<T> readItems(const Json &record, std::string_view key, const QString &what, int &unreadable)
{
    QList<T> out;
    const Json *list = readArray(record, key);
    if (!list)
        return out;
    for (const Json &item : *list) {
        try {
            out.append(T::fromJson(item));
        } catch (...) {
            // Taken inside the handler, where the exception is current, and held so that both its
            // text and its trace can be printed.
            const auto error = std::current_exception();
            ++unreadable;
            console::print(QStringLiteral("[AutoModeProject] ✗ %1解析失败: ").arg(what) + errorText(error));
            console::print(QStringLiteral("[AutoModeProject] %1原始数据: ").arg(what) +
                           QString::fromUtf8(dumpJson(item)));
            console::print(QStringLiteral("[AutoModeProject] 堆栈: ") + errorTrace(error));
        }
    }
    return out;
}

} // namespace

// Goes through a copy because the id has no setter; title, content and flags carry over and this
// object stays unchanged.
AutoModeProject AutoModeProject::withId(QString id) const
{
    AutoModeProject copy = *this;
    copy.m_id = std::move(id);
    return copy;
}

Json AutoModeProject::toJson() const
{
    Json j = Json::object();
    j["id"] = toStd(m_id);
    j["title"] = toStd(m_title);
    // The step is stored as its number, so reordering the enum would change the meaning of
    // existing records.
    j["currentStep"] = autoModeStepIndex(currentStep);
    j["currentScript"] = toStd(currentScript);
    j["currentLayout"] = toStd(currentLayout);
    Json chars = Json::array();
    for (const auto &c : characters)
        chars.push_back(c.toJson());
    j["characters"] = std::move(chars);
    Json shots = Json::array();
    for (const auto &s : scenes)
        shots.push_back(s.toJson());
    j["scenes"] = std::move(shots);
    j["isProcessing"] = isProcessing;
    j["errorMessage"] = optText(errorMessage);
    j["finalVideoUrl"] = optText(finalVideoUrl);
    j["lastModified"] = lastModified ? Json(*lastModified) : Json(nullptr);
    j["hasUnsavedChanges"] = hasUnsavedChanges;
    j["isSaving"] = isSaving;
    j["generationStatus"] = optText(generationStatus);
    return j;
}

AutoModeProject AutoModeProject::fromJson(const Json &r, int *unreadableItems)
{
    int unreadable = 0;
    requireObject(r, "project");
    AutoModeProject p(readString(r, "id"), readString(r, "title", QStringLiteral("未命名项目")));
    p.currentScript = readString(r, "currentScript");
    p.currentLayout = readString(r, "currentLayout");
    p.characters = readItems<CharacterModel>(r, "characters", QStringLiteral("角色"), unreadable);
    p.scenes = readItems<SceneModel>(r, "scenes", QStringLiteral("场景"), unreadable);
    // An empty id is only logged; the project is still returned.
    if (p.m_id.isEmpty())
        console::print(QStringLiteral("[AutoModeProject] 警告: 项目 ID 为空"));
    // A step outside the range is clamped rather than refused: 9 becomes finalize.
    p.currentStep = autoModeStepFromIndex(readInt(r, "currentStep", 0));
    p.isProcessing = readBool(r, "isProcessing");
    p.hasUnsavedChanges = readBool(r, "hasUnsavedChanges");
    p.errorMessage = readOptString(r, "errorMessage");
    p.finalVideoUrl = readOptString(r, "finalVideoUrl");
    p.generationStatus = readOptString(r, "generationStatus");
    p.lastModified = readOptInt(r, "lastModified");
    // Set only once every member has been read, so after a throw the caller's counter keeps its
    // old value.
    if (unreadableItems)
        *unreadableItems = unreadable;
    // A stored record always says isSaving=true (taken while its own write ran); nothing writes now.
    p.isSaving = false;
    console::print(
        QStringLiteral("[AutoModeProject] 从 JSON 恢复: id=%1, 标题=%2, 剧本=%3, 分镜=%4, 角色数=%5, 场景数=%6")
            .arg(p.m_id, p.m_title, lengthText(p.currentScript), lengthText(p.currentLayout))
            .arg(p.characters.size())
            .arg(p.scenes.size()));
    return p;
}

} // namespace orv
