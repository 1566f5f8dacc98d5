#include "services/base/http_client.h"

#include "platform/async.h"
#include "platform/checked_file.h"
#include "platform/errors.h"

#include <QCoroNetworkReply>
#include <QDeadlineTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QThread>
#include <QThreadStorage>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <coroutine>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace orv {

namespace {

constexpr int kMaxRedirects = 5;

// What the network thread may hold of a reply before it waits for this side to read: a body of
// megabytes (a data URI) then reaches the event loop a megabyte per turn, never in one piece.
constexpr qint64 kReadChunkBytes = 1024 * 1024;

// What one event-loop turn copies of a body: copying into fresh pages costs milliseconds a megabyte.
constexpr qint64 kCopyChunkBytes = 256 * 1024;
// The pause between two copies: a timer of 0 ms started again runs again in the same pass over the
// timers, one of 1 ms only in the next.
constexpr std::chrono::milliseconds kCopyPause{1};

// Appends at most one chunk of what the reply holds to `body`, straight into its room (one copy,
// no temporary); true when more is left.
bool appendChunk(QIODevice &reply, QByteArray &body)
{
    const qint64 available = std::min(reply.bytesAvailable(), kCopyChunkBytes);
    if (available <= 0)
        return false;
    const qsizetype old = body.size();
    body.resize(old + qsizetype(available));
    const qint64 got = reply.read(body.data() + old, available);
    body.resize(old + qsizetype(std::max<qint64>(got, 0)));
    return got > 0 && reply.bytesAvailable() > 0;
}

// A reply for one coroutine: the network manager owns it and may end it first (with the client).
class ReplyPtr {
public:
    ReplyPtr() = default;
    explicit ReplyPtr(QNetworkReply *reply) : m_reply(reply) {}
    ReplyPtr(const ReplyPtr &) = delete;
    ReplyPtr &operator=(const ReplyPtr &) = delete;
    ~ReplyPtr() { reset(); }

    QNetworkReply *get() const { return m_reply.data(); }
    void reset(QNetworkReply *reply = nullptr)
    {
        if (QNetworkReply *old = std::exchange(m_reply, reply).data()) {
            // The handlers refer to the waiting coroutine's locals, which are going away.
            old->disconnect();
            if (old->isRunning())
                old->abort();
            old->deleteLater();
        }
    }

private:
    QPointer<QNetworkReply> m_reply;
};

// The client was closed (the quit) before the reply was read: the service may well have taken
// the request, so this is no address that did not answer.
NetworkError closedError(const QUrl &url)
{
    return NetworkError(QStringLiteral("应用退出时请求被中断，没有等到应答"), HttpClient::redactUrl(url.toString()),
                        NetworkError::Cause::Exchange);
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(a.scheme() == QLatin1String("https") ? 443 : 80) ==
               b.port(b.scheme() == QLatin1String("https") ? 443 : 80);
}

// Qt's own error texts may quote the address; never let user-info through.
QString cleanErrorText(QString text, const QUrl &url)
{
    const QString safe = HttpClient::redactUrl(url.toString());
    for (const QString &form : {url.toString(), url.toDisplayString(), url.toString(QUrl::FullyEncoded)}) {
        if (!form.isEmpty())
            text.replace(form, safe);
    }
    if (!url.userInfo().isEmpty())
        text.replace(url.userInfo(), QStringLiteral("***"));
    return text;
}

bool isConnectionError(QNetworkReply::NetworkError error)
{
    // Below 200: connection and proxy failures; above: errors the HTTP status already tells.
    return error != QNetworkReply::NoError && int(error) < 200;
}

// The socket's own failures; refused redirects and malformed replies belong to the exchange.
NetworkError::Cause causeOf(QNetworkReply::NetworkError error)
{
    if (error == QNetworkReply::TooManyRedirectsError || error == QNetworkReply::InsecureRedirectError)
        return NetworkError::Cause::Exchange;
    return isConnectionError(error) ? NetworkError::Cause::Connection : NetworkError::Cause::Exchange;
}

// Runs `start` once the request has left the network manager's queue (it opens at most six
// connections per host; later requests wait there unsent): a socket starts connecting, body bytes
// go out, the request is sent, or the reply begins.
void whenSent(QNetworkReply *reply, std::function<void()> start)
{
    auto pending = std::make_shared<std::function<void()>>(std::move(start));
    const auto once = [pending] {
        if (!*pending)
            return;
        const auto run = std::exchange(*pending, nullptr);
        run();
    };
    QObject::connect(reply, &QNetworkReply::socketStartedConnecting, reply, once);
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply, once);
    QObject::connect(reply, &QNetworkReply::requestSent, reply, once);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, once);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, once);
}

