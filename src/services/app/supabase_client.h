#pragma once

#include "platform/json.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

namespace orv {

class HttpClient;

// Client of the hosted back end's standard REST interface (database and storage), with its public
// anonymous key. No user signs in.
class SupabaseClient : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kUploadBucket = "lumora_uploads";

    explicit SupabaseClient(HttpClient &http, QObject *parent = nullptr);

    // Exception when the address is not an http(s) address or the key is empty.
    void initialize(QString url, QString anonKey);
    bool isInitialized() const { return !m_url.isEmpty(); }

    // "app_versions", all columns, newest "build_number" first (empty values last), at most one row.
    // Gives the rows (a JSON array). Exception on a failed query.
    QCoro::Task<Json> fetchLatestAppVersion();

    // Uploads the bytes to `bucket`/`objectPath` with the storage's default options and gives the
    // object's public address. Exception on failure; TimeoutError when nothing moves either way
    // for timings().uploadStall.
    QCoro::Task<QString> uploadObject(QString objectPath, QByteArray data, QByteArray contentType,
                                      QString bucket = QString::fromLatin1(kUploadBucket));
    // Reads the local file (on a worker) and uploads it.
    QCoro::Task<QString> uploadFile(QString objectPath, QString localPath, QByteArray contentType,
                                    QString bucket = QString::fromLatin1(kUploadBucket));

    QString publicUrl(const QString &bucket, const QString &objectPath) const;

private:
    QString requireUrl() const;

    HttpClient &m_http;
    QString m_url;
    QString m_anonKey;
};

} // namespace orv
