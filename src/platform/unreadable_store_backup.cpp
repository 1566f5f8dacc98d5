#include "platform/unreadable_store_backup.h"

#include "platform/async.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/preferences.h"
#include "platform/time_util.h"

namespace orv {

QString UnreadableStoreBackup::preserve(Preferences &prefs, const QString &key)
{
    try {
        std::optional<QString> raw;
        try {
            raw = prefs.getString(key);
        } catch (const TypeError &) {
            // Stored as another kind of value: keep its text form.
            if (auto b = prefs.getBool(key))
                raw = *b ? QStringLiteral("true") : QStringLiteral("false");
            else if (auto i = prefs.getInt(key))
                raw = QString::number(*i);
        }
        if (!raw)
            return {};
        const QString backupKey = key + QStringLiteral("_unreadable_") + QString::number(nowMillis());
        startDetached(prefs.setString(backupKey, *raw), [backupKey](std::exception_ptr e) {
            console::print(QStringLiteral("[Store] 备份无法读取的数据失败: ") + backupKey + QStringLiteral(" ") +
                           errorText(e));
        });
        console::print(QStringLiteral("[Store] 无法读取的 ") + key + QStringLiteral(" 已备份到 ") + backupKey);
        return backupKey;
    } catch (...) {
        console::print(QStringLiteral("[Store] 备份无法读取的数据失败: ") + key + QStringLiteral(" ") +
                       errorText(std::current_exception()));
        return {};
    }
}

} // namespace orv