// QUrl decodes "%2E" to "." and the network stack then resolves "." and ".." segments, so such a
// segment of the encoded address would name another resource than the one meant.
bool hasEncodedDotSegment(const QString &url)
{
    const qsizetype schemeEnd = url.indexOf(QLatin1String("://"));
    const qsizetype pathStart = schemeEnd < 0 ? -1 : url.indexOf(QLatin1Char('/'), schemeEnd + 3);
    if (pathStart < 0)
        return false;
    qsizetype pathEnd = url.size();
    for (const QChar end : {QLatin1Char('?'), QLatin1Char('#')}) {
        const qsizetype at = url.indexOf(end, pathStart);
        if (at >= 0)
            pathEnd = std::min(pathEnd, at);
    }
    const QStringList segments = url.mid(pathStart, pathEnd - pathStart).split(QLatin1Char('/'));
    for (const QString &segment : segments) {
        if (!segment.contains(QLatin1Char('%')))
            continue;
        const QByteArray decoded = QByteArray::fromPercentEncoding(segment.toLatin1());
        if (decoded == "." || decoded == "..")
            return true;
    }
    return false;
}

// The body of a request sent at most once. The network stack sends a request again by itself when
// its connection closes before the answer, but only after rewinding the body: this one refuses to
// rewind once a byte of it was read, so the stack fails the request (ContentReSendError) instead.
// The stack also rewinds it when the service answers 307 or 308, even though this client follows
// redirects itself: that answer lets it (the request then ends with the answer and goes on from
// here, to the new address, as a request of its own).
class OneShotBody : public QIODevice {
public:
    OneShotBody(QByteArray data, QObject *parent) : QIODevice(parent), m_data(std::move(data))
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_data.size(); }
    bool seek(qint64 pos) override
    {
        if (m_read && !m_answered && pos != this->pos())
            return false;
        return QIODevice::seek(pos);
    }
    // The service's answer has come (the stack's rewind before it is handled comes later).
    void setAnswered() { m_answered = true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 at = pos();
        const qint64 n = std::clamp<qint64>(m_data.size() - at, 0, maxSize);
        if (n > 0) {
            std::memcpy(data, m_data.constData() + at, size_t(n));
            m_read = true;
        }
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_data;
    bool m_read = false;
    bool m_answered = false;
};

// Whether the stack may send the request again by itself: only when sending it twice buys nothing.
bool mayResend(const QByteArray &method)
{
    return method == "GET" || method == "HEAD";
}

QByteArray escapeQuoted(QByteArray value)
{
    value.replace('\\', "\\\\");
    value.replace('"', "\\\"");
    value.replace('\r', ' ');
    value.replace('\n', ' ');
    return value;
}

struct RenderedMultipart {
    QByteArray contentType;
    QByteArray bytes;
};

