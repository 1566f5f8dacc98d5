/*
 * Tests how ApiConfigManager loads, changes and saves the settings of the llm, image and video
 * roles, and how KeychainSecretStore keeps their keys. Ordinary settings live in a Preferences
 * database and keys in a secret store, and many checks make sure that no key turns up in the
 * database, the console or the log. Each test starts with a new folder, database and in-memory
 * store; a test that needs a refusing one swaps it in before it builds a manager. The last three
 * tests leave the manager out and drive the secret store and its fallback file directly, up to
 * killing a process that is writing.
 */
#include "context/app_context.h"
#include "platform/errors.h"
#include "platform/preferences.h"
#include "services/app/log_service.h"
#include "services/generation/api_config_manager.h"
#include "services/generation/secret_store.h"
#include "support/await.h"
#include "support/context_transport.h"
#include "support/refusing_preferences.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace orv;

namespace {
// A credential store that refuses every write, as a locked keychain does; or, given a name, only
// the reads of that name.
class RefusingSecretStore : public MemorySecretStore {
public:
    // The argument picks the mode: without it all writes throw and reads work, with it the one
    // named read throws and writes work.
    explicit RefusingSecretStore(QString refusedRead = {}) : m_refusedRead(std::move(refusedRead)) {}
    // The name is taken by value because a coroutine keeps its parameters in its own frame; a
    // reference could dangle once the caller's temporary is gone.
    QCoro::Task<std::optional<QString>> read(QString name) override
    {
        // In the default mode the refused name is empty and matches none of the key names, so
        // reads pass through.
        if (name == m_refusedRead)
            throw IoError(QStringLiteral("The credential store refused access"));
        co_return co_await MemorySecretStore::read(name);
    }
    QCoro::Task<> write(QString name, QString value) override
    {
        if (m_refusedRead.isEmpty())
            throw IoError(QStringLiteral("keychain locked"));
        co_await MemorySecretStore::write(name, value);
    }

private:
    QString m_refusedRead;
};

// The system's credential store, in memory: reachable or not, taking writes or refusing them.
class FakeCredentials : public CredentialStore {
public:
    // Only reports the flag. Reading and writing work here whatever it says, so a store that did
    // not ask first would put its keys into values instead of its file.
    bool reachable() const override { return isReachable; }
    QCoro::Task<std::pair<Outcome, QString>> read(QString name) override
    {
        // A missing name is an outcome of its own and not an exception, which keeps "there is no
        // such key" apart from a refused access.
        co_return values.contains(name) ? std::pair{Outcome::done, values.value(name)}
                                        : std::pair{Outcome::notFound, QString()};
    }
    QCoro::Task<Outcome> write(QString name, QString value) override
    {
        // Throws before values is touched, so a refused write leaves what was there.
        if (refuseWrites)
            throw IoError(QStringLiteral("The credential store refused access"));
        values.insert(name, value);
        co_return Outcome::done;
    }
    QCoro::Task<Outcome> remove(QString name) override
    {
        // QHash::remove says whether there was an entry, and that decides the outcome.
        co_return values.remove(name) ? Outcome::done : Outcome::notFound;
    }

    bool isReachable = true;
    bool refuseWrites = false;
    // Public, so that a test can see what reached the credential store without a read through the
    // store under test, which may itself move keys.
    QHash<QString, QString> values;
};

// Distinctive enough that finding it in an error, the console, the log or a file can only mean
// that this key leaked there.
const QString kPlantedKey = QStringLiteral("sk-planted-7f3a");
} // namespace

class TestApiConfig : public QObject {
    Q_OBJECT
    test::TestEnv env;
    // Held by pointers so that a test can close the database and open it again, as a restart
    // would, or put another store in place. A manager works on the object behind the pointer and
    // must not be used once that is reset.
    std::unique_ptr<Preferences> prefs;
    std::unique_ptr<MemorySecretStore> secrets;
    QString prefsPath;
    // Goes up with each init, which Qt Test calls for every data row too, so that each row has its
    // own folder: p1, p2 and so on.
    int round = 0;
    QString prefsDir;

