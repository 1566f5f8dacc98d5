#pragma once

#include "platform/setting.h"
#include "platform/unreadable_store_backup.h"
#include "views/kit/toast.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QVariant>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

namespace orv {

class LogService;
class Preferences;

// How one bound value is stored and rolled back.
struct BoundSettingOptions {
    bool removeWhenEmpty = false; // an empty text removes the key instead of storing ""
    bool keepOnRefusal = false;   // a text the user types stays shown after a refusal
};

// The stored values a panel shows, each a Setting tied to the control that shows it, and the one
// cycle they go through:
// - a load reads each value on its own: one that cannot be read is kept aside, its control shows
//   the fallback, and the first failure is logged;
// - a save writes the controls' values in the order they were bound and stops at the first
//   refusal; the writes go on when the panel goes meanwhile;
// - its outcome is logged, also after the panel went, and shown on the panel while it is shown.
class BoundSettings : public QObject {
    Q_OBJECT
public:
    enum class Mode {
        // The controls hold a working copy that a save stores. A value that could not be read is
        // written only once it differs from the one shown at load (until a write of it landed);
        // a refusal leaves the copy as it is, for the next try.
        workingCopy,
        // Each change is saved at once. After a refusal every control that still shows what the
        // save wrote shows what the store holds again.
        atOnce,
    };

    // A message at the bottom of the window; none while its text is empty.
    struct Message {
        QString text;
        ToastColor color = ToastColor::plain;
        std::optional<std::chrono::milliseconds> duration;
    };
    // What the cycle logs and shows; an empty text is neither logged nor shown.
    struct Texts {
        QString loadFailed; // an error, with the first unreadable value's failure
        QString saveFailed; // an error, with the refusal's failure
        Message refused;    // its text is followed by the failure's
        // Logged once every write landed: as an action, or as information with `savedDetails`
        // (taken as the save starts).
        QString saved;
        bool savedAsAction = false;
        std::function<QString()> savedDetails;
        Message savedMessage;
    };

    // How a control shows a value and which one it shows. `show` starts no save; a field it
    // loads goes through ui::setTextIfIdle, so a field the user is in keeps what they type.
    template <class T> struct Control {
        std::function<T()> value;
        std::function<void(const T &)> show;
    };
    using Options = BoundSettingOptions;

    // Messages go on `host` while `shown` says so (by default while the host is there).
    BoundSettings(Preferences &prefs, LogService &log, Mode mode, Texts texts, QWidget *host,
                  std::function<bool()> shown = {}, QObject *parent = nullptr);
    ~BoundSettings() override;

    // Binds the next value; a save writes them in this order.
    template <class T> void bind(const Setting<T> &setting, Control<T> control, Options options = {})
    {
        m_entries.push_back(std::make_unique<Bound<T>>(setting, std::move(control), options));
    }

    // Reads every bound value and shows it on its control.
    void load();
    // Writes what the controls show. False when a write was refused (after its roll-back).
    QCoro::Task<bool> save();

private:
    using Write = std::function<QCoro::Task<>(Preferences &)>;
    struct Entry {
        virtual ~Entry() = default;
        virtual QVariant shown() const = 0;
        // Reads and shows the stored value, keeping aside one that cannot be read; false then.
        virtual bool load(Preferences &prefs, QString &error) = 0;
        // The write of `value`, which holds its own copies: it may run after the panel went.
        virtual Write writer(const QVariant &value) const = 0;
        bool unreadable = false;
        QVariant loaded;
        Options options;
    };
    template <class T> struct Bound : Entry {
        Bound(const Setting<T> &s, Control<T> c, Options o) : setting(s), control(std::move(c)) { options = o; }
        QVariant shown() const override { return QVariant::fromValue(control.value()); }
        bool load(Preferences &prefs, QString &error) override
        {
            QString failure;
            const std::optional<T> stored = readOrKeepAside(prefs, setting, &failure);
            control.show(stored.value_or(setting.fallback));
            if (!failure.isEmpty() && error.isEmpty())
                error = failure;
            return failure.isEmpty();
        }
        Write writer(const QVariant &value) const override
        {
            return [setting = setting, value = value.value<T>(), remove = options.removeWhenEmpty](Preferences &prefs) {
                if constexpr (std::is_same_v<T, QString>) {
                    if (remove && value.isEmpty())
                        return setting.remove(prefs);
                }
                return setting.write(prefs, value);
            };
        }
        Setting<T> setting;
        Control<T> control;
    };

    void show(const Message &message, const QString &failure = {});

    QPointer<Preferences> m_prefs;
    QPointer<LogService> m_log;
    Mode m_mode;
    Texts m_texts;
    QPointer<QWidget> m_host;
    std::function<bool()> m_shown;
    std::vector<std::unique_ptr<Entry>> m_entries;
};

} // namespace orv