// The whole form as bytes (the file read here): a body sent once cannot be streamed from disk.
RenderedMultipart renderMultipart(const MultipartBody &body)
{
    const QByteArray boundary = "orvane-" + QByteArray::number(QRandomGenerator::global()->generate64(), 16) +
                                QByteArray::number(QRandomGenerator::global()->generate64(), 16);
    QByteArray out;
    const auto part = [&](const QByteArray &headers, const QByteArray &content) {
        out += "--" + boundary + "\r\n" + headers + "\r\n" + content + "\r\n";
    };
    for (const auto &[name, value] : body.fields)
        part("Content-Disposition: form-data; name=\"" + escapeQuoted(name) + "\"\r\n", value.toUtf8());
    if (body.file) {
        QFile file(body.file->path);
        if (!file.open(QIODevice::ReadOnly))
            throw IoError(QStringLiteral("Cannot open file: %1 (%2)").arg(body.file->path, file.errorString()));
        const QByteArray content = file.readAll();
        if (file.error() != QFileDevice::NoError)
            throw IoError(QStringLiteral("Cannot read file: %1 (%2)").arg(body.file->path, file.errorString()));
        part("Content-Disposition: form-data; name=\"" + escapeQuoted(body.file->name) + "\"; filename=\"" +
                 escapeQuoted(body.file->fileName.toUtf8()) + "\"\r\nContent-Type: " + body.file->contentType + "\r\n",
             content);
    }
    out += "--" + boundary + "--\r\n";
    return {"multipart/form-data; boundary=" + boundary, std::move(out)};
}

} // namespace

QByteArray HttpResponse::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

QString HttpResponse::text() const
{
    const QByteArray contentType = header("Content-Type");
    const QList<QByteArray> pieces = contentType.split(';');
    const QByteArray mediaType = pieces.value(0).trimmed().toLower();
    QByteArray charset;
    for (qsizetype i = 1; i < pieces.size(); ++i) {
        const QByteArray param = pieces[i].trimmed();
        const qsizetype eq = param.indexOf('=');
        if (eq > 0 && param.left(eq).trimmed().toLower() == "charset") {
            charset = param.mid(eq + 1).trimmed();
            if (charset.size() >= 2 && charset.startsWith('"') && charset.endsWith('"'))
                charset = charset.mid(1, charset.size() - 2);
        }
    }
    if (!charset.isEmpty()) {
        QStringDecoder decoder(charset.constData());
        if (decoder.isValid())
            return decoder.decode(body);
    }
    const bool json = mediaType == "application/json" || mediaType.endsWith("+json");
    return json ? QString::fromUtf8(body) : QString::fromLatin1(body);
}

// A pause between two chunks of a body that the client's end cuts short.
class HttpClient::Pause {
public:
    Pause(HttpClient &client, std::chrono::milliseconds length) : m_client(client), m_length(length) {}
    Pause(const Pause &) = delete;
    Pause &operator=(const Pause &) = delete;

    bool await_ready() const noexcept { return m_client.m_closed; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        m_handle = handle;
        m_client.m_pauses.push_back(this);
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { resume(); });
        m_timer.start(m_length);
    }
    void await_resume() const noexcept {}

    // Resuming may end the awaiting frame, and this pause with it.
    void resume()
    {
        m_timer.stop();
        std::erase(m_client.m_pauses, this);
        std::exchange(m_handle, {}).resume();
    }

private:
    HttpClient &m_client;
    std::chrono::milliseconds m_length;
    QTimer m_timer;
    std::coroutine_handle<> m_handle;
};

HttpClient::HttpClient(QObject *parent) : QObject(parent) {}

QNetworkAccessManager *HttpClient::manager()
{
    // Made at the first request: start-up sends none before its first frame.
    if (!m_manager) {
        m_manager = new QNetworkAccessManager(this);
        m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    }
    return m_manager;
}

HttpClient::~HttpClient()
{
    close();
}

void HttpClient::close()
{
    // The manager would delete its replies without a word and leave their coroutines waiting for
    // good. They fail instead: each frame ends and a download removes its temporary file.
    m_closed = true;
    while (!m_pauses.empty())
        m_pauses.back()->resume();
    if (!m_manager)
        return;
    QList<QPointer<QNetworkReply>> replies;
    for (QNetworkReply *reply : m_manager->findChildren<QNetworkReply *>(Qt::FindDirectChildrenOnly))
        replies << reply;
    for (const QPointer<QNetworkReply> &reply : std::as_const(replies)) {
        if (reply && reply->isRunning())
            reply->abort();
    }
}

