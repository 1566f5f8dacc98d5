#pragma once

#include <QByteArray>
#include <QColor>
#include <QString>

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

} // namespace orv::test
