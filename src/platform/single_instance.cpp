#include "platform/single_instance.h"

#include "platform/async.h"
#include "platform/console.h"
#include "platform/stable_hash.h"
#include "platform/timings.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace orv {

namespace {

const QByteArray kRaise = "raise";
const QByteArray kShown = "ok";
// A request or an answer is one short line; anything longer is no peer of ours.
constexpr qint64 kMaxLine = 64;
// How often a waiting start looks at the lock and the socket again.
constexpr std::chrono::milliseconds kRetry{100};

QString lockPath(const QString &folder)
{
    return folder + QStringLiteral("/orvane.lock");
}

QString userTag()
{
#ifdef Q_OS_UNIX
    return QString::number(::getuid());
#else
    return stableHash(qEnvironmentVariable("USERNAME")).left(8);
#endif
}

} // namespace

SingleInstance::SingleInstance(QString folder, QObject *parent)
    : QObject(parent), m_folder(std::move(folder)), m_name(serverName(m_folder)), m_lock(lockPath(m_folder))
{
    // A lock whose process is gone (killed, crashed) is stale at once; a live holder never is.
    m_lock.setStaleLockTime(0);
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::serverName(const QString &folder)
{
    const QString canonical = QDir(folder).canonicalPath();
    return QStringLiteral("orvane-") + userTag() + QLatin1Char('-') +
           stableHash(canonical.isEmpty() ? QDir::cleanPath(QDir(folder).absolutePath()) : canonical).left(12);
}

SingleInstance::Claim SingleInstance::claim()
{
    if (!QDir().mkpath(m_folder)) {
        m_failure = QStringLiteral("无法创建数据目录 ") + m_folder;
        return Claim::failed;
    }
    // Names made before the folder existed would not be canonical.
    m_name = serverName(m_folder);
    const QDeadlineTimer deadline(timings().instanceReplyLimit);
    for (;;) {
        if (m_lock.tryLock(0)) {
            listen();
            return Claim::first;
        }
        if (m_lock.error() != QLockFile::LockFailedError) {
            m_failure = QStringLiteral("无法在 %1 建立锁文件 (%2)")
                            .arg(m_folder, m_lock.error() == QLockFile::PermissionError ? QStringLiteral("没有权限")
                                                                                        : QStringLiteral("未知错误"));
            return Claim::failed;
        }
        // Held by a live instance: it answers once its loop runs (or it is ending, and frees
        // the lock soon).
        if (askToRaise(deadline))
            return Claim::raised;
        if (deadline.hasExpired())
            return Claim::unanswered;
        const QDeadlineTimer pause(std::min<qint64>(kRetry.count(), deadline.remainingTime()));
        runEventsUntil([] { return false; }, pause);
    }
}

bool SingleInstance::askToRaise(const QDeadlineTimer &deadline)
{
    QLocalSocket socket;
    socket.connectToServer(m_name);
    const auto settled = [&socket] {
        return socket.state() == QLocalSocket::ConnectedState || socket.state() == QLocalSocket::UnconnectedState;
    };
    if (!runEventsUntil(settled, deadline) || socket.state() != QLocalSocket::ConnectedState)
        return false;
    socket.write(kRaise + '\n');
    const auto answered = [&socket] {
        return socket.canReadLine() || socket.bytesAvailable() > kMaxLine ||
               socket.state() != QLocalSocket::ConnectedState;
    };
    runEventsUntil(answered, deadline);
    const bool shown = socket.canReadLine() && socket.readLine(kMaxLine).trimmed() == kShown;
    socket.abort();
    return shown;
}

void SingleInstance::listen()
{
    auto *server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket file a killed instance left would refuse the name.
    QLocalServer::removeServer(m_name);
    if (!server->listen(m_name)) {
        // The lock still keeps a second instance out; it just cannot bring this window forward.
        console::print(QStringLiteral("⚠️ [App] 无法监听再次启动的请求: ") + server->errorString());
        delete server;
        return;
    }
    connect(server, &QLocalServer::newConnection, this, [this, server] {
        while (QLocalSocket *socket = server->nextPendingConnection())
            answer(socket);
    });
    m_server = server;
}

void SingleInstance::answer(QLocalSocket *socket)
{
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // A peer that says nothing, or too much, is let go.
    QTimer::singleShot(timings().instanceReplyLimit, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    const auto read = [this, socket] {
        if (!socket->canReadLine()) {
            if (socket->bytesAvailable() > kMaxLine) {
                socket->abort();
                socket->deleteLater();
            }
            return;
        }
        if (socket->readLine(kMaxLine).trimmed() == kRaise) {
            Q_EMIT raiseRequested();
            socket->write(kShown + '\n');
        }
        socket->disconnectFromServer();
    };
    connect(socket, &QLocalSocket::readyRead, this, read);
    // What arrived before the connection was taken.
    if (socket->bytesAvailable() > 0)
        read();
}

void SingleInstance::stopListening()
{
    delete m_server;
    m_server = nullptr;
}

} // namespace orv
