/*
 * Keeps the provider, key, base address and model of three roles in memory and moves them to and
 * from two stores, the plain preferences and the secret store. loadConfig() fills the records and
 * then takes a text snapshot of them; saveConfig() consults it to decide whether a value that
 * failed to load may be written. The provider setters change memory first and start a save without
 * awaiting it. Since the manager can be destroyed while a coroutine is suspended, the coroutines
 * test a QPointer before using members again.
 */
#include "services/generation/api_config_manager.h"

#include "platform/async.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/preferences.h"
#include "platform/unreadable_store_backup.h"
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

// The role's number is the row index, so the rows must follow the order of ApiRole: image is 1 and
// gets the second row.
const RoleSettings &storageOf(ApiRole role)
{
    static const RoleSettings table[] = {
        {settings::selectedLlmProvider, settings::llmApiKey, settings::llmBaseUrl, settings::llmModel},
        {settings::selectedImageProvider, settings::imageApiKey, settings::imageBaseUrl, settings::imageModel},
        {settings::selectedVideoProvider, settings::videoApiKey, settings::videoBaseUrl, settings::videoModel},
    };
    return table[int(role)];
}

// Removes a key's copy from the plain preferences, leaving none on disk. A failure is printed:
// the copy stays, and the secret store is still asked first.
QCoro::Task<> purgePlainKey(Preferences &prefs, QString name)
{
    // Swallowing the error lets readKey() still return its key and saveConfig() still report
    // success. `name` is a copy in the coroutine's frame; `prefs` is a reference and must outlive
    // the await.
    try {
        co_await prefs.purge(name);
    } catch (...) {
        console::print(QStringLiteral("⚠️ [ApiConfigManager] 移除旧密钥失败: ") + name + QStringLiteral(" ") +
                       errorText(std::current_exception()));
    }
}
} // namespace

QStringList GeeknowImageModels::availableModels()
{
    return {settings::imageModel.fallback, QStringLiteral("gemini-3-pro-image-preview-lite"),
            QStringLiteral("gemini-2.5-flash-image-preview")};
}

ApiConfigManager::ApiConfigManager(Preferences &preferences, SecretStore &secrets, ApiTransport transport,
                                   QObject *parent)
    : QObject(parent), m_prefs(preferences), m_secrets(secrets), m_transport(transport), m_jobKeys(secrets, preferences)
{
    for (ApiRole role : kApiRoles) {
        const RoleSettings &s = storageOf(role);
        m_roles[int(role)] = {s.provider.fallback, QString(), s.baseUrl.fallback, s.model.fallback};
    }
}

// Yields the key from the secret store, else the plain copy, else an empty string. With no key
// found, a failed read is rethrown, the secret store's error before the preferences'.
QCoro::Task<QString> ApiConfigManager::readKey(QString name)
{
    const QPointer self(this);
    // The secret store first: what an older version left in the plain preferences never hides
    // the key it holds.
    std::optional<QString> stored;
    // Held back, not rethrown at once: the plain copy may still supply the key, and a catch
    // handler cannot contain co_await.
    std::exception_ptr storeFailure;
    try {
        stored = co_await m_secrets.read(name);
    } catch (...) {
        storeFailure = std::current_exception();
    }
    ORV_GUARD(self, {});
    std::optional<QString> plain;
    std::exception_ptr plainFailure;
    try {
        plain = m_prefs.getString(name);
    } catch (...) {
        // Of another kind: kept aside, and removed once the secret store holds a key.
        plainFailure = std::current_exception();
        UnreadableStoreBackup::preserve(m_prefs, name);
    }
    if (stored) {
        if (m_prefs.contains(name))
            co_await purgePlainKey(m_prefs, name);
        co_return *stored;
    }
    if (plain) {
        // Older versions kept the keys in the plain preferences: move them once.
        try {
            // Write before purge: if the write throws, the purge is skipped and the plain copy
            // survives. If only the purge is missed, the next load finds the key in the secret
            // store and removes the leftover.
            co_await m_secrets.write(name, *plain);
            ORV_GUARD(self, {});
            co_await m_prefs.purge(name);
        } catch (...) {
            // The key was read: it stays where it is until a later start moves it.
            console::print(QStringLiteral("⚠️ [ApiConfigManager] 迁移密钥失败: ") + name + QStringLiteral(" ") +
                           errorText(std::current_exception()));
        }
        co_return *plain;
    }
    // Throwing matters: an empty string would look like a key that was never set, and the next
    // saveConfig() would remove the entry that merely could not be read.
    if (storeFailure)
        std::rethrow_exception(storeFailure);
    if (plainFailure)
        std::rethrow_exception(plainFailure);
    co_return QString();
}

