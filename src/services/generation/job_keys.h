#pragma once

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orv {

class Preferences;
class SecretStore;

// The keys video jobs were created with. A job is followed with its own account however the
// settings change meanwhile, also after a restart; its record holds the base address and the name
// this keeps the key under in the secret store ("video_job_key_<id>"), never the key. The names are
// listed in the preferences (settings::videoJobKeys), so that a key no job refers to any more
// leaves the secret store (sweep) and does not outlive the settings that replaced it.
class JobKeys : public QObject {
    Q_OBJECT
public:
    // A kept key: its name, and a hold that keeps it in the store while it lives (a batch holds it
    // from its start until its jobs' records name it).
    struct Kept {
        QString ref;
        std::shared_ptr<const QString> hold;
    };
    // What one service's records refer to; none while it has not loaded them yet, which keeps
    // every key.
    using Holder = std::function<std::optional<QSet<QString>>()>;

    JobKeys(SecretStore &secrets, Preferences &prefs, QObject *parent = nullptr);

    // Keeps `key` (once per key) and gives its name; an empty key gives an empty name. Throws what
    // the secret store or the preferences refused.
    QCoro::Task<Kept> keep(QString key);
    // The key kept under `ref`; none when nothing is (removed, never landed, or an empty name).
    QCoro::Task<std::optional<QString>> key(QString ref);

    void addHolder(Holder holder);
    // Removes every listed key that no holder refers to and nothing holds. Failures are printed.
    QCoro::Task<> sweep();
    // The same, once the changes of this turn are in the holders' records.
    void sweepSoon();

private:
    QStringList listed();
    QCoro::Task<> writeList();
    std::shared_ptr<const QString> holdOf(const QString &ref);
    void forget(const QString &ref);

    SecretStore &m_secrets;
    Preferences &m_prefs;
    std::optional<QStringList> m_listed;
    // Keys kept or read in this process, by key: a second job of the same account reuses the name.
    QHash<QString, QString> m_refByKey;
    QHash<QString, std::weak_ptr<const QString>> m_holds;
    std::vector<Holder> m_holders;
    bool m_sweeping = false;
    bool m_sweepAgain = false;
};

} // namespace orv
