#include "services/generation/api_config_manager.h"

#include "platform/async.h"
#include "platform/console.h"
#include "platform/preferences.h"
#include "services/generation/secret_store.h"

#include <vector>

namespace orv {

namespace {
// Where one role's record is stored.
struct RoleSettings {
    const Setting<QString> &provider;
    QLatin1StringView secretName;
    const Setting<QString> &baseUrl;
    const Setting<QString> &model;
};

const RoleSettings &storageOf(ApiRole role)
{
    static const RoleSettings table[] = {
        {settings::selectedLlmProvider, settings::llmApiKey, settings::llmBaseUrl, settings::llmModel},
        {settings::selectedImageProvider, settings::imageApiKey, settings::imageBaseUrl, settings::imageModel},
        {settings::selectedVideoProvider, settings::videoApiKey, settings::videoBaseUrl, settings::videoModel},
    };
    return table[int(role)];
}
} // namespace

QStringList GeeknowImageModels::availableModels()
{
    return {settings::imageModel.fallback, QStringLiteral("gemini-3-pro-image-preview-lite"),
            QStringLiteral("gemini-2.5-flash-image-preview")};
}

ApiConfigManager::ApiConfigManager(Preferences &preferences, SecretStore &secrets, ApiTransport transport,
                                   QObject *parent)
    : QObject(parent), m_prefs(preferences), m_secrets(secrets), m_transport(transport)
{
    for (ApiRole role : kApiRoles) {
        const RoleSettings &s = storageOf(role);
        m_roles[int(role)] = {s.provider.fallback, QString(), s.baseUrl.fallback, s.model.fallback};
    }
}

QCoro::Task<QString> ApiConfigManager::readKey(QString name)
{
    // Older versions kept the keys in the plain preferences: move them once.
    if (const std::optional<QString> plain = m_prefs.getString(name)) {
        const QPointer self(this);
        co_await m_secrets.write(name, *plain);
        ORV_GUARD(self, {});
        co_await m_prefs.purge(name);
        co_return *plain;
    }
    co_return (co_await m_secrets.read(name)).value_or(QString());
}

QCoro::Task<> ApiConfigManager::loadConfig()
{
    std::exception_ptr failure;
    const QPointer self(this);
    try {
        for (ApiRole role : kApiRoles)
            m_roles[int(role)].provider = storageOf(role).provider.get(m_prefs);
        console::print(QStringLiteral("📋 [ApiConfigManager] 加载供应商选择:"));
        console::print(QStringLiteral("   - LLM: ") + selectedLlmProvider());
        console::print(QStringLiteral("   - Image: ") + selectedImageProvider());
        console::print(QStringLiteral("   - Video: ") + selectedVideoProvider());

        // Each value is kept as soon as it is read: a failure stops the reading at its key.
        for (ApiRole role : kApiRoles) {
            const RoleSettings &s = storageOf(role);
            const QString key = co_await readKey(QString(s.secretName));
            ORV_GUARD(self);
            RoleConfig &c = m_roles[int(role)];
            c.apiKey = key;
            c.baseUrl = s.baseUrl.get(m_prefs);
            c.model = s.model.get(m_prefs);
        }
        if (!GeeknowImageModels::availableModels().contains(imageModel()))
            m_roles[int(ApiRole::image)].model = settings::imageModel.fallback;
        m_imageSize = settings::imageSize.get(m_prefs);
        m_imageQuality = settings::imageQuality.get(m_prefs);
        m_imageStyle = settings::imageStyle.get(m_prefs);
        m_videoSize = settings::videoSize.get(m_prefs);
        m_videoSeconds = int(settings::videoSeconds.get(m_prefs));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        console::printCaught(QStringLiteral("加载API配置失败: "), failure);
        co_return;
    }
    ORV_GUARD(self);
    Q_EMIT changed();
}

QCoro::Task<SaveOutcome> ApiConfigManager::saveConfig()
{
    // Every write starts at once and all are awaited; the first failure is what is reported.
    std::vector<QCoro::Task<>> writes;
    std::exception_ptr failure;
    try {
        for (ApiRole role : kApiRoles) {
            const RoleSettings &s = storageOf(role);
            const RoleConfig &c = config(role);
            writes.push_back(s.provider.write(m_prefs, c.provider));
            // Keys go to the secret store; an empty key leaves no entry behind.
            const QString name(s.secretName);
            writes.push_back(c.apiKey.isEmpty() ? m_secrets.remove(name) : m_secrets.write(name, c.apiKey));
            writes.push_back(s.baseUrl.write(m_prefs, c.baseUrl));
            writes.push_back(s.model.write(m_prefs, c.model));
        }
        writes.push_back(settings::imageSize.write(m_prefs, m_imageSize));
        writes.push_back(settings::imageQuality.write(m_prefs, m_imageQuality));
        writes.push_back(settings::imageStyle.write(m_prefs, m_imageStyle));
        writes.push_back(settings::videoSize.write(m_prefs, m_videoSize));
        writes.push_back(settings::videoSeconds.write(m_prefs, m_videoSeconds));
    } catch (...) {
        failure = std::current_exception();
    }
    for (auto &write : writes) {
        try {
            co_await std::move(write);
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (!failure)
        co_return SaveOutcome::success();
    console::printCaught(QStringLiteral("保存API配置失败: "), failure);
    co_return SaveOutcome::failure(failure);
}

void ApiConfigManager::saveConfigNonBlocking()
{
    // saveConfig prints its own failure.
    startDetached([](QCoro::Task<SaveOutcome> save) -> QCoro::Task<> { co_await std::move(save); }(saveConfig()));
}

void ApiConfigManager::setProvider(ApiRole role, const QString &id)
{
    static const char *const labels[] = {" LLM 供应商", "图片供应商", "视频供应商"};
    console::print(QStringLiteral("🔄 [ApiConfigManager] 切换") + QString::fromUtf8(labels[int(role)]) +
                   QStringLiteral(": ") + id);
    m_roles[int(role)].provider = id;
    saveConfigNonBlocking();
    Q_EMIT changed();
}

void ApiConfigManager::updateConfigBatch(RoleConfig llm, RoleConfig image, RoleConfig video)
{
    setConfig(ApiRole::llm, std::move(llm));
    setConfig(ApiRole::image, std::move(image));
    setConfig(ApiRole::video, std::move(video));
    saveConfigNonBlocking();
}

QStringList ApiConfigManager::getSupportedProviders()
{
    return {QStringLiteral("geeknow"), QStringLiteral("custom")};
}

QString ApiConfigManager::getProviderDisplayName(const QString &id)
{
    const QString lower = id.toLower();
    if (lower == QLatin1String("geeknow"))
        return QStringLiteral("GeekNow");
    if (lower == QLatin1String("custom"))
        return QStringLiteral("Custom/Other");
    return id;
}

ApiService ApiConfigManager::createApiService() const
{
    return ApiService(config(ApiRole::llm).connection(), config(ApiRole::image).connection(),
                      config(ApiRole::video).connection(), m_transport);
}

} // namespace orv