QString HttpClient::redactUrl(const QString &url)
{
    QUrl parsed(url);
    if (!parsed.isValid())
        return url.contains(QLatin1Char('@')) ? QStringLiteral("<invalid address>") : url;
    if (parsed.userInfo().isEmpty())
        return url;
    parsed.setUserInfo({});
    return parsed.toString();
}

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request)
{
    QUrl url(request.url);
    if (m_closed)
        throw closedError(url);
    // Only web addresses: the network manager would also read file: and other local schemes.
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        throw NetworkError(QStringLiteral("Invalid address"), redactUrl(request.url), NetworkError::Cause::Exchange);
    if (hasEncodedDotSegment(request.url))
        throw NetworkError(QStringLiteral("An encoded \".\" or \"..\" path segment cannot be sent unchanged"),
                           redactUrl(request.url), NetworkError::Cause::Exchange);

    // Both run from the moment the first request is sent, across redirects.
    std::optional<QDeadlineTimer> total;
    std::optional<QDeadlineTimer> headers;
    QByteArray method = request.method;
    QByteArray body = request.body;
    QByteArray contentType;
    if (request.multipart) {
        const QPointer self(this);
        RenderedMultipart form =
            co_await runOnWorker([multipart = *request.multipart] { return renderMultipart(multipart); });
        if (!self || m_closed)
            throw closedError(url);
        body = std::move(form.bytes);
        contentType = std::move(form.contentType);
    }
    bool sendBody = true;
    bool keepAuthorization = true;
    const QUrl origin = url;

    for (int hop = 0;; ++hop) {
        QNetworkRequest netRequest(url);
        netRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        netRequest.setTransferTimeout(0);
        // HTTP/1.1 only: its sent signals are what starts the time-outs (see whenSent).
        netRequest.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        for (const auto &[name, value] : request.headers) {
            if (!keepAuthorization && name.compare("Authorization", Qt::CaseInsensitive) == 0)
                continue;
            netRequest.setRawHeader(name, value);
        }

        if (!contentType.isEmpty() && sendBody)
            netRequest.setHeader(QNetworkRequest::ContentTypeHeader, contentType);

        ReplyPtr reply;
        if (sendBody && !mayResend(method)) {
            netRequest.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
            auto *device = new OneShotBody(body, nullptr);
            reply.reset(manager()->sendCustomRequest(netRequest, method, device));
            device->setParent(reply.get());
            // The headers reach this thread before the stack's rewind for a redirect does.
            connect(reply.get(), &QNetworkReply::metaDataChanged, device, [raw = reply.get(), device] {
                const int status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                if (status == 307 || status == 308)
                    device->setAnswered();
            });
        } else if (sendBody && !body.isEmpty()) {
            reply.reset(manager()->sendCustomRequest(netRequest, method, body));
        } else {
            reply.reset(manager()->sendCustomRequest(netRequest, method));
        }

        std::optional<TimeoutError::Kind> timedOut;
        QTimer totalTimer;
        QTimer headersTimer;
        QTimer idleTimer;
        totalTimer.setSingleShot(true);
        headersTimer.setSingleShot(true);
        idleTimer.setSingleShot(true);
        QNetworkReply *raw = reply.get();
        raw->setReadBufferSize(kReadChunkBytes);
        auto fire = [&timedOut, raw](TimeoutError::Kind kind) {
            timedOut = kind;
            raw->abort();
        };
        connect(&totalTimer, &QTimer::timeout, raw, [fire] { fire(TimeoutError::Kind::Limit); });
        connect(&headersTimer, &QTimer::timeout, raw, [fire] { fire(TimeoutError::Kind::Limit); });
        connect(&idleTimer, &QTimer::timeout, raw, [fire] { fire(TimeoutError::Kind::Stall); });
        // Connected first, so that a reply beginning at once starts the timers before the
        // handlers below stop or restart them.
        whenSent(raw, [&] {
            if (request.totalTimeout && !total)
                total = QDeadlineTimer(*request.totalTimeout);
            if (request.headersTimeout && !headers)
                headers = QDeadlineTimer(*request.headersTimeout);
            if (total)
                totalTimer.start(std::max<qint64>(0, total->remainingTime()));
            if (headers)
                headersTimer.start(std::max<qint64>(0, headers->remainingTime()));
            if (request.idleTimeout)
                idleTimer.start(*request.idleTimeout);
        });
        connect(raw, &QNetworkReply::metaDataChanged, &headersTimer, &QTimer::stop);
        const auto alive = [&idleTimer, &request] {
            if (idleTimer.isActive())
                idleTimer.start(*request.idleTimeout);
        };
        connect(raw, &QNetworkReply::uploadProgress, raw, alive);
        connect(raw, &QNetworkReply::metaDataChanged, raw, alive);
        connect(raw, &QNetworkReply::readyRead, raw, alive);
        // Collect the body as it comes, so a large one is never copied in one piece at the end.
        QByteArray received;
        connect(raw, &QNetworkReply::metaDataChanged, raw, [raw, &received] {
            const qint64 length = raw->header(QNetworkRequest::ContentLengthHeader).toLongLong();
            if (length > 0 && length < (qint64(1) << 30))
                received.reserve(qsizetype(length));
        });
        // A chunk per event-loop turn: the signals of a body of megabytes often come in one burst,
        // whose copy (into fresh pages) would stall the loop for tens of milliseconds.
        QTimer reader;
        reader.setSingleShot(true);
        connect(&reader, &QTimer::timeout, raw, [raw, &received, &reader] {
            if (appendChunk(*raw, received))
                reader.start(kCopyPause);
        });
        connect(raw, &QNetworkReply::readyRead, &reader, [&reader] {
            if (!reader.isActive())
                reader.start(0);
        });
        if (request.onDownloadProgress)
            connect(raw, &QNetworkReply::downloadProgress, raw, request.onDownloadProgress);

        co_await raw;
        if (!reply.get() || m_closed)
            throw closedError(url);
        totalTimer.stop();
        headersTimer.stop();
        idleTimer.stop();
        reader.stop();

        if (timedOut == TimeoutError::Kind::Stall)
            throw TimeoutError(QStringLiteral("Nothing received for %1 ms: %2")
                                   .arg(request.idleTimeout->count())
                                   .arg(redactUrl(url.toString())),
                               TimeoutError::Kind::Stall);
        if (timedOut)
            throw TimeoutError(QStringLiteral("Request timed out: %1").arg(redactUrl(url.toString())));
        const QVariant statusAttr = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // The service took the request: an exchange that failed, not an address nobody answers at.
        if (raw->error() == QNetworkReply::ContentReSendError)
            throw NetworkError(QStringLiteral("连接在服务应答之前断开，请求没有重新发送（服务可能已收到它）"),
                               redactUrl(url.toString()), NetworkError::Cause::Exchange);
        if (!statusAttr.isValid() || isConnectionError(raw->error()))
            throw NetworkError(cleanErrorText(raw->errorString(), url), redactUrl(url.toString()),
                               causeOf(raw->error()));

        HttpResponse response;
        response.status = statusAttr.toInt();
        response.headers = raw->rawHeaderPairs();
        while (appendChunk(*raw, received)) {
            co_await Pause(*this, kCopyPause);
            if (!reply.get() || m_closed)
                throw closedError(url);
        }
        response.body = std::move(received);

        const bool redirect = response.status == 301 || response.status == 302 || response.status == 303 ||
                              response.status == 307 || response.status == 308;
        const QByteArray location = response.header("Location");
        if (!redirect || location.isEmpty())
            co_return response;
        if (hop >= kMaxRedirects)
            throw NetworkError(QStringLiteral("Too many redirects"), redactUrl(origin.toString()),
                               NetworkError::Cause::Exchange);
        const QUrl next = url.resolved(QUrl::fromEncoded(location));
        if (!next.isValid() || (next.scheme() != QLatin1String("http") && next.scheme() != QLatin1String("https")) ||
            (url.scheme() == QLatin1String("https") && next.scheme() != QLatin1String("https")))
            throw NetworkError(QStringLiteral("Refused redirect to an unsafe address"), redactUrl(url.toString()),
                               NetworkError::Cause::Exchange);
        if (!sameOrigin(url, next))
            keepAuthorization = false;
        if (response.status == 303 || ((response.status == 301 || response.status == 302) && method == "POST")) {
            method = "GET";
            sendBody = false;
        }
        url = next;
    }
}

