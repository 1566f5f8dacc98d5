#pragma once

#include "platform/json.h"
#include "services/generation/api_config.h"
#include "services/generation/providers/base_provider.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <memory>

namespace orv {

class HttpClient;
class SupabaseClient;

// Holds the provider of each service role and a cache of provider objects. Only the video role's
// provider does work: it uploads and registers characters.
class ApiManager : public QObject {
    Q_OBJECT
public:
    ApiManager(HttpClient &http, SupabaseClient &storage, QObject *parent = nullptr);

    // Each puts the provider for these values into its slot; on failure the slot is unchanged and
    // the failure is rethrown.
    void setLlmProvider(const QString &provider, const QString &apiKey, const QString &baseUrl);
    void setImageProvider(const QString &provider, const QString &apiKey, const QString &baseUrl);
    void setVideoProvider(const QString &provider, const QString &apiKey, const QString &baseUrl);

    // What setUpRoles did with one role.
    struct RoleSetup {
        ApiRole role;
        bool skipped = false;       // no key or no base address
        std::exception_ptr failure; // set when the provider could not be made
    };
    // Sets each role up on its own, in the order language model, image, video: a failing role keeps
    // its previous provider and does not stop the others. `report` hears each role when it is done.
    // Returns how many roles got their provider.
    int setUpRoles(const RoleConfig (&roles)[3], const std::function<void(const RoleSetup &)> &report);

    void printConfig() const;

    QCoro::Task<Json> createCharacter(QString url);
    QCoro::Task<QString> uploadVideoToOss(QString filePath);

    std::shared_ptr<BaseApiProvider> llmProvider() const { return _llmProvider; }
    std::shared_ptr<BaseApiProvider> imageProvider() const { return _imageProvider; }
    std::shared_ptr<BaseApiProvider> videoProvider() const { return _videoProvider; }
    qsizetype cachedProviderCount() const { return _providerCache.size(); }

private:
    enum class Role { Llm, Image, Video };
    void setProvider(Role role, const QString &provider, const QString &apiKey, const QString &baseUrl);
    std::shared_ptr<BaseApiProvider> providerFor(const QString &provider, const QString &apiKey,
                                                 const QString &baseUrl);
    // Provider id, base address and a salted digest of the key: the key itself is never held here.
    QByteArray cacheKey(const QString &provider, const QString &apiKey, const QString &baseUrl) const;
    std::shared_ptr<BaseApiProvider> requireVideoProvider() const;

    HttpClient &m_http;
    SupabaseClient &m_storage;
    const QByteArray m_keySalt;
    std::shared_ptr<BaseApiProvider> _llmProvider;
    std::shared_ptr<BaseApiProvider> _imageProvider;
    std::shared_ptr<BaseApiProvider> _videoProvider;
    QHash<QByteArray, std::shared_ptr<BaseApiProvider>> _providerCache;
};

} // namespace orv
