/*
 * Runs a scripted HTTP/1.1 server on the loopback address, which records each complete request and
 * answers it from the routes a test has registered. Bytes gather in a buffer per connection;
 * parse() cuts one request out of it, respond() chooses the response, and answer() sends it,
 * possibly late, held back or in small pieces. complete() then frees the connection and looks for
 * another request in the buffer, so a connection serves one request at a time. Everything happens
 * in event-loop callbacks, so the owning thread must keep its loop turning for a client to get an
 * answer.
 */
#include "support/fake_http_server.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

namespace orv::test {

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 202:
        return "Accepted";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 413:
        return "Payload Too Large";
    case 422:
        return "Unprocessable Entity";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        // Any other code still gets a phrase, so 418 is sent as "418 Status".
        return "Status";
    }
}

// Splits `name=value; name="quoted value"` parameters of a header such as Content-Type.
QHash<QByteArray, QByteArray> headerParams(const QByteArray &value)
{
    QHash<QByteArray, QByteArray> params;
    for (const QByteArray &piece : value.split(';')) {
        const int eq = piece.indexOf('=');
        // The leading value, such as form-data, has no equals sign and is not a parameter.
        if (eq < 0)
            continue;
        const QByteArray key = piece.left(eq).trimmed().toLower();
        QByteArray v = piece.mid(eq + 1).trimmed();
        if (v.size() >= 2 && v.startsWith('"') && v.endsWith('"'))
            v = v.mid(1, v.size() - 2);
        params.insert(key, v);
    }
    return params;
}

// Goes from delimiter to delimiter until the closing one. A part that is cut short ends the walk,
// and the parts read before it are kept.
QList<RecordedPart> parseMultipart(const QByteArray &body, const QByteArray &boundary)
{
    QList<RecordedPart> parts;
    const QByteArray delimiter = "--" + boundary;
    qsizetype pos = body.indexOf(delimiter);
    while (pos >= 0) {
        pos += delimiter.size();
        if (body.mid(pos, 2) == "--")
            break; // closing delimiter
        if (body.mid(pos, 2) == "\r\n")
            pos += 2;
        const qsizetype headEnd = body.indexOf("\r\n\r\n", pos);
        if (headEnd < 0)
            break;
        // The line break before a delimiter belongs to the delimiter, so it is searched for along
        // with it and stays out of the part's data.
        const qsizetype next = body.indexOf("\r\n" + delimiter, headEnd + 4);
        if (next < 0)
            break;
        RecordedPart part;
        // Splitting at the line feed leaves a carriage return on each line, which trimmed()
        // removes.
        for (const QByteArray &line : body.mid(pos, headEnd - pos).split('\n')) {
            const int colon = line.indexOf(':');
            if (colon < 0)
                continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-disposition") {
                const auto params = headerParams(value);
                part.name = params.value("name");
                part.fileName = params.value("filename");
            } else if (name == "content-type") {
                part.contentType = value;
            }
        }
        // The 4 skips the blank line that ends the part's headers. With headEnd at 50 and next at
        // 60, the data is the 6 bytes from 54.
        part.data = body.mid(headEnd + 4, next - headEnd - 4);
        parts.append(part);
        // Steps over the line break so that pos stands on the delimiter again, as the top of the
        // loop expects.
        pos = next + 2;
    }
    return parts;
}

bool isHeaderPresent(const QList<QPair<QByteArray, QByteArray>> &headers, const QByteArray &name)
{
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto &h) { return h.first.compare(name, Qt::CaseInsensitive) == 0; });
}

} // namespace

orv::Json RecordedRequest::json() const
{
    return parseJson(body);
}

QByteArray RecordedRequest::header(const QByteArray &name) const
{
    // parse() stores names in lower case, so the lookup folds its argument too. A header that was
    // not sent gives an empty value.
    return headers.value(name.toLower());
}

QString RecordedRequest::pathOnly() const
{
    const int q = path.indexOf(QLatin1Char('?'));
    return q < 0 ? path : path.left(q);
}

