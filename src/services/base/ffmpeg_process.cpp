// The runs of ffmpeg and ffprobe: each on a worker of a pool of their own, in a process group of
// its own, watched for progress and for its limit, and ended with its children when it stalls or
// the application quits.

#include "services/base/ffmpeg_service.h"

#include "platform/async.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/text_bound.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QThreadPool>

#include <memory>
#include <mutex>
#include <set>
#include <utility>

#ifdef Q_OS_UNIX
#include <csignal>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

namespace orv {

namespace {

using std::chrono::milliseconds;

// The most of ffprobe's answer that is read: a few streams' entries are a few kilobytes.
constexpr qsizetype kWholeStdoutLimit = 4 * 1024 * 1024;
// A wait for output is this long at most, so limits and a quit are seen within it.
constexpr int kWatchStepMs = 200;
// How long a killed child has to be reaped: one stuck in the kernel ignores even SIGKILL, and the
// run must still end in its failure.
constexpr int kReapLimitMs = 5000;

QString durationText(milliseconds d)
{
    return d.count() % 1000 == 0 ? QStringLiteral("%1 秒").arg(d.count() / 1000)
                                 : QStringLiteral("%1 毫秒").arg(d.count());
}

const QString &quitReason()
{
    static const QString reason = QStringLiteral("应用程序退出，已停止");
    return reason;
}

// One child under way. The registry's lock guards both fields.
struct Child {
    qint64 pid = 0;
    QString stopReason;
};

void killGroup(qint64 pid)
{
#ifdef Q_OS_UNIX
    // The child leads a group of its own (see start): the group is it and whatever it started.
    if (pid > 0)
        ::kill(-pid_t(pid), SIGKILL);
#else
    Q_UNUSED(pid);
#endif
}

// Every child under way, so that a quit can end them all from the event loop's thread.
class Runs {
public:
    Runs()
    {
        m_pool.setMaxThreadCount(qMax(4, QThread::idealThreadCount()));
        m_pool.setExpiryTimeout(30000);
    }

    QThreadPool &pool() { return m_pool; }

    // False while the runs are being ended: a run queued behind them starts nothing.
    bool admit(Child *child)
    {
        const std::lock_guard lock(m_mutex);
        if (m_ending > 0)
            return false;
        m_children.insert(child);
        return true;
    }
    void leave(Child *child)
    {
        const std::lock_guard lock(m_mutex);
        m_children.erase(child);
    }
    // The child is running as `pid`; a stop asked for meanwhile ends it now.
    void started(Child *child, qint64 pid)
    {
        const std::lock_guard lock(m_mutex);
        child->pid = pid;
        if (!child->stopReason.isEmpty())
            killGroup(pid);
    }
    // Ends the child (and its group) for `reason`, unless it was ended already.
    void stop(Child *child, const QString &reason)
    {
        const std::lock_guard lock(m_mutex);
        stopLocked(child, reason);
    }
    QString stopReason(Child *child)
    {
        const std::lock_guard lock(m_mutex);
        return child->stopReason;
    }

    int endAll()
    {
        int ended = 0;
        {
            const std::lock_guard lock(m_mutex);
            ++m_ending;
            for (Child *child : m_children)
                stopLocked(child, quitReason());
            ended = int(m_children.size());
        }
        // Each run notices its stop within a watch step and reaps its child within the reap limit;
        // past that it is left to end on its own rather than hold the quit.
        m_pool.waitForDone(kWatchStepMs + kReapLimitMs + 1000);
        const std::lock_guard lock(m_mutex);
        --m_ending;
        return ended;
    }

private:
    void stopLocked(Child *child, const QString &reason)
    {
        if (child->stopReason.isEmpty())
            child->stopReason = reason;
        killGroup(child->pid);
    }

    std::mutex m_mutex;
    std::set<Child *> m_children;
    int m_ending = 0;
    QThreadPool m_pool;
};

Runs &runs()
{
    // Made once and never destroyed (its workers may still be ending at exit); the application
    // object's end ends the runs.
    static Runs *instance = [] {
        auto *r = new Runs;
        qAddPostRoutine([] { FFmpegService::endRunningProcesses(); });
        return r;
    }();
    return *instance;
}

// ffmpeg's progress output ("key=value" lines, each block ended by "progress=..."): a block whose
// counts differ from the one before is progress. What else the output holds goes to `rest`.
class ProgressWatch {
public:
    explicit ProgressWatch(OutputTail &rest) : m_rest(rest) {}

    // True when a block that moved ended in these bytes.
    bool feed(QByteArrayView bytes)
    {
        bool moved = false;
        m_partial.append(bytes);
        qsizetype from = 0;
        for (qsizetype end; (end = m_partial.indexOf('\n', from)) >= 0; from = end + 1)
            moved = line(QByteArrayView(m_partial).sliced(from, end - from)) || moved;
        m_partial.remove(0, from);
        // No line of the protocol is this long: it is other output.
        if (m_partial.size() > 4096) {
            m_rest.append(m_partial);
            m_partial.clear();
        }
        return moved;
    }

private:
    bool line(QByteArrayView text)
    {
        if (text.endsWith('\r'))
            text.chop(1);
        const qsizetype eq = text.indexOf('=');
        bool key = eq > 0;
        for (qsizetype i = 0; key && i < eq; ++i) {
            const char c = text[i];
            key = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        }
        if (!key) {
            m_rest.append(text);
            m_rest.append("\n");
            return false;
        }
        const QByteArrayView name = text.first(eq);
        if (name == "progress") {
            const bool moved = m_block != m_last;
            m_last = std::exchange(m_block, {});
            return moved;
        }
        // Rates change while nothing moves.
        if (name != "fps" && name != "bitrate" && name != "speed" && !name.startsWith("stream_")) {
            m_block.append(text);
            m_block.append('\n');
        }
        return false;
    }