QCoro::Task<QString> HttpClient::download(QString url, QString destinationPath, std::chrono::milliseconds stallTimeout,
                                          Landing landing)
{
    const QUrl parsed(url);
    if (!parsed.isValid() || (parsed.scheme() != QLatin1String("http") && parsed.scheme() != QLatin1String("https")) ||
        parsed.host().isEmpty())
        throw NetworkError(QStringLiteral("Only http and https addresses can be downloaded"), redactUrl(url),
                           NetworkError::Cause::Exchange);
    if (m_closed)
        throw closedError(parsed);

    // Written beside the destination and renamed over it only when whole (the checked writer).
    CheckedFileWriter file(destinationPath);
    std::optional<IoError> writeFailure;

    QNetworkRequest netRequest(parsed);
    netRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    netRequest.setMaximumRedirectsAllowed(kMaxRedirects);
    netRequest.setTransferTimeout(0);
    netRequest.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    ReplyPtr reply(manager()->get(netRequest));
    QNetworkReply *raw = reply.get();
    raw->setReadBufferSize(kReadChunkBytes);

    bool stalled = false;
    QTimer stallTimer;
    stallTimer.setSingleShot(true);
    connect(&stallTimer, &QTimer::timeout, raw, [&stalled, raw] {
        stalled = true;
        raw->abort();
    });
    connect(raw, &QNetworkReply::readyRead, raw, [&] {
        stallTimer.start(stallTimeout);
        const QByteArray chunk = raw->readAll();
        if (writeFailure)
            return;
        try {
            file.write(chunk);
        } catch (const IoError &e) {
            writeFailure = e;
            raw->abort();
        }
    });
    whenSent(raw, [&stallTimer, stallTimeout] { stallTimer.start(stallTimeout); });

    co_await raw;
    stallTimer.stop();

    auto fail = [&](auto error) {
        file.discard();
        throw error;
    };
    if (m_closed)
        fail(closedError(parsed));
    if (!writeFailure && raw->isOpen()) {
        try {
            file.write(raw->readAll());
        } catch (const IoError &e) {
            writeFailure = e;
        }
    }
    if (writeFailure)
        fail(*writeFailure);
    if (stalled)
        fail(TimeoutError(QStringLiteral("Download stalled: %1").arg(redactUrl(url))));
    const int status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (isConnectionError(raw->error()) || status == 0)
        fail(NetworkError(cleanErrorText(raw->errorString(), parsed), redactUrl(url), causeOf(raw->error())));
    // A 204 has no file and a 206 only part of one.
    if (status != 200)
        fail(NetworkError(QStringLiteral("Download failed with status %1").arg(status), redactUrl(url),
                          NetworkError::Cause::Exchange, status));
    // Done with the reply before the wait: its manager may be gone, and the reply with it, by the
    // time the worker is.
    reply.reset();
    // Synced to disk on a worker: a large file would stall drawing.
    CheckedFileWriter *writer = &file;
    co_return co_await runOnWorker([writer, landing] { return writer->commit(landing); });
}

} // namespace orv
