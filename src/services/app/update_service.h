#pragma once

#include "services/app/app_version.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

namespace orv {

class Desktop;
class HttpClient;
class LogService;
class SupabaseClient;

// Asks the hosted back end for the newest published version and installs it on request. A package
// is opened only after its detached Ed25519 signature ("<address>.sig") has been checked against
// the publisher's key. Everything goes to the log, nothing to the console.
class UpdateService : public QObject {
    Q_OBJECT
public:
    // `publicKey`: base64 of the publisher's raw 32-byte Ed25519 key ("UPDATE_PUBLIC_KEY").
    UpdateService(LogService &log, SupabaseClient &backend, HttpClient &http, Desktop &desktop, QString publicKey = {},
                  QObject *parent = nullptr);

    void setPublicKey(QString publicKey) { m_publicKey = std::move(publicKey); }

    // The newer published version, or none; never fails (failures are logged).
    QCoro::Task<std::optional<AppVersion>> checkForUpdate();
    // Downloads and verifies the package, lands it in the documents folder as a new file (a name
    // taken gets "_<n>" before its suffix) and opens it; logs and rethrows what stopped it.
    QCoro::Task<> downloadAndInstall(AppVersion version);

    static QString currentVersion();
    static qint64 currentBuildNumber();

    // The package's file name: the address's last path segment, percent-decoded, without query or
    // fragment. Exception when it is empty, "." or "..", holds a control character or separator,
    // ends in a dot or space, or is a Windows device name (NUL, COM1, ...).
    static QString packageFileName(const QString &downloadUrl);
    // True when `signature` is a valid Ed25519 signature of `data` by `rawPublicKey` (32 bytes).
    static bool verifySignature(const QByteArray &rawPublicKey, const QByteArray &data, const QByteArray &signature);

    // Tests serve packages from a plain-http loopback server; the product only downloads over https.
    void allowPlainHttpOnLoopbackForTests(bool allow) { m_allowLoopbackHttp = allow; }

private:
    void requireSafeAddress(const QString &downloadUrl) const;
    QByteArray requirePublicKey() const;
    QCoro::Task<QByteArray> fetchSignature(QString downloadUrl);
    QCoro::Task<> installPackage(AppVersion version);

    LogService &m_log;
    SupabaseClient &m_backend;
    HttpClient &m_http;
    Desktop &m_desktop;
    QString m_publicKey;
    bool m_allowLoopbackHttp = false;
};

} // namespace orv
