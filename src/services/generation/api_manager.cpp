#include "services/generation/api_manager.h"

#include "platform/console.h"
#include "services/app/supabase_client.h"
#include "services/base/http_client.h"
#include "services/generation/providers/geeknow_provider.h"

#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

namespace orv {

namespace {

void say(const QString &line)
{
    console::print(line);
}

QByteArray randomSalt()
{
    QByteArray salt(32, Qt::Uninitialized);
    QRandomGenerator::system()->generate(salt.begin(), salt.end());
    return salt;
}

} // namespace

ApiManager::ApiManager(HttpClient &http, SupabaseClient &storage, QObject *parent)
    : QObject(parent), m_http(http), m_storage(storage), m_keySalt(randomSalt())
{
}

void ApiManager::setLlmProvider(const QString &provider, const QString &apiKey, const QString &baseUrl)
{
    setProvider(Role::Llm, provider, apiKey, baseUrl);
}

void ApiManager::setImageProvider(const QString &provider, const QString &apiKey, const QString &baseUrl)
{
    setProvider(Role::Image, provider, apiKey, baseUrl);
}

void ApiManager::setVideoProvider(const QString &provider, const QString &apiKey, const QString &baseUrl)
{
    setProvider(Role::Video, provider, apiKey, baseUrl);
}

void ApiManager::setProvider(Role role, const QString &provider, const QString &apiKey, const QString &baseUrl)
{
    const QString word = role == Role::Llm     ? QStringLiteral("LLM ")
                         : role == Role::Image ? QStringLiteral("图片 ")
                                               : QStringLiteral("视频 ");
    // "设置 LLM Provider" but "设置图片 Provider": the Latin word stands apart, the Chinese ones do not.
    const QString setWord = role == Role::Llm ? QStringLiteral("设置 LLM ") : QStringLiteral("设置") + word;
    say(QStringLiteral("🎯 [ApiManager] ") + setWord + QStringLiteral("Provider: ") + provider);
    try {
        auto object = providerFor(provider, apiKey, baseUrl);
        auto &slot = role == Role::Llm ? _llmProvider : role == Role::Image ? _imageProvider : _videoProvider;
        slot = object;
        say(QStringLiteral("✅ [ApiManager] ") + word + QStringLiteral("Provider 设置成功: ") + object->providerName());
    } catch (...) {
        console::printCaughtDetailed(setWord + QStringLiteral("Provider 失败"), std::current_exception());
        throw;
    }
}

int ApiManager::setUpRoles(const RoleConfig (&roles)[3], const std::function<void(const RoleSetup &)> &report)
{
    static constexpr Role kSlotOf[] = {Role::Llm, Role::Image, Role::Video};
    int count = 0;
    for (ApiRole role : kApiRoles) {
        const RoleConfig &c = roles[int(role)];
        RoleSetup outcome{role};
        if (!c.isComplete()) {
            outcome.skipped = true;
        } else {
            try {
                setProvider(kSlotOf[int(role)], c.provider, c.apiKey, c.baseUrl);
                ++count;
            } catch (...) {
                outcome.failure = std::current_exception();
            }
        }
        if (report)
            report(outcome);
    }
    return count;
}

std::shared_ptr<BaseApiProvider> ApiManager::providerFor(const QString &provider, const QString &apiKey,
                                                         const QString &baseUrl)
{
    const QByteArray key = cacheKey(provider, apiKey, baseUrl);
    if (auto cached = _providerCache.value(key)) {
        say(QStringLiteral("♻️ [ApiManager] 从缓存中获取 Provider: ") + provider);
        return cached;
    }
    say(QStringLiteral("🔧 [ApiManager] 创建新的 Provider: ") + provider);
    say(QStringLiteral("🔧 [ApiManager] BaseUrl: ") + baseUrl);
    if (provider.toLower() != QLatin1String("geeknow"))
        throw Exception(QStringLiteral("❌ 不支持的供应商: ") + provider + QStringLiteral("\n目前支持: geeknow"));
    auto created = std::make_shared<GeeknowProvider>(baseUrl, apiKey, m_http, m_storage);
    _providerCache.insert(key, created);
    say(QStringLiteral("✅ [ApiManager] Provider 创建完成并缓存: geeknow"));
    return created;
}

QByteArray ApiManager::cacheKey(const QString &provider, const QString &apiKey, const QString &baseUrl) const
{
    const QByteArray digest =
        QMessageAuthenticationCode::hash(apiKey.toUtf8(), m_keySalt, QCryptographicHash::Sha256).toHex();
    return provider.toUtf8() + ':' + baseUrl.toUtf8() + ':' + digest;
}

void ApiManager::printConfig() const
{
    const QString rule(55, QChar(0x2550));
    say(QString());
    say(rule);
    say(QStringLiteral("📋 [ApiManager] 当前配置摘要"));
    say(rule);
    const auto role = [](const QString &label, const std::shared_ptr<BaseApiProvider> &slot) {
        say(label + (slot ? slot->providerName() : QStringLiteral("未设置")));
        if (slot)
            say(QStringLiteral("   └─ BaseUrl: ") + slot->baseUrl());
    };
    role(QStringLiteral("🤖 LLM Provider: "), _llmProvider);
    role(QStringLiteral("🎨 Image Provider: "), _imageProvider);
    role(QStringLiteral("🎬 Video Provider: "), _videoProvider);
    say(QStringLiteral("💾 缓存的 Provider 数量: ") + QString::number(_providerCache.size()));
    say(rule);
    say(QString());
}

std::shared_ptr<BaseApiProvider> ApiManager::requireVideoProvider() const
{
    if (!_videoProvider)
        throw Exception(QStringLiteral("❌ 未设置视频服务供应商，请先在设置中配置视频 API"));
    return _videoProvider;
}

QCoro::Task<Json> ApiManager::createCharacter(QString url)
{
    // Held for the whole call, so a new provider set meanwhile cannot pull it away.
    const auto provider = requireVideoProvider();
    say(QStringLiteral("👤 [ApiManager] 创建角色 (Provider: ") + provider->providerName() + QLatin1Char(')'));
    co_return co_await provider->createCharacter(std::move(url));
}

QCoro::Task<QString> ApiManager::uploadVideoToOss(QString filePath)
{
    const auto provider = requireVideoProvider();
    say(QStringLiteral("📤 [ApiManager] 上传视频到 OSS (Provider: ") + provider->providerName() + QLatin1Char(')'));
    co_return co_await provider->uploadVideoToOss(std::move(filePath));
}

} // namespace orv
