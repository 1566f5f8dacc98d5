#include "services/generation/secret_store.h"

#include "platform/async.h"
#include "platform/checked_file.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/json.h"
#include "platform/signal_wait.h"
#include "platform/store_work.h"

#include <qt6keychain/keychain.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>

namespace orv {

namespace {

using Outcome = CredentialStore::Outcome;

// Runs one keychain job to its end. Access refusals are failures; a missing back end is reported
// so the caller can fall back to the private file.
QCoro::Task<Outcome> runJob(QKeychain::Job *job, QString *text = nullptr)
{
    job->setAutoDelete(false);
    // Started from the loop, after this coroutine waits for the signal.
    QTimer::singleShot(0, job, [job] { job->start(); });
    // The job is the store's child: gone with the store, whose members the caller must not touch.
    if (!co_await awaitSignal(job, &QKeychain::Job::finished))
        throw IoError(QStringLiteral("The credential store's job ended without an answer"));
    const QKeychain::Error error = job->error();
    if (text && error == QKeychain::NoError)
        *text = static_cast<QKeychain::ReadPasswordJob *>(job)->textData();
    job->deleteLater();
    switch (error) {
    case QKeychain::NoError:
        co_return Outcome::done;
    case QKeychain::EntryNotFound:
        co_return Outcome::notFound;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
    case QKeychain::OtherError:
        co_return Outcome::noBackend;
    case QKeychain::AccessDeniedByUser:
    case QKeychain::AccessDenied:
        throw IoError(QStringLiteral("The credential store refused access"));
    case QKeychain::CouldNotDeleteEntry:
        throw IoError(QStringLiteral("The credential store could not delete an entry"));
    }
    co_return Outcome::noBackend;
}

// QtKeychain under one service name; its jobs are children of `owner`.
class QtKeychainStore : public CredentialStore {
public:
    QtKeychainStore(QString service, QObject *owner) : m_service(std::move(service)), m_owner(owner) {}

