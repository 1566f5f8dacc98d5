#pragma once

#include "platform/errors.h"
#include "platform/preferences.h"
#include "platform/save_outcome.h"

#include <QLatin1StringView>

#include <optional>
#include <type_traits>

namespace orv {

// One preference: its key, its stored type and the value it has while nothing is stored. Each key
// is declared once (services/base/settings.h) and read and written only through its declaration,
// so a key cannot be spelt two ways or read as two types.
template <class T> struct Setting {
    static_assert(std::is_same_v<T, QString> || std::is_same_v<T, bool> || std::is_same_v<T, qint64>,
                  "Preferences hold text, bool and whole numbers");

    QLatin1StringView key; // a literal, so data() is a terminated C string for failure labels
    T fallback;

    QString name() const { return QString(key); }
    // The key as a C string, for failure texts that name what failed to read.
    const char *label() const { return key.data(); }

    // None while nothing is stored. A stored value of another type throws TypeError.
    std::optional<T> stored(const Preferences &prefs) const
    {
        if constexpr (std::is_same_v<T, QString>)
            return prefs.getString(name());
        else if constexpr (std::is_same_v<T, bool>)
            return prefs.getBool(name());
        else
            return prefs.getInt(name());
    }
    T get(const Preferences &prefs) const { return stored(prefs).value_or(fallback); }
    // A text as the store's memory holds it, not converted (Preferences::getText).
    std::optional<Preferences::Value> storedText(const Preferences &prefs) const
    {
        static_assert(std::is_same_v<T, QString>);
        return prefs.getText(name());
    }

    // Memory changes at once; the task ends when the value is on disk, and says whether it got there.
    QCoro::Task<SaveOutcome> set(Preferences &prefs, T value) const
    {
        return outcomeOf(write(prefs, std::move(value)));
    }
    // The same write for code that handles failures as exceptions: a failed write throws.
    QCoro::Task<> write(Preferences &prefs, T value) const
    {
        if constexpr (std::is_same_v<T, QString>)
            return prefs.setString(name(), value);
        else if constexpr (std::is_same_v<T, bool>)
            return prefs.setBool(name(), value);
        else
            return prefs.setInt(name(), value);
    }
    // A text of megabytes, handed on as UTF-8 (Preferences::setUtf8).
    QCoro::Task<> writeUtf8(Preferences &prefs, QByteArray utf8) const
    {
        static_assert(std::is_same_v<T, QString>);
        return prefs.setUtf8(name(), std::move(utf8));
    }
    // A stored value of another type is not this setting's to drop: it is kept aside first.
    QCoro::Task<> remove(Preferences &prefs) const
    {
        try {
            stored(prefs);
        } catch (const TypeError &) {
            prefs.keepAside(name());
        }
        return prefs.remove(name());
    }
};

} // namespace orv