    // Waits until the value is stored, so that a loadConfig that follows can find it. Values of
    // another kind are planted with setInt or setBool directly.
    void put(const char *key, const QString &value) { test::await(prefs->setString(QString::fromLatin1(key), value)); }

private Q_SLOTS:
    void init()
    {
        prefsDir = env.makeDir(QStringLiteral("p%1").arg(++round));
        prefsPath = prefsDir + QStringLiteral("/p.sqlite");
        prefs = std::make_unique<Preferences>(prefsPath);
        secrets = std::make_unique<MemorySecretStore>();
    }
    void cleanup()
    {
        // Runs after a failed check as well, so the database of one row is closed before the next
        // row opens its own.
        prefs.reset();
        secrets.reset();
    }

    // Nothing is stored, so all the values are defaults, and changed is sent once for the whole
    // load and not for each setting. The llm role already has an address here; the missing key
    // alone leaves it unconfigured.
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

    // Every screen says it in the same words; the media spaces write "API" without the space.
    void aRoleWithoutKeyOrAddressIsNamedInTheSettingsMessage_data()
    {
        QTest::addColumn<int>("role");
        QTest::addColumn<bool>("spaced");
        QTest::addColumn<QString>("message");
        QTest::newRow("llm") << int(ApiRole::llm) << true << QStringLiteral("请先在设置中配置 LLM API");
        QTest::newRow("image") << int(ApiRole::image) << true << QStringLiteral("请先在设置中配置图片生成 API");
        QTest::newRow("video") << int(ApiRole::video) << true << QStringLiteral("请先在设置中配置视频生成 API");
        QTest::newRow("image, unspaced") << int(ApiRole::image) << false
                                         << QStringLiteral("请先在设置中配置图片生成API");
        QTest::newRow("video, unspaced") << int(ApiRole::video) << false
                                         << QStringLiteral("请先在设置中配置视频生成API");
    }
    void aRoleWithoutKeyOrAddressIsNamedInTheSettingsMessage()
    {
        QFETCH(int, role);
        QFETCH(bool, spaced);
        QFETCH(QString, message);
        const auto r = ApiRole(role);
        const auto wording = spaced ? ApiConfigManager::RoleWording::spaced : ApiConfigManager::RoleWording::unspaced;
        ApiConfigManager config(*prefs, *secrets, test::contextTransport());
        // Asked without any load: a newly built manager already counts as unconfigured.
        QCOMPARE(config.unconfiguredMessage(r, wording), std::optional(message));
        // A key alone, then an address alone, is not enough.
        config.setConfig(
            r, {.provider = QStringLiteral("geeknow"), .apiKey = QStringLiteral("sk"), .baseUrl = {}, .model = {}});
        QCOMPARE(config.unconfiguredMessage(r, wording), std::optional(message));
        config.setConfig(
            r,
            {.provider = QStringLiteral("geeknow"), .apiKey = {}, .baseUrl = QStringLiteral("http://x"), .model = {}});
        // requireConfigured makes an exception of the same condition, for callers that cannot go
        // on without the role.
        QVERIFY_THROWS_EXCEPTION(Exception, config.requireConfigured(r));
        config.setConfig(r, {.provider = QStringLiteral("geeknow"),
                             .apiKey = QStringLiteral("sk"),
                             .baseUrl = QStringLiteral("http://x"),
                             .model = {}});
        QCOMPARE(config.unconfiguredMessage(r, wording), std::nullopt);
        // Has to return quietly; an exception here would fail the row.
        config.requireConfigured(r);
    }

    void loadFiltersImageModelAndMovesPlainKeysIntoTheSecretStore()
    {
        put("llm_api_key", QStringLiteral("sk-old"));
        put("image_model", QStringLiteral("dall-e-3"));
        // A stored empty text is taken as it is and not replaced by a default, so the video role
        // ends up with a key but no address.
        put("video_base_url", QString());
        test::await(secrets->write(QStringLiteral("video_api_key"), QStringLiteral("sk-video")));
        ApiConfigManager config(*prefs, *secrets, test::contextTransport());
        test::ConsoleCapture console;
        test::await(config.loadConfig());
        QCOMPARE(config.llmApiKey(), QStringLiteral("sk-old"));
        // Both halves of the move matter. A key left in the preferences would stay readable on
        // disk, and a key removed without reaching the secret store would be lost.
        QVERIFY(!prefs->contains(QStringLiteral("llm_api_key")));
        QCOMPARE(secrets->values().value(QStringLiteral("llm_api_key")), QStringLiteral("sk-old"));
        QVERIFY(config.hasLlmConfig());
        // A key without a base address is not a configured role.
        QCOMPARE(config.videoApiKey(), QStringLiteral("sk-video"));
        QVERIFY(!config.hasVideoConfig());
        // The stored model is not one the load accepts, so the default takes its place in memory.
        // The stored text stays as it was, because the load does not write the replacement back.
        QCOMPARE(config.imageModel(), QStringLiteral("gemini-3-pro-image-preview"));
        QCOMPARE(prefs->getString(QStringLiteral("image_model")), QStringLiteral("dall-e-3"));
        QVERIFY(!console.text().contains(QStringLiteral("sk-old")));
        QVERIFY(console.contains(QStringLiteral("   - Video: geeknow")));
    }

