/*
 * Decides whether a stored value needs a copy before it is overwritten: an absent or empty value
 * or a parsed JSON array returns early, while anything else, including a thrown read, reaches
 * keepAside.
 */
#include "platform/unreadable_store_backup.h"

#include "platform/json.h"
#include "platform/preferences.h"

namespace orv {

QString UnreadableStoreBackup::preserve(Preferences &prefs, const QString &key)
{
    return prefs.keepAside(key);
}

QString UnreadableStoreBackup::preserveUnlessJsonList(Preferences &prefs, const Setting<QString> &setting)
{
    try {
        const std::optional<QString> stored = setting.stored(prefs);
        if (!stored || stored->isEmpty() || parseJson(stored->toUtf8()).is_array())
            return {};
    } catch (...) {
        // Unreadable: kept below.
    }
    return preserve(prefs, setting.name());
}

} // namespace orv
