#include "context/app_context.h"
#include "platform/async.h"
#include "platform/json.h"
#include "platform/preferences.h"
#include "platform/timings.h"
#include "services/app/log_service.h"
#include "services/base/http_client.h"
#include "services/base/settings.h"
#include "services/generation/secret_store.h"
#include "services/media/generated_media_manager.h"
#include "support/await.h"
#include "support/fake_http_server.h"
#include "support/refusing_preferences.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace orv;
using namespace std::chrono_literals;

class TestGeneratedMedia : public QObject {
    Q_OBJECT
    test::TestEnv env;
    std::unique_ptr<Preferences> prefs;
    std::unique_ptr<LogService> log;
    std::unique_ptr<GeneratedMediaManager> media;
    QString prefsPath;
    int counter = 0;

    QString stored(const QString &key) const { return prefs->getString(key).value_or(QString()); }

    // The first entry with this message, as "LEVEL|details".
    QString entry(const QString &message) const
    {
        for (const LogEntry &e : log->logs()) {
            if (e.message == message)
                return e.level + QLatin1Char('|') + e.details.value_or(QString());
        }
        return {};
    }

    void enableImageSave(const QString &folder)
    {
        test::await(prefs->setBool(QStringLiteral("auto_save_images"), true));
        test::await(prefs->setString(QStringLiteral("image_save_path"), folder));
    }
    void enableVideoSave(const QString &folder)
    {
        test::await(prefs->setBool(QStringLiteral("auto_save_videos"), true));
        test::await(prefs->setString(QStringLiteral("video_save_path"), folder));
    }

private Q_SLOTS:
    void initTestCase()
    {
        timings().mediaSaveDelay = 60ms;
        timings().mediaAutoSaveDelay = 20ms;
        timings().mediaSaveStep = 1ms;
        timings().downloadStall = 2s;
    }

    void init()
    {
        prefsPath = env.makeDir(QStringLiteral("p%1").arg(++counter)) + QStringLiteral("/p.sqlite");
        prefs = std::make_unique<Preferences>(prefsPath);
        log = std::make_unique<LogService>(*prefs);
        media = std::make_unique<GeneratedMediaManager>(*prefs, *log, AppContext::current().http());
    }
    void cleanup()
    {
        // Saves still on their timers end quietly with the manager.
        test::settle();
        media.reset();
        log.reset();
        prefs.reset();
    }

    void imageAutoSave_data()
    {
        QTest::addColumn<QString>("reference"); // "/path" means an address on the fake server
        QTest::addColumn<QString>("extension"); // empty: no file
        QTest::addColumn<QString>("logged");
        const QString b64 = QString::fromLatin1(QByteArray("IMG").toBase64());
        QTest::newRow("jpeg data") << "data:image/jpeg;base64," + b64 << "jpg"
                                   << "INFO|";
        QTest::newRow("webp data") << "data:image/webp;base64," + b64 << "webp"
                                   << "INFO|";
        QTest::newRow("gif data") << "data:image/gif;base64," + b64 << "png"
                                  << "INFO|";
        QTest::newRow("no base64 marker") << QStringLiteral("data:image/png,IMG") << ""
                                          << "ERROR|解析base64图片数据失败|无效的Base64数据URI";
        QTest::newRow("jpeg before query") << QStringLiteral("/pic.jpeg?x=1") << "jpg"
                                           << "INFO|";
        QTest::newRow("capital extension") << QStringLiteral("/pic.JPG") << "png"
                                           << "INFO|";
        QTest::newRow("refused") << QStringLiteral("/missing.webp") << ""
                                 << "ERROR|自动保存图片失败|下载图片失败: 404";
        // Only a 200 carries the whole image.
        QTest::newRow("partial") << QStringLiteral("/part.png") << ""
                                 << "ERROR|自动保存图片失败|下载图片失败: 206";
    }