    void aMovedKeyLeavesNoCopyOnDisk()
    {
        const QString key = QStringLiteral("sk-moved-7f3a9c1e5b");
        put("video_api_key", key);
        prefs.reset(); // as an older version left the file
        prefs = std::make_unique<Preferences>(prefsPath);
        ApiConfigManager config(*prefs, *secrets, test::contextTransport());
        test::await(config.loadConfig());
        // Lets pending writes land first, as otherwise the search below could look at the files
        // before the removal reached them.
        test::await(prefs->flush());
        QCOMPARE(secrets->values().value(QStringLiteral("video_api_key")), key);
        // SQLite may leave the bytes of a removed row in a free part of a page or in the
        // write-ahead log. Asking the preferences would not show that, so the raw bytes of both
        // files are searched.
        for (const QString &path : {prefsPath, prefsPath + QStringLiteral("-wal")}) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                continue; // no log at all
            QVERIFY2(!file.readAll().contains(key.toUtf8()), qPrintable(path));
        }
    }

    // One failed read stopped the load there, and the next provider switch saved the whole
    // configuration: the other roles' keys were removed and a custom base address became the
    // default. A failed read keeps the rest, and is never written over unless changed.
    void aFailedReadKeepsTheRestAndIsNeverWrittenOver_data()
    {
        QTest::addColumn<QString>("failing");
        QTest::newRow("a preference of another kind") << QStringLiteral("video_seconds");
        QTest::newRow("a provider of another kind") << QStringLiteral("selected_llm_provider");
        QTest::newRow("the credential store refuses a key") << QStringLiteral("llm_api_key");
    }
    void aFailedReadKeepsTheRestAndIsNeverWrittenOver()
    {
        QFETCH(QString, failing);
        // In the two preference rows this name is not that of a key, so no key read is refused. It
        // still matters that it is not empty, because an empty name would make the store refuse
        // writes.
        auto refusing = std::make_unique<RefusingSecretStore>(failing);
        for (const char *name : {"llm_api_key", "image_api_key", "video_api_key"})
            test::await(refusing->MemorySecretStore::write(QString::fromLatin1(name),
                                                           QStringLiteral("sk-") + QLatin1String(name)));
        secrets = std::move(refusing);
        put("image_base_url", QStringLiteral("http://custom.example/v1"));
        put("selected_image_provider", QStringLiteral("custom"));
        put("video_model", QStringLiteral("sora-x"));
        // Another kind than the key's own: text for the number, a number for the texts.
        const bool number = failing == QLatin1String("video_seconds");
        // The video_seconds row stores the text "9" where a number belongs, and the provider row
        // stores the number 9 where a text belongs. The key row stores nothing, as its failure
        // comes from the secret store.
        if (failing != QLatin1String("llm_api_key"))
            test::await(number ? prefs->setString(failing, QStringLiteral("9")) : prefs->setInt(failing, 9));
        ApiConfigManager config(*prefs, *secrets, test::contextTransport());
        QSignalSpy changed(&config, &ApiConfigManager::changed);
        test::ConsoleCapture console;
        test::await(config.loadConfig());
        // A load that failed in part still sends one signal, and the failure is printed once with
        // the name of the setting.
        QCOMPARE(changed.size(), 1);
        QCOMPARE(console.text().count(QStringLiteral("加载API配置失败 (") + failing + QStringLiteral("): ")), 1);
        QCOMPARE(config.imageBaseUrl(), QStringLiteral("http://custom.example/v1"));
        QCOMPARE(config.videoModel(), QStringLiteral("sora-x"));
        QCOMPARE(config.imageApiKey(), QStringLiteral("sk-image_api_key"));
        QCOMPARE(config.videoApiKey(), QStringLiteral("sk-video_api_key"));
        QCOMPARE(config.llmApiKey(),
                 failing == QLatin1String("llm_api_key") ? QString() : QStringLiteral("sk-llm_api_key"));

        // A provider chip saves the configuration; then the user sets what could not be read.
        config.setVideoProvider(QStringLiteral("custom"));
        test::settle();
        // The save that the setter starts is not awaited, so the check repeats until the new
        // provider can be read. waitForWrites then gives the rest of that save time to land;
        // looking earlier could pass merely because the wrong value had not been written yet.
        QTRY_COMPARE(prefs->getString(QStringLiteral("selected_video_provider")), QStringLiteral("custom"));
        prefs->waitForWrites();
        QCOMPARE(prefs->getString(QStringLiteral("image_base_url")), QStringLiteral("http://custom.example/v1"));
        for (const char *name : {"llm_api_key", "image_api_key", "video_api_key"})
            QCOMPARE(secrets->values().value(QString::fromLatin1(name)), QStringLiteral("sk-") + QLatin1String(name));
        // The unreadable value is still in its place, and one copy stands beside it under a name
        // that begins with the setting's own. The save after the load must not add a second copy.
        if (failing != QLatin1String("llm_api_key")) {
            if (number)
                QCOMPARE(prefs->getString(failing), std::optional(QStringLiteral("9")));
            else
                QCOMPARE(prefs->getInt(failing), std::optional<qint64>(9));
            QStringList copies;
            for (const QString &k : prefs->keys())
                if (k.startsWith(failing + QStringLiteral("_unreadable_")))
                    copies << k;
            QCOMPARE(copies.size(), 1);
        }
        // From here the values are changed on purpose, and a changed value may replace one that
        // could not be read. In the key row the typed key therefore takes the place of the stored
        // one; values() shows it without going through the refused read.
        RoleConfig llm = config.config(ApiRole::llm);
        llm.apiKey = QStringLiteral("sk-typed");
        llm.provider = QStringLiteral("custom");
        config.setConfig(ApiRole::llm, llm);
        QVERIFY(test::await(config.saveConfig()).ok);
        QCOMPARE(secrets->values().value(QStringLiteral("llm_api_key")), QStringLiteral("sk-typed"));
        QCOMPARE(prefs->getString(QStringLiteral("selected_llm_provider")), QStringLiteral("custom"));
    }

    // An older version left a key of another kind in the plain preferences: reading it threw
    // before the secret store was asked, so the role had no key at every start, and a key typed
    // again was hidden again at the next. The store is asked first; the plain value is kept aside
    // and leaves its key once the store holds one.
    void aPlainKeyOfAnotherKindHidesNothing_data()
    {
        QTest::addColumn<bool>("inStore");
        QTest::newRow("the secret store holds the key") << true;
        QTest::newRow("the secret store holds none") << false;
    }
    void aPlainKeyOfAnotherKindHidesNothing()
    {
        QFETCH(bool, inStore);
        const QString name = QStringLiteral("image_api_key");
        if (inStore)
            test::await(secrets->write(name, QStringLiteral("sk-stored")));
        // A bool under the key's name is a value of another kind. Written as text it is "true",
        // which is what the copy must hold.
        test::await(prefs->setBool(name, true));
        // Opens the same file again, so that what follows is read from disk and not from memory.
        // The first manager sits in a block of its own so that it is gone before the second
        // restart.
        const auto restart = [&] {
            prefs.reset();
            prefs = std::make_unique<Preferences>(prefsPath);
        };
        // Lists the values set aside for this key, with "?" where no text is found. Comparing the
        // whole list checks their number and content at once.
        const auto copies = [&] {
            QStringList values;
            for (const QString &k : prefs->keys())
                if (k.startsWith(name + QStringLiteral("_unreadable_")))
                    values << prefs->getString(k).value_or(QStringLiteral("?"));
            return values;
        };
        restart();
        {
            ApiConfigManager config(*prefs, *secrets, test::contextTransport());
            test::await(config.loadConfig());
            QCOMPARE(config.imageApiKey(), inStore ? QStringLiteral("sk-stored") : QString());
            test::await(prefs->flush());
            QCOMPARE(copies(), QStringList{QStringLiteral("true")});
            // Where the store holds a key the plain value has no more use and is removed. Where it
            // holds none, the value stays beside its copy until a key is saved.
            QCOMPARE(prefs->contains(name), !inStore);

            RoleConfig image = config.config(ApiRole::image);
            image.apiKey = QStringLiteral("sk-typed");
            config.setConfig(ApiRole::image, image);
            // This save ends the difference between the rows: the store now holds a key in both,
            // so the plain value must be gone in both.
            QVERIFY(test::await(config.saveConfig()).ok);
            QCOMPARE(secrets->values().value(name), QStringLiteral("sk-typed"));
            QVERIFY(!prefs->contains(name));
        }
        restart();
        ApiConfigManager config(*prefs, *secrets, test::contextTransport());
        test::await(config.loadConfig());
        QCOMPARE(config.imageApiKey(), QStringLiteral("sk-typed"));
        QVERIFY(!prefs->contains(name));
        // Still a single copy: neither the save nor the load after the second restart made
        // another.
        QCOMPARE(copies(), QStringList{QStringLiteral("true")});
    }

    void saveKeepsKeysOutOfThePreferences()
    {
        ApiConfigManager config(*prefs, *secrets, test::contextTransport());
        QSignalSpy changed(&config, &ApiConfigManager::changed);
        config.updateConfigBatch(
            {QStringLiteral("geeknow"), QStringLiteral("llm-key"), QStringLiteral("http://llm/v1"),
             QStringLiteral("gpt-x")},
            {QStringLiteral("custom"), QStringLiteral("img-key"), QStringLiteral("http://img/v1"),
             QStringLiteral("gemini-2.5-flash-image-preview")},
            {QStringLiteral("geeknow"), QString(), QStringLiteral("http://vid/v1"), QStringLiteral("sora-2")});
        // The batch update sends no signal, unlike setImageProvider in the next test, which sends
        // one at once.
        QCOMPARE(changed.size(), 0);
        test::await(config.saveConfig());
        QCOMPARE(prefs->getString(QStringLiteral("llm_model")), QStringLiteral("gpt-x"));
        // The batch named neither the style nor the seconds. A save writes the whole
        // configuration, including values nobody changed.
        QCOMPARE(prefs->getString(QStringLiteral("image_style")), QStringLiteral("vivid"));
        QCOMPARE(prefs->getInt(QStringLiteral("video_seconds")), 10);
        QCOMPARE(prefs->getString(QStringLiteral("selected_image_provider")), QStringLiteral("custom"));
        for (const char *key : {"llm_api_key", "image_api_key", "video_api_key"})
            QVERIFY(!prefs->contains(QString::fromLatin1(key)));
        QCOMPARE(secrets->values().value(QStringLiteral("image_api_key")), QStringLiteral("img-key"));
        // An empty key leaves no entry at all, not an entry with an empty text.
        QVERIFY(!secrets->values().contains(QStringLiteral("video_api_key")));

        // A second manager on the same storage shows that the values were really written and do
        // not come from the memory of the first.
        ApiConfigManager reloaded(*prefs, *secrets, test::contextTransport());
        test::await(reloaded.loadConfig());
        QCOMPARE(reloaded.imageApiKey(), QStringLiteral("img-key"));
        QCOMPARE(reloaded.imageModel(), QStringLiteral("gemini-2.5-flash-image-preview"));
        const ApiService service = reloaded.createApiService();
        QCOMPARE(service.llmConfig().apiKey, QStringLiteral("llm-key"));
        QCOMPARE(service.imageConfig().baseUrl, QStringLiteral("http://img/v1"));
        QCOMPARE(service.videoConfig().apiKey, QString());
        const HttpHeaders headers = service.videoConfig().getHeaders();
        // The headers are built for an unconfigured role too: an empty key gives "Bearer " with
        // nothing after it. Whether the role can be used has to be asked separately, through
        // hasVideoConfig or requireConfigured.
        QCOMPARE(headers.size(), 2);
        QCOMPARE(headers.at(1).second, QByteArray("Bearer "));
        // Authorization stands alone here, because the content type of a multipart body names a
        // boundary that is known only where the body is built.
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
        // The flush may run before the setter's save has handed over this value, so the comparison
        // below goes on trying.
        test::await(prefs->flush());
        QTRY_COMPARE(prefs->getString(QStringLiteral("selected_image_provider")), QStringLiteral("custom"));
        // Known names are found whatever their case, and a name that is not known comes back as it
        // was written.
        QCOMPARE(ApiConfigManager::getProviderDisplayName(QStringLiteral("GeekNOW")), QStringLiteral("GeekNow"));
        QCOMPARE(ApiConfigManager::getProviderDisplayName(QStringLiteral("CUSTOM")), QStringLiteral("Custom/Other"));
        QCOMPARE(ApiConfigManager::getProviderDisplayName(QStringLiteral("OpenAI")), QStringLiteral("OpenAI"));
        QCOMPARE(ApiConfigManager::getSupportedProviders(),
                 (QStringList{QStringLiteral("geeknow"), QStringLiteral("custom")}));
    }

    void saveReportsWhetherEveryWriteLanded_data()
    {
        QTest::addColumn<QString>("refusing");
        // A piece of the expected error text; when it is empty the save must succeed.
        QTest::addColumn<QString>("reason");
        QTest::newRow("all written") << QString() << QString();
        QTest::newRow("preferences refuse") << QStringLiteral("preferences") << QStringLiteral("disk is full");
        QTest::newRow("secret store refuses") << QStringLiteral("secrets") << QStringLiteral("keychain locked");
    }
    void saveReportsWhetherEveryWriteLanded()
    {
        QFETCH(QString, refusing);
        QFETCH(QString, reason);
        if (refusing == QLatin1String("preferences")) {
            prefs.reset();
            const QString path = prefsDir + QStringLiteral("/refusing.sqlite");
            // The file is prepared before Preferences opens it, and a save into it then fails with
            // the reason in the table. The normal database is closed first.
            test::makeRefusingPreferences(path);
            prefs = std::make_unique<Preferences>(path);
        }
        if (refusing == QLatin1String("secrets"))
            secrets = std::make_unique<RefusingSecretStore>();
        ApiConfigManager config(*prefs, *secrets, test::contextTransport());
        RoleConfig llm = config.config(ApiRole::llm);
        llm.apiKey = kPlantedKey;
        config.setConfig(ApiRole::llm, llm);
        test::ConsoleCapture console;
        const SaveOutcome outcome = test::await(config.saveConfig());
        QCOMPARE(outcome.ok, reason.isEmpty());
        QVERIFY2(outcome.error.contains(reason), qPrintable(outcome.error));
        QCOMPARE(console.contains(QStringLiteral("保存API配置失败: ")), !outcome.ok);
        // The manager held the key while the save ran, so the key is searched for wherever a
        // failure is told: in the returned error, in the console and in each entry of the
        // application's log.
        QVERIFY(!outcome.error.contains(kPlantedKey));
        QVERIFY(!console.text().contains(kPlantedKey));
        for (const LogEntry &entry : AppContext::current().log().logs())
            QVERIFY(!entry.toJson().contains(kPlantedKey.toUtf8()));
        // This holds in the row where the secret store refuses as well: a key that cannot be
        // stored there must not end up in the plain preferences instead.
        QVERIFY(!prefs->contains(QStringLiteral("llm_api_key")));
    }

    void noKeyIsLeftInThePreferenceFile()
    {
        // One key as an older version left it in the plain preferences, one set now.
        const QString legacy = QStringLiteral("sk-legacy-51c2");
        put("video_api_key", legacy);
        ApiConfigManager config(*prefs, *secrets, test::contextTransport());
        test::await(config.loadConfig());
        QCOMPARE(config.videoApiKey(), legacy);
        RoleConfig image = config.config(ApiRole::image);
        image.apiKey = kPlantedKey;
        config.setConfig(ApiRole::image, image);
        QVERIFY(test::await(config.saveConfig()).ok);
        // Closes the database before its folder is read, so that nothing the test looks for is
        // still waiting in memory.
        prefs.reset();
        QByteArray stored;
        // Takes in every file of the folder, including any that SQLite leaves beside the database,
        // and searches them as one run of bytes.
        for (const QString &name : QDir(prefsDir).entryList(QDir::Files)) {
            QFile file(prefsDir + QLatin1Char('/') + name);
            QVERIFY(file.open(QIODevice::ReadOnly));
            stored += file.readAll();
        }
        // A control for the two checks below: it shows that stored names can be found as plain
        // bytes, without which the absence of the keys would prove nothing.
        QVERIFY(stored.contains("llm_model"));
        QVERIFY(!stored.contains(kPlantedKey.toUtf8()));
        QVERIFY(!stored.contains(legacy.toUtf8()));
        QCOMPARE(secrets->values().value(QStringLiteral("video_api_key")), legacy);
    }

    void fallbackFileIsPrivateAndAnnouncedOnce()
    {
        const QString file = env.makeDir(QStringLiteral("secrets")) + QStringLiteral("/secrets.json");
        KeychainSecretStore store(QStringLiteral("OrvaneAI-test"), file);
        test::ConsoleCapture console;
        // Called twice, while the test expects one console line at its end: the second call and
        // the two writes add none.
        store.forceFallbackFile();
        store.forceFallbackFile();
        test::await(store.write(QStringLiteral("llm_api_key"), QStringLiteral("sk-secret")));
        test::await(store.write(QStringLiteral("image_api_key"), QStringLiteral("sk-img")));
        const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
        // The mask joins the six permission bits of the group and of everyone else, and a single
        // one left set fails the check. That the owner can read is checked apart, since a file
        // with no permissions would pass here.
        QVERIFY(!(QFile::permissions(file) & others));
        QVERIFY(QFile::permissions(file) & QFileDevice::ReadOwner);
        QCOMPARE(test::await(store.read(QStringLiteral("llm_api_key"))),
                 std::optional<QString>(QStringLiteral("sk-secret")));
        // Both keys share one file, so removing one must leave the other readable.
        test::await(store.remove(QStringLiteral("llm_api_key")));
        QCOMPARE(test::await(store.read(QStringLiteral("llm_api_key"))), std::nullopt);
        QCOMPARE(test::await(store.read(QStringLiteral("image_api_key"))),
                 std::optional<QString>(QStringLiteral("sk-img")));
        QCOMPARE(console.lines().size(), 1);
        QVERIFY(!console.text().contains(QStringLiteral("sk-")));
    }

    // Keys a session without a credential store wrote to the file were never read once a later
    // session had one: they are read there, and leave the file only once the store took them.
    void keysLeftInTheFileMoveIntoTheCredentialStore()
    {
        const QString file = env.makeDir(QStringLiteral("moved")) + QStringLiteral("/secrets.json");
        // Looks at the raw text, because a read through the store could itself move a key. A
        // missing file gives an empty text, so "no longer in the file" also holds when the file is
        // gone.
        const auto inFile = [&file] {
            QFile f(file);
            return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
        };
        test::ConsoleCapture console;
        {
            auto none = std::make_unique<FakeCredentials>();
            // The first session finds no credential store, so its three keys go to the file. The
            // block ends this store before the second session opens the same file.
            none->isReachable = false;
            KeychainSecretStore first(QStringLiteral("OrvaneAI-test"), file, nullptr, std::move(none));
            for (const char *name : {"llm_api_key", "image_api_key", "video_api_key"})
                test::await(first.write(QString::fromLatin1(name), QStringLiteral("sk-") + QLatin1String(name)));
            QVERIFY(first.usingFallbackFile());
        }
        auto owned = std::make_unique<FakeCredentials>();
        // The store takes ownership in the move below. This reference lets the test go on steering
        // the fake, and it is valid for as long as the store lives.
        FakeCredentials &credentials = *owned;
        credentials.refuseWrites = true;
        KeychainSecretStore later(QStringLiteral("OrvaneAI-test"), file, nullptr, std::move(owned));
        const auto read = [&later](const char *name) { return test::await(later.read(QString::fromLatin1(name))); };

        // Refused: read all the same, and still in the file.
        QCOMPARE(read("llm_api_key"), std::optional(QStringLiteral("sk-llm_api_key")));
        QVERIFY(inFile().contains(QStringLiteral("sk-llm_api_key")));
        QVERIFY(credentials.values.isEmpty());

        credentials.refuseWrites = false;
        // The same read now moves the key, because the write succeeds. Keys move one at a time:
        // the image key stays in the file until it is read itself.
        QCOMPARE(read("llm_api_key"), std::optional(QStringLiteral("sk-llm_api_key")));
        QCOMPARE(credentials.values.value(QStringLiteral("llm_api_key")), QStringLiteral("sk-llm_api_key"));
        QVERIFY(!inFile().contains(QStringLiteral("sk-llm_api_key")));
        QVERIFY(inFile().contains(QStringLiteral("sk-image_api_key")));
        QCOMPARE(read("image_api_key"), std::optional(QStringLiteral("sk-image_api_key")));
        QVERIFY(!inFile().contains(QStringLiteral("sk-image_api_key")));

        // One removed before it was read does not come back from the file.
        test::await(later.remove(QStringLiteral("video_api_key")));
        // Had remove cleared only the credential store, this read would find the old key in the
        // file and bring it back.
        QCOMPARE(read("video_api_key"), std::nullopt);
        QVERIFY(!inFile().contains(QStringLiteral("sk-")));
        // Having read old keys from the file does not make this a session that keeps its keys
        // there.
        QVERIFY(!later.usingFallbackFile());
        QVERIFY(!console.text().contains(QStringLiteral("sk-")));
    }

    // A process killed at any moment of a write leaves the old file or the new one, and never a
    // file others can read, not even on the very first write.
    void fallbackFileSurvivesAKillDuringAWrite()
    {
        const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
        // The child writes on and on, saying so after each write; it is killed in the write that
        // follows a random number of them. Gives the writes it reported (0: it died or never said).
        const auto killWhileWriting = [](KeychainSecretStore &store) {
            // The child sends one byte through this pipe after each finished write; said[0] is the
            // end to read from and said[1] the end to write to.
            int said[2];
            if (pipe(said) != 0)
                return 0;
            // The child works on its own copy of the store but on the same file. The parent leaves
            // the file alone until the child is dead.
            const pid_t child = fork();
            if (child == 0) {
                close(said[0]);
                for (int i = 0;; ++i) {
                    // The first value is "sk-b", then "sk-a", and so on. The two differ, so each
                    // write changes the file, and they have the same length, so a mixture could
                    // not be told by its size.
                    test::await(store.write(QStringLiteral("llm_api_key"),
                                            i % 2 ? QStringLiteral("sk-a") : QStringLiteral("sk-b")));
                    // Fails when the parent no longer reads. The child leaves with _exit, since a
                    // normal exit would run cleanup that belongs to the parent, and a return would
                    // carry on with the test in two processes.
                    if (::write(said[1], "w", 1) != 1)
                        _exit(1);
                }
            }
            // The parent must give up its copy of the writing end. If it kept it, a child that
            // died early would leave the pipe open, and the loop below would sit out the whole 60
            // seconds.
            close(said[1]);
            // The upper bound is not included, so this gives 1 to 5. With 3, the kill comes at
            // some moment after the third byte was read, when the child may be in its fourth
            // write.
            const int wanted = QRandomGenerator::global()->bounded(1, 6);
            int reported = 0;
            pollfd fd{said[0], POLLIN, 0};
            char byte;
            // The loop also stops on a timeout and at the end of the pipe, where read gives 0. The
            // count then falls short of the wanted one and the result is 0, which fails the
            // caller's check.
            while (reported < wanted && poll(&fd, 1, 60000) == 1 && read(said[0], &byte, 1) == 1)
                ++reported;
            kill(child, SIGKILL);
            // Waits until the child is really gone, so that no write is still under way when the
            // caller looks at the file. It also keeps dead children from piling up over the
            // rounds.
            waitpid(child, nullptr, 0);
            close(said[0]);
            return reported == wanted ? reported : 0;
        };
        test::ConsoleCapture quiet;
        // The moment of the kill is left to chance, so one round would say little. Each round has
        // its own folder, as the first write creates the file only where none exists.
        for (int round = 0; round < 40; ++round) {
            const QString folder = env.makeDir(QStringLiteral("kill%1").arg(round));
            const QString file = folder + QStringLiteral("/secrets.json");
            KeychainSecretStore store(QStringLiteral("OrvaneAI-test"), file);
            store.forceFallbackFile();
            QVERIFY(killWhileWriting(store) > 0); // during the first writes
            // Hidden files are included because a write that was cut short may leave a temporary
            // file beside the real one, and that could hold a key too.
            for (const QFileInfo &left : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden))
                QVERIFY2(!(left.permissions() & others), qPrintable(left.fileName()));
            // A write was complete before the kill: whichever write it cut, one whole value is there.
            auto value = test::await(store.read(QStringLiteral("llm_api_key")));
            QVERIFY2(value == QStringLiteral("sk-a") || value == QStringLiteral("sk-b"),
                     qPrintable(value.value_or(QStringLiteral("<none>"))));

            // Now the file exists, so the second kill cuts a replacement and not a first write.
            // This write also shows that whatever the killed child left behind does not stop the
            // next one.
            test::await(store.write(QStringLiteral("llm_api_key"), QStringLiteral("sk-a")));
            QVERIFY(killWhileWriting(store) > 0); // during rewrites
            value = test::await(store.read(QStringLiteral("llm_api_key")));
            QVERIFY2(value == QStringLiteral("sk-a") || value == QStringLiteral("sk-b"),
                     qPrintable(value.value_or(QStringLiteral("<none>"))));
            QVERIFY(!(QFile::permissions(file) & others));
        }
    }
};

QTEST_GUILESS_MAIN(TestApiConfig)
#include "test_api_config.moc"
