/*
 * Checks the path of an update from the published version row to the started installer: comparing
 * versions, reading the row, taking a file name from the address, downloading, verifying the
 * signature and placing the package in the documents folder. A fake HTTP server plays both the
 * version table and the download host, and a fake desktop records what would have been opened. The
 * service reports through the log as well as through its results, so many checks read log entries
 * and their order. The fixture is rebuilt for each data row, because the log, the recorded
 * requests and the opened addresses are all compared from an empty start.
 */
#include "platform/box_store.h"
#include "platform/checked_file.h"
#include "platform/errors.h"
#include "platform/preferences.h"
#include "services/app/log_service.h"
#include "services/app/supabase_client.h"
#include "services/app/update_service.h"
#include "services/base/http_client.h"
#include "support/await.h"
#include "support/fake_desktop.h"
#include "support/fake_http_server.h"
#include "support/signing_key.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace orv;
using orv::test::FakeHttpServer;
using orv::test::FakeResponse;

namespace {

// A file that cannot be opened gives the text "(missing)" and not empty bytes, so a deleted file
// cannot pass for an empty one in a comparison.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// Searches from the newest entry backwards and joins message and details with " | ", the form the
// expected texts in the tables use. With no entry of that level the result is a null string, which
// fails the comparisons made with it.
QString lastLog(const LogService &log, const QString &level)
{
    const auto entries = log.logs();
    for (auto it = entries.crbegin(); it != entries.crend(); ++it) {
        if (it->level == level)
            return it->message + (it->details ? QStringLiteral(" | ") + *it->details : QString());
    }
    return {};
}

} // namespace

class TestUpdateService : public QObject {
    Q_OBJECT
    test::TestEnv env;
    // Holds the key pair for the whole class: its public half is given to the service in init(),
    // and the tests sign their packages with the other half.
    test::SigningKey signer;
    // These are pointers so that init() and cleanup() can rebuild them around each test. The later
    // ones are constructed from the earlier ones, which fixes the order in both places.
    std::unique_ptr<Preferences> prefs;
    std::unique_ptr<LogService> log;
    std::unique_ptr<FakeHttpServer> server;
    std::unique_ptr<HttpClient> http;
    std::unique_ptr<SupabaseClient> backend;
    std::unique_ptr<UpdateService> updates;
    std::unique_ptr<test::FakeDesktop> desktop;

private Q_SLOTS:
    // Qt Test calls this before each test function and again for each data row, so no row sees the
    // log or the requests of the one before.
    void init()
    {
        prefs = std::make_unique<Preferences>(env.makeDir(QStringLiteral("prefs")) + QStringLiteral("/p.sqlite"));
        log = std::make_unique<LogService>(*prefs);
        server = std::make_unique<FakeHttpServer>();
        http = std::make_unique<HttpClient>();
        desktop = std::make_unique<test::FakeDesktop>();
        backend = std::make_unique<SupabaseClient>(*http);
        // The version query goes to the fake server because its base address is given here. The
        // server must therefore exist before this line.
        backend->initialize(server->baseUrl(), QStringLiteral("anon"));
        updates = std::make_unique<UpdateService>(*log, *backend, *http, *desktop, signer.publicKeyBase64());
        // The fake server speaks plain http on the loopback address. Without this allowance its
        // downloads would be refused before any request, as the "http" scenario shows.
        updates->allowPlainHttpOnLoopbackForTests(true);
        // The test environment outlives a single test, so the folder is emptied here. A package
        // left by an earlier row would otherwise take setup_1.exe and move the next one to another
        // number.
        QDir(env.documents()).removeRecursively();
        QDir().mkpath(env.documents());
    }

    void cleanup()
    {
        // The service goes first, since it was built from the log, backend, client and desktop;
        // the backend goes before the HTTP client it was given, and the log before its
        // preferences.
        updates.reset();
        desktop.reset();
        backend.reset();
        http.reset();
        server.reset();
        log.reset();
        prefs.reset();
    }

