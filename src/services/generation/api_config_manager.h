#pragma once

#include "platform/save_outcome.h"
#include "services/base/settings.h"
#include "services/generation/api_config.h"
#include "services/generation/api_service.h"
#include "services/generation/job_keys.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace orv {

class Preferences;
class SecretStore;

using settings::kGeeknowDefaultBaseUrl;

// The image models accepted when the configuration is loaded.
struct GeeknowImageModels {
    static QStringList availableModels();
};

// Provider configuration of the three roles (language model, image, video). The keys live in the
// secret store under their preference names; everything else in the preferences.
class ApiConfigManager : public QObject {
    Q_OBJECT
public:
    // `transport`: what the clients from createApiService() talk through.
    ApiConfigManager(Preferences &preferences, SecretStore &secrets, ApiTransport transport, QObject *parent = nullptr);

    // Reads every value on its own and notifies. A value that cannot be read (a preference of
    // another kind, kept aside; a key the secret store refuses) keeps its fallback; the failures
    // are printed once. Never throws. A key is asked of the secret store first; one still found
    // in the plain preferences (an older version's) is moved into the secret store when that has
    // none, and removed there once it has one; a plain one of another kind is kept aside first.
    QCoro::Task<> loadConfig();
    // Writes every value and waits for all of them, except one whose read failed and that has not
    // changed since: what could not be read is never written over. A failure is printed and
    // reported (the first one), never thrown. Does not notify. A key written to the secret store
    // takes its leftover in the plain preferences away.
    QCoro::Task<SaveOutcome> saveConfig();
    void saveConfigNonBlocking();

    const RoleConfig &config(ApiRole role) const { return m_roles[int(role)]; }
    // Stores one role's record without saving or notifying; saveConfig() writes it.
    void setConfig(ApiRole role, RoleConfig value) { m_roles[int(role)] = std::move(value); }
    // The three records at once, saved without waiting; does not notify.
    void updateConfigBatch(RoleConfig llm, RoleConfig image, RoleConfig video);

    // Each prints the switch, saves without waiting and notifies.
    void setLlmProvider(const QString &id) { setProvider(ApiRole::llm, id); }
    void setImageProvider(const QString &id) { setProvider(ApiRole::image, id); }
    void setVideoProvider(const QString &id) { setProvider(ApiRole::video, id); }

    // Announces a change made through setConfig or updateConfigBatch, which do not notify.
    void notifyListeners() { Q_EMIT changed(); }

    static QStringList getSupportedProviders();
    static QString getProviderDisplayName(const QString &id);

    bool isConfigured(ApiRole role) const { return config(role).isComplete(); }
    bool hasLlmConfig() const { return isConfigured(ApiRole::llm); }
    bool hasImageConfig() const { return isConfigured(ApiRole::image); }
    bool hasVideoConfig() const { return isConfigured(ApiRole::video); }
    // What a screen says when a role cannot be called yet: "请先在设置中配置 LLM API",
    // "请先在设置中配置图片生成 API", "请先在设置中配置视频生成 API" (the media spaces write "图片生成API"
    // without the space); none once the role has its key and base address.
    enum class RoleWording { spaced, unspaced };
    std::optional<QString> unconfiguredMessage(ApiRole role, RoleWording wording = RoleWording::spaced) const;
    // Throws that message as an Exception when the role is not configured.
    void requireConfigured(ApiRole role) const;
    // True when `failure` ends in one of those messages for a role that now has its key and base
    // address: it no longer holds.
    bool isSettledSetupFailure(const QString &failure) const;

    // A new client from the keys and base addresses of this moment.
    ApiService createApiService() const;
    // A client that asks the video service on `account` (a job's own), the other roles as now.
    ApiService videoJobService(const ApiConfig &account) const;
    // The keys of the accounts running video jobs were created with.
    JobKeys &jobKeys() { return m_jobKeys; }

    const QString &selectedLlmProvider() const { return config(ApiRole::llm).provider; }
    const QString &selectedImageProvider() const { return config(ApiRole::image).provider; }
    const QString &selectedVideoProvider() const { return config(ApiRole::video).provider; }
    const QString &llmApiKey() const { return config(ApiRole::llm).apiKey; }
    const QString &llmBaseUrl() const { return config(ApiRole::llm).baseUrl; }
    const QString &llmModel() const { return config(ApiRole::llm).model; }
    const QString &imageApiKey() const { return config(ApiRole::image).apiKey; }
    const QString &imageBaseUrl() const { return config(ApiRole::image).baseUrl; }
    const QString &imageModel() const { return config(ApiRole::image).model; }
    const QString &imageSize() const { return m_imageSize; }
    const QString &imageQuality() const { return m_imageQuality; }
    const QString &imageStyle() const { return m_imageStyle; }
    const QString &videoApiKey() const { return config(ApiRole::video).apiKey; }
    const QString &videoBaseUrl() const { return config(ApiRole::video).baseUrl; }
    const QString &videoModel() const { return config(ApiRole::video).model; }
    const QString &videoSize() const { return m_videoSize; }
    int videoSeconds() const { return m_videoSeconds; }

Q_SIGNALS:
    void changed();

private:
    void setProvider(ApiRole role, const QString &id);
    QCoro::Task<QString> readKey(QString name);
    // Every stored value as text, under its preference or secret name.
    QHash<QString, QString> valuesByName() const;

    Preferences &m_prefs;
    SecretStore &m_secrets;
    ApiTransport m_transport;
    JobKeys m_jobKeys;

    RoleConfig m_roles[3];
    QString m_imageSize = settings::imageSize.fallback;
    QString m_imageQuality = settings::imageQuality.fallback;
    QString m_imageStyle = settings::imageStyle.fallback;
    QString m_videoSize = settings::videoSize.fallback;
    int m_videoSeconds = int(settings::videoSeconds.fallback);
    // Names whose stored value could not be read at the last load, and the values as loaded.
    QSet<QString> m_unread;
    QHash<QString, QString> m_asLoaded;
};

} // namespace orv