    void imageAutoSave()
    {
        QFETCH(QString, reference);
        QFETCH(QString, extension);
        QFETCH(QString, logged);
        test::FakeHttpServer server;
        server.on("GET", QStringLiteral("/pic.jpeg"), test::FakeResponse::text(200, "IMG", "image/jpeg"));
        server.on("GET", QStringLiteral("/pic.JPG"), test::FakeResponse::text(200, "IMG", "image/jpeg"));
        server.on("GET", QStringLiteral("/part.png"), test::FakeResponse::text(206, "IM", "image/png"));
        const QString folder = env.makeDir(QStringLiteral("img%1").arg(counter));
        enableImageSave(folder);
        const QString image = reference.startsWith(QLatin1Char('/')) ? server.baseUrl() + reference : reference;
        test::await(media->addImage(image));
        QCOMPARE(media->images(), QStringList{image});
        QCOMPARE(entry(QStringLiteral("添加图片到列表")), QStringLiteral("INFO|当前图片数: 1"));
        QTRY_VERIFY(!entry(QStringLiteral("图片已自动保存")).isEmpty() ||
                    !entry(QStringLiteral("自动保存图片失败")).isEmpty() ||
                    !entry(QStringLiteral("解析base64图片数据失败")).isEmpty());
        const QStringList files = QDir(folder).entryList(QDir::Files);
        if (extension.isEmpty()) {
            QVERIFY(files.isEmpty());
            const QStringList parts = logged.split(QLatin1Char('|'));
            QCOMPARE(entry(parts[1]), parts[0] + QLatin1Char('|') + parts[2]);
        } else {
            QCOMPARE(files.size(), 1);
            QVERIFY2(QRegularExpression(QStringLiteral("^image_\\d{13}\\.") + extension + QLatin1Char('$'))
                         .match(files[0])
                         .hasMatch(),
                     qPrintable(files[0]));
            QFile f(QDir(folder).filePath(files[0]));
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), QByteArray("IMG"));
            QCOMPARE(entry(QStringLiteral("图片已自动保存")),
                     QStringLiteral("INFO|") + QDir(folder).filePath(files[0]));
        }
        // The list save follows on its own timer.
        QTRY_VERIFY(stored(QStringLiteral("generated_images")).contains(QStringLiteral("\"") + image));
    }

    void aManagerGoneBeforeItsDelayedSavesEndsQuietly()
    {
        test::await(media->addImage(QStringLiteral("data:image/png;base64,AAAA")));
        media.reset();
        // A manager started after it with the same delays: once its list is stored, the delays
        // of the one gone have passed too.
        media = std::make_unique<GeneratedMediaManager>(*prefs, *log, AppContext::current().http());
        test::await(media->addImage(QStringLiteral("data:image/png;base64,BBBB")));
        QTRY_COMPARE(stored(QStringLiteral("generated_images")), QStringLiteral("[\"data:image/png;base64,BBBB\"]"));
        QTRY_VERIFY(!media->isBusy());
    }

    void listsAreSavedWithoutAutoSaveAndFlushable()
    {
        QSignalSpy spy(media.get(), &GeneratedMediaManager::changed);
        test::await(media->addImage(QStringLiteral("data:image/png;base64,AAAA")));
        QCOMPARE(spy.count(), 1);
        QVERIFY(!prefs->contains(QStringLiteral("generated_images")));
        media->flushPendingWrites(); // quitting before the delayed save
        QCOMPARE(stored(QStringLiteral("generated_images")), QStringLiteral("[\"data:image/png;base64,AAAA\"]"));
        QTRY_VERIFY(!entry(QStringLiteral("媒体数据保存完成")).isEmpty());
        QCOMPARE(entry(QStringLiteral("开始保存媒体数据")), QStringLiteral("INFO|图片: 1, 视频: 0"));
        QVERIFY(entry(QStringLiteral("图片已自动保存")).isEmpty());
        QVERIFY(entry(QStringLiteral("自动保存图片失败")).isEmpty());

        // A missing image folder is made, as the video one is.
        const QString folder = env.root() + QStringLiteral("/no/such/folder");
        enableImageSave(folder);
        test::await(media->addImage(QStringLiteral("data:image/png;base64,AAAA")));
        QTRY_VERIFY(!entry(QStringLiteral("图片已自动保存")).isEmpty());
        QCOMPARE(entry(QStringLiteral("创建图片保存目录")), QStringLiteral("INFO|") + folder);
        QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 1);
        QVERIFY(entry(QStringLiteral("自动保存图片失败")).isEmpty());

        media->removeImage(QStringLiteral("data:image/png;base64,AAAA"));
        QCOMPARE(media->images().size(), 1);
        media->clearImages();
        QVERIFY(media->images().isEmpty());
        QTRY_COMPARE(stored(QStringLiteral("generated_images")), QStringLiteral("[]"));
    }

    void anOlderSnapshotNeverWritesOverANewerOne()
    {
        // A large list takes the first save long to encode; the clearing save overtakes it.
        const QString big = QStringLiteral("data:image/png;base64,") + QString(8 * 1024 * 1024, QLatin1Char('A'));
        test::await(media->addImage(big));
        QTRY_VERIFY(!entry(QStringLiteral("开始保存媒体数据")).isEmpty());
        media->clearImages();
        const QString bigEncoded = QStringLiteral("图片列表编码完成，大小: %1 字符").arg(big.size() + 4);
        auto encodedBig = [&] {
            const auto all = log->logs();
            return std::any_of(all.begin(), all.end(), [&](const LogEntry &e) { return e.message == bigEncoded; });
        };
        QTRY_VERIFY_WITH_TIMEOUT(encodedBig(), 120000);
        // The older save's rest (two steps and a small encode) ends before the check.
        QTRY_VERIFY_WITH_TIMEOUT(!media->isBusy(), 60000);
        QCOMPARE(stored(QStringLiteral("generated_images")), QStringLiteral("[]"));
    }

    void videosAreRecordedOnceWithoutAutoSave()
    {
        test::await(media->addVideo(Json{{"id", "v1"}, {"url", "http://127.0.0.1:9/v.mp4"}}));
        QCOMPARE(entry(QStringLiteral("视频自动保存未启用")), QStringLiteral("WARN|请在保存设置中启用自动保存"));
        QCOMPARE(entry(QStringLiteral("检查视频自动保存设置")), QStringLiteral("INFO|启用: false, 路径: "));
        test::await(media->addVideo(Json{{"id", "v1"}, {"url", "other"}}));
        QCOMPARE(entry(QStringLiteral("视频已存在，跳过添加")), QStringLiteral("WARN|id: v1"));
        QCOMPARE(media->videos().size(), 1);
        const QString created = toQ(media->videos()[0]["createdAt"].get<std::string>());
        QVERIFY2(QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(\d{3})?$)"))
                     .match(created)
                     .hasMatch(),
                 qPrintable(created));
        const Json saved = parseJson(stored(QStringLiteral("generated_videos")).toUtf8());
        QVERIFY(saved.size() == 1 && saved[0]["id"] == "v1");
        QVERIFY(!media->videos()[0].contains("localPath"));
    }

    void videoAutoSave_data()
    {
        QTest::addColumn<QString>("address"); // "/path" means on the fake server
        QTest::addColumn<bool>("saved");
        QTest::addColumn<QString>("logged");
        QTest::newRow("downloaded") << "/ok.mp4" << true << "视频已自动保存";
        QTest::newRow("refused status") << "/gone.mp4" << false << "下载视频失败|状态码: 500";
        QTest::newRow("partial content") << "/part.mp4" << false << "下载视频失败|状态码: 206";
        QTest::newRow("no content") << "/empty.mp4" << false << "下载视频失败|状态码: 204";
        QTest::newRow("stalled") << "/stall.mp4" << false << "自动保存视频失败";
        QTest::newRow("not http") << "file:///etc/hostname" << false << "自动保存视频失败";
    }

    void videoAutoSave()
    {
        QFETCH(QString, address);
        QFETCH(bool, saved);
        QFETCH(QString, logged);
        const QString details = logged.section(QLatin1Char('|'), 1);
        logged = logged.section(QLatin1Char('|'), 0, 0);
        test::FakeHttpServer server;
        server.on("GET", QStringLiteral("/ok.mp4"), test::FakeResponse::text(200, "VIDEO", "video/mp4"));
        server.on("GET", QStringLiteral("/gone.mp4"), test::FakeResponse::text(500, "no"));
        server.on("GET", QStringLiteral("/part.mp4"), test::FakeResponse::text(206, "VID", "video/mp4"));
        server.on("GET", QStringLiteral("/empty.mp4"), test::FakeResponse::text(204, {}, "video/mp4"));
        test::FakeResponse silent;
        silent.neverAnswer = true;
        server.on("GET", QStringLiteral("/stall.mp4"), silent);
        const QString folder = env.root() + QStringLiteral("/videos%1/nested").arg(counter);
        enableVideoSave(folder);
        const QString url = address.startsWith(QLatin1Char('/')) ? server.baseUrl() + address : address;
        QSignalSpy spy(media.get(), &GeneratedMediaManager::changed);
        test::await(media->addVideo(
            Json{{"id", "v"}, {"url", toStd(url)}, {"createdAt", "2026-01-01 10:00:00.000"}, {"extra", 1}}));
        QCOMPARE(entry(QStringLiteral("创建视频保存目录")), QStringLiteral("INFO|") + folder);
        QVERIFY(!entry(logged).isEmpty());
        const Json &record = media->videos()[0];
        QVERIFY(record["createdAt"] == "2026-01-01 10:00:00.000" && record["extra"] == 1);
        const QStringList files = QDir(folder).entryList(QDir::Files);
        if (saved) {
            const QString path = toQ(record["localPath"].get<std::string>());
            QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(folder).absoluteFilePath()); // inside the chosen folder
            QVERIFY(QRegularExpression(QStringLiteral("^video_\\d{13}\\.mp4$"))
                        .match(QFileInfo(path).fileName())
                        .hasMatch());
            QCOMPARE(files, QStringList{QFileInfo(path).fileName()});
            QCOMPARE(entry(QStringLiteral("视频本地路径已更新")), QStringLiteral("INFO|") + path);
            QCOMPARE(spy.count(), 2);
            QVERIFY(parseJson(stored(QStringLiteral("generated_videos")).toUtf8())[0].contains("localPath"));
        } else {
            QVERIFY(!record.contains("localPath"));
            QVERIFY2(files.isEmpty(), qPrintable(files.join(QLatin1Char(','))));
            if (!details.isEmpty())
                QCOMPARE(entry(logged), QStringLiteral("ERROR|") + details);
        }
    }

    // A quit while an auto-save downloads: no file has the clip's name before it is whole, the cut
    // download leaves no temporary file, and the next run's load downloads it (the video's id is
    // known by then, so nothing else would).
    void anAutoSaveCutOffByQuittingIsDoneByTheNextRun()
    {
        test::FakeHttpServer server;
        test::FakeResponse held;
        held.hold = true;
        server.onSequence("GET", QStringLiteral("/clip.mp4"),
                          {held, test::FakeResponse::text(200, "VIDEO", "video/mp4")});
        const QString home = env.makeDir(QStringLiteral("quit-download"));
        const QString folder = home + QStringLiteral("/videos");
        const auto run = [&home] {
            AppContextOptions options;
            options.dataFolder = home;
            options.documentsFolder = home;
            options.secrets = std::make_unique<MemorySecretStore>();
            return std::make_unique<AppContext>(std::move(options));
        };
        auto context = run();
        test::await(settings::autoSaveVideos.write(context->preferences(), true));
        test::await(settings::videoSavePath.write(context->preferences(), folder));
        startDetached(context->media().addVideo(
            Json{{"id", "v9"}, {"url", toStd(server.baseUrl() + QStringLiteral("/clip.mp4"))}}));
        QTRY_COMPARE(server.heldCount(), 1);
        context.reset();
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList());

        context = run();
        test::await(context->media().loadMedia());
        QTRY_VERIFY(context->media().videos().value(0).contains("localPath"));
        const QString path = toQ(context->media().videos()[0]["localPath"].get<std::string>());
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{QFileInfo(path).fileName()});
        QFile clip(path);
        QVERIFY(clip.open(QIODevice::ReadOnly));
        QCOMPARE(clip.readAll(), QByteArray("VIDEO"));
        QTRY_VERIFY(!context->media().isBusy());
        context.reset();
        // Done once: the record no longer asks for it.
        Preferences stored(home + QStringLiteral("/preferences.sqlite"));
        const Json videos = parseJson(settings::generatedVideos.get(stored).toUtf8());
        QVERIFY(videos.size() == 1 && videos[0]["localPath"] == toStd(path) && !videos[0].contains("autoSavePending"));
    }

    // A run cut off after the file landed, before the end of its auto-save was stored (here that
    // write is refused; a kill or a quit at that moment leaves the same): the next run finds the
    // file it had planned and records it; nothing is fetched or written twice.
    void aLandedAutoSaveIsNotDoneAgain_data()
    {
        QTest::addColumn<bool>("clip");
        QTest::newRow("clip") << true;
        QTest::newRow("picture") << false;
    }
    void aLandedAutoSaveIsNotDoneAgain()
    {
        QFETCH(bool, clip);
        test::FakeHttpServer server;
        test::FakeResponse held = test::FakeResponse::text(200, "BYTES", "application/octet-stream");
        held.hold = true;
        server.on("GET", QStringLiteral("/file"), held);
        const QString folder = env.makeDir(QStringLiteral("landed%1").arg(counter));
        const QString url = server.baseUrl() + QStringLiteral("/file");
        const QString endKey =
            clip ? QStringLiteral("generated_videos") : QStringLiteral("generated_images_pending_saves");
        if (clip) {
            enableVideoSave(folder);
            startDetached(media->addVideo(Json{{"id", "v1"}, {"url", toStd(url)}}));
        } else {
            enableImageSave(folder);
            test::await(media->addImage(url));
            QTRY_VERIFY(stored(QStringLiteral("generated_images")).contains(url));
        }
        QTRY_COMPARE(server.heldCount(), 1);
        // The auto-save's mark is stored, with the file it lands as.
        QTRY_VERIFY(stored(endKey).contains(clip ? QStringLiteral("autoSavePending") : folder));
        test::refuseWritesOf(prefsPath, endKey);
        server.releaseHeld();
        QTRY_VERIFY(!entry(QStringLiteral("保存生成媒体失败")).isEmpty());
        QTRY_VERIFY(!media->isBusy());
        QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 1);

        media.reset();
        test::acceptWrites(prefsPath);
        media = std::make_unique<GeneratedMediaManager>(*prefs, *log, AppContext::current().http());
        test::await(media->loadMedia());
        test::settle();
        QTRY_VERIFY(!media->isBusy());
        const QStringList files = QDir(folder).entryList(QDir::Files);
        QCOMPARE(files.size(), 1);
        QCOMPARE(server.requestsTo(QStringLiteral("/file")).size(), 1);
        if (clip) {
            const QString path = QDir(folder).filePath(files[0]);
            QCOMPARE(toQ(media->videos()[0].value("localPath", std::string())), path);
            QTRY_VERIFY(stored(endKey).contains(QStringLiteral("\"localPath\"")));
            QVERIFY(!stored(endKey).contains(QStringLiteral("autoSavePending")));
        } else {
            QTRY_COMPARE(stored(endKey), QStringLiteral("[]"));
        }
    }

    // Deleted before its copy lands (before the auto-save's wait ends, before the download
    // starts, or while it comes in): the folder gets nothing.
    void noCopyIsKeptOfADeletedItem_data()
    {
        QTest::addColumn<bool>("clip");
        QTest::addColumn<bool>("whileDownloading");
        QTest::newRow("picture within its wait") << false << false;
        QTest::newRow("picture while downloading") << false << true;
        QTest::newRow("clip before its download") << true << false;
        QTest::newRow("clip while downloading") << true << true;
    }
    void noCopyIsKeptOfADeletedItem()
    {
        QFETCH(bool, clip);
        QFETCH(bool, whileDownloading);
        test::FakeHttpServer server;
        test::FakeResponse held = test::FakeResponse::text(200, "BYTES", "application/octet-stream");
        held.hold = true;
        server.on("GET", QStringLiteral("/file"), held);
        const QString folder = env.makeDir(QStringLiteral("deleted%1").arg(counter));
        const QString url = server.baseUrl() + QStringLiteral("/file");
        const Json video{{"id", "v1"}, {"url", toStd(url)}};
        const auto remove = [&] {
            if (clip)
                media->removeVideo(video);
            else
                media->removeImage(url);
        };
        if (clip) {
            enableVideoSave(folder);
            startDetached(media->addVideo(video));
        } else {
            enableImageSave(folder);
            test::await(media->addImage(url));
        }
        if (whileDownloading) {
            QTRY_COMPARE(server.heldCount(), 1);
            remove();
            server.releaseHeld();
            QTRY_COMPARE(server.openNow(), 0);
        } else {
            remove();
        }
        QTRY_VERIFY(!media->isBusy());
        test::settle();
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList());
        QCOMPARE(server.requests().size(), whileDownloading ? 1 : 0);
        if (!clip)
            QTRY_COMPARE(stored(QStringLiteral("generated_images_pending_saves")), QStringLiteral("[]"));
    }

    void removeVideoMatchesByIdUrlOrWholeRecord()
    {
        const Json anonymous{{"createdAt", "2026-01-01T00:00:00.000"}, {"note", "x"}};
        media->flushPendingWrites();
        test::await(media->addVideo(anonymous));
        test::await(media->addVideo(Json{{"url", "u2"}}));
        test::await(media->addVideo(Json{{"id", "i3"}, {"url", "u3"}}));
        QCOMPARE(media->videos().size(), 3);
        test::ConsoleCapture console;
        media->removeVideo(Json{{"id", "i3"}, {"url", "zzz"}});
        QVERIFY(console.contains(QStringLiteral("[GeneratedMediaManager] ✓ 找到视频，索引: 0")));
        QCOMPARE(entry(QStringLiteral("删除视频")), QStringLiteral("ACTION|id: i3"));
        media->removeVideo(Json{{"url", "u2"}, {"note", "other"}});
        QCOMPARE(media->videos().size(), 1);
        media->removeVideo(Json{{"createdAt", "2026-01-01T00:00:00.000"}});
        QCOMPARE(entry(QStringLiteral("删除视频失败：未找到匹配的视频")), QStringLiteral("WARN|id: null, url: null"));
        QVERIFY(console.contains(QStringLiteral("[GeneratedMediaManager] ✗ 未找到视频")));
        media->removeVideo(media->videos()[0]);
        QVERIFY(media->videos().isEmpty());
    }

    void loadKeepsWhatItCanAndSetsUnreadableAside()
    {
        test::await(prefs->setString(QStringLiteral("generated_images"), QStringLiteral("[\"a\",\"b\"]")));
        test::await(prefs->setString(QStringLiteral("generated_videos"), QStringLiteral("[1]")));
        test::await(media->loadMedia());
        QCOMPARE(media->images(), (QStringList{"a", "b"}));
        QVERIFY(media->videos().isEmpty());
        QVERIFY(entry(QStringLiteral("加载生成媒体失败")).startsWith(QStringLiteral("ERROR|")));
        bool kept = false;
        for (const QString &k : prefs->keys())
            kept = kept ||
                   (k.startsWith(QStringLiteral("generated_videos_unreadable_")) && stored(k) == QStringLiteral("[1]"));
        QVERIFY(kept);

        test::await(
            prefs->setString(QStringLiteral("generated_videos"), QStringLiteral("[{\"id\":\"x\",\"url\":\"u\"}]")));
        GeneratedMediaManager fresh(*prefs, *log, AppContext::current().http());
        test::await(fresh.loadMedia());
        QCOMPARE(fresh.videos().size(), 1);
        QCOMPARE(fresh.images().size(), 2);
    }

    // One list that cannot be read stopped the load before the other, and the next save wrote an
    // empty list over that one.
    void eachListIsReadAndKeptAsideOnItsOwn_data()
    {
        QTest::addColumn<QString>("damagedKey");
        QTest::addColumn<bool>("otherKind");
        QTest::newRow("images not JSON") << QStringLiteral("generated_images") << false;
        QTest::newRow("images of another kind") << QStringLiteral("generated_images") << true;
        QTest::newRow("videos not JSON") << QStringLiteral("generated_videos") << false;
        QTest::newRow("videos of another kind") << QStringLiteral("generated_videos") << true;
    }
    void eachListIsReadAndKeptAsideOnItsOwn()
    {
        QFETCH(QString, damagedKey);
        QFETCH(bool, otherKind);
        const QString images = QStringLiteral("[\"a\",\"b\"]");
        const QString videos = QStringLiteral("[{\"id\":\"v1\",\"url\":\"u1\",\"localPath\":\"/m/v1.mp4\"}]");
        const bool imagesDamaged = damagedKey == QLatin1String("generated_images");
        test::await(
            prefs->setString(imagesDamaged ? QStringLiteral("generated_videos") : QStringLiteral("generated_images"),
                             imagesDamaged ? videos : images));
        test::await(otherKind ? prefs->setInt(damagedKey, 5) : prefs->setString(damagedKey, QStringLiteral("[{")));
        test::await(media->loadMedia());
        QCOMPARE(media->images().size(), imagesDamaged ? 0 : 2);
        QCOMPARE(media->videos().size(), imagesDamaged ? 1 : 0);

        media->removeImage(QStringLiteral("b"));
        media->flushPendingWrites();
        test::settle([this] { return media->isBusy(); });
        prefs->waitForWrites();
        QCOMPARE(stored(imagesDamaged ? QStringLiteral("generated_videos") : QStringLiteral("generated_images")),
                 imagesDamaged ? videos : QStringLiteral("[\"a\"]"));
        QStringList copies;
        for (const QString &k : prefs->keys())
            if (k.startsWith(damagedKey + QStringLiteral("_unreadable_")))
                copies << stored(k);
        QCOMPARE(copies, QStringList{otherKind ? QStringLiteral("5") : QStringLiteral("[{")});
    }
};

QTEST_GUILESS_MAIN(TestGeneratedMedia)
#include "test_generated_media.moc"