// Gives the first part of that name, or null. The pointer leads into this request's own list, so
// the request must outlive its use.
const RecordedPart *RecordedRequest::part(const QByteArray &name) const
{
    for (const auto &p : parts) {
        if (p.name == name)
            return &p;
    }
    return nullptr;
}

FakeResponse FakeResponse::json(int status, const orv::Json &body)
{
    FakeResponse r;
    r.status = status;
    r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    r.body = dumpJson(body);
    return r;
}

FakeResponse FakeResponse::text(int status, QByteArray body, QByteArray contentType)
{
    FakeResponse r;
    r.status = status;
    r.headers.append(qMakePair(QByteArray("Content-Type"), std::move(contentType)));
    r.body = std::move(body);
    return r;
}

struct FakeHttpServer::Impl {
    // A route answers either from its list of responses or through its handler; a handler that is
    // set goes first.
    struct Route {
        QByteArray method;
        QString path; // without the trailing '*' for prefixes
        bool prefix = false;
        QList<FakeResponse> responses;
        int next = 0;
        std::function<FakeResponse(const RecordedRequest &)> handler;
    };
    // Shared between the connection table, the socket's callbacks and held responses, so it can
    // outlive its table entry. The socket pointer does not keep the socket alive.
    struct Conn {
        QTcpSocket *socket = nullptr;
        QByteArray buffer;
        bool busy = false;         // a request of this connection is being answered
        bool sentContinue = false; // "100 Continue" already sent for the request being read
        bool closeAfter = false;
        bool head = false;
    };
    struct Held {
        std::shared_ptr<Conn> conn;
        // Turns null when the socket is deleted, so a response whose client has left is skipped on
        // release.
        QPointer<QTcpSocket> socket;
        FakeResponse response;
    };

    FakeHttpServer *q;
    QTcpServer server;
    QList<Route> routes;
    QList<RecordedRequest> records;
    QHash<QTcpSocket *, std::shared_ptr<Conn>> conns;
    QList<Held> held;
    // Requests being answered now: parse() raises the number and finish() lowers it. maxOpen is
    // its peak since the last reset().
    int open = 0;
    int maxOpen = 0;

    explicit Impl(FakeHttpServer *owner) : q(owner) {}

    ~Impl()
    {
        for (auto it = conns.begin(); it != conns.end(); ++it) {
            // Must come before abort(), which emits disconnected: that handler would remove the
            // entry from the table being walked.
            QObject::disconnect(it.key(), nullptr, nullptr, nullptr);
            it.key()->abort();
            delete it.key();
        }
        conns.clear();
    }