QCoro::Task<> ApiConfigManager::loadConfig()
{
    const QPointer self(this);
    // Each value on its own: one that cannot be read keeps its fallback, is never written over
    // unless the user changes it, and hides nothing of the others.
    QStringList failed;
    std::exception_ptr first;
    // Works only inside a catch handler, where current_exception() is set. All failed names are
    // listed, but just the first error is printed.
    const auto note = [&](const QString &name) {
        failed << name;
        if (!first)
            first = std::current_exception();
        m_unread.insert(name);
    };
    // The cast converts to the member's own type, so the same lambda fills QString members and the
    // int m_videoSeconds. When get() throws, nothing is assigned.
    const auto read = [&](const auto &setting, auto &into) {
        try {
            into = std::remove_reference_t<decltype(into)>(setting.get(m_prefs));
        } catch (...) {
            note(setting.name());
            UnreadableStoreBackup::preserve(m_prefs, setting.name());
        }
    };
    m_unread.clear();
    for (ApiRole role : kApiRoles)
        read(storageOf(role).provider, m_roles[int(role)].provider);
    console::print(QStringLiteral("📋 [ApiConfigManager] 加载供应商选择:"));
    console::print(QStringLiteral("   - LLM: ") + selectedLlmProvider());
    console::print(QStringLiteral("   - Image: ") + selectedImageProvider());
    console::print(QStringLiteral("   - Video: ") + selectedVideoProvider());

    for (ApiRole role : kApiRoles) {
        const RoleSettings &s = storageOf(role);
        const QString name(s.secretName);
        std::optional<QString> key;
        try {
            key = co_await readKey(name);
        } catch (...) {
            key.reset();
            if (self)
                note(name);
        }
        ORV_GUARD(self);
        RoleConfig &c = m_roles[int(role)];
        if (key)
            c.apiKey = *key;
        read(s.baseUrl, c.baseUrl);
        read(s.model, c.model);
    }
    // An image model off the list is replaced whichever provider is selected. This precedes the
    // snapshot, so the replacement does not count as a user's change.
    if (!GeeknowImageModels::availableModels().contains(imageModel()))
        m_roles[int(ApiRole::image)].model = settings::imageModel.fallback;
    read(settings::imageSize, m_imageSize);
    read(settings::imageQuality, m_imageQuality);
    read(settings::imageStyle, m_imageStyle);
    read(settings::videoSize, m_videoSize);
    read(settings::videoSeconds, m_videoSeconds);
    m_asLoaded = valuesByName();
    if (first)
        console::printCaught(
            QStringLiteral("加载API配置失败 (") + failed.join(QStringLiteral(", ")) + QStringLiteral("): "), first);
    Q_EMIT changed();
}

// The names must match those passed to note() and to add() in saveConfig(): a name absent here
// compares as empty against empty and counts as unchanged.
QHash<QString, QString> ApiConfigManager::valuesByName() const
{
    QHash<QString, QString> values;
    for (ApiRole role : kApiRoles) {
        const RoleSettings &s = storageOf(role);
        const RoleConfig &c = config(role);
        values.insert(s.provider.name(), c.provider);
        values.insert(QString(s.secretName), c.apiKey);
        values.insert(s.baseUrl.name(), c.baseUrl);
        values.insert(s.model.name(), c.model);
    }
    values.insert(settings::imageSize.name(), m_imageSize);
    values.insert(settings::imageQuality.name(), m_imageQuality);
    values.insert(settings::imageStyle.name(), m_imageStyle);
    values.insert(settings::videoSize.name(), m_videoSize);
    values.insert(settings::videoSeconds.name(), QString::number(m_videoSeconds));
    return values;
}

