/*
 * Makes small clips and stills, measures them, and stands in for the media tools. makeClip and
 * makeImage build an argument list and hand it to makeWithFFmpeg, which keeps finished files in
 * memory for the life of the process; the probes go straight to run. The tools are started by bare
 * name, so PATH decides what runs: while a StandInPrograms lives, that is its folder alone.
 * Scripts built by hangingProgram leave process ids in a folder, which startedPids reads and
 * processEnded can check.
 */
#include "support/media_fixtures.h"

#include "platform/errors.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace orv::test {

namespace {

// Runs a tool with an argument list (never through a shell) and gives its standard output.
QByteArray run(const QString &program, const QStringList &args)
{
    // Standard output and error stay on separate channels, so a failure can quote the tool's own
    // message. The tool gets ten seconds to start and two minutes to finish.
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(10000))
        throw IoError(program + QStringLiteral(" did not start: ") + p.errorString());
    if (!p.waitForFinished(120000)) {
        // The second wait lets the killed process be collected before its QProcess is destroyed.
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

// Makes `path` with ffmpeg's `args` (the path last), or writes the bytes an earlier run with the
// same arguments and file suffix made: a test program asks for the same few clips and stills
// again and again, and each encode costs seconds on a loaded machine.
void makeWithFFmpeg(const QString &path, QStringList args)
{
    static QMutex mutex;
    static QHash<QString, QByteArray> made;
    // The path stays out of the key but its suffix is in it, since ffmpeg can choose the container
    // by suffix. The zero characters keep {"ab", "c"} and {"a", "bc"} apart.
    const QString key = args.join(QChar(0)) + QChar(0) + QFileInfo(path).suffix();
    // Held through the encode as well, so two threads wanting the same file encode it once.
    QMutexLocker lock(&mutex);
    if (const auto it = made.constFind(key); it != made.constEnd()) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(*it) != it->size())
            throw IoError(QStringLiteral("cannot write ") + path + QStringLiteral(": ") + file.errorString());
        return;
    }
    args << path;
    // A failed run throws before anything is stored, so the next call tries again.
    run(QStringLiteral("ffmpeg"), args);
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        made.insert(key, file.readAll());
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
    // yuv420p halves the colour planes both ways, so libx264 wants an even width and height.
    args << QStringLiteral("-c:v") << o.codec << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p");
    if (o.withAudio)
        args << QStringLiteral("-c:a") << QStringLiteral("aac") << QStringLiteral("-shortest");
    makeWithFFmpeg(path, args);
}

void makeImage(const QString &path, int width, int height, const QString &format)
{
    // With no format given, "still.JPEG" becomes "jpeg" and then "jpg", so both spellings pass the
    // one check below.
    QString f = (format.isEmpty() ? QFileInfo(path).suffix() : format).toLower();
    if (f == QLatin1String("jpeg"))
        f = QStringLiteral("jpg");
    if (f != QLatin1String("png") && f != QLatin1String("jpg"))
        throw IoError(QStringLiteral("unsupported image format: ") + f);
    makeWithFFmpeg(path, {QStringLiteral("-y"), QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                          QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                          QStringLiteral("testsrc=size=%1x%2:rate=1").arg(width).arg(height),
                          QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-c:v"),
                          f == QLatin1String("png") ? QStringLiteral("png") : QStringLiteral("mjpeg"),
                          QStringLiteral("-f"), QStringLiteral("image2")});
}

double probeDurationSeconds(const QString &path)
{
    const QByteArray out =
        run(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                                        QStringLiteral("format=duration"), QStringLiteral("-of"),
                                        QStringLiteral("default=noprint_wrappers=1:nokey=1"), path});
    // The output is a bare number such as "2.000000"; text like "N/A" does not convert and ends in
    // the exception.
    bool ok = false;
    const double d = out.trimmed().toDouble(&ok);
    if (!ok)
        throw IoError(QStringLiteral("ffprobe gave no duration for ") + path);
    return d;
}

bool probeHasAudio(const QString &path)
{
    // ffprobe prints one index per sound track here, so a file with none leaves the output empty.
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

// The old PATH is read in the initialiser list, before the body replaces it. Objects whose lives
// overlap must be destroyed in reverse order, or the wrong path is put back.
StandInPrograms::StandInPrograms(const QString &folder) : m_folder(folder), m_savedPath(qgetenv("PATH"))
{
    QDir().mkpath(folder);
    qputenv("PATH", folder.toUtf8());
}

StandInPrograms::~StandInPrograms()
{
    qputenv("PATH", m_savedPath);
}

void StandInPrograms::add(const QString &name, const QByteArray &body)
{
    QFile file(QDir(m_folder).filePath(name));
    // The script itself finds the system's tools on the search path it was started beside.
    const QByteArray script = "#!/bin/sh\nPATH='" + m_savedPath + "'\nexport PATH\n" + body + "\n";
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(script) < 0)
        throw IoError(QStringLiteral("Cannot write ") + file.fileName());
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void StandInPrograms::addReal(const QString &name)
{
    const QString real = QStandardPaths::findExecutable(name, QString::fromUtf8(m_savedPath).split(QLatin1Char(':')));
    if (real.isEmpty())
        throw IoError(QStringLiteral("No ") + name + QStringLiteral(" on the search path"));
    // exec puts the real program in the shell's place, so it keeps the process id, and signals and
    // the exit code pass directly; "$@" keeps arguments with spaces whole.
    add(name, "exec '" + QFile::encodeName(real) + "' \"$@\"");
}

QByteArray hangingProgram(const QString &folder, const QByteArray &meanwhile)
{
    // The quotes end before /$$, so the shell still expands that to its process id.
    const QByteArray f = "'" + QFile::encodeName(folder) + "'/$$";
    // The ids are written under .part and renamed once both are in, so startedPids, which lists
    // .pids alone, does not read a half-written file.
    return "echo $$ > " + f + ".part\nsleep 600 &\necho $! >> " + f + ".part\nmv " + f + ".part " + f + ".pids\n" +
           meanwhile;
}

QList<qint64> startedPids(const QString &folder)
{
    QList<qint64> pids;
    const QDir dir(folder);
    for (const QString &name : dir.entryList({QStringLiteral("*.pids")}, QDir::Files)) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // "120\n121\n" splits into 120, 121 and an empty piece, which does not convert and is
        // skipped.
        for (const QByteArray &line : file.readAll().split('\n')) {
            bool ok = false;
            const qint64 pid = line.trimmed().toLongLong(&ok);
            if (ok)
                pids << pid;
        }
    }
    return pids;
}

bool processEnded(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    // "<pid> (<name>) <state> ...": the state follows the last parenthesis.
    const QByteArray text = stat.readAll();
    // The name may hold parentheses itself, so the last one is sought. In "42 (a)b) Z 1" the state
    // Z stands two places after it. Text too short to hold a state counts as ended, as does a
    // process with no entry.
    const qsizetype close = text.lastIndexOf(')');
    return close < 0 || close + 2 >= text.size() || text.at(close + 2) == 'Z';
}

} // namespace orv::test
