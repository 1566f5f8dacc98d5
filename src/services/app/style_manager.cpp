/*
 * Holds the style list in memory, seeded with the built-in entries, and writes the complete list
 * as JSON text under settings::customStyles each time a style is added.
 */
#include "services/app/style_manager.h"

#include "platform/async.h"
#include "platform/console.h"
#include "platform/json.h"
#include "platform/preferences.h"
#include "platform/unreadable_store_backup.h"
#include "services/base/settings.h"

namespace orv {

const QList<AnimeStyle> &defaultAnimeStyles()
{
    static const QList<AnimeStyle> styles{
        {QStringLiteral("xianxia"), QStringLiteral("仙侠风格"), QStringLiteral("修仙玄幻仙气"),
         QColor::fromRgba(0xFF9C27B0)},
        {QStringLiteral("dushi"), QStringLiteral("都市风格"), QStringLiteral("现代都市生活"),
         QColor::fromRgba(0xFF2196F3)},
        {QStringLiteral("gufeng"), QStringLiteral("古风风格"), QStringLiteral("古典东方韵味"),
         QColor::fromRgba(0xFFFF5722)},
    };
    return styles;
}

StyleManager::StyleManager(Preferences &prefs) : m_prefs(prefs), m_styles(defaultAnimeStyles()) {}

void StyleManager::addStyle(const AnimeStyle &style)
{
    // Appended first so that the array built below already contains the new style. Ids are not
    // compared, so a repeated id gives a second entry.
    m_styles.append(style);
    Json list = Json::array();
    for (const auto &s : m_styles) {
        Json j = Json::object();
        j["id"] = toStd(s.id);
        j["name"] = toStd(s.name);
        j["description"] = toStd(s.description);
        // rgba() is an unsigned 32-bit 0xAARRGGBB. An opaque colour does not fit a signed 32-bit
        // integer, so it is widened: 0xFF9C27B0 is stored as 4288423856.
        j["color"] = qint64(s.color.rgba());
        list.push_back(std::move(j));
    }
    // std::exchange returns the old flag and sets it, so the check runs once per object. It has to
    // come before the write, which replaces the stored value.
    if (!std::exchange(m_storedFormChecked, true))
        UnreadableStoreBackup::preserveUnlessJsonList(m_prefs, settings::customStyles);
    startDetached(settings::customStyles.write(m_prefs, QString::fromUtf8(dumpJson(list))),
                  [](std::exception_ptr e) { console::print(QStringLiteral("保存风格失败: ") + errorText(e)); });
}

} // namespace orv
