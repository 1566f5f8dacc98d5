#pragma once

#include "services/generation/providers/base_provider.h"

#include <QString>

namespace orv {

class HttpClient;
class SupabaseClient;

// The GeekNow service: character registration, with clips uploaded to the hosted back end.
class GeeknowProvider : public BaseApiProvider {
public:
    GeeknowProvider(QString baseUrl, QString apiKey, HttpClient &http, SupabaseClient &storage);

    QString providerName() const override { return QStringLiteral("geeknow"); }
    QString baseUrl() const override { return m_baseUrl; }

    QCoro::Task<Json> createCharacter(QString url) override;
    QCoro::Task<QString> uploadVideoToOss(QString filePath) override;

    // The registration address: the base address without a final "/v1" or "/v1/", + "/sora/v1/characters".
    static QString characterEndpoint(const QString &baseUrl);
    // "characters/video_<ms>_<last six digits of the microsecond clock>.mp4".
    static QString newObjectPath();

private:
    QCoro::Task<Json> registerCharacter(QString url);
    QCoro::Task<QString> uploadToStorage(QString filePath);

    const QString m_baseUrl;
    const QString m_apiKey;
    HttpClient &m_http;
    SupabaseClient &m_storage;
};

} // namespace orv
