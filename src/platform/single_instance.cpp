#include "platform/single_instance.h"

#include "platform/async.h"
#include "platform/console.h"
#include "platform/stable_hash.h"
#include "platform/timings.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QSysInfo>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace orv {

namespace {

const QByteArray kRaise = "raise";
const QByteArray kShown = "ok";
// A holder whose quit waits for paid answers shows its window, says it is quitting, and is asked
// again (without being raised) for as long as it waits.
const QByteArray kStillQuitting = "waiting";
const QByteArray kQuitting = "quitting";
// A request or an answer is one short line; anything longer is no peer of ours.
constexpr qint64 kMaxLine = 64;
// How often a waiting start looks at the locks and the socket again.
constexpr std::chrono::milliseconds kRetry{100};
// What the lock file says about its holder, a line each: its pid, name, computer, machine and boot
// as the toolkit's own lock files say them (so that an older version, which used those, reads a
// holder that is gone as gone), then its socket.
constexpr qint64 kMaxLockText = 4096;

QString lockPath(const QString &folder)
{
    return folder + QStringLiteral("/orvane.lock");
}

struct Holder {
    qint64 pid = 0;
    QString host;
    QString socket;
};

Holder readHolder(int fd)
{
    QByteArray text(kMaxLockText, Qt::Uninitialized);
    const ssize_t got = ::pread(fd, text.data(), size_t(text.size()), 0);
    const QList<QByteArray> lines = text.left(std::max<ssize_t>(got, 0)).split('\n');
    Holder holder;
    holder.pid = std::max<qint64>(0, lines.value(0).trimmed().toLongLong());
    holder.host = QString::fromUtf8(lines.value(2).trimmed()).left(64);
    holder.socket = QFile::decodeName(lines.value(5).trimmed());
    return holder;
}

Holder readHolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(lockPath(folder)).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return {};
    const Holder holder = readHolder(fd);
    ::close(fd);
    return holder;
}

QString describe(const Holder &holder)
{
    if (holder.pid <= 0)
        return QStringLiteral("另一个 OrvaneAI");
    if (!holder.host.isEmpty() && holder.host != QSysInfo::machineHostName())
        return QStringLiteral("电脑 %1 上的 OrvaneAI（进程 %2）").arg(holder.host).arg(holder.pid);
    return QStringLiteral("另一个 OrvaneAI（进程 %1）").arg(holder.pid);
}

// A folder only this user can enter: made (mode 0700) when `make`, and refused when it is a link,
// someone else's, or open to others and not ours to tighten.
bool privateFolder(const QString &path, bool make)
{
    const QByteArray native = QFile::encodeName(path);
    if (make && ::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        return false;
    return (info.st_mode & 077) == 0 || (make && ::chmod(native.constData(), 0700) == 0);
}

// Sleeps, or runs the loop when there is one (a holder in this process answers from it).
void pause(std::chrono::milliseconds length)
{
    if (QCoreApplication::instance())
        runEventsUntil([] { return false; }, QDeadlineTimer(length));
    else
        std::this_thread::sleep_for(length);
}

bool readableNow(int fd)
{
    pollfd ready{fd, POLLIN, 0};
    return ::poll(&ready, 1, 0) > 0;
}

bool waitReadable(int fd, const QDeadlineTimer &deadline)
{
    if (QCoreApplication::instance()) {
        // Wakes the loop when the answer arrives.
        const QSocketNotifier notifier(qintptr(fd), QSocketNotifier::Read);
        return runEventsUntil([fd] { return readableNow(fd); }, deadline);
    }
    for (;;) {
        pollfd ready{fd, POLLIN, 0};
        const int n = ::poll(&ready, 1, deadline.isForever() ? -1 : int(deadline.remainingTime()));
        if (n >= 0 || errno != EINTR)
            return n > 0;
    }
}

enum class Reply { none, shown, quitting };

// Sends `request` to the instance on `path` and reads its one-line answer.
Reply ask(const QString &path, const QByteArray &request, const QDeadlineTimer &deadline)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    if (native.isEmpty() || size_t(native.size()) >= sizeof(address.sun_path))
        return Reply::none;
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return Reply::none;
    QByteArray reply;
    const QByteArray line = request + '\n';
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0 &&
        ::send(fd, line.constData(), size_t(line.size()), MSG_NOSIGNAL) == line.size()) {
        while (!reply.contains('\n') && reply.size() <= kMaxLine && waitReadable(fd, deadline)) {
            char buffer[kMaxLine + 1];
            const ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
            if (got <= 0 && !(got < 0 && (errno == EINTR || errno == EAGAIN)))
                break;
            reply.append(buffer, std::max<ssize_t>(got, 0));
        }
    }
    ::close(fd);
    if (!reply.contains('\n'))
        return Reply::none;
    const QByteArray answer = reply.left(reply.indexOf('\n')).trimmed();
    return answer == kShown ? Reply::shown : answer == kQuitting ? Reply::quitting : Reply::none;
}

} // namespace

