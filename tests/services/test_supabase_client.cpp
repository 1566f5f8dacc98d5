/*
 * Drives the Supabase client against a fake HTTP server in the same process and checks both
 * directions: the path, headers and body that leave, and the value or exception that comes back. A
 * test registers an answer for a route, initializes a client with the server's address and a key,
 * waits for the call, then reads the recorded request. The calls for versions and uploads need
 * that initialization first. Failures are told apart by exception type: a refusal by the server,
 * rows of the wrong shape, an unreadable local file and a stalled upload.
 */
#include "context/app_context.h"
#include "platform/errors.h"
#include "services/app/supabase_client.h"
#include "services/base/http_client.h"
#include "support/await.h"
#include "support/fake_http_server.h"
#include "support/test_env.h"
#include "support/timings_scope.h"

#include <QFile>
#include <QTest>

using namespace orv;
using test::FakeHttpServer;
using test::FakeResponse;

class TestSupabaseClient : public QObject {
    Q_OBJECT
    test::TestEnv env;

private Q_SLOTS:
    void initializeNeedsAWebAddressAndAKey()
    {
        SupabaseClient client(AppContext::current().http());
        QVERIFY(!client.isInitialized());
        // Before initialization the query fails by throwing, so a caller has to be ready for an
        // exception and not for an empty list.
        QVERIFY_THROWS_EXCEPTION(Exception, test::await(client.fetchLatestAppVersion()));
        // A file address and an empty key are each refused on their own: the other argument is
        // valid in both calls.
        QVERIFY_THROWS_EXCEPTION(Exception, client.initialize(QStringLiteral("file:///tmp"), QStringLiteral("anon")));
        QVERIFY_THROWS_EXCEPTION(Exception, client.initialize(QStringLiteral("https://x.example"), QString()));
        // The slash at the end of the address must not be doubled: the expected public address has
        // a single one before "storage".
        client.initialize(QStringLiteral("https://x.example/"), QStringLiteral("anon"));
        QVERIFY(client.isInitialized());
        QCOMPARE(
            client.publicUrl(QStringLiteral("lumora_uploads"), QStringLiteral("characters/video_1_000001.mp4")),
            QStringLiteral("https://x.example/storage/v1/object/public/lumora_uploads/characters/video_1_000001.mp4"));
    }

    void versionQueryAsksForTheNewestBuild()
    {
        FakeHttpServer server;
        server.on(
            "GET", QStringLiteral("/rest/v1/app_versions"),
            FakeResponse::json(
                200, Json::array({{{"version", "1.2.0"}, {"build_number", 12}, {"download_url", "https://d/x.exe"}}})));
        SupabaseClient client(AppContext::current().http());
        client.initialize(server.baseUrl(), QStringLiteral("anon-key"));
        const Json rows = test::await(client.fetchLatestAppVersion());
        QCOMPARE(rows.size(), size_t(1));
        QCOMPARE(rows[0]["build_number"].get<int>(), 12);
        const auto seen = server.requests().first();
        // The server does the sorting: highest build first, rows without a build last, one row
        // returned. The client therefore needs no comparison of its own.
        QCOMPARE(seen.path, QStringLiteral("/rest/v1/app_versions?select=*&order=build_number.desc.nullslast&limit=1"));
        QCOMPARE(seen.header("apikey"), QByteArray("anon-key"));
        QCOMPARE(seen.header("authorization"), QByteArray("Bearer anon-key"));

        // Registering the same route again changes its answer for the requests that follow. A 200
        // carrying an object in place of a list is a TypeError, while the 401 below is a plain
        // refusal.
        server.on("GET", QStringLiteral("/rest/v1/app_versions"), FakeResponse::json(200, {{"message", "not rows"}}));
        QVERIFY_THROWS_EXCEPTION(TypeError, test::await(client.fetchLatestAppVersion()));
        server.on("GET", QStringLiteral("/rest/v1/app_versions"), FakeResponse::json(401, {{"message", "bad key"}}));
        QVERIFY_THROWS_EXCEPTION(Exception, test::await(client.fetchLatestAppVersion()));
    }

    void uploadPostsTheBytesAndGivesThePublicAddress()
    {
        FakeHttpServer server;
        server.on("POST", QStringLiteral("/storage/v1/object/lumora_uploads/characters/video_1_000002.mp4"),
                  FakeResponse::json(200, {{"Key", "lumora_uploads/characters/video_1_000002.mp4"}}));
        const QString clip = env.root() + QStringLiteral("/clip.mp4");
        QFile file(clip);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("MP4BYTES");
        file.close();
        SupabaseClient client(AppContext::current().http());
        client.initialize(server.baseUrl(), QStringLiteral("anon-key"));
        const QString address =
            test::await(client.uploadFile(QStringLiteral("characters/video_1_000002.mp4"), clip, "video/mp4"));
        // The returned address has "public" in its path, which the address posted to does not.
        QCOMPARE(address, server.baseUrl() +
                              QStringLiteral("/storage/v1/object/public/lumora_uploads/characters/video_1_000002.mp4"));
        const auto seen = server.requests().first();
        QCOMPARE(seen.body, QByteArray("MP4BYTES"));
        QCOMPARE(seen.header("content-type"), QByteArray("video/mp4"));
        // With upsert off, the storage is asked not to replace an object that already has this
        // name.
        QCOMPARE(seen.header("x-upsert"), QByteArray("false"));

        server.on("POST", QStringLiteral("/storage/v1/object/*"), FakeResponse::json(400, {{"error", "Duplicate"}}));
        QVERIFY_THROWS_EXCEPTION(
            Exception, test::await(client.uploadObject(QStringLiteral("characters/x.mp4"), "b", "video/mp4")));
        // The local file does not exist, so the error is about reading it and differs in type from
        // the server's refusal above.
        QVERIFY_THROWS_EXCEPTION(IoError,
                                 test::await(client.uploadFile(QStringLiteral("c/y.mp4"),
                                                               env.root() + QStringLiteral("/none"), "video/mp4")));
    }

    // A storage that takes the upload and never answers: the upload fails once nothing has moved
    // for its limit, rather than waiting as long as the application runs.
    void anUploadNeverAnsweredFailsInTime()
    {
        const test::TimingsScope timingsScope;
        // One second without progress is enough to fail here, which keeps the test short.
        timings().uploadStall = std::chrono::milliseconds(1000);
        FakeHttpServer server;
        FakeResponse held = FakeResponse::json(200, {{"Key", "lumora_uploads/characters/x.mp4"}});
        held.hold = true;
        server.on("POST", QStringLiteral("/storage/v1/object/*"), held);
        SupabaseClient client(AppContext::current().http());
        client.initialize(server.baseUrl(), QStringLiteral("anon-key"));
        QVERIFY_THROWS_EXCEPTION(TimeoutError, test::await(client.uploadObject(QStringLiteral("characters/x.mp4"),
                                                                               QByteArray(200000, 'v'), "video/mp4")));
        // The request did arrive, with its whole body of 200000 bytes, so the timeout comes from
        // the missing answer and not from a failed connection.
        QCOMPARE(server.heldCount(), 1);
        QCOMPARE(server.requests().first().body.size(), 200000);
        server.releaseHeld();
    }
};

// Runs with a core application only: the network calls get their event loop and no display is
// needed.
QTEST_GUILESS_MAIN(TestSupabaseClient)
#include "test_supabase_client.moc"