    void accept()
    {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            auto conn = std::make_shared<Conn>();
            conn->socket = socket;
            conns.insert(socket, conn);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, conn] {
                // Bytes that arrive during an answer are only stored, since parse() returns at
                // once while the connection is busy.
                conn->buffer.append(conn->socket->readAll());
                parse(conn);
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, conn] {
                // A client that leaves before its answer is complete must still lower the open
                // count. The socket is deleted later because this runs inside its own signal.
                finish(*conn);
                conns.remove(conn->socket);
                conn->socket->deleteLater();
            });
        }
    }

    // Takes at most one complete request from the buffer. While the body is incomplete nothing is
    // removed, and the headers are read anew when more bytes arrive.
    void parse(const std::shared_ptr<Conn> &conn)
    {
        if (conn->busy)
            return;
        const qsizetype headEnd = conn->buffer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        const QList<QByteArray> lines = conn->buffer.left(headEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        RecordedRequest request;
        request.method = requestLine.value(0);
        request.path = QString::fromUtf8(requestLine.value(1));
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const int colon = lines[i].indexOf(':');
            if (colon < 0)
                continue;
            const QByteArray name = lines[i].left(colon).trimmed().toLower();
            const QByteArray value = lines[i].mid(colon + 1).trimmed();
            // Repeated headers become one value: "a" and then "b" are kept as "a, b".
            if (request.headers.contains(name))
                request.headers[name] += ", " + value;
            else
                request.headers.insert(name, value);
        }
        const qsizetype length = request.header("content-length").toLongLong();
        // With the headers ending at 120 and a length of 10, the request is complete at 134 bytes.
        // Without a Content-Length the length is 0.
        if (conn->buffer.size() < headEnd + 4 + length) {
            // Such a client may wait for this line before it sends the body. The flag keeps it to
            // one per request, although these headers can be read several times.
            if (!conn->sentContinue && request.header("expect").toLower() == "100-continue") {
                conn->sentContinue = true;
                conn->socket->write("HTTP/1.1 100 Continue\r\n\r\n");
            }
            return;
        }
        request.body = conn->buffer.mid(headEnd + 4, length);
        // Bytes past the body are the start of the next request and stay in the buffer.
        conn->buffer.remove(0, headEnd + 4 + length);
        conn->sentContinue = false;
        conn->closeAfter = request.header("connection").toLower() == "close";
        conn->head = request.method == "HEAD";

        const QByteArray contentType = request.header("content-type");
        if (contentType.toLower().startsWith("multipart/form-data"))
            request.parts = parseMultipart(request.body, headerParams(contentType).value("boundary"));

        conn->busy = true;
        ++open;
        maxOpen = std::max(maxOpen, open);
        // Recorded before the response is chosen, so a test sees the request even when its answer
        // is held or never comes.
        records.append(request);
        answer(conn, respond(request));
    }

    FakeResponse respond(const RecordedRequest &request)
    {
        const QString path = request.pathOnly();
        // Searched from the newest route back, so a test can override an earlier route by
        // registering the same path again.
        for (qsizetype i = routes.size() - 1; i >= 0; --i) {
            Route &route = routes[i];
            if (route.method != request.method)
                continue;
            if (route.prefix ? !path.startsWith(route.path) : path != route.path)
                continue;
            if (route.handler)
                return route.handler(request);
            // With three responses the index goes 0, 1, 2 and stays at 2, so the last one repeats
            // for later requests.
            const FakeResponse r = route.responses.value(std::min<qsizetype>(route.next, route.responses.size() - 1));
            if (route.next < route.responses.size() - 1)
                ++route.next;
            return r;
        }
        return FakeResponse::text(404, "no route for " + request.method + ' ' + path.toUtf8());
    }

    // Delay and hold each clear their own mark before the response is put aside. When it comes
    // back here it passes that step and goes on to the next, so a response can be first delayed
    // and then held.
    void answer(const std::shared_ptr<Conn> &conn, FakeResponse r)
    {
        QTcpSocket *socket = conn->socket;
        if (r.delayMs > 0) {
            const int ms = std::exchange(r.delayMs, 0);
            QTimer::singleShot(ms, socket, [this, conn, r] { answer(conn, r); });
            return;
        }
        if (r.hold) {
            r.hold = false;
            held.append({conn, socket, r});
            return;
        }
        // The connection stays busy and counted as open until the client disconnects.
        if (r.neverAnswer)
            return;
        if (r.closeWithoutReply) {
            // abort() can bring finish() in a second time through the disconnected signal; the
            // busy flag keeps the count from dropping twice.
            finish(*conn);
            socket->abort();
            return;
        }

        QByteArray head = "HTTP/1.1 " + QByteArray::number(r.status) + ' ' + reasonPhrase(r.status) + "\r\n";
        for (const auto &[name, value] : r.headers)
            head += name + ": " + value + "\r\n";
        // HTTP gives these statuses no body, so neither a length nor any bytes are sent.
        const bool bodyless = r.status == 204 || r.status == 304 || r.status < 200;
        // A length set by the test is sent as it stands, even if it differs from the size of the
        // body.
        if (!bodyless && !isHeaderPresent(r.headers, "content-length"))
            head += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n";
        head += "\r\n";
        socket->write(head);
        // An answer to HEAD still announces the body's length in its headers but leaves the body
        // out.
        const QByteArray body = (bodyless || conn->head) ? QByteArray() : r.body;

        if (r.trickleBytes <= 0 || body.isEmpty()) {
            socket->write(body);
            complete(conn);
            return;
        }
        // Owned by the socket, so the pieces stop when the socket is deleted.
        auto *timer = new QTimer(socket);
        timer->setInterval(std::max(0, r.trickleIntervalMs));
        auto offset = std::make_shared<qsizetype>(0);
        QObject::connect(timer, &QTimer::timeout, socket, [this, conn, timer, body, offset, step = r.trickleBytes] {
            conn->socket->write(body.mid(*offset, step));
            *offset += step;
            // A body of 10 bytes in steps of 4 goes out as 4, 4 and 2; the offset is then 12,
            // which ends the sending.
            if (*offset >= body.size()) {
                timer->deleteLater();
                timer->stop();
                complete(conn);
            }
        });
        timer->start();
    }

    // The response is written: the connection may read its next request.
    void complete(const std::shared_ptr<Conn> &conn)
    {
        finish(*conn);
        if (conn->closeAfter) {
            conn->socket->disconnectFromHost();
            return;
        }
        // Bytes already in the buffer bring no new readyRead, so the next request has to be looked
        // for here. Waiting for the next turn of the loop keeps parse() from nesting inside
        // itself.
        QTimer::singleShot(0, conn->socket, [this, conn] { parse(conn); });
    }

    void finish(Conn &conn)
    {
        if (!conn.busy)
            return;
        conn.busy = false;
        --open;
    }
};

