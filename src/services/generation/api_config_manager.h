#pragma once

#include "services/generation/api_config.h"
#include "services/generation/api_service.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

namespace orv {

class Preferences;
class SecretStore;

// The GeekNow service's base address, shared by the three roles; its path is "/v1".
inline constexpr const char *kGeeknowDefaultBaseUrl = "https://api.geeknow.ai/v1";

// The image models accepted when the configuration is loaded.
struct GeeknowImageModels {
    static QStringList availableModels();
};

// The twelve values the API settings panel writes at once.
struct ApiConfigBatch {
    QString imageApiKey;
    QString imageBaseUrl;
    QString imageModel;
    QString llmApiKey;
    QString llmBaseUrl;
    QString llmModel;
    QString selectedImageProvider;
    QString selectedLlmProvider;
    QString selectedVideoProvider;
    QString videoApiKey;
    QString videoBaseUrl;
    QString videoModel;
};

// Provider configuration of the three roles (language model, image, video). The keys live in the
// secret store under their preference names; everything else in the preferences.
class ApiConfigManager : public QObject {
    Q_OBJECT
public:
    // `transport`: what the clients from createApiService() talk through.
    ApiConfigManager(Preferences &preferences, SecretStore &secrets, ApiTransport transport, QObject *parent = nullptr);

    static ApiConfigManager &instance();

    // Reads every value; a failure is printed and stops the reading at that key. Never throws.
    // A key still found in the plain preferences is moved into the secret store and removed there.
    QCoro::Task<> loadConfig();
    // Writes every value; a failure is printed. Never throws. Does not notify.
    QCoro::Task<> saveConfig();
    void saveConfigNonBlocking();

    void setLlmProvider(const QString &id);
    void setImageProvider(const QString &id);
    void setVideoProvider(const QString &id);
    // Stores the twelve values and saves without waiting; does not notify.
    void updateConfigBatch(const ApiConfigBatch &values);

    static QStringList getSupportedProviders();
    static QString getProviderDisplayName(const QString &id);

    bool hasLlmConfig() const { return !m_llmApiKey.isEmpty() && !m_llmBaseUrl.isEmpty(); }
    bool hasImageConfig() const { return !m_imageApiKey.isEmpty() && !m_imageBaseUrl.isEmpty(); }
    bool hasVideoConfig() const { return !m_videoApiKey.isEmpty() && !m_videoBaseUrl.isEmpty(); }

    // A new client from the keys and base addresses of this moment.
    ApiService createApiService() const;

    const QString &selectedLlmProvider() const { return m_selectedLlmProvider; }
    const QString &selectedImageProvider() const { return m_selectedImageProvider; }
    const QString &selectedVideoProvider() const { return m_selectedVideoProvider; }
    const QString &llmApiKey() const { return m_llmApiKey; }
    const QString &llmBaseUrl() const { return m_llmBaseUrl; }
    const QString &llmModel() const { return m_llmModel; }
    const QString &imageApiKey() const { return m_imageApiKey; }
    const QString &imageBaseUrl() const { return m_imageBaseUrl; }
    const QString &imageModel() const { return m_imageModel; }
    const QString &imageSize() const { return m_imageSize; }
    const QString &imageQuality() const { return m_imageQuality; }
    const QString &imageStyle() const { return m_imageStyle; }
    const QString &videoApiKey() const { return m_videoApiKey; }
    const QString &videoBaseUrl() const { return m_videoBaseUrl; }
    const QString &videoModel() const { return m_videoModel; }
    const QString &videoSize() const { return m_videoSize; }
    int videoSeconds() const { return m_videoSeconds; }

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<QString> readKey(QString key);

    Preferences &m_prefs;
    SecretStore &m_secrets;
    ApiTransport m_transport;

    QString m_selectedLlmProvider = QStringLiteral("geeknow");
    QString m_selectedImageProvider = QStringLiteral("geeknow");
    QString m_selectedVideoProvider = QStringLiteral("geeknow");
    QString m_llmApiKey;
    QString m_llmBaseUrl = QString::fromLatin1(kGeeknowDefaultBaseUrl);
    QString m_llmModel = QStringLiteral("gpt-4o-mini");
    QString m_imageApiKey;
    QString m_imageBaseUrl = QString::fromLatin1(kGeeknowDefaultBaseUrl);
    QString m_imageModel = QStringLiteral("gemini-3-pro-image-preview");
    QString m_imageSize = QStringLiteral("1024x1024");
    QString m_imageQuality = QStringLiteral("standard");
    QString m_imageStyle = QStringLiteral("vivid");
    QString m_videoApiKey;
    QString m_videoBaseUrl = QString::fromLatin1(kGeeknowDefaultBaseUrl);
    QString m_videoModel = QStringLiteral("sora-2");
    QString m_videoSize = QStringLiteral("720x1280");
    int m_videoSeconds = 10;
};

} // namespace orv