    // The version is compared part by part as numbers, with missing parts counting as 0, and the
    // build number decides only between equal versions. So 1.2.0 build 6 is newer than 1.2 build
    // 5.
    void isNewerThan_data()
    {
        QTest::addColumn<QString>("published");
        QTest::addColumn<int>("publishedBuild");
        QTest::addColumn<QString>("running");
        QTest::addColumn<int>("runningBuild");
        QTest::addColumn<bool>("newer");
        QTest::newRow("padded equal, build decides") << "1.2.0" << 6 << "1.2" << 5 << true;
        // Compared as text, 1.9.9 would sort after 1.10.0. As numbers the second part decides, 9
        // against 10, and the published version is older.
        QTest::newRow("numeric parts") << "1.9.9" << 1 << "1.10.0" << 1 << false;
        QTest::newRow("same build") << "1.2.0" << 7 << "1.2.0" << 7 << false;
        // A high build number cannot lift a lower version: build 99 of 0.9.9 is still older than
        // build 1 of 1.0.0.
        QTest::newRow("version before build") << "0.9.9" << 99 << "1.0.0" << 1 << false;
        // A part that is not a number counts as 0, so 2.x beats 1.9 whatever the builds are, and
        // the next row finds it equal to 2.0.
        QTest::newRow("2.x is 2.0") << "2.x" << 1 << "1.9" << 50 << true;
        QTest::newRow("2.x equals 2.0") << "2.x" << 1 << "2.0" << 1 << false;
        QTest::newRow("longer published") << "1.0.0.1" << 1 << "1.0" << 1 << true;
        QTest::newRow("older build") << "1.0.0" << 1 << "1.0.0" << 2 << false;
    }
    void isNewerThan()
    {
        QFETCH(QString, published);
        QFETCH(int, publishedBuild);
        QFETCH(QString, running);
        QFETCH(int, runningBuild);
        QFETCH(bool, newer);
        AppVersion v{published, publishedBuild, QStringLiteral("https://x/a.exe"), std::nullopt, false};
        QCOMPARE(v.isNewerThan(running, runningBuild), newer);
    }