QCoro::Task<SaveOutcome> ApiConfigManager::saveConfig()
{
    const QPointer self(this);
    // Tracked apart from the manager, because the plain copies are purged below even if the
    // manager is gone by then.
    const QPointer prefs(&m_prefs);
    // Every write starts at once and all are awaited; the first failure is what is reported. A
    // value whose read failed is written only once the user changed it.
    const QHash<QString, QString> now = valuesByName();
    // Example: the LLM key could not be read, so the snapshot holds "". While it is still "" the
    // write is skipped, which would otherwise remove the stored entry; once the user enters "abc"
    // it differs and is written.
    const auto wanted = [&](const QString &name) {
        return !m_unread.contains(name) || now.value(name) != m_asLoaded.value(name);
    };
    std::vector<std::pair<QString, QCoro::Task<>>> writes;
    std::exception_ptr failure;
    // Takes a callable because a write starts when called; an unwanted one must not even begin.
    const auto add = [&](const QString &name, auto write) {
        if (wanted(name))
            writes.emplace_back(name, write());
    };
    try {
        for (ApiRole role : kApiRoles) {
            const RoleSettings &s = storageOf(role);
            const RoleConfig &c = config(role);
            add(s.provider.name(), [&] { return s.provider.write(m_prefs, c.provider); });
            // Keys go to the secret store; an empty key leaves no entry behind.
            const QString name(s.secretName);
            add(name, [&] { return c.apiKey.isEmpty() ? m_secrets.remove(name) : m_secrets.write(name, c.apiKey); });
            add(s.baseUrl.name(), [&] { return s.baseUrl.write(m_prefs, c.baseUrl); });
            add(s.model.name(), [&] { return s.model.write(m_prefs, c.model); });
        }
        add(settings::imageSize.name(), [&] { return settings::imageSize.write(m_prefs, m_imageSize); });
        add(settings::imageQuality.name(), [&] { return settings::imageQuality.write(m_prefs, m_imageQuality); });
        add(settings::imageStyle.name(), [&] { return settings::imageStyle.write(m_prefs, m_imageStyle); });
        add(settings::videoSize.name(), [&] { return settings::videoSize.write(m_prefs, m_videoSize); });
        add(settings::videoSeconds.name(), [&] { return settings::videoSeconds.write(m_prefs, m_videoSeconds); });
    } catch (...) {
        // Later writes are not started then, but those already running are still awaited below.
        failure = std::current_exception();
    }
    QStringList landed;
    for (auto &[name, write] : writes) {
        try {
            co_await std::move(write);
            landed << name;
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    // A landed value is an ordinary one again. Otherwise a key loaded as "", saved as "abc" and
    // then cleared would equal the snapshot, and its removal would be skipped.
    if (self) {
        for (const QString &name : std::as_const(landed))
            self->m_unread.remove(name);
    }
    // The secret store holds the key now: a copy an older version left in the preferences goes.
    for (ApiRole role : kApiRoles) {
        const QString name(storageOf(role).secretName);
        // An emptied key lands too, as a removal; a plain copy left behind would bring it back at
        // the next load.
        if (prefs && landed.contains(name) && prefs->contains(name))
            co_await purgePlainKey(*prefs, name);
    }
    if (!failure)
        co_return SaveOutcome::success();
    console::printCaught(QStringLiteral("保存API配置失败: "), failure);
    co_return SaveOutcome::failure(failure);
}

// The running save is passed to the lambda as a parameter, which lives in the coroutine's frame; a
// capture would die with the temporary lambda.
void ApiConfigManager::saveConfigNonBlocking()
{
    // saveConfig prints its own failure.
    startDetached([](QCoro::Task<SaveOutcome> save) -> QCoro::Task<> { co_await std::move(save); }(saveConfig()));
}

void ApiConfigManager::setProvider(ApiRole role, const QString &id)
{
    // Indexed by ApiRole, so the order must match.
    static const char *const labels[] = {" LLM 供应商", "图片供应商", "视频供应商"};
    console::print(QStringLiteral("🔄 [ApiConfigManager] 切换") + QString::fromUtf8(labels[int(role)]) +
                   QStringLiteral(": ") + id);
    m_roles[int(role)].provider = id;
    saveConfigNonBlocking();
    Q_EMIT changed();
}

// The records are replaced whole: a field left empty by the caller overwrites the old one, and
// saving an empty key removes its entry from the secret store.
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

namespace {

// Shared by the check that issues the message and the one that recognises it, so both change
// together. Image with unspaced gives "请先在设置中配置图片生成API".
QString setupMessage(ApiRole role, ApiConfigManager::RoleWording wording)
{
    const QString service = role == ApiRole::llm     ? QStringLiteral(" LLM")
                            : role == ApiRole::image ? QStringLiteral("图片生成")
                                                     : QStringLiteral("视频生成");
    return QStringLiteral("请先在设置中配置") + service +
           (wording == ApiConfigManager::RoleWording::spaced ? QStringLiteral(" API") : QStringLiteral("API"));
}

} // namespace

std::optional<QString> ApiConfigManager::unconfiguredMessage(ApiRole role, RoleWording wording) const
{
    if (isConfigured(role))
        return std::nullopt;
    return setupMessage(role, wording);
}

bool ApiConfigManager::isSettledSetupFailure(const QString &failure) const
{
    for (const ApiRole role : kApiRoles) {
        if (!isConfigured(role))
            continue;
        for (const RoleWording wording : {RoleWording::spaced, RoleWording::unspaced}) {
            // Compared by ending, so text put before the message, such as "操作失败: ", does not
            // prevent a match.
            if (failure.endsWith(setupMessage(role, wording)))
                return true;
        }
    }
    return false;
}

void ApiConfigManager::requireConfigured(ApiRole role) const
{
    if (std::optional<QString> missing = unconfiguredMessage(role))
        throw Exception(*std::move(missing));
}

// Does not check completeness: an unconfigured role is passed on with its empty fields, and
// requireConfigured() is the separate check.
ApiService ApiConfigManager::createApiService() const
{
    return ApiService(config(ApiRole::llm).connection(), config(ApiRole::image).connection(),
                      config(ApiRole::video).connection(), m_transport);
}

ApiService ApiConfigManager::videoJobService(const ApiConfig &account) const
{
    return ApiService(config(ApiRole::llm).connection(), config(ApiRole::image).connection(), account, m_transport);
}

} // namespace orv
