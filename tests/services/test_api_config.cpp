#include "platform/preferences.h"
#include "services/generation/api_config_manager.h"
#include "services/generation/secret_store.h"
#include "support/await.h"
#include "support/context_transport.h"
#include "support/test_env.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace orv;

class TestApiConfig : public QObject {
    Q_OBJECT
    test::TestEnv env;
    std::unique_ptr<Preferences> prefs;
    std::unique_ptr<MemorySecretStore> secrets;
    int round = 0;

    void put(const char *key, const QString &value) { test::await(prefs->setString(QString::fromLatin1(key), value)); }

private Q_SLOTS:
    void init()
    {
        prefs = std::make_unique<Preferences>(env.makeDir(QStringLiteral("p%1").arg(++round)) + QStringLiteral("/p.sqlite"));
        secrets = std::make_unique<MemorySecretStore>();
    }
    void cleanup()
    {
        prefs.reset();
        secrets.reset();
    }

    void freshInstallHoldsDefaults()
    {
        ApiConfigManager config(*prefs, *secrets, test::contextTransport());
        QSignalSpy changed(&config, &ApiConfigManager::changed);
        test::await(config.loadConfig());
        QCOMPARE(changed.size(), 1);
        QCOMPARE(config.llmBaseUrl(), QString::fromLatin1(kGeeknowDefaultBaseUrl));
        QVERIFY(config.llmBaseUrl().endsWith(QLatin1String("/v1")));
        QCOMPARE(config.imageModel(), QStringLiteral("gemini-3-pro-image-preview"));
        QCOMPARE(config.videoModel(), QStringLiteral("sora-2"));
        QCOMPARE(config.videoSeconds(), 10);
        QCOMPARE(config.selectedVideoProvider(), QStringLiteral("geeknow"));
        QVERIFY(!config.hasLlmConfig() && !config.hasImageConfig() && !config.hasVideoConfig());
    }

    void loadFiltersImageModelAndMovesPlainKeysIntoTheSecretStore()
    {
        put("llm_api_key", QStringLiteral("sk-old"));
        put("image_model", QStringLiteral("dall-e-3"));
        put("video_base_url", QString());
        test::await(secrets->write(QStringLiteral("video_api_key"), QStringLiteral("sk-video")));
        ApiConfigManager config(*prefs, *secrets, test::contextTransport());
        test::ConsoleCapture console;
        test::await(config.loadConfig());
        QCOMPARE(config.llmApiKey(), QStringLiteral("sk-old"));
        QVERIFY(!prefs->contains(QStringLiteral("llm_api_key")));
        QCOMPARE(secrets->values().value(QStringLiteral("llm_api_key")), QStringLiteral("sk-old"));
        QVERIFY(config.hasLlmConfig());
        // A key without a base address is not a configured role.
        QCOMPARE(config.videoApiKey(), QStringLiteral("sk-video"));
        QVERIFY(!config.hasVideoConfig());
        QCOMPARE(config.imageModel(), QStringLiteral("gemini-3-pro-image-preview"));
        QCOMPARE(prefs->getString(QStringLiteral("image_model")), QStringLiteral("dall-e-3"));
        QVERIFY(!console.text().contains(QStringLiteral("sk-old")));
        QVERIFY(console.contains(QStringLiteral("   - Video: geeknow")));
    }

    void wrongTypeStopsTheLoadAtThatKey()
    {
        put("video_model", QStringLiteral("sora-x"));
        put("video_seconds", QStringLiteral("10"));
        ApiConfigManager config(*prefs, *secrets, test::contextTransport());
        QSignalSpy changed(&config, &ApiConfigManager::changed);
        test::ConsoleCapture console;
        test::await(config.loadConfig());
        QCOMPARE(config.videoModel(), QStringLiteral("sora-x"));
        QCOMPARE(config.videoSeconds(), 10);
        QCOMPARE(changed.size(), 0);
        QVERIFY(console.contains(QStringLiteral("❌ [CRITICAL ERROR CAUGHT] 加载API配置失败: TypeError")));
        QVERIFY(console.contains(QStringLiteral("📍 [Stack Trace]: ")));
    }

