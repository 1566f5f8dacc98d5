#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

class QTemporaryDir;

namespace orv {

// First-frame thumbnails of local clips, shared by the video tiles of one kind of screen, made once
// per clip version; at most two ffmpeg runs go at a time, the rest wait in turn. A frame takes
// its name only when complete (FFmpegService); an empty file counts as none.
class VideoThumbnails : public QObject {
    Q_OBJECT
public:
    // Names one version of a clip on disk.
    struct Clip {
        QString path;
        qint64 modified = 0;
        qint64 size = 0;
        bool operator==(const Clip &) const = default;
    };
    // The version of the clip at `path` now; none when it is not an existing regular file.
    static std::optional<Clip> clipAt(const QString &path);
    using Versions = QHash<QString, std::optional<Clip>>;

    // Thumbnails in a temporary folder of their own, removed when they end.
    VideoThumbnails();
    // Thumbnails kept across runs in `keptFolder`, named by a stable hash of the clip's path and
    // its modification time.
    explicit VideoThumbnails(QString keptFolder);
    ~VideoThumbnails() override;

    // The thumbnail already made for this version, when its file is still there.
    std::optional<QString> cached(const Clip &clip) const;
    // Asks for the thumbnail; ready() follows once it is made or has failed. Every want() is
    // matched by a release() (or is consumed by ready()): a version nobody waits for any more is
    // dropped from the queue before its run starts.
    void want(const Clip &clip);
    void release(const Clip &clip);
    // Reads the versions of these files again on a worker, one pass at a time (what is asked for
    // meanwhile goes into the next); checked() follows. Tiles ask on every notification, so the
    // disk is not read on the UI thread for them.
    void recheck(const QStringList &paths);

    // The folder the thumbnails go to (made on first use).
    QString folder();
    // Where the thumbnail of a version goes. Auto mode: the clip's name without its last
    // extension, a short hash of the version (two clips of one name do not clash) and
    // "_thumb.jpg"; video list: a stable hash of the path, "_", the modification time in
    // milliseconds and ".jpg".
    QString thumbnailPathFor(const Clip &clip);

    // For tests: how many extractions have started, how many run now and the most at once.
    int extractionCount() const { return m_started; }
    int runningCount() const { return m_running; }
    int mostRunningAtOnce() const { return m_mostRunning; }
    // For tests: how often a file was looked at on the UI thread, by either kind of screen.
    static int filesReadOnUiThread();
    void resetCounters();

Q_SIGNALS:
    // `thumbnail` is the image's path, none when the extraction failed.
    void ready(const orv::VideoThumbnails::Clip &clip, const std::optional<QString> &thumbnail);
    // What the files of a recheck() are now (none: no such file).
    void checked(const orv::VideoThumbnails::Versions &versions);

private:
    enum class Shelf { session, documents };

    void pump();
    void extract(Clip clip);
    void finish(const Clip &clip, const std::optional<QString> &thumbnail);
    void printFailure(const QString &error) const;

    static constexpr int kMostAtOnce = 2;

    Shelf m_shelf;
    QString m_keptFolder;
    std::unique_ptr<QTemporaryDir> m_dir;
    QHash<QString, QString> m_done;  // version key -> thumbnail path
    QHash<QString, int> m_interest;  // version key -> tiles waiting for it
    QHash<QString, bool> m_inFlight; // version key -> a run has started
    QList<Clip> m_queue;
    int m_running = 0;
    int m_started = 0;
    int m_mostRunning = 0;
    QSet<QString> m_toCheck;
    bool m_checking = false;
};

} // namespace orv
