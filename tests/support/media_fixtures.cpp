#include "support/media_fixtures.h"

#include "platform/errors.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStringList>

namespace orv::test {

namespace {

// Runs a tool with an argument list (never through a shell) and gives its standard output.
QByteArray run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(10000))
        throw IoError(program + QStringLiteral(" did not start: ") + p.errorString());
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        throw IoError(program + QStringLiteral(" did not finish in time"));
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw IoError(program + QStringLiteral(" failed: ") + QString::fromUtf8(p.readAllStandardError()).trimmed());
    return p.readAllStandardOutput();
}

QString seconds(double s)
{
    return QString::number(s, 'f', 3);
}

} // namespace

void makeClip(const QString &path, double secs, const ClipOptions &o)
{
    QStringList args{QStringLiteral("-y"),
                     QStringLiteral("-hide_banner"),
                     QStringLiteral("-loglevel"),
                     QStringLiteral("error"),
                     QStringLiteral("-f"),
                     QStringLiteral("lavfi"),
                     QStringLiteral("-i"),
                     QStringLiteral("testsrc=size=%1x%2:rate=%3:duration=%4")
                         .arg(o.width)
                         .arg(o.height)
                         .arg(o.fps)
                         .arg(seconds(secs))};
    if (o.withAudio) {
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
             << QStringLiteral("sine=frequency=440:sample_rate=44100:duration=%1").arg(seconds(secs));
    }
    args << QStringLiteral("-c:v") << o.codec << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p");
    if (o.withAudio)
        args << QStringLiteral("-c:a") << QStringLiteral("aac") << QStringLiteral("-shortest");
    args << path;
    run(QStringLiteral("ffmpeg"), args);
}

void makeImage(const QString &path, int width, int height, const QString &format)
{
    QString f = (format.isEmpty() ? QFileInfo(path).suffix() : format).toLower();
    if (f == QLatin1String("jpeg"))
        f = QStringLiteral("jpg");
    if (f != QLatin1String("png") && f != QLatin1String("jpg"))
        throw IoError(QStringLiteral("unsupported image format: ") + f);
    const QStringList args{QStringLiteral("-y"),
                           QStringLiteral("-hide_banner"),
                           QStringLiteral("-loglevel"),
                           QStringLiteral("error"),
                           QStringLiteral("-f"),
                           QStringLiteral("lavfi"),
                           QStringLiteral("-i"),
                           QStringLiteral("testsrc=size=%1x%2:rate=1").arg(width).arg(height),
                           QStringLiteral("-frames:v"),
                           QStringLiteral("1"),
                           QStringLiteral("-c:v"),
                           f == QLatin1String("png") ? QStringLiteral("png") : QStringLiteral("mjpeg"),
                           QStringLiteral("-f"),
                           QStringLiteral("image2"),
                           path};
    run(QStringLiteral("ffmpeg"), args);
}

double probeDurationSeconds(const QString &path)
{
    const QByteArray out =
        run(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                                        QStringLiteral("format=duration"), QStringLiteral("-of"),
                                        QStringLiteral("default=noprint_wrappers=1:nokey=1"), path});
    bool ok = false;
    const double d = out.trimmed().toDouble(&ok);
    if (!ok)
        throw IoError(QStringLiteral("ffprobe gave no duration for ") + path);
    return d;
}

bool probeHasAudio(const QString &path)
{
    const QByteArray out = run(QStringLiteral("ffprobe"),
                               {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                                QStringLiteral("a"), QStringLiteral("-show_entries"), QStringLiteral("stream=index"),
                                QStringLiteral("-of"), QStringLiteral("csv=p=0"), path});
    return !out.trimmed().isEmpty();
}

QByteArray pngBytes(int width, int height, const QColor &color)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QString pngDataUri(int width, int height, const QColor &color)
{
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(pngBytes(width, height, color).toBase64());
}

} // namespace orv::test
