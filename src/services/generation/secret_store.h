#pragma once

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>

#include <optional>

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

// QtKeychain under one service name. When the platform has no credential store (the keychain job
// fails for want of a back end), it keeps the secrets in a JSON file readable only by the user
// (mode 0600) in `fallbackFile`'s folder, and says so once on the console. The file is replaced
// through the checked write (writeWholeFile): a write that fails throws and keeps the old file.
class KeychainSecretStore : public SecretStore {
    Q_OBJECT
public:
    KeychainSecretStore(QString serviceName, QString fallbackFile, QObject *parent = nullptr);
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
    static bool keychainReachable();
    void switchToFile();
    QHash<QString, QString> readFile() const;
    void writeFile(const QHash<QString, QString> &values) const;

    QString m_service;
    QString m_file;
    bool m_useFile = false;
};

} // namespace orv
