#include "services/generation/secret_store.h"

#include "platform/console.h"
#include "platform/errors.h"
#include "platform/json.h"

#include <qt6keychain/keychain.h>

#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>

namespace orv {

namespace {

enum class Outcome { Done, NotFound, NoBackend };

// Runs one keychain job to its end. Access refusals are failures; a missing back end is reported
// so the caller can fall back to the private file.
QCoro::Task<Outcome> runJob(QKeychain::Job *job, QString *text = nullptr)
{
    job->setAutoDelete(false);
    // Started from the loop, after this coroutine waits for the signal.
    QTimer::singleShot(0, job, [job] { job->start(); });
    co_await qCoro(job, &QKeychain::Job::finished);
    const QKeychain::Error error = job->error();
    if (text && error == QKeychain::NoError)
        *text = static_cast<QKeychain::ReadPasswordJob *>(job)->textData();
    job->deleteLater();
    switch (error) {
    case QKeychain::NoError:
        co_return Outcome::Done;
    case QKeychain::EntryNotFound:
        co_return Outcome::NotFound;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
    case QKeychain::OtherError:
        co_return Outcome::NoBackend;
    case QKeychain::AccessDeniedByUser:
    case QKeychain::AccessDenied:
        throw IoError(QStringLiteral("The credential store refused access"));
    case QKeychain::CouldNotDeleteEntry:
        throw IoError(QStringLiteral("The credential store could not delete an entry"));
    }
    co_return Outcome::NoBackend;
}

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

KeychainSecretStore::KeychainSecretStore(QString serviceName, QString fallbackFile, QObject *parent)
    : SecretStore(parent), m_service(std::move(serviceName)), m_file(std::move(fallbackFile))
{
}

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
    if (!m_useFile) {
        QString text;
        auto *job = new QKeychain::ReadPasswordJob(m_service, this);
        job->setKey(name);
        const Outcome outcome = co_await runJob(job, &text);
        if (outcome == Outcome::Done)
            co_return text;
        if (outcome == Outcome::NotFound)
            co_return std::nullopt;
        switchToFile();
    }
    const auto values = readFile();
    if (!values.contains(name))
        co_return std::nullopt;
    co_return values.value(name);
}

QCoro::Task<> KeychainSecretStore::write(QString name, QString value)
{
    if (!m_useFile) {
        auto *job = new QKeychain::WritePasswordJob(m_service, this);
        job->setKey(name);
        job->setTextData(value);
        if (co_await runJob(job) != Outcome::NoBackend)
            co_return;
        switchToFile();
    }
    auto values = readFile();
    values.insert(name, value);
    writeFile(values);
}

QCoro::Task<> KeychainSecretStore::remove(QString name)
{
    if (!m_useFile) {
        auto *job = new QKeychain::DeletePasswordJob(m_service, this);
        job->setKey(name);
        if (co_await runJob(job) != Outcome::NoBackend)
            co_return;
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
    // Empty: the owner-only file made before a first write that did not end.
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
    // QSaveFile makes its temporary file owner-only only when the target exists, and then gives
    // it the target's permissions: so the target exists, owner-only, before it starts.
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (!QFileInfo::exists(m_file)) {
        QFile placeholder(m_file);
        if (!placeholder.open(QIODevice::WriteOnly | QIODevice::NewOnly, ownerOnly) && !QFileInfo::exists(m_file))
            throw IoError(
                QStringLiteral("Cannot write the secrets file %1: %2").arg(m_file, placeholder.errorString()));
    }
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    if ((QFile::permissions(m_file) & others) && !QFile::setPermissions(m_file, ownerOnly))
        throw IoError(QStringLiteral("Cannot make the secrets file %1 private").arg(m_file));
    // Written beside it and renamed over it in one step: a reader sees the old file or the new one.
    QSaveFile file(m_file);
    if (!file.open(QIODevice::WriteOnly))
        throw IoError(QStringLiteral("Cannot write the secrets file %1: %2").arg(m_file, file.errorString()));
    const QByteArray bytes = dumpJson(json);
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw IoError(QStringLiteral("Cannot write the secrets file %1: %2").arg(m_file, file.errorString()));
}

} // namespace orv
