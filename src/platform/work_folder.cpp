/*
 * Creates temporary work folders that carry the process id in their name, and sweeps away those
 * left behind. The sweep lists candidates by wildcard, passes over links and, on Unix, folders of
 * other users, then lets the exact name pattern choose the test: age for names without a process
 * id, the state of the process for the others.
 */
#include "platform/work_folder.h"

#include "platform/errors.h"
#include "platform/process_clock.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace orv {

namespace {

const QString kPrefix = QStringLiteral("orvane_work_");
constexpr qint64 kUnownedAgeMs = 24 * 3600 * 1000;

bool untouchedFor(const QFileInfo &info, qint64 ms)
{
    // A modification time in the future gives a negative span, so such a folder counts as recently
    // touched and stays.
    return info.lastModified().msecsTo(QDateTime::currentDateTime()) > ms;
}

bool isStale(const QFileInfo &folder)
{
    static const QRegularExpression owned(QStringLiteral("^orvane_work_(\\d+)_[A-Za-z0-9]+$"));
    static const QRegularExpression unowned(QStringLiteral("^orvane_ffmpeg_[A-Za-z0-9]{6}$"));
    const QString name = folder.fileName();
    if (unowned.match(name).hasMatch())
        return untouchedFor(folder, kUnownedAgeMs);
    const auto match = owned.match(name);
    // The wildcard in the listing is looser than this pattern; a folder that merely shares the
    // prefix is left alone.
    if (!match.hasMatch())
        return false;
    return isLeftoverOfProcess(match.captured(1).toLongLong(), folder);
}

} // namespace

std::unique_ptr<QTemporaryDir> makeWorkFolder()
{
    // QTemporaryDir replaces the XXXXXX with random characters, so one process can hold several
    // folders at once.
    auto dir = std::make_unique<QTemporaryDir>(
        QDir(QDir::tempPath())
            .filePath(kPrefix + QString::number(QCoreApplication::applicationPid()) + QStringLiteral("_XXXXXX")));
    if (!dir->isValid())
        throw IoError(QStringLiteral("无法创建临时目录: ") + dir->errorString());
    return dir;
}

int removeStaleWorkFolders(const QString &tempFolder)
{
    int removed = 0;
    const auto entries = QDir(tempFolder)
                             .entryInfoList({kPrefix + QStringLiteral("*"), QStringLiteral("orvane_ffmpeg_*")},
                                            QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo &entry : entries) {
        // Only real folders of this user: the temporary folder is shared.
        if (entry.isSymLink())
            continue;
#ifdef Q_OS_UNIX
        if (entry.ownerId() != ::getuid())
            continue;
#endif
        // Counted only when the whole tree went; a partly removed folder is not.
        if (isStale(entry) && QDir(entry.filePath()).removeRecursively())
            ++removed;
    }
    return removed;
}

} // namespace orv
