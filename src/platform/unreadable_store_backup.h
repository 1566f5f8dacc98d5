#pragma once

#include <QString>

namespace orv {

class Preferences;

// Keeps a stored value that could not be read, under "<key>_unreadable_<epoch ms>", so the next
// save of that key cannot destroy what may still be recovered by hand.
class UnreadableStoreBackup {
public:
    // Gives the backup key, or "" when there was nothing to keep; a value already kept aside under
    // the key is not kept again. Never throws.
    static QString preserve(Preferences &prefs, const QString &key);
};

} // namespace orv