FakeHttpServer::FakeHttpServer() : d(std::make_unique<Impl>(this))
{
    connect(&d->server, &QTcpServer::newConnection, this, [this] { d->accept(); });
    // Port 0 lets the system pick a free port, so several servers can run side by side; port()
    // tells which one it was.
    if (!d->server.listen(QHostAddress::LocalHost, 0))
        qFatal("FakeHttpServer: cannot listen: %s", qPrintable(d->server.errorString()));
}

FakeHttpServer::~FakeHttpServer() = default;

QString FakeHttpServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

quint16 FakeHttpServer::port() const
{
    return d->server.serverPort();
}

void FakeHttpServer::on(QByteArray method, QString path, FakeResponse response)
{
    onSequence(std::move(method), std::move(path), {std::move(response)});
}

void FakeHttpServer::onSequence(QByteArray method, QString path, QList<FakeResponse> responses)
{
    Q_ASSERT(!responses.isEmpty());
    Impl::Route route;
    route.method = std::move(method);
    route.prefix = path.endsWith(QLatin1Char('*'));
    route.path = route.prefix ? path.chopped(1) : path;
    route.responses = std::move(responses);
    d->routes.append(std::move(route));
}

void FakeHttpServer::onHandler(QByteArray method, QString path,
                               std::function<FakeResponse(const RecordedRequest &)> handler)
{
    Impl::Route route;
    route.method = std::move(method);
    route.prefix = path.endsWith(QLatin1Char('*'));
    route.path = route.prefix ? path.chopped(1) : path;
    route.handler = std::move(handler);
    d->routes.append(std::move(route));
}

void FakeHttpServer::releaseHeld()
{
    // The list is emptied before the answers go out, so heldCount() is already 0 while they are
    // being sent.
    const auto held = std::exchange(d->held, {});
    for (const auto &h : held) {
        if (h.socket)
            d->answer(h.conn, h.response);
    }
}

int FakeHttpServer::heldCount() const
{
    return int(std::count_if(d->held.begin(), d->held.end(), [](const auto &h) { return !h.socket.isNull(); }));
}

QList<RecordedRequest> FakeHttpServer::requests() const
{
    return d->records;
}

QList<RecordedRequest> FakeHttpServer::requestsTo(const QString &pathPrefix) const
{
    QList<RecordedRequest> out;
    for (const auto &r : d->records) {
        // Compares with the path as received, query included, while routes are matched without the
        // query.
        if (r.path.startsWith(pathPrefix))
            out.append(r);
    }
    return out;
}

int FakeHttpServer::maxConcurrent() const
{
    return d->maxOpen;
}

int FakeHttpServer::openNow() const
{
    return d->open;
}

void FakeHttpServer::reset()
{
    d->routes.clear();
    d->records.clear();
    // Answers still under way go on counting, so the peak restarts from their number and not from
    // 0. Held responses and connections are left as they are.
    d->maxOpen = d->open;
}

} // namespace orv::test
