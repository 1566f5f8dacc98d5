#include "services/generation/api_config_manager.h"

#include "platform/async.h"
#include "platform/console.h"
#include "platform/preferences.h"
#include "services/app/app_context.h"
#include "services/generation/secret_store.h"

#include <vector>

namespace orv {

namespace {
const QString kDefaultImageModel = QStringLiteral("gemini-3-pro-image-preview");
}

QStringList GeeknowImageModels::availableModels()
{
    return {QStringLiteral("gemini-3-pro-image-preview"), QStringLiteral("gemini-3-pro-image-preview-lite"),
            QStringLiteral("gemini-2.5-flash-image-preview")};
}

ApiConfigManager::ApiConfigManager(Preferences &preferences, SecretStore &secrets, ApiTransport transport,
                                   QObject *parent)
    : QObject(parent), m_prefs(preferences), m_secrets(secrets), m_transport(transport)
{
}

ApiConfigManager &ApiConfigManager::instance()
{
    return AppContext::current().apiConfig();
}

QCoro::Task<QString> ApiConfigManager::readKey(QString key)
{
    // Older versions kept the keys in the plain preferences: move them once.
    if (const std::optional<QString> plain = m_prefs.getString(key)) {
        co_await m_secrets.write(key, *plain);
        co_await m_prefs.remove(key);
        co_return *plain;
    }
    co_return (co_await m_secrets.read(key)).value_or(QString());
}

QCoro::Task<> ApiConfigManager::loadConfig()
{
    std::exception_ptr failure;
    try {
        const auto text = [this](const char *key, const QString &fallback) {
            return m_prefs.getString(QString::fromLatin1(key)).value_or(fallback);
        };
        const QString geeknow = QStringLiteral("geeknow");
        m_selectedLlmProvider = text("selected_llm_provider", geeknow);
        m_selectedImageProvider = text("selected_image_provider", geeknow);
        m_selectedVideoProvider = text("selected_video_provider", geeknow);
        console::print(QStringLiteral("📋 [ApiConfigManager] 加载供应商选择:"));
        console::print(QStringLiteral("   - LLM: ") + m_selectedLlmProvider);
        console::print(QStringLiteral("   - Image: ") + m_selectedImageProvider);
        console::print(QStringLiteral("   - Video: ") + m_selectedVideoProvider);

        const QString defaultUrl = QString::fromLatin1(kGeeknowDefaultBaseUrl);
        m_llmApiKey = co_await readKey(QStringLiteral("llm_api_key"));
        m_llmBaseUrl = text("llm_base_url", defaultUrl);
        m_llmModel = text("llm_model", QStringLiteral("gpt-4o-mini"));
        m_imageApiKey = co_await readKey(QStringLiteral("image_api_key"));
        m_imageBaseUrl = text("image_base_url", defaultUrl);
        const QString storedModel = text("image_model", kDefaultImageModel);
        m_imageModel = GeeknowImageModels::availableModels().contains(storedModel) ? storedModel : kDefaultImageModel;
        m_imageSize = text("image_size", QStringLiteral("1024x1024"));
        m_imageQuality = text("image_quality", QStringLiteral("standard"));
        m_imageStyle = text("image_style", QStringLiteral("vivid"));
        m_videoApiKey = co_await readKey(QStringLiteral("video_api_key"));
        m_videoBaseUrl = text("video_base_url", defaultUrl);
        m_videoModel = text("video_model", QStringLiteral("sora-2"));
        m_videoSize = text("video_size", QStringLiteral("720x1280"));
        m_videoSeconds = int(m_prefs.getInt(QStringLiteral("video_seconds")).value_or(10));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        console::printCaught(QStringLiteral("加载API配置失败: "), failure);
        co_return;
    }
    Q_EMIT changed();
}

QCoro::Task<> ApiConfigManager::saveConfig()
{
    std::vector<QCoro::Task<>> writes;
    const auto text = [&](const char *key, const QString &value) {
        writes.push_back(m_prefs.setString(QString::fromLatin1(key), value));
    };
    // Keys go to the secret store; an empty key leaves no entry behind.
    const auto secret = [&](const char *key, const QString &value) {
        const QString name = QString::fromLatin1(key);
        writes.push_back(value.isEmpty() ? m_secrets.remove(name) : m_secrets.write(name, value));
    };
    std::exception_ptr failure;
    try {
        text("selected_llm_provider", m_selectedLlmProvider);
        text("selected_image_provider", m_selectedImageProvider);
        text("selected_video_provider", m_selectedVideoProvider);
        secret("llm_api_key", m_llmApiKey);
        text("llm_base_url", m_llmBaseUrl);
        text("llm_model", m_llmModel);
        secret("image_api_key", m_imageApiKey);
        text("image_base_url", m_imageBaseUrl);
        text("image_model", m_imageModel);
        text("image_size", m_imageSize);
        text("image_quality", m_imageQuality);
        text("image_style", m_imageStyle);
        secret("video_api_key", m_videoApiKey);
        text("video_base_url", m_videoBaseUrl);
        text("video_model", m_videoModel);
        text("video_size", m_videoSize);
        writes.push_back(m_prefs.setInt(QStringLiteral("video_seconds"), m_videoSeconds));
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
    if (failure)
        console::printCaught(QStringLiteral("保存API配置失败: "), failure);
}

void ApiConfigManager::saveConfigNonBlocking()
{
    startDetached(saveConfig());
}

void ApiConfigManager::setLlmProvider(const QString &id)
{
    console::print(QStringLiteral("🔄 [ApiConfigManager] 切换 LLM 供应商: ") + id);
    m_selectedLlmProvider = id;
    saveConfigNonBlocking();
    Q_EMIT changed();
}

void ApiConfigManager::setImageProvider(const QString &id)
{
    console::print(QStringLiteral("🔄 [ApiConfigManager] 切换图片供应商: ") + id);
    m_selectedImageProvider = id;
    saveConfigNonBlocking();
    Q_EMIT changed();
}

void ApiConfigManager::setVideoProvider(const QString &id)
{
    console::print(QStringLiteral("🔄 [ApiConfigManager] 切换视频供应商: ") + id);
    m_selectedVideoProvider = id;
    saveConfigNonBlocking();
    Q_EMIT changed();
}

void ApiConfigManager::updateConfigBatch(const ApiConfigBatch &values)
{
    m_imageApiKey = values.imageApiKey;
    m_imageBaseUrl = values.imageBaseUrl;
    m_imageModel = values.imageModel;
    m_llmApiKey = values.llmApiKey;
    m_llmBaseUrl = values.llmBaseUrl;
    m_llmModel = values.llmModel;
    m_selectedImageProvider = values.selectedImageProvider;
    m_selectedLlmProvider = values.selectedLlmProvider;
    m_selectedVideoProvider = values.selectedVideoProvider;
    m_videoApiKey = values.videoApiKey;
    m_videoBaseUrl = values.videoBaseUrl;
    m_videoModel = values.videoModel;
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
    return ApiService(ApiConfig{m_llmApiKey, m_llmBaseUrl}, ApiConfig{m_imageApiKey, m_imageBaseUrl},
                      ApiConfig{m_videoApiKey, m_videoBaseUrl}, m_transport);
}

} // namespace orv
