#pragma once

#include "platform/checked_file.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

class QNetworkAccessManager;

namespace orv {

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// A multipart/form-data body: text fields in order, then at most one file, read whole (on a
// worker) before the request goes out.
struct MultipartFile {
    QByteArray name;        // form field name
    QString path;           // local file
    QString fileName;       // file name announced in the part
    QByteArray contentType; // e.g. "application/octet-stream"
};

struct MultipartBody {
    QList<QPair<QByteArray, QString>> fields;
    std::optional<MultipartFile> file;
};

struct HttpRequest {
    QByteArray method = "GET";
    // The address exactly as text (base address + path); parsed as a web address when sent.
    QString url;
    HttpHeaders headers;
    QByteArray body;
    // When set, replaces `body`; its content type (with boundary) is set by the client.
    std::optional<MultipartBody> multipart;
    // Until the reply's status and headers have arrived (sending the body counts).
    std::optional<std::chrono::milliseconds> headersTimeout;
    // Over the whole exchange, body included.
    std::optional<std::chrono::milliseconds> totalTimeout;
    // Longest wait without a byte moving either way (a service that stops sending).
    std::optional<std::chrono::milliseconds> idleTimeout;
    // Told the body's bytes received so far and its total (-1 while unknown), as they arrive.
    std::function<void(qint64 received, qint64 total)> onDownloadProgress;
};

struct HttpResponse {
    int status = 0;
    HttpHeaders headers;
    QByteArray body;

    // First header of that name (case-insensitive), or empty.
    QByteArray header(const QByteArray &name) const;
    // The body in the charset the content type names; without one, UTF-8 for JSON content types
    // and Latin-1 otherwise. Unknown charsets fall back the same way.
    QString text() const;
    // The body as UTF-8 regardless of the content type.
    QString utf8Text() const { return QString::fromUtf8(body); }
};

// The one HTTP transport of the application. Redirects are followed (at most 5, never from https
// to http; a 307 or 308 with the same method and body); an Authorization header is dropped when a
// redirect leads to another origin. TLS errors
// are never ignored. Time-outs run from the moment a request is sent, never while it waits for one
// of the six connections per host. Failures: TimeoutError when a time-out fires (kind Stall for
// `idleTimeout`), NetworkError for the connection itself or an exchange that cannot be used; their
// texts carry addresses without user-info and never a header value. A request still under way when
// the client is closed or ends fails then (NetworkError), so whatever awaits it ends too. A request other than
// GET or HEAD (every paid one) is sent at most once: the network stack would send it again by
// itself when the connection closes before the answer, though the service may have taken it; such
// a close fails it instead (NetworkError, a connection failure saying it was not sent again).
class HttpClient : public QObject {
    Q_OBJECT
public:
    explicit HttpClient(QObject *parent = nullptr);
    ~HttpClient() override;

    // Ends the transport: what is under way fails now (NetworkError), its awaiting frames resumed
    // before this returns, and nothing is sent any more. The context calls it before it ends the
    // services that await requests; the end calls it too.
    void close();
    // Closed: a failure now is the quit's cut, no outcome of the request.
    bool isClosed() const { return m_closed; }

    // Any status is a response; only the connection or a time-out fails.
    QCoro::Task<HttpResponse> send(HttpRequest request);

    // http(s) only, without authorisation; streams through a CheckedFileWriter, so the destination
    // takes only a whole file (over the old one, or as a new file beside any of that name); gives
    // the path it landed at. TimeoutError when no byte arrives for `stallTimeout`; NetworkError for
    // a failed transfer or a status other than 200 (the status in NetworkError::status()); IoError
    // when the file cannot be written.
    QCoro::Task<QString> download(QString url, QString destinationPath, std::chrono::milliseconds stallTimeout,
                                  Landing landing = Landing::replace);

    // An address fit for printing: user-info removed.
    static QString redactUrl(const QString &url);

private:
    class Pause;

    QNetworkAccessManager *manager();
    QNetworkAccessManager *m_manager = nullptr;
    // Set as the client ends: nothing is sent any more and what still waits fails.
    bool m_closed = false;
    // Copies of a body waiting between two chunks.
    std::vector<Pause *> m_pauses;
};

} // namespace orv
