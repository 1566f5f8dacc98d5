#pragma once

#include <QByteArray>
#include <QColor>
#include <QString>
#include <QStringList>

namespace orv::test {

struct ClipOptions {
    int width = 320;
    int height = 240;
    int fps = 24;
    bool withAudio = false;                    // a sine tone as the sound track
    QString codec = QStringLiteral("libx264"); // any ffmpeg video encoder name
};

// Small media files made with the real ffmpeg from its lavfi test sources. Each call blocks until
// ffmpeg ends and throws orv::IoError (with ffmpeg's own message) when it fails.
void makeClip(const QString &path, double seconds, const ClipOptions &options = {});
// `format` is "png" or "jpg"; empty takes it from the file's suffix.
void makeImage(const QString &path, int width, int height, const QString &format = {});
// The container duration that ffprobe reports; throws IoError when the file cannot be probed.
double probeDurationSeconds(const QString &path);
// Whether the file has a sound track, by ffprobe.
bool probeHasAudio(const QString &path);

// A PNG of one colour, made in memory; and the same as a "data:image/png;base64," text.
QByteArray pngBytes(int width, int height, const QColor &color);
QString pngDataUri(int width, int height, const QColor &color);

// Stand-ins for ffmpeg and ffprobe: shell scripts in a folder of their own, which the search path
// names alone while this lives (the service finds its programs there); the path comes back after.
class StandInPrograms {
public:
    explicit StandInPrograms(const QString &folder);
    ~StandInPrograms();
    StandInPrograms(const StandInPrograms &) = delete;
    StandInPrograms &operator=(const StandInPrograms &) = delete;

    // A program `name` running `body` under /bin/sh.
    void add(const QString &name, const QByteArray &body);
    // A program `name` that runs the real one found on the search path before.
    void addReal(const QString &name);
    QString folder() const { return m_folder; }

private:
    QString m_folder;
    QByteArray m_savedPath;
};

// The body of a stand-in that starts a child of its own and then runs `meanwhile` (by default it
// waits for the child without a word): it first writes its own process id and its child's, one a
// line, to "<its id>.pids" in `folder`.
QByteArray hangingProgram(const QString &folder, const QByteArray &meanwhile = "wait");
// The process ids that such stand-ins wrote to `folder`.
QList<qint64> startedPids(const QString &folder);
// Whether the process has ended (a zombie waiting for its parent counts as ended).
bool processEnded(qint64 pid);

} // namespace orv::test