    OutputTail &m_rest;
    QByteArray m_partial, m_block, m_last;
};

FFmpegService::ProcessResult runChild(const QString &program, const QStringList &arguments,
                                      const ProcessRunOptions &options)
{
    FFmpegService::ProcessResult r;
    // Only a resolved program is started: a bare name could be picked up from the working folder.
    if (!QFileInfo(program).isAbsolute()) {
        r.failedToStart = true;
        r.stderrText = QStringLiteral("Program not found: ") + program;
        return r;
    }
    Child child;
    if (!runs().admit(&child)) {
        r.stopReason = quitReason();
        return r;
    }
    struct Leave {
        Child *child;
        ~Leave() { runs().leave(child); }
    } leave{&child};

    auto owned = std::make_unique<QProcess>();
    QProcess &process = *owned;
    process.setProgram(program);
    process.setArguments(arguments);
#ifdef Q_OS_UNIX
    const pid_t parent = ::getpid();
    process.setChildProcessModifier([parent] {
        // A group of its own, so the child ends with whatever it starts.
        ::setpgid(0, 0);
#ifdef Q_OS_LINUX
        // Ended when the thread that started it ends, however the application ends.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
#else
        Q_UNUSED(parent);
#endif
    });
#endif
    // Waits wake on the error output, whose end tells what went wrong; standard output is read
    // into QProcess's buffer meanwhile and taken after every wait.
    process.setReadChannel(QProcess::StandardError);
    process.start(QIODevice::ReadWrite);
    if (!process.waitForStarted(-1)) {
        r.failedToStart = true;
        r.stderrText = process.errorString();
        return r;
    }
    runs().started(&child, process.processId());
    process.closeWriteChannel();

    OutputTail err, out;
    QByteArray whole;
    ProgressWatch progress(out);
    QElapsedTimer clock;
    clock.start();
    qint64 lastProgress = 0;
    const auto drain = [&] {
        err.append(process.readAllStandardError());
        const QByteArray bytes = process.readAllStandardOutput();
        if (options.wholeStdout) {
            if (whole.size() + bytes.size() <= kWholeStdoutLimit)
                whole.append(bytes);
            else
                runs().stop(&child, QStringLiteral("输出超过 %1 MB，已停止").arg(kWholeStdoutLimit >> 20));
        } else if (progress.feed(bytes)) {
            lastProgress = clock.elapsed();
        }
    };
    while (process.state() != QProcess::NotRunning) {
        qint64 step = kWatchStepMs;
        if (options.limit)
            step = qMin(step, options.limit->count() - clock.elapsed());
        if (options.stallLimit)
            step = qMin(step, lastProgress + options.stallLimit->count() - clock.elapsed());
        step = qMax<qint64>(step, 1);
        const qint64 before = clock.elapsed();
        // Returns early without output only when the error output has closed: then wait for the end.
        if (!process.waitForReadyRead(int(step)) && process.state() != QProcess::NotRunning &&
            clock.elapsed() - before < step / 2)
            process.waitForFinished(int(step));
        drain();
        if (process.state() == QProcess::NotRunning)
            break;
        const qint64 now = clock.elapsed();
        if (options.limit && now >= options.limit->count())
            runs().stop(&child, QStringLiteral("运行超过 %1仍未结束，已停止").arg(durationText(*options.limit)));
        else if (options.stallLimit && now - lastProgress >= options.stallLimit->count())
            runs().stop(&child, QStringLiteral("%1没有任何进展，已停止").arg(durationText(*options.stallLimit)));
        r.stopReason = runs().stopReason(&child);
        if (!r.stopReason.isEmpty()) {
            // The group is ended already on Unix; this ends the child itself elsewhere.
            process.kill();
            // One nothing can end is left behind: its destructor would wait 30 s more.
            if (!process.waitForFinished(kReapLimitMs))
                (void)owned.release();
            drain();
            break;
        }
    }
    drain();
    r.stopReason = runs().stopReason(&child);
    r.exitCode = r.stopReason.isEmpty() && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    r.stdoutText = options.wholeStdout ? QString::fromUtf8(whole) : out.text();
    r.stderrText = err.text();
    return r;
}

} // namespace

QCoro::Task<FFmpegService::ProcessResult> FFmpegService::runProcess(QString program, QStringList arguments,
                                                                    RunOptions options)
{
    auto result = co_await runOnWorker([program, arguments, options] { return runChild(program, arguments, options); },
                                       &runs().pool());
    if (result.failedToStart) {
        try {
            throw Exception(result.stderrText);
        } catch (...) {
            console::printCaughtDetailed(QStringLiteral("FFmpeg 进程运行失败"), std::current_exception());
        }
    }
    co_return result;
}

int FFmpegService::endRunningProcesses()
{
    return runs().endAll();
}

} // namespace orv
