/*
 * Checks a scripted HTTP server by sending it real requests through QNetworkAccessManager. Each
 * test builds its own server, registers answers by method and path before the first request goes
 * out, and runs the event loop until replies finish. It then compares two sides: what the client
 * received, and what the server recorded or counted as open. The network manager is the one object
 * the tests share, while routes, records and counters end with each test's server.
 */
#include "support/fake_http_server.h"

#include <QElapsedTimer>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QTest>

using namespace orv;
using namespace orv::test;

// The replies are held in unique_ptr because the caller of QNetworkAccessManager owns each reply
// it gets back.
class TestFakeHttpServer : public QObject {
    Q_OBJECT
    QNetworkAccessManager nam;

    // The path is appended as it stands, so callers bring the leading slash and any query
    // themselves.
    QNetworkRequest request(FakeHttpServer &server, const QString &path)
    {
        return QNetworkRequest(QUrl(server.baseUrl() + path));
    }

    // Runs the event loop while waiting, which the reply needs to make progress. A timeout records
    // the failure and returns from this helper only; the calling test continues with its next
    // line.
    static void waitFinished(QNetworkReply *reply, int ms = 30000)
    {
        if (!reply->isFinished())
            QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), ms);
    }

    // A reply that never got a status line has no such attribute, and the invalid QVariant turns
    // into 0. The test of closed connections relies on that.
    static int status(QNetworkReply *reply)
    {
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    }

