#include "platform/unreadable_store_backup.h"

#include "platform/async.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/preferences.h"
#include "platform/time_util.h"

namespace orv {

namespace {

// The stored value's text form, whatever kind it was stored as. Each kind is asked in its own
// try: asking for the wrong one throws, and a throw inside a handler would escape.
std::optional<QString> textForm(const Preferences &prefs, const QString &key)
{
    try {
        return prefs.getString(key);
    } catch (const TypeError &) {
    }
    try {
        if (const auto b = prefs.getBool(key))
            return *b ? QStringLiteral("true") : QStringLiteral("false");
    } catch (const TypeError &) {
    }
    if (const auto i = prefs.getInt(key))
        return QString::number(*i);
    return std::nullopt;
}

} // namespace

QString UnreadableStoreBackup::preserve(Preferences &prefs, const QString &key)
{
    try {
        const std::optional<QString> raw = textForm(prefs, key);
        if (!raw)
            return {};
        // The same value met again (a dialog opened twice over it) is kept once.
        const QString prefix = key + QStringLiteral("_unreadable_");
        for (const QString &existing : prefs.keys()) {
            if (existing.startsWith(prefix) && textForm(prefs, existing) == raw)
                return existing;
        }
        const QString backupKey = prefix + QString::number(nowMillis());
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
