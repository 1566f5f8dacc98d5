#pragma once

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <utility>

namespace orv {

// Where the API keys live. Values never go to the console, the log or a failure text.
class SecretStore : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // None when nothing is stored under that name.
    virtual QCoro::Task<std::optional<QString>> read(QString name) = 0;
    virtual QCoro::Task<> write(QString name, QString value) = 0;
    virtual QCoro::Task<> remove(QString name) = 0;
    // Removes what a process killed amid a write left behind (it may hold a key); called once at
    // start-up, before anything is written. Gives how many files went.
    virtual int removeLeftovers() { return 0; }
};

// Secrets in memory only, for tests.
class MemorySecretStore : public SecretStore {
    Q_OBJECT
public:
    using SecretStore::SecretStore;
    QCoro::Task<std::optional<QString>> read(QString name) override;
    QCoro::Task<> write(QString name, QString value) override;
    QCoro::Task<> remove(QString name) override;
    const QHash<QString, QString> &values() const { return m_values; }

private:
    QHash<QString, QString> m_values;
};

// The system's credential store as KeychainSecretStore asks it (QtKeychain in the product). Access
// refusals throw; a missing back end is an outcome, so the caller can fall back to its file.
class CredentialStore {
public:
    enum class Outcome { done, notFound, noBackend };
    virtual ~CredentialStore() = default;
    // False where asking could only end in noBackend (no session bus).
    virtual bool reachable() const = 0;
    // The text is set when the outcome is done.
    virtual QCoro::Task<std::pair<Outcome, QString>> read(QString name) = 0;
    virtual QCoro::Task<Outcome> write(QString name, QString value) = 0;
    virtual QCoro::Task<Outcome> remove(QString name) = 0;
};

// QtKeychain under one service name. When the platform has no credential store (the keychain job
// fails for want of a back end), it keeps the secrets in a JSON file readable only by the user
// (mode 0600) in `fallbackFile`'s folder, and says so once on the console. The file is replaced
// through the checked write (writeWholeFile): a write that fails throws and keeps the old file.
// A key an earlier session left in the file is read there while the credential store lacks it, and
// moved into the store: it leaves the file once the store took it.
class KeychainSecretStore : public SecretStore {
    Q_OBJECT
public:
    // `credentials`: the credential store to ask; none means QtKeychain under `serviceName`.
    KeychainSecretStore(QString serviceName, QString fallbackFile, QObject *parent = nullptr,
                        std::unique_ptr<CredentialStore> credentials = {});
    ~KeychainSecretStore() override;
    QCoro::Task<std::optional<QString>> read(QString name) override;
    QCoro::Task<> write(QString name, QString value) override;
    QCoro::Task<> remove(QString name) override;
    // The temporary files of an interrupted replace of the fallback file, whether or not the file
    // is in use.
    int removeLeftovers() override;

    bool usingFallbackFile() const { return m_useFile; }
    // Switches to the file without asking the keychain (for machines known to have none).
    void forceFallbackFile();

private:
    void switchToFile();
    QHash<QString, QString> readFile() const;
    void writeFile(const QHash<QString, QString> &values) const;
    // Moves a key found in the file into the credential store; the file keeps it until then.
    QCoro::Task<> moveIntoStore(QString name, QString value);
    // Drops the file's copy of a key the credential store holds or has removed; throws as the
    // file's reads and writes do.
    void forgetInFile(const QString &name);

    QString m_file;
    std::unique_ptr<CredentialStore> m_credentials;
    bool m_useFile = false;
};

} // namespace orv