SingleInstance::SingleInstance(QStringList folders, QObject *parent) : QObject(parent), m_folders(std::move(folders)) {}

SingleInstance::~SingleInstance()
{
    stopListening();
    releaseLocks();
}

QString SingleInstance::socketPath(const QString &folder)
{
    const QString canonical = QDir(folder).canonicalPath();
    const QString name =
        QStringLiteral("/orvane-") +
        stableHash(canonical.isEmpty() ? QDir::cleanPath(QDir(folder).absolutePath()) : canonical).left(12);
    // The longest path a local socket can have.
    constexpr qsizetype kMaxPath = qsizetype(sizeof(sockaddr_un::sun_path)) - 1;
    const auto fits = [&name](const QString &dir) { return QFile::encodeName(dir + name).size() <= kMaxPath; };
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime) && fits(runtime) && privateFolder(runtime, false))
        return runtime + name;
    // Not the shared folder itself: another user could take a name there first.
    const QString own = QStringLiteral("/orvane-%1").arg(::getuid());
    for (const QString &temp : {QDir::tempPath(), QStringLiteral("/tmp")}) {
        if (fits(temp + own) && privateFolder(temp + own, true))
            return temp + own + name;
    }
    return {};
}

SingleInstance::Claim SingleInstance::claim()
{
    QStringList folders;
    for (const QString &folder : std::as_const(m_folders)) {
        if (!QDir().mkpath(folder)) {
            m_failure = QStringLiteral("无法创建数据目录 ") + folder;
            return Claim::failed;
        }
        const QString canonical = QDir(folder).canonicalPath();
        if (!folders.contains(canonical))
            folders << canonical;
    }
    m_folders = folders;
    if (!m_locks.empty())
        return Claim::first;
    if (m_socket.isEmpty() && !m_folders.isEmpty())
        m_socket = socketPath(m_folders.first());
    const auto waitLimit = [] { return QDeadlineTimer(timings().instanceReplyLimit + timings().quitWriteLimit); };
    QDeadlineTimer deadline = waitLimit();
    bool told = false;
    bool quitting = false;
    for (;;) {
        QString held;
        switch (takeLocks(&held, &quitting)) {
        case Take::taken:
            return Claim::first;
        case Take::raised:
            return Claim::raised;
        case Take::failed:
            return Claim::failed;
        case Take::held:
            break;
        }
        // Held by a live process: an instance answers once its loop runs; one that is quitting
        // frees the lock within its quit's limit, counted from its last answer while it waits for
        // paid answers.
        m_heldFolder = held;
        const Holder holder = readHolder(held);
        for (const QString &socket : QStringList{holder.socket, socketPath(held)}) {
            if (socket.isEmpty())
                continue;
            const Reply reply =
                ask(socket, quitting ? kStillQuitting : kRaise,
                    quitting ? QDeadlineTimer(std::min(timings().instanceReplyLimit,
                                                       std::chrono::milliseconds(deadline.remainingTime())))
                             : deadline);
            if (reply == Reply::shown)
                return Claim::raised;
            if (reply == Reply::quitting) {
                if (!quitting)
                    console::print(QStringLiteral("[App] 已打开的窗口正在等待生成请求完成后退出，等它退出后再打开..."));
                quitting = told = true;
                deadline = waitLimit();
                break;
            }
        }
        if (deadline.hasExpired()) {
            m_holder = describe(holder);
            return Claim::unanswered;
        }
        if (!told) {
            console::print(QStringLiteral("[App] %1 正被%2使用，它没有回应（可能正在关闭），等待它结束...")
                               .arg(held, describe(holder)));
            told = true;
        }
        pause(std::min(kRetry, std::chrono::milliseconds(deadline.remainingTime())));
    }
}

QString SingleInstance::refusal(Claim claim) const
{
    if (claim == Claim::failed)
        return QStringLiteral("无法启动: ") + m_failure;
    if (claim != Claim::unanswered)
        return {};
    return QStringLiteral("%1 正被%2使用，它既没有回应也没有在 %3 秒内退出；请先关闭它再启动")
        .arg(m_heldFolder, m_holder)
        .arg((timings().instanceReplyLimit + timings().quitWriteLimit).count() / 1000);
}

