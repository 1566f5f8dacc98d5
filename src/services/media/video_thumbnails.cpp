/*
 * Makes one still JPEG per version of a video clip and remembers where it lies. A request enters
 * through want, waits in a queue, and pump hands it to extract while fewer than kMostAtOnce
 * extractions run; finish then announces the result through ready, with no path when it failed.
 * The thumbnails go either to a temporary folder or to a kept one, whose files are reused by later
 * runs. Separately, recheck looks at files on a worker and reports their current versions through
 * checked.
 */
#include "services/media/video_thumbnails.h"

#include "platform/async.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/stable_hash.h"
#include "services/base/ffmpeg_service.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTemporaryDir>
#include <QThread>

namespace orv {

namespace {

// Path, modification time and size together name one version, so a clip overwritten in place gets
// a new key and its old thumbnail is no longer found.
QString versionKey(const VideoThumbnails::Clip &clip)
{
    return clip.path + QLatin1Char('|') + QString::number(clip.modified) + QLatin1Char('|') +
           QString::number(clip.size);
}

// A thumbnail file counts only when it holds something.
bool isThumbnailFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.size() > 0;
}

// Files looked at on the UI thread, by either shelf (for tests).
int g_uiReads = 0;

bool onUiThread()
{
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

} // namespace

std::optional<VideoThumbnails::Clip> VideoThumbnails::clipAt(const QString &path)
{
    if (path.isEmpty())
        return std::nullopt;
    // The counter is a plain int, so calls made on a worker, as from recheck, must leave it alone.
    if (onUiThread())
        ++g_uiReads;
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return std::nullopt;
    return Clip{info.absoluteFilePath(), info.lastModified().toMSecsSinceEpoch(), info.size()};
}

VideoThumbnails::VideoThumbnails() : m_shelf(Shelf::session) {}
VideoThumbnails::VideoThumbnails(QString keptFolder) : m_shelf(Shelf::documents), m_keptFolder(std::move(keptFolder)) {}
VideoThumbnails::~VideoThumbnails() = default;

QString VideoThumbnails::folder()
{
    if (m_shelf == Shelf::documents) {
        return QDir().mkpath(m_keptFolder) ? m_keptFolder : QString();
    }
    // Made again when something removed it (a test's temporary home going away).
    if (!m_dir || !m_dir->isValid() || !QFileInfo::exists(m_dir->path())) {
        // The remembered paths pointed into the folder that is gone.
        m_done.clear();
        m_dir = std::make_unique<QTemporaryDir>(
            QDir(QDir::tempPath()).filePath(QStringLiteral("lumora_video_thumbnails_XXXXXX")));
    }
    return m_dir->isValid() ? m_dir->path() : QString();
}

QString VideoThumbnails::thumbnailPathFor(const Clip &clip)
{
    if (m_shelf == Shelf::documents) {
        const QString dir = folder();
        if (dir.isEmpty())
            return {};
        // The modification time is part of the name, so a changed clip does not pick up the file
        // kept for its earlier version.
        return QDir(dir).filePath(stableHash(clip.path) + QLatin1Char('_') + QString::number(clip.modified) +
                                  QStringLiteral(".jpg"));
    }
    const QByteArray hash = QCryptographicHash::hash(versionKey(clip).toUtf8(), QCryptographicHash::Sha1).toHex();
    // The hash keeps clips of the same base name apart: two files called clip.mp4 in different
    // folders both start with "clip_" but differ in the eight hex digits after it.
    const QString name = QFileInfo(clip.path).completeBaseName() + QLatin1Char('_') +
                         QString::fromLatin1(hash.left(8)) + QStringLiteral("_thumb.jpg");
    return QDir(folder()).filePath(name);
}

std::optional<QString> VideoThumbnails::cached(const Clip &clip) const
{
    const auto it = m_done.constFind(versionKey(clip));
    if (it == m_done.constEnd())
        return std::nullopt;
    ++g_uiReads;
    // A remembered path is looked at again on each call, since the file may have been removed or
    // emptied meanwhile.
    if (!isThumbnailFile(*it))
        return std::nullopt;
    return *it;
}

void VideoThumbnails::recheck(const QStringList &paths)
{
    for (const QString &path : paths) {
        if (!path.isEmpty())
            m_toCheck.insert(path);
    }
    // One loop at a time: paths added while it waits for the worker stay in the set and are taken
    // in its next pass.
    if (m_checking || m_toCheck.isEmpty())
        return;
    m_checking = true;
    // The lambda captures nothing and gets the object as a parameter, because a coroutine's frame
    // keeps its parameters but not the captures of a temporary lambda.
    auto run = [](QPointer<VideoThumbnails> self) -> QCoro::Task<> {
        while (!self->m_toCheck.isEmpty()) {
            const QStringList paths(self->m_toCheck.cbegin(), self->m_toCheck.cend());
            // Emptied before the wait, so that paths arriving during it are not lost.
            self->m_toCheck.clear();
            const Versions versions = co_await runOnWorker([paths] {
                Versions out;
                for (const QString &path : paths)
                    out.insert(path, clipAt(path));
                return out;
            });
            ORV_GUARD(self);
            Q_EMIT self->checked(versions);
        }
        self->m_checking = false;
    };
    startDetached(run(QPointer(this)));
}

// Counts one more interested caller; only the first one queues the clip. When the thumbnail is
// already there, ready is emitted before this returns.
void VideoThumbnails::want(const Clip &clip)
{
    const QString key = versionKey(clip);
    if (m_interest[key]++ > 0 || m_inFlight.contains(key))
        return; // already queued or running
    m_queue.append(clip);
    pump();
}

void VideoThumbnails::release(const Clip &clip)
{
    const QString key = versionKey(clip);
    auto it = m_interest.find(key);
    if (it == m_interest.end())
        return;
    // Two calls of want need two of release before a queued clip is dropped.
    if (--*it > 0)
        return;
    m_interest.erase(it);
    // A running extraction is left to end, and its result is still stored and announced.
    if (!m_inFlight.contains(key))
        m_queue.removeIf([&](const Clip &c) { return c == clip; });
}

int VideoThumbnails::filesReadOnUiThread()
{
    return g_uiReads;
}

void VideoThumbnails::resetCounters()
{
    m_started = 0;
    // Extractions still running count towards the new peak.
    m_mostRunning = m_running;
    g_uiReads = 0;
}

void VideoThumbnails::pump()
{
    // An extract that finds its thumbnail ready takes no slot, so one pass can settle many queued
    // clips.
    while (m_running < kMostAtOnce && !m_queue.isEmpty())
        extract(m_queue.takeFirst());
}

void VideoThumbnails::extract(Clip clip)
{
    const QString key = versionKey(clip);
    if (const auto done = cached(clip)) {
        finish(clip, done);
        return;
    }
    const QString out = thumbnailPathFor(clip);
    if (out.isEmpty()) {
        printFailure(QStringLiteral("无法创建缩略图文件夹"));
        finish(clip, std::nullopt);
        return;
    }
    // Kept from an earlier run: no second extraction.
    if (isThumbnailFile(out)) {
        m_done.insert(key, out);
        finish(clip, out);
        return;
    }
    m_inFlight.insert(key, true);
    ++m_running;
    ++m_started;
    m_mostRunning = std::max(m_mostRunning, m_running);
    auto run = [](QPointer<VideoThumbnails> self, Clip clip, QString out) -> QCoro::Task<> {
        std::optional<QString> thumbnail;
        // The service writes the frame under a name of its own and gives it this one when whole.
        try {
            const bool made = co_await FFmpegService{}.extractFrame(clip.path, out, std::chrono::milliseconds(100));
            ORV_GUARD(self);
            if (made && isThumbnailFile(out))
                thumbnail = out;
            else
                self->printFailure(QStringLiteral("未能从视频提取画面: ") + clip.path);
        } catch (const std::exception &e) {
            ORV_GUARD(self);
            self->printFailure(errorText(e));
        }
        // The slot and the in-flight mark are given back and the path stored before finish, so a
        // receiver of ready can already use cached or want for this clip.
        --self->m_running;
        self->m_inFlight.remove(versionKey(clip));
        if (thumbnail)
            self->m_done.insert(versionKey(clip), *thumbnail);
        self->finish(clip, thumbnail);
        self->pump();
    };
    startDetached(run(QPointer(this), std::move(clip), out));
}

void VideoThumbnails::printFailure(const QString &error) const
{
    const QString tag =
        m_shelf == Shelf::documents ? QStringLiteral("[VideoCard] ") : QStringLiteral("[AutoModeScreen] ");
    console::print(tag + QStringLiteral("加载视频首帧失败: ") + error);
}

void VideoThumbnails::finish(const Clip &clip, const std::optional<QString> &thumbnail)
{
    // Drops the interest of all callers at once, so a release after ready does nothing. A failure
    // is not remembered: the next want tries again.
    m_interest.remove(versionKey(clip));
    Q_EMIT ready(clip, thumbnail);
}

} // namespace orv