    bool reachable() const override
    {
#ifdef Q_OS_LINUX
        // The Linux credential stores answer over the session bus: without one, asking only costs
        // a bus thread and a time-out before the same answer.
        return !qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS").isEmpty() ||
               QFileInfo::exists(qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/bus"));
#else
        return true;
#endif
    }
    QCoro::Task<std::pair<Outcome, QString>> read(QString name) override
    {
        QString text;
        auto *job = new QKeychain::ReadPasswordJob(m_service, m_owner);
        job->setKey(name);
        const Outcome outcome = co_await runJob(job, &text);
        co_return std::pair{outcome, text};
    }
    QCoro::Task<Outcome> write(QString name, QString value) override
    {
        auto *job = new QKeychain::WritePasswordJob(m_service, m_owner);
        job->setKey(name);
        job->setTextData(value);
        co_return co_await runJob(job);
    }
    QCoro::Task<Outcome> remove(QString name) override
    {
        auto *job = new QKeychain::DeletePasswordJob(m_service, m_owner);
        job->setKey(name);
        co_return co_await runJob(job);
    }

private:
    QString m_service;
    QObject *m_owner;
};

} // namespace

QCoro::Task<std::optional<QString>> MemorySecretStore::read(QString name)
{
    if (!m_values.contains(name))
        co_return std::nullopt;
    co_return m_values.value(name);
}

QCoro::Task<> MemorySecretStore::write(QString name, QString value)
{
    m_values.insert(name, value);
    co_return;
}

QCoro::Task<> MemorySecretStore::remove(QString name)
{
    m_values.remove(name);
    co_return;
}

KeychainSecretStore::KeychainSecretStore(QString serviceName, QString fallbackFile, QObject *parent,
                                         std::unique_ptr<CredentialStore> credentials)
    : SecretStore(parent), m_file(std::move(fallbackFile)), m_credentials(std::move(credentials))
{
    if (!m_credentials)
        m_credentials = std::make_unique<QtKeychainStore>(std::move(serviceName), this);
}

KeychainSecretStore::~KeychainSecretStore() = default;

void KeychainSecretStore::forceFallbackFile()
{
    switchToFile();
}

void KeychainSecretStore::switchToFile()
{
    if (m_useFile)
        return;
    m_useFile = true;
    console::print(QStringLiteral("🔐 [SecretStore] 系统凭据存储不可用，API 密钥改存于仅当前用户可读的文件: ") +
                   m_file);
}

QCoro::Task<std::optional<QString>> KeychainSecretStore::read(QString name)
{
    const QPointer self(this);
    if (!m_useFile && !m_credentials->reachable())
        switchToFile();
    if (!m_useFile) {
        const auto [outcome, text] = co_await m_credentials->read(name);
        ORV_GUARD(self, std::nullopt);
        if (outcome == Outcome::done)
            co_return text;
        if (outcome == Outcome::notFound) {
            // A session without the credential store may have left the key in the file.
            std::optional<QString> left;
            try {
                const auto values = readFile();
                if (values.contains(name))
                    left = values.value(name);
            } catch (const std::exception &e) {
                console::print(QStringLiteral("🔐 [SecretStore] 无法读取密钥文件: ") + errorText(e));
            }
            if (left)
                co_await moveIntoStore(name, *left);
            co_return left;
        }
        switchToFile();
    }
    const auto values = readFile();
    if (!values.contains(name))
        co_return std::nullopt;
    co_return values.value(name);
}

QCoro::Task<> KeychainSecretStore::moveIntoStore(QString name, QString value)
{
    const QPointer self(this);
    try {
        const Outcome outcome = co_await m_credentials->write(name, value);
        ORV_GUARD(self);
        if (outcome == Outcome::done)
            forgetInFile(name);
    } catch (const std::exception &e) {
        // Refused: the file keeps the key and a later read tries again.
        console::print(QStringLiteral("🔐 [SecretStore] 密钥未能移入系统凭据存储: ") + errorText(e));
    }
}

void KeychainSecretStore::forgetInFile(const QString &name)
{
    auto values = readFile();
    if (values.remove(name))
        writeFile(values);
}

QCoro::Task<> KeychainSecretStore::write(QString name, QString value)
{
    // The credential store answers over the bus: quitting waits for it.
    const PendingStoreWork pending(this);
    const QPointer self(this);
    if (!m_useFile && !m_credentials->reachable())
        switchToFile();
    if (!m_useFile) {
        const Outcome outcome = co_await m_credentials->write(name, value);
        ORV_GUARD(self);
        if (outcome != Outcome::noBackend) {
            // An older copy in the file would only linger.
            try {
                forgetInFile(name);
            } catch (const std::exception &e) {
                console::print(QStringLiteral("🔐 [SecretStore] 无法从密钥文件删除旧密钥: ") + errorText(e));
            }
            co_return;
        }
        switchToFile();
    }
    auto values = readFile();
    values.insert(name, value);
    writeFile(values);
}

QCoro::Task<> KeychainSecretStore::remove(QString name)
{
    const PendingStoreWork pending(this);
    const QPointer self(this);
    if (!m_useFile && !m_credentials->reachable())
        switchToFile();
    if (!m_useFile) {
        const Outcome outcome = co_await m_credentials->remove(name);
        ORV_GUARD(self);
        if (outcome != Outcome::noBackend) {
            // Else the file's copy would come back at the next read.
            forgetInFile(name);
            co_return;
        }
        switchToFile();
    }
    auto values = readFile();
    if (values.remove(name))
        writeFile(values);
}

QHash<QString, QString> KeychainSecretStore::readFile() const
{
    QHash<QString, QString> values;
    QFile file(m_file);
    if (!file.exists())
        return values;
    if (!file.open(QIODevice::ReadOnly))
        throw IoError(QStringLiteral("Cannot read the secrets file %1: %2").arg(m_file, file.errorString()));
    const QByteArray bytes = file.readAll();
    // Empty: older versions made the file empty before a first write, which may not have ended.
    if (bytes.isEmpty())
        return values;
    const Json json = parseJson(bytes);
    requireObject(json, "secrets");
    for (auto it = json.begin(); it != json.end(); ++it)
        values.insert(toQ(it.key()), asString(it.value(), "secret"));
    return values;
}

void KeychainSecretStore::writeFile(const QHash<QString, QString> &values) const
{
    Json json = Json::object();
    for (auto it = values.begin(); it != values.end(); ++it)
        json[toStd(it.key())] = toStd(it.value());
    QDir().mkpath(QFileInfo(m_file).absolutePath());
    // Written to an owner-only file beside it, synced and renamed over it in one step: a reader
    // sees the old file or the whole new one, and a failed write leaves the old one as it was.
    writeWholeFile(m_file, dumpJson(json), kOwnerOnlyFilePermissions);
}

int KeychainSecretStore::removeLeftovers()
{
    int removed = removeTemporaryFilesOf(m_file);
    // Earlier versions replaced the file through QSaveFile, whose temporary file is
    // "<name>.XXXXXX" beside it (six ASCII letters or digits).
    const QFileInfo info(m_file);
    const QString prefix = info.fileName() + QLatin1Char('.');
    const auto isSaveFileName = [&prefix](const QString &name) {
        return name.size() == prefix.size() + 6 && name.startsWith(prefix) &&
               std::all_of(name.cbegin() + prefix.size(), name.cend(),
                           [](QChar c) { return c.unicode() < 128 && c.isLetterOrNumber(); });
    };
    const QDir folder = info.dir();
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (isSaveFileName(name) && QFile::remove(folder.filePath(name)))
            ++removed;
    }
    if (removed > 0)
        console::print(QStringLiteral("🔐 [SecretStore] 已删除上次未写完的密钥临时文件: %1 个").arg(removed));
    return removed;
}

} // namespace orv