private Q_SLOTS:
    void routesAnswerAndRequestsAreRecorded()
    {
        FakeHttpServer server;
        // This pattern and the next route both match /v1/items/special, so the order of these two
        // registrations is what the second request tests.
        server.on("GET", QStringLiteral("/v1/items/*"), FakeResponse::text(200, "any item"));
        server.on("GET", QStringLiteral("/v1/items/special"), FakeResponse::json(201, Json{{"id", "s"}}));
        server.on("POST", QStringLiteral("/v1/items"), FakeResponse::json(200, Json{{"ok", true}}));

        std::unique_ptr<QNetworkReply> prefixed(nam.get(request(server, QStringLiteral("/v1/items/abc?x=1"))));
        waitFinished(prefixed.get());
        QCOMPARE(status(prefixed.get()), 200);
        QCOMPARE(prefixed->readAll(), QByteArray("any item"));

        std::unique_ptr<QNetworkReply> special(nam.get(request(server, QStringLiteral("/v1/items/special"))));
        waitFinished(special.get());
        QCOMPARE(status(special.get()), 201); // the later route wins
        QCOMPARE(special->header(QNetworkRequest::ContentTypeHeader).toString(), QStringLiteral("application/json"));
        QVERIFY(parseJson(special->readAll()) == (Json{{"id", "s"}}));

        auto post = request(server, QStringLiteral("/v1/items"));
        post.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        post.setRawHeader("Authorization", "Bearer k1");
        std::unique_ptr<QNetworkReply> posted(nam.post(post, QByteArray(R"({"name":"猫","n":2})")));
        waitFinished(posted.get());
        QCOMPARE(status(posted.get()), 200);

        // One request has a path without a route, the other a known path under a method without
        // one. Both must get 404, and both are still recorded.
        for (const auto &[method, path] : {std::pair{"GET", "/v1/nothing"}, std::pair{"DELETE", "/v1/items"}}) {
            std::unique_ptr<QNetworkReply> missing(
                nam.sendCustomRequest(request(server, QString::fromUtf8(path)), method));
            waitFinished(missing.get());
            QCOMPARE(status(missing.get()), 404);
        }

        // Three answered requests and two 404s make five. Each was awaited before the next was
        // sent, so the order of the records is fixed and the POST is at index 2.
        const auto all = server.requests();
        QCOMPARE(all.size(), 5);
        QCOMPARE(all[0].method, QByteArray("GET"));
        QCOMPARE(all[0].path, QStringLiteral("/v1/items/abc?x=1"));
        const RecordedRequest &p = all[2];
        QCOMPARE(p.method, QByteArray("POST"));
        // The header was set as Authorization, is asked for in capitals here and is found under
        // its lower-case name below.
        QCOMPARE(p.header("AUTHORIZATION"), QByteArray("Bearer k1"));
        QVERIFY(p.headers.contains("authorization"));
        QVERIFY(p.json() == (Json{{"name", "猫"}, {"n", 2}}));
        // A GET has no body, and empty text is not JSON.
        QVERIFY_THROWS_EXCEPTION(FormatError, all[0].json());
        // The filter goes by prefix: /v1/items takes in abc, special, the POST and the DELETE,
        // while the trailing slash in the next line leaves only abc and special.
        QCOMPARE(server.requestsTo(QStringLiteral("/v1/items")).size(), 4);
        QCOMPARE(server.requestsTo(QStringLiteral("/v1/items/")).size(), 2);

        // A reset drops the routes along with the records: the path that answered 200 above now
        // gets 404.
        server.reset();
        QVERIFY(server.requests().isEmpty());
        std::unique_ptr<QNetworkReply> forgotten(nam.get(request(server, QStringLiteral("/v1/items/abc"))));
        waitFinished(forgotten.get());
        QCOMPARE(status(forgotten.get()), 404);
    }

    void sequenceRepeatsItsLastAndHandlersSeeTheRequest()
    {
        FakeHttpServer server;
        // Each request takes the next answer in the list, and the last one stays. Four polls of
        // three answers give 202, 503, 200 and 200 again.
        server.onSequence(
            "GET", QStringLiteral("/poll"),
            {FakeResponse::text(202, "one"), FakeResponse::text(503, "two"), FakeResponse::text(200, "done")});
        // The handler builds its answer from the recorded request, whose path still includes the
        // query, as the echoed text shows.
        server.onHandler("POST", QStringLiteral("/echo"), [](const RecordedRequest &r) {
            return FakeResponse::text(200, r.method + ' ' + r.path.toUtf8() + ' ' + r.body);
        });
        QList<int> seen;
        for (int i = 0; i < 4; ++i) {
            // The query differs with each poll, yet the route for /poll matches every time: a
            // query takes no part in matching.
            std::unique_ptr<QNetworkReply> reply(nam.get(request(server, QStringLiteral("/poll?i=%1").arg(i))));
            waitFinished(reply.get());
            seen.append(status(reply.get()));
        }
        QCOMPARE(seen, (QList<int>{202, 503, 200, 200}));

        auto echoRequest = request(server, QStringLiteral("/echo?a=b"));
        echoRequest.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("text/plain"));
        std::unique_ptr<QNetworkReply> echo(nam.post(echoRequest, QByteArray("hi")));
        waitFinished(echo.get());
        QCOMPARE(echo->readAll(), QByteArray("POST /echo?a=b hi"));
    }

    void multipartBodiesAreSplitIntoParts()
    {
        FakeHttpServer server;
        server.on("POST", QStringLiteral("/upload"), FakeResponse::json(200, Json::object()));
        // Allocated on the heap because it has to outlive the post call; the reply becomes its
        // owner below.
        auto *multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        QHttpPart text;
        text.setHeader(QNetworkRequest::ContentDispositionHeader, QStringLiteral("form-data; name=\"prompt\""));
        text.setBody("一只猫");
        QHttpPart file;
        file.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"image\"; filename=\"a.png\""));
        file.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("image/png"));
        // The length is explicit because the data contains a NUL byte. Its 15 bytes are the 14
        // written out plus the literal's terminating NUL. The line break followed by two dashes
        // looks like the start of a boundary, so a splitter that stops there would cut the data
        // short.
        const QByteArray binary("\x89PNG\r\n\x1a\n\0\r\n--x", 15);
        file.setBody(binary);
        multi->append(text);
        multi->append(file);
        std::unique_ptr<QNetworkReply> reply(nam.post(request(server, QStringLiteral("/upload")), multi));
        // The body is read while the request is being sent, so it must live as long as the reply,
        // which now deletes it.
        multi->setParent(reply.get());
        waitFinished(reply.get());
        QCOMPARE(status(reply.get()), 200);

        // If nothing was recorded, value(0) gives an empty record, and the size check fails before
        // any part is indexed.
        const auto parts = server.requests().value(0).parts;
        QCOMPARE(parts.size(), 2);
        QCOMPARE(parts[0].name, QByteArray("prompt"));
        QCOMPARE(QString::fromUtf8(parts[0].data), QStringLiteral("一只猫"));
        QVERIFY(parts[0].fileName.isEmpty());
        QCOMPARE(parts[1].name, QByteArray("image"));
        QCOMPARE(parts[1].fileName, QByteArray("a.png"));
        QCOMPARE(parts[1].contentType, QByteArray("image/png"));
        QCOMPARE(parts[1].data, binary);
    }

    void heldAnswersWaitForReleaseAndConcurrencyIsCounted()
    {
        FakeHttpServer server;
        FakeResponse held = FakeResponse::text(200, "late");
        held.hold = true;
        server.on("GET", QStringLiteral("/slow"), held);
        // A std::vector, since QList cannot hold move-only elements.
        std::vector<std::unique_ptr<QNetworkReply>> replies;
        for (int i = 0; i < 3; ++i)
            replies.emplace_back(nam.get(request(server, QStringLiteral("/slow"))));
        // Waits until all three requests have reached the server; only then do the held count and
        // the peak mean anything.
        QTRY_COMPARE(server.openNow(), 3);
        QCOMPARE(server.heldCount(), 3);
        QTest::qWait(50); // a held request answered anyway would arrive by now
        for (const auto &r : replies)
            QVERIFY(!r->isFinished());
        QCOMPARE(server.maxConcurrent(), 3);

        server.releaseHeld();
        for (const auto &r : replies) {
            waitFinished(r.get());
            QCOMPARE(r->readAll(), QByteArray("late"));
        }
        QCOMPARE(server.openNow(), 0);
        // The peak is kept after the requests end, while the current count falls back to 0.
        QCOMPARE(server.maxConcurrent(), 3);

        // The same connections carry the next requests.
        std::unique_ptr<QNetworkReply> again(nam.get(request(server, QStringLiteral("/slow"))));
        // The route still holds its answers, and the earlier release was for the first three. This
        // request must have arrived before it is released in turn.
        QTRY_COMPARE(server.openNow(), 1);
        server.releaseHeld();
        waitFinished(again.get());
        QCOMPARE(status(again.get()), 200);
    }

    void delayedAndTrickledBodiesArriveLate()
    {
        FakeHttpServer server;
        FakeResponse delayed = FakeResponse::text(200, "x");
        delayed.delayMs = 150;
        server.on("GET", QStringLiteral("/delayed"), delayed);
        FakeResponse trickled = FakeResponse::text(200, "0123456789");
        // Ten bytes in threes arrive as 3, 3, 3 and 1. Four waits of 40 ms come to 160 ms, just
        // above the 150 ms asked for below.
        trickled.trickleBytes = 3;
        trickled.trickleIntervalMs = 40;
        server.on("GET", QStringLiteral("/trickle"), trickled);

        QElapsedTimer clock;
        clock.start();
        std::unique_ptr<QNetworkReply> d(nam.get(request(server, QStringLiteral("/delayed"))));
        waitFinished(d.get());
        // Asks for 10 ms less than the delay, as slack for timing.
        QVERIFY2(clock.elapsed() >= 140, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(d->readAll(), QByteArray("x"));

        clock.restart();
        std::unique_ptr<QNetworkReply> t(nam.get(request(server, QStringLiteral("/trickle"))));
        QByteArray received;
        int pieces = 0;
        connect(t.get(), &QNetworkReply::readyRead, this, [&] {
            received += t->readAll();
            ++pieces;
        });
        waitFinished(t.get());
        // Picks up whatever the last readyRead did not deliver.
        received += t->readAll();
        QCOMPARE(received, QByteArray("0123456789"));
        // Four pieces are sent, but the client may see two of them in one signal, so three are
        // enough.
        QVERIFY2(pieces >= 3, qPrintable(QString::number(pieces)));
        QVERIFY2(clock.elapsed() >= 150, qPrintable(QString::number(clock.elapsed())));
    }

    void closedAndSilentConnections()
    {
        FakeHttpServer server;
        FakeResponse close;
        close.closeWithoutReply = true;
        server.on("GET", QStringLiteral("/close"), close);
        FakeResponse silent;
        silent.neverAnswer = true;
        server.on("GET", QStringLiteral("/silent"), silent);

        std::unique_ptr<QNetworkReply> closed(nam.get(request(server, QStringLiteral("/close"))));
        waitFinished(closed.get());
        QVERIFY(closed->error() != QNetworkReply::NoError);
        // No status line ever came, so the helper gives 0.
        QCOMPARE(status(closed.get()), 0);
        QTRY_COMPARE(server.openNow(), 0);

        std::unique_ptr<QNetworkReply> quiet(nam.get(request(server, QStringLiteral("/silent"))));
        QTRY_COMPARE(server.openNow(), 1);
        QTest::qWait(100); // an answer would arrive by now
        QVERIFY(!quiet->isFinished());
        // With no answer due, only the client can end this request; the server must notice and
        // stop counting it as open.
        quiet->abort();
        QTRY_COMPARE(server.openNow(), 0);
    }
};

// A QCoreApplication is enough: it provides the event loop that networking needs, without a
// display.
QTEST_GUILESS_MAIN(TestFakeHttpServer)
#include "test_fake_http_server.moc"
