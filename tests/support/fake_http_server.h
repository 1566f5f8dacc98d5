#pragma once

#include "platform/json.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>

class QTcpServer;
class QTcpSocket;

namespace orv::test {

// One part of a multipart/form-data body.
struct RecordedPart {
    QByteArray name, fileName, contentType, data;
};

// A request as the fake server received it.
struct RecordedRequest {
    QByteArray method;
    QString path;                          // includes the query, e.g. "/v1/videos/abc?x=1"
    QHash<QByteArray, QByteArray> headers; // names lower-cased
    QByteArray body;
    QList<RecordedPart> parts; // filled for multipart/form-data bodies
    orv::Json json() const;    // body parsed as JSON (throws FormatError)
    QByteArray header(const QByteArray &name) const;
    // The path without its query.
    QString pathOnly() const;
    // One part by its form name; nullptr when absent.
    const RecordedPart *part(const QByteArray &name) const;
};

// How the fake server answers one request.
struct FakeResponse {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers; // Content-Length is added when absent
    QByteArray body;
    int delayMs = 0;           // wait before answering
    bool hold = false;         // answer only after releaseHeld()
    int trickleBytes = 0;      // when >0: send headers, then the body in chunks of this size...
    int trickleIntervalMs = 0; // ...every this many ms
    // Drop the connection instead of answering. QNetworkAccessManager sends a GET again once when
    // its connection closes before any byte of a reply, so one such attempt records two requests;
    // the transport sends every other request once.
    bool closeWithoutReply = false;
    bool neverAnswer = false; // keep the connection open and silent

    static FakeResponse json(int status, const orv::Json &body);
    static FakeResponse text(int status, QByteArray body, QByteArray contentType = "text/plain; charset=utf-8");
};

// A scriptable HTTP/1.1 server on the loopback interface, driven by the calling thread's event loop.
// Unrouted requests answer 404.
class FakeHttpServer : public QObject {
public:
    FakeHttpServer(); // listens on 127.0.0.1, random free port
    ~FakeHttpServer() override;

    QString baseUrl() const; // "http://127.0.0.1:<port>"
    quint16 port() const;

    // Routes: exact path (without query), or a prefix ending in '*'. Later routes win over earlier ones.
    void on(QByteArray method, QString path, FakeResponse response);
    void onSequence(QByteArray method, QString path, QList<FakeResponse> responses); // the last repeats
    void onHandler(QByteArray method, QString path, std::function<FakeResponse(const RecordedRequest &)> handler);

    // Answers the requests held so far (later ones wait for the next call); wait for heldCount()
    // first when the client may not have sent yet.
    void releaseHeld();
    int heldCount() const;

    QList<RecordedRequest> requests() const;
    QList<RecordedRequest> requestsTo(const QString &pathPrefix) const;
    int maxConcurrent() const; // most requests open at once
    int openNow() const;
    void reset(); // forget routes and records

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace orv::test