    void saveKeepsKeysOutOfThePreferences()
    {
        ApiConfigManager config(*prefs, *secrets, test::contextTransport());
        QSignalSpy changed(&config, &ApiConfigManager::changed);
        ApiConfigBatch batch{.imageApiKey = QStringLiteral("img-key"), .imageBaseUrl = QStringLiteral("http://img/v1"),
                             .imageModel = QStringLiteral("gemini-2.5-flash-image-preview"), .llmApiKey = QStringLiteral("llm-key"),
                             .llmBaseUrl = QStringLiteral("http://llm/v1"), .llmModel = QStringLiteral("gpt-x"),
                             .selectedImageProvider = QStringLiteral("custom"), .selectedLlmProvider = QStringLiteral("geeknow"),
                             .selectedVideoProvider = QStringLiteral("geeknow"), .videoApiKey = QString(),
                             .videoBaseUrl = QStringLiteral("http://vid/v1"), .videoModel = QStringLiteral("sora-2")};
        config.updateConfigBatch(batch);
        QCOMPARE(changed.size(), 0);
        test::await(config.saveConfig());
        QCOMPARE(prefs->getString(QStringLiteral("llm_model")), QStringLiteral("gpt-x"));
        QCOMPARE(prefs->getString(QStringLiteral("image_style")), QStringLiteral("vivid"));
        QCOMPARE(prefs->getInt(QStringLiteral("video_seconds")), 10);
        QCOMPARE(prefs->getString(QStringLiteral("selected_image_provider")), QStringLiteral("custom"));
        for (const char *key : {"llm_api_key", "image_api_key", "video_api_key"})
            QVERIFY(!prefs->contains(QString::fromLatin1(key)));
        QCOMPARE(secrets->values().value(QStringLiteral("image_api_key")), QStringLiteral("img-key"));
        QVERIFY(!secrets->values().contains(QStringLiteral("video_api_key")));

        ApiConfigManager reloaded(*prefs, *secrets, test::contextTransport());
        test::await(reloaded.loadConfig());
        QCOMPARE(reloaded.imageApiKey(), QStringLiteral("img-key"));
        QCOMPARE(reloaded.imageModel(), QStringLiteral("gemini-2.5-flash-image-preview"));
        const ApiService service = reloaded.createApiService();
        QCOMPARE(service.llmConfig().apiKey, QStringLiteral("llm-key"));
        QCOMPARE(service.imageConfig().baseUrl, QStringLiteral("http://img/v1"));
        QCOMPARE(service.videoConfig().apiKey, QString());
        const HttpHeaders headers = service.videoConfig().getHeaders();
        QCOMPARE(headers.size(), 2);
        QCOMPARE(headers.at(1).second, QByteArray("Bearer "));
        QCOMPARE(service.llmConfig().getMultipartHeaders(), (HttpHeaders{{"Authorization", "Bearer llm-key"}}));
    }

    void providerSettersPrintSaveAndNotify()
    {
        ApiConfigManager config(*prefs, *secrets, test::contextTransport());
        QSignalSpy changed(&config, &ApiConfigManager::changed);
        test::ConsoleCapture console;
        config.setImageProvider(QStringLiteral("custom"));
        QCOMPARE(changed.size(), 1);
        QVERIFY(console.contains(QStringLiteral("🔄 [ApiConfigManager] 切换图片供应商: custom")));
        test::await(prefs->flush());
        QTRY_COMPARE(prefs->getString(QStringLiteral("selected_image_provider")), QStringLiteral("custom"));
        QCOMPARE(ApiConfigManager::getProviderDisplayName(QStringLiteral("GeekNOW")), QStringLiteral("GeekNow"));
        QCOMPARE(ApiConfigManager::getProviderDisplayName(QStringLiteral("CUSTOM")), QStringLiteral("Custom/Other"));
        QCOMPARE(ApiConfigManager::getProviderDisplayName(QStringLiteral("OpenAI")), QStringLiteral("OpenAI"));
        QCOMPARE(ApiConfigManager::getSupportedProviders(), (QStringList{QStringLiteral("geeknow"), QStringLiteral("custom")}));
    }

    void fallbackFileIsPrivateAndAnnouncedOnce()
    {
        const QString file = env.makeDir(QStringLiteral("secrets")) + QStringLiteral("/secrets.json");
        KeychainSecretStore store(QStringLiteral("OrvaneAI-test"), file);
        test::ConsoleCapture console;
        store.forceFallbackFile();
        store.forceFallbackFile();
        test::await(store.write(QStringLiteral("llm_api_key"), QStringLiteral("sk-secret")));
        test::await(store.write(QStringLiteral("image_api_key"), QStringLiteral("sk-img")));
        const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                            | QFileDevice::WriteOther | QFileDevice::ExeOther;
        QVERIFY(!(QFile::permissions(file) & others));
        QVERIFY(QFile::permissions(file) & QFileDevice::ReadOwner);
        QCOMPARE(test::await(store.read(QStringLiteral("llm_api_key"))), std::optional<QString>(QStringLiteral("sk-secret")));
        test::await(store.remove(QStringLiteral("llm_api_key")));
        QCOMPARE(test::await(store.read(QStringLiteral("llm_api_key"))), std::nullopt);
        QCOMPARE(test::await(store.read(QStringLiteral("image_api_key"))), std::optional<QString>(QStringLiteral("sk-img")));
        QCOMPARE(console.lines().size(), 1);
        QVERIFY(!console.text().contains(QStringLiteral("sk-")));
    }
};

QTEST_GUILESS_MAIN(TestApiConfig)
#include "test_api_config.moc"