SingleInstance::Take SingleInstance::takeLocks(QString *held, bool *quitting)
{
    // Always in one order, so that two starts never each hold what the other waits for.
    QStringList order = m_folders;
    order.sort();
    QList<std::pair<QString, Holder>> unlocked;
    for (const QString &folder : std::as_const(order)) {
        const QByteArray path = QFile::encodeName(lockPath(folder));
        int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        // A lock file someone else made locks as well read-only.
        if (fd < 0 && errno == EACCES)
            fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) {
            m_failure = QStringLiteral("无法在 %1 建立锁文件 (%2)")
                            .arg(folder, errno == EACCES || errno == EROFS || errno == EPERM
                                             ? QStringLiteral("没有权限")
                                             : QString::fromLocal8Bit(std::strerror(errno)));
            releaseLocks();
            return Take::failed;
        }
        int locked;
        do
            locked = ::flock(fd, LOCK_EX | LOCK_NB);
        while (locked != 0 && errno == EINTR);
        if (locked != 0 && errno == EWOULDBLOCK) {
            ::close(fd);
            releaseLocks();
            *held = folder;
            return Take::held;
        }
        // A file system that keeps no locks: only the socket can tell whether someone holds it.
        if (locked != 0)
            unlocked.append({folder, readHolder(fd)});
        m_locks.push_back({folder, fd});
    }
    for (const auto &[folder, holder] : std::as_const(unlocked)) {
        if (holder.socket.isEmpty())
            continue;
        const Reply reply =
            ask(holder.socket, *quitting ? kStillQuitting : kRaise, QDeadlineTimer(timings().instanceReplyLimit));
        if (reply == Reply::none)
            continue;
        m_heldFolder = folder;
        releaseLocks();
        if (reply == Reply::shown)
            return Take::raised;
        *quitting = true;
        *held = folder;
        return Take::held;
    }
    // Whatever the files said before (a holder long gone, another computer's), they now name us.
    const QByteArray text = QByteArray::number(qint64(::getpid())) + '\n' +
                            QCoreApplication::applicationName().toUtf8() + '\n' + QSysInfo::machineHostName().toUtf8() +
                            '\n' + QSysInfo::machineUniqueId() + '\n' + QSysInfo::bootUniqueId() + '\n' +
                            QFile::encodeName(m_socket) + '\n';
    // Written over in place, then cut to its length: emptying the file first would free its block,
    // which a file system that discards freed blocks waits for the disk on, at every start.
    for (const Lock &lock : m_locks) {
        if (::pwrite(lock.fd, text.constData(), size_t(text.size()), 0) == ssize_t(text.size())) [[maybe_unused]]
            const int cut = ::ftruncate(lock.fd, off_t(text.size()));
    }
    return Take::taken;
}

void SingleInstance::releaseLocks()
{
    // The files stay: removing one while another start waits on it would let two starts lock
    // two different files.
    for (const Lock &lock : m_locks)
        ::close(lock.fd);
    m_locks.clear();
}

void SingleInstance::listen()
{
    if (m_server || m_locks.empty())
        return;
    if (m_socket.isEmpty()) {
        console::print(QStringLiteral("⚠️ [App] 无法监听再次启动的请求: 没有只属于本用户的临时目录"));
        return;
    }
    auto *server = new QLocalServer(this);
    // A socket file a killed instance left would refuse the name; the folder is the user's alone.
    QLocalServer::removeServer(m_socket);
    if (!server->listen(m_socket)) {
        // The locks still keep a second instance out; it just cannot bring this window forward.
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
        const QByteArray request = socket->readLine(kMaxLine).trimmed();
        if (request == kRaise) {
            Q_EMIT raiseRequested();
            socket->write((m_quitting ? kQuitting : kShown) + '\n');
        } else if (request == kStillQuitting && m_quitting) {
            socket->write(kQuitting + '\n');
        }
        socket->disconnectFromServer();
    };
    connect(socket, &QLocalSocket::readyRead, this, read);
    // What arrived before the connection was taken.
    if (socket->bytesAvailable() > 0)
        read();
}

void SingleInstance::setQuitting()
{
    m_quitting = true;
}

void SingleInstance::stopListening()
{
    delete m_server;
    m_server = nullptr;
}

} // namespace orv