    // An outcome other than "newer" is a log level, a space, and the beginning of the last entry
    // of that level. The running version is 1.0.0 build 1, so the row with exactly those values
    // counts as up to date.
    void versionRows_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("rows");
        QTest::addColumn<QString>("outcome"); // "newer", or the level and message of the last entry
        QTest::newRow("newer") << 200
                               << QByteArray(R"([{"version":"99.1.0","build_number":120,"download_url":"u",)"
                                             R"("release_notes":"修复","force_update":true}])")
                               << "newer";
        QTest::newRow("no force flag") << 200
                                       << QByteArray(R"([{"version":"99.0","build_number":2,"download_url":"u"}])")
                                       << "newer";
        QTest::newRow("same version") << 200
                                      << QByteArray(R"([{"version":"1.0.0","build_number":1,"download_url":"u"}])")
                                      << "INFO 当前已是最新版本";
        // An empty table is a warning and not an error: the query worked, there is just nothing
        // published.
        QTest::newRow("empty table") << 200 << QByteArray("[]") << "WARN 未找到版本信息";
        QTest::newRow("no download_url") << 200 << QByteArray(R"([{"version":"99.0","build_number":2}])")
                                         << "ERROR 检查更新失败 | 版本信息缺少字段: download_url";
        QTest::newRow("no version") << 200 << QByteArray(R"([{"build_number":2,"download_url":"u"}])")
                                    << "ERROR 检查更新失败 | 版本信息缺少字段: version";
        // A null build number is reported like a field that is absent, while a value of the wrong
        // type, in the rows below, gives a type error.
        QTest::newRow("null build") << 200 << QByteArray(R"([{"version":"9","build_number":null,"download_url":"u"}])")
                                    << "ERROR 检查更新失败 | 版本信息缺少字段: build_number";
        // Only the start of the type error is expected. The rest is worded elsewhere, and the
        // comparison by prefix leaves it open.
        QTest::newRow("build as text") << 200
                                       << QByteArray(R"([{"version":"9","build_number":"2","download_url":"u"}])")
                                       << "ERROR 检查更新失败 | type '";
        QTest::newRow("version as number")
            << 200 << QByteArray(R"([{"version":9,"build_number":2,"download_url":"u"}])")
            << "ERROR 检查更新失败 | type '";
        QTest::newRow("row not object") << 200 << QByteArray(R"([7])") << "ERROR 检查更新失败";
        QTest::newRow("query refused") << 500 << QByteArray("{}") << "ERROR 检查更新失败 | 版本查询失败: 500";
    }
    void versionRows()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, rows);
        QFETCH(QString, outcome);
        server->on("GET", QStringLiteral("/rest/v1/app_versions"),
                   FakeResponse::text(status, rows, "application/json"));
        // The check does not throw for a bad row or a refused query: it returns no version and
        // puts the reason in the log, which is why nothing is caught here.
        const auto found = test::await(updates->checkForUpdate());

        const auto entries = log->logs();
        // The first two entries are the same for each outcome, since both are logged whatever the
        // query then brings.
        QCOMPARE(entries.first().message, QStringLiteral("开始检查更新..."));
        QCOMPARE(entries.at(1).message, QStringLiteral("当前版本: 1.0.0+1"));
        const auto request = server->requests().value(0);
        QCOMPARE(request.path,
                 QStringLiteral("/rest/v1/app_versions?select=*&order=build_number.desc.nullslast&limit=1"));
        if (outcome == QStringLiteral("newer")) {
            QVERIFY(found);
            // The expected values are read from the same JSON the server sent. An absent
            // force_update has to come out as false and absent release notes as no value, not as
            // an empty text.
            const Json row = Json::parse(rows.toStdString())[0];
            QCOMPARE(found->version, QString::fromStdString(row["version"]));
            QCOMPARE(found->buildNumber, row["build_number"].get<qint64>());
            QCOMPARE(found->forceUpdate, row.value("force_update", false));
            QCOMPARE(found->releaseNotes.has_value(), row.contains("release_notes"));
            QCOMPARE(entries.last().message, QStringLiteral("发现新版本: ") + found->version);
        } else {
            QVERIFY(!found);
            // Splits at the first space only: "WARN 未找到版本信息" gives the level WARN and the message
            // after it, and spaces further on stay in the message.
            const QString level = outcome.section(QLatin1Char(' '), 0, 0);
            QVERIFY2(lastLog(*log, level).startsWith(outcome.section(QLatin1Char(' '), 1)),
                     qPrintable(lastLog(*log, level)));
            // The outcome has to be the final entry as well, so nothing is logged after it.
            QCOMPARE(entries.last().level, level);
        }
    }

    // The client is never initialized, so its query throws. The service turns that into an error
    // entry and an empty result, and the caller sees no exception.
    void checkWithoutBackendGivesNothing()
    {
        SupabaseClient uninitialised(*http);
        UpdateService service(*log, uninitialised, *http, *desktop, signer.publicKeyBase64());
        QVERIFY(!test::await(service.checkForUpdate()));
        QCOMPARE(log->logs().last().level, QStringLiteral("ERROR"));
        QCOMPARE(log->logs().last().message, QStringLiteral("检查更新失败"));
    }

    // The name is the last segment of the address's path after decoding. It is refused when it is
    // empty, is a dot name, or holds a separator, colon or control character, and also when
    // Windows would alter or reserve it.
    void packageNames_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("name"); // empty: refused
        QTest::newRow("setup.exe") << "https://h.example/releases/v2/setup.exe"
                                   << "setup.exe";
        // The slashes in the query and the fragment do not count: cutting the whole address at its
        // last slash would give "x" here in place of setup.exe.
        QTest::newRow("query and fragment") << "https://h.example/d/setup.exe?token=a/b&x=..#frag/x"
                                            << "setup.exe";
        QTest::newRow("encoded name") << "https://h.example/d/%E5%AE%89%E8%A3%85%20v2.exe"
                                      << "安装 v2.exe";
        // The check has to look at the decoded name. Still encoded, %2E%2E%2Fsetup.exe contains no
        // slash and would pass as one plain file name.
        QTest::newRow("encoded ../") << "https://h.example/d/%2E%2E%2Fsetup.exe"
                                     << "";
        QTest::newRow("encoded ..") << "https://h.example/d/%2e%2e"
                                    << "";
        QTest::newRow("dot") << "https://h.example/d/."
                             << "";
        QTest::newRow("backslash") << "https://h.example/d/..%5C..%5Cevil.exe"
                                   << "";
        QTest::newRow("control") << "https://h.example/d/a%0Ab.exe"
                                 << "";
        QTest::newRow("drive colon") << "https://h.example/d/C%3Aevil.exe"
                                     << "";
        // Windows drops dots and spaces at the end of a file name, so the file created would have
        // another name than the one checked.
        QTest::newRow("trailing dot") << "https://h.example/d/setup.exe."
                                      << "";
        QTest::newRow("trailing space") << "https://h.example/d/setup.exe%20"
                                        << "";
        // Windows reserves NUL and COM1 as devices, also with an extension. The match is on the
        // whole name before the dot, so console.exe, which merely begins with CON, is allowed.
        QTest::newRow("device name") << "https://h.example/d/nul.exe"
                                     << "";
        QTest::newRow("port name") << "https://h.example/d/COM1"
                                   << "";
        QTest::newRow("a device's name inside") << "https://h.example/d/console.exe"
                                                << "console.exe";
        QTest::newRow("bare host") << "https://h.example"
                                   << "";
        QTest::newRow("trailing slash") << "https://h.example/d/"
                                        << "";
    }
    void packageNames()
    {
        QFETCH(QString, url);
        QFETCH(QString, name);
        if (name.isEmpty()) {
            // The name is checked twice: by the function alone, and below through the install,
            // which has to stop on the same names.
            QVERIFY_THROWS_EXCEPTION(Exception, UpdateService::packageFileName(url));
            // A refused name stops the install before anything is fetched.
            const auto e = [&] {
                // Yields the message of the exception, or an empty string when nothing was thrown.
                // The empty string then fails the prefix check, so an install that wrongly goes
                // ahead is noticed.
                try {
                    test::await(updates->downloadAndInstall(AppVersion{"9", 9, url, {}, false}));
                } catch (const Exception &e) {
                    return e.message();
                }
                return QString();
            }();
            QVERIFY2(e.startsWith(QStringLiteral("更新包地址中没有有效的文件名")), qPrintable(e));
            QVERIFY(server->requests().isEmpty());
        } else {
            QCOMPARE(UpdateService::packageFileName(url), name);
        }
    }

    // The last column shows how far each failure gets. Problems with the address, key or signature
    // format end the install before a package is written, and only a signature that does not match
    // is found after the download.
    void downloadAndInstall_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("failure"); // empty: installs
        QTest::addColumn<bool>("downloaded"); // "下载完成" logged: the file was written
        QTest::newRow("signed") << "signed"
                                << "" << true;
        QTest::newRow("base64 signature") << "base64"
                                          << "" << true;
        // This signature is well formed but made for other bytes, so it passes the format check
        // and the package is downloaded before the mismatch shows.
        QTest::newRow("signature of other bytes") << "forged"
                                                  << "更新包签名验证失败" << true;
        QTest::newRow("truncated signature") << "short"
                                             << "安装包签名格式无效" << false;
        QTest::newRow("no signature") << "nosig"
                                      << "无法获取安装包签名 (状态码 404)" << false;
        QTest::newRow("no key") << "nokey"
                                << "未配置更新签名公钥" << false;
        QTest::newRow("bad key") << "badkey"
                                 << "更新签名公钥 (UPDATE_PUBLIC_KEY) 无效" << false;
        QTest::newRow("package refused") << "pkg404"
                                         << "下载失败: 404" << false;
        // Only a 200 is a whole package, even when the bytes sent would pass the check.
        QTest::newRow("partial content") << "pkg206"
                                         << "下载失败: 206" << false;
        QTest::newRow("no content") << "pkg204"
                                    << "下载失败: 204" << false;
        QTest::newRow("plain http in the product") << "http"
                                                   << "更新包地址必须是 https 地址" << false;
        // The allowance for plain http is still on in this row, yet the host is not a loopback
        // one, so https is demanded all the same.
        QTest::newRow("http off loopback") << "remote"
                                           << "更新包地址必须是 https 地址" << false;
    }
    void downloadAndInstall()
    {
        QFETCH(QString, scenario);
        QFETCH(QString, failure);
        QFETCH(bool, downloaded);
        // The package has 200013 bytes, 13 of them the leading text.
        const QByteArray package = QByteArray("MZ-installer-") + QByteArray(200000, 'p');
        QByteArray signature = signer.sign(package);
        if (scenario == QStringLiteral("forged"))
            signature = signer.sign(package + "x");
        // A signature file may hold base64 text with a line break at its end as well as the raw
        // bytes; both have to verify.
        if (scenario == QStringLiteral("base64"))
            signature = signature.toBase64() + '\n';
        // One byte less makes the length wrong, which is a format error and not a failed
        // verification.
        if (scenario == QStringLiteral("short"))
            signature.chop(1);
        // The status is part of the scenario's name: "pkg206" gives 206 from its fourth character
        // on. The other scenarios serve the package with 200.
        const int packageStatus = scenario.startsWith(QStringLiteral("pkg")) ? scenario.mid(3).toInt() : 200;
        // A 204 answer has no body by the rules of HTTP, so none is sent with it. The 404 and 206
        // answers do carry the full package, and the status alone must refuse them.
        server->on("GET", QStringLiteral("/dl/setup.exe"),
                   FakeResponse::text(packageStatus, packageStatus == 204 ? QByteArray() : package,
                                      "application/octet-stream"));
        // Leaving the signature's route unregistered makes the fake server answer 404, the status
        // the expected message names.
        if (scenario != QStringLiteral("nosig"))
            server->on("GET", QStringLiteral("/dl/setup.exe.sig"),
                       FakeResponse::text(200, signature, "application/octet-stream"));
        if (scenario == QStringLiteral("nokey"))
            updates->setPublicKey({});
        if (scenario == QStringLiteral("badkey"))
            updates->setPublicKey(QStringLiteral("bm90IGEga2V5"));
        if (scenario == QStringLiteral("http"))
            updates->allowPlainHttpOnLoopbackForTests(false);

        // An earlier package of the same name stays; a verified one lands beside it.
        const QString target = env.documents() + QStringLiteral("/setup.exe");
        // setup.exe is already taken by the file written below, so a verified package has to get
        // the first free number.
        const QString landed = env.documents() + QStringLiteral("/setup_1.exe");
        QFile earlier(target);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("old");
        earlier.close();

        // The query "?v=2" must not end up in the file name, and it has to reach the signature
        // request too, which is checked further down.
        const QString url = scenario == QStringLiteral("remote")
                                ? QStringLiteral("http://downloads.example.com/dl/setup.exe?v=2")
                                : server->baseUrl() + QStringLiteral("/dl/setup.exe?v=2");
        QString error;
        // Catches any standard exception so that its text can be compared. An empty error
        // afterwards means the install went through.
        try {
            test::await(updates->downloadAndInstall(AppVersion{QStringLiteral("2.0.0"), 2, url, {}, false}));
        } catch (const std::exception &e) {
            error = errorText(e);
        }
        // The start is logged with the full address before anything is checked, so the entry is
        // there for refused addresses too.
        QCOMPARE(log->logs().first().message, QStringLiteral("开始下载更新: ") + url);
        QFile result(target);
        QVERIFY(result.open(QIODevice::ReadOnly));
        QStringList infos;
        for (const auto &entry : log->logs()) {
            if (entry.level == QStringLiteral("INFO"))
                infos << entry.message;
        }
        // Logged once the bytes are on disk, whatever the check then finds.
        QCOMPARE(infos.contains(QStringLiteral("下载完成: ") + target), downloaded);
        // The earlier file keeps its bytes in each scenario, also when the install succeeds.
        QCOMPARE(result.readAll(), QByteArray("old"));
        if (failure.isEmpty()) {
            QCOMPARE(error, QString());
            QFile package1(landed);
            QVERIFY(package1.open(QIODevice::ReadOnly));
            QCOMPARE(package1.readAll(), package);
            // The installer is started by opening the local file, exactly once, and under the
            // numbered name it really has.
            QCOMPARE(desktop->openedUrls, QList<QUrl>{QUrl::fromLocalFile(landed)});
            QCOMPARE(lastLog(*log, QStringLiteral("INFO")), QStringLiteral("已启动安装程序"));
            // The suffix belongs to the path and not to the end of the address: /dl/setup.exe?v=2
            // has its signature at /dl/setup.exe.sig?v=2.
            QVERIFY(server->requestsTo(QStringLiteral("/dl/setup.exe.sig"))
                        .value(0)
                        .path.endsWith(QStringLiteral(".sig?v=2")));
        } else {
            QVERIFY2(error.startsWith(failure), qPrintable(error));
            QVERIFY(desktop->openedUrls.isEmpty());
            // The log entry's details and the exception carry the same text, so the user's message
            // and the log agree.
            QCOMPARE(lastLog(*log, QStringLiteral("ERROR")), QStringLiteral("下载或安装失败 | ") + error);
        }
        // Nothing unverified or partial is left beside it.
        QStringList files{QStringLiteral("setup.exe")};
        // The listing is sorted by name, which puts setup.exe before setup_1.exe. Hidden files are
        // listed as well, so a leftover partial download would show up even under a hidden name.
        if (failure.isEmpty())
            files << QStringLiteral("setup_1.exe");
        QCOMPARE(QDir(env.documents()).entryList(QDir::Files | QDir::Hidden), files);
    }

    // The package's name comes from the published address, which the signature does not cover:
    // an address ending in the box store's name replaced the store, one ending in a document's
    // name the document. The package lands beside them under the next free number.
    void aPackageNeverReplacesAFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QString>("landed");
        QTest::newRow("the box store") << "orvane_boxes.sqlite" << QStringList{"orvane_boxes.sqlite"}
                                       << "orvane_boxes_1.sqlite";
        QTest::newRow("a document") << "毕业论文.docx" << QStringList{"毕业论文.docx"} << "毕业论文_1.docx";
        // With setup.exe and setup_1.exe both there, counting goes on to setup_2.exe.
        QTest::newRow("the first number taken too")
            << "setup.exe" << QStringList{"setup.exe", "setup_1.exe"} << "setup_2.exe";
    }
    void aPackageNeverReplacesAFile()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, present);
        QFETCH(QString, landed);
        const QDir documents(env.documents());
        {
            // A real store, as the application keeps it in the documents folder.
            BoxStore boxes(env.documents());
            // The store lives only inside this block. It is flushed and closed before its file is
            // read below, so the bytes recorded are its final ones and a later difference can come
            // only from the install.
            Box *box = test::await(boxes.openBox(QStringLiteral("lumora_auto_mode_v2")));
            test::await(box->put(QStringLiteral("p1"), QByteArray(R"({"id":"p1","title":"我的项目"})")));
            test::await(boxes.flush());
        }
        QHash<QString, QByteArray> before;
        // Only files not there yet are written. In the box store's row the real database already
        // exists and must not be overwritten with placeholder text.
        for (const QString &file : present) {
            if (!QFile::exists(documents.filePath(file)))
                writeWholeFile(documents.filePath(file), QByteArray("the user's ") + file.toUtf8());
        }
        // Takes a snapshot of the whole folder and not just of the named files, so the store's
        // file is watched in the other rows too.
        for (const QString &file : documents.entryList(QDir::Files | QDir::Hidden))
            before.insert(file, readAll(documents.filePath(file)));

        const QByteArray package = QByteArray("MZ-installer-") + QByteArray(5000, 'q');
        // The name is percent-encoded since it may hold Chinese characters or a space, and the
        // same encoded path is used for the route and in the published address. The service has to
        // decode it to get the file's name.
        const QString path = QStringLiteral("/dl/") + QString::fromUtf8(QUrl::toPercentEncoding(name));
        server->on("GET", path, FakeResponse::text(200, package, "application/octet-stream"));
        server->on("GET", path + QStringLiteral(".sig"),
                   FakeResponse::text(200, signer.sign(package), "application/octet-stream"));
        // Version 99.0.0 is above the running 1.0.0, so the check offers it and its address goes
        // on to the install as published.
        const Json row{{"version", "99.0.0"}, {"build_number", 99}, {"download_url", toStd(server->baseUrl() + path)}};
        server->on("GET", QStringLiteral("/rest/v1/app_versions"),
                   FakeResponse::text(200, QByteArray::fromStdString(Json::array({row}).dump()), "application/json"));

        const auto found = test::await(updates->checkForUpdate());
        QVERIFY(found);
        // Here an exception is not caught: the package is correctly signed, so the install has to
        // succeed even though its name is taken.
        test::await(updates->downloadAndInstall(*found));

        for (auto it = before.constBegin(); it != before.constEnd(); ++it)
            QVERIFY2(readAll(documents.filePath(it.key())) == it.value(), qPrintable(it.key()));
        QCOMPARE(readAll(documents.filePath(landed)), package);
        QCOMPARE(desktop->openedUrls, QList<QUrl>{QUrl::fromLocalFile(documents.filePath(landed))});
        // Exactly one file more than before: the package itself, with no signature or temporary
        // file left next to it.
        QCOMPARE(documents.entryList(QDir::Files | QDir::Hidden).size(), before.size() + 1);
    }

    void signatureCheck()
    {
        // The service is given its key as base64 text, whereas this function takes the raw bytes,
        // so the key is decoded first.
        const QByteArray raw = QByteArray::fromBase64(signer.publicKeyBase64().toLatin1());
        QVERIFY(UpdateService::verifySignature(raw, "abc", signer.sign("abc")));
        // Empty data with a signature made for it is valid; emptiness is not treated as a failure
        // by itself.
        QVERIFY(UpdateService::verifySignature(raw, {}, signer.sign({})));
        QVERIFY(!UpdateService::verifySignature(raw, "abd", signer.sign("abc")));
        // A new key pair is made just for this line: the data and signature match each other, but
        // the public key belongs to another signer.
        QVERIFY(!UpdateService::verifySignature(QByteArray::fromBase64(test::SigningKey().publicKeyBase64().toLatin1()),
                                                "abc", signer.sign("abc")));
        // A key cut to 31 bytes gives false like any other mismatch, and not an exception.
        QVERIFY(!UpdateService::verifySignature(raw.left(31), "abc", signer.sign("abc")));
    }
};

QTEST_GUILESS_MAIN(TestUpdateService)
#include "test_update_service.moc"
