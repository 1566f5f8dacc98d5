#pragma once

#include "platform/errors.h"
#include "platform/setting.h"

#include <QString>

namespace orv {

// Keeps a stored value that could not be read, under "<key>_unreadable_<epoch ms>", so the next
// save of that key cannot destroy what may still be recovered by hand.
class UnreadableStoreBackup {
public:
    // Gives the backup key, or "" when there was nothing to keep; a value already kept aside under
    // the key is not kept again. A later write of the key reaches the file only after the copy
    // landed, and fails with the reason while it cannot (Preferences::keepAside). Never throws.
    static QString preserve(Preferences &prefs, const QString &key);
    // For a writer that replaces a stored JSON list without reading it: keeps the stored value
    // aside first when it is no such list (malformed, of another kind). "" when there was none.
    static QString preserveUnlessJsonList(Preferences &prefs, const Setting<QString> &setting);
};

// The stored value of `setting`; none when nothing is stored or it is of another kind, which is
// then kept aside (preserve) and its failure's text put in `error` unless that holds one already.
template <class T>
std::optional<T> readOrKeepAside(Preferences &prefs, const Setting<T> &setting, QString *error = nullptr)
{
    try {
        return setting.stored(prefs);
    } catch (const TypeError &e) {
        if (error && error->isEmpty())
            *error = errorText(e);
        UnreadableStoreBackup::preserve(prefs, setting.name());
        return std::nullopt;
    }
}

} // namespace orv
