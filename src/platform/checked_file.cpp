/*
 * Puts files under their final names so that a failed write leaves the old content in place.
 * CheckedFileWriter fills a temporary file in the target's folder, and commit() moves it to the
 * final name; writeWholeFile and copyWholeFile drive one writer from start to end. m_open is the
 * writer's whole state: it is true from the constructor until commit() succeeds or discard() runs,
 * and write() and commit() throw once it is false. The rename helpers either replace the target or
 * take a free name, and the cleanup functions find leftovers by the name pattern temporaryPathFor
 * produces.
 */
#include "platform/checked_file.h"

#include "platform/errors.h"
#include "platform/process_clock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace orv {

namespace {

// temporaryPattern() spells this text out again, so the two must change together. The leading dot
// hides the files on Unix, which is why the listings below ask for QDir::Hidden.
const QString kTemporaryPrefix = QStringLiteral(".orvane-tmp-");

// Outside Windows the name is encoded as QFile encodes it, so a rename finds the very file QFile
// created.
std::filesystem::path nativePath(const QString &path)
{
#ifdef Q_OS_WIN
    return std::filesystem::path(QDir::toNativeSeparators(path).toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

// On failure the reason is in errno, which commit() reads straight afterwards; no other system
// call may come between.
bool syncToDisk(int fd)
{
#ifdef Q_OS_WIN
    return _commit(fd) == 0;
#else
    return ::fsync(fd) == 0;
#endif
}

// "<stem>_<n>.<suffix>" beside `target` (the target itself for 0).
QString numberedName(const QString &target, int n)
{
    if (n == 0)
        return target;
    // Only the last suffix counts as one: "photo.tar.gz" with 2 becomes "photo.tar_2.gz", and
    // "notes" becomes "notes_2".
    const QFileInfo info(target);
    const QString suffix = info.suffix();
    return info.dir().filePath(info.completeBaseName() + QLatin1Char('_') + QString::number(n) +
                               (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix));
}

// Renames `from` to `to` in one step unless `to` exists: false, with no error, when it does.
bool renameUnlessTaken(const QString &from, const QString &to, std::error_code &error)
{
#ifdef Q_OS_WIN
    // The system's rename never replaces a file there.
    if (::_wrename(nativePath(from).c_str(), nativePath(to).c_str()) == 0)
        return true;
    // Windows may report an existing target as EACCES, so both codes leave `error` clear and count
    // as a taken name.
    if (errno != EEXIST && errno != EACCES)
        error = std::error_code(errno, std::generic_category());
    return false;
#else
    const QByteArray source = QFile::encodeName(from), target = QFile::encodeName(to);
#ifdef Q_OS_LINUX
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // EINVAL and ENOSYS mean that the file system or the kernel lacks this rename, so the hard
    // link below gets its turn. Every other code is final.
    if (errno != EINVAL && errno != ENOSYS) {
        if (errno != EEXIST)
            error = std::error_code(errno, std::generic_category());
        return false;
    }
#endif
    // A file system without that rename: a hard link cannot take a used name either.
    if (::link(source.constData(), target.constData()) == 0) {
        ::unlink(source.constData());
        // Between link and unlink the file has both names, so an interruption there cannot lose
        // it.
        return true;
    }
    if (errno != EEXIST)
        error = std::error_code(errno, std::generic_category());
    return false;
#endif
}

} // namespace

QString temporaryPathFor(const QString &target)
{
    const QFileInfo info(target);
    // Zero-padded to eight lowercase hex digits, as temporaryPattern() demands: 0x1a2b in process
    // 4211 for "photo.png" gives ".orvane-tmp-4211_00001a2b-photo.png".
    const QString random = QStringLiteral("%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    return info.dir().filePath(kTemporaryPrefix + QString::number(QCoreApplication::applicationPid()) +
                               QLatin1Char('_') + random + QLatin1Char('-') + info.fileName());
}

namespace {

// ".orvane-tmp-<pid>_<random>-", or the older ".orvane-tmp-<random>-"; the id is captured.
const QRegularExpression &temporaryPattern()
{
    // The id group needs its "_", so an older name whose random part is all digits is not taken
    // for a process id.
    static const QRegularExpression pattern(QStringLiteral("^\\.orvane-tmp-(?:(\\d+)_)?[0-9a-f]{8}-"));
    return pattern;
}

} // namespace

bool isTemporaryNameOf(const QString &fileName, const QString &targetName)
{
    const auto match = temporaryPattern().match(fileName);
    // The rest must equal the target name in full: a temporary file of "a-b.png" is not one of
    // "b.png".
    return match.hasMatch() && QStringView(fileName).mid(match.capturedLength()) == targetName;
}

// Looks at neither process id nor age, so it also takes the file of a writer still at work on
// `target`; call it when there is none.
int removeTemporaryFilesOf(const QString &target)
{
    const QFileInfo info(target);
    const QDir folder = info.dir();
    int removed = 0;
    // Listed without a name filter, which the listing would compile into a pattern each time.
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (name.startsWith(kTemporaryPrefix) && isTemporaryNameOf(name, info.fileName()) &&
            QFile::remove(folder.filePath(name)))
            ++removed;
    }
    return removed;
}

int removeStaleTemporaryFiles(const QString &folder)
{
    int removed = 0;
    const auto entries = QDir(folder).entryInfoList({kTemporaryPrefix + QStringLiteral("*")},
                                                    QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QFileInfo &entry : entries) {
        const auto match = temporaryPattern().match(entry.fileName());
        // A name of its own after the pattern: a bare prefix names no target.
        if (!match.hasMatch() || match.capturedLength() == entry.fileName().size() || entry.isSymLink())
            continue;
#ifdef Q_OS_UNIX
        // In a folder shared between users, another user's file stays, whatever process id its
        // name carries.
        if (entry.ownerId() != ::getuid())
            continue;
#endif
        // An id in the name decides by that process; without one only the file's age can tell.
        const bool stale = match.hasCaptured(1) ? isLeftoverOfProcess(match.captured(1).toLongLong(), entry)
                                                : olderThanThisProcess(entry);
        if (stale && QFile::remove(entry.filePath()))
            ++removed;
    }
    return removed;
}

CheckedFileWriter::CheckedFileWriter(QString target, QFileDevice::Permissions permissions) : m_target(std::move(target))
{
    // Only a name that is already in use is worth another try. After any other failure, such as a
    // missing folder, the name does not exist and the loop ends at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        m_file.setFileName(temporaryPathFor(m_target));
        if (m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered, permissions)) {
            m_open = true;
            return;
        }
        if (!QFileInfo::exists(m_file.fileName()))
            break;
    }
    throw IoError(QStringLiteral("Cannot create a file beside %1: %2").arg(m_target, m_file.errorString()));
}

CheckedFileWriter::~CheckedFileWriter()
{
    discard();
}

void CheckedFileWriter::fail(const QString &step, const QString &reason)
{
    // `reason` is already a text of its own here; closing the file could change what errorString()
    // gives.
    discard();
    throw IoError(QStringLiteral("Cannot %1 %2: %3").arg(step, m_target, reason));
}

void CheckedFileWriter::write(QByteArrayView bytes)
{
    if (!m_open)
        throw IoError(QStringLiteral("Cannot write %1: the file is no longer open").arg(m_target));
    // A short write is retried with the rest: the next call gives the system's reason.
    while (!bytes.isEmpty()) {
        const qint64 written = m_file.write(bytes.data(), bytes.size());
        // Zero counts as a failure as well, or the loop would never end. A short write goes on:
        // with 6 of 10 bytes taken, the next round offers the last 4.
        if (written <= 0)
            fail(QStringLiteral("write"), m_file.errorString());
        bytes = bytes.sliced(written);
    }
}

QString CheckedFileWriter::commit(Landing landing)
{
    if (!m_open)
        throw IoError(QStringLiteral("Cannot write %1: the file is no longer open").arg(m_target));
    if (!m_file.flush())
        fail(QStringLiteral("write"), m_file.errorString());
    // Must come before the rename: otherwise a power cut could leave the target's name on a file
    // whose bytes never reached the disk.
    if (!syncToDisk(m_file.handle()))
        fail(QStringLiteral("write"),
             QString::fromStdString(std::error_code(errno, std::generic_category()).message()));
    // Closed before the rename because Windows does not rename a file held open this way. m_open
    // stays true until the rename is done, so a failure up to then still removes the temporary
    // file.
    m_file.close();
    if (m_file.error() != QFileDevice::NoError)
        fail(QStringLiteral("write"), m_file.errorString());
    QString landed = m_target;
    if (landing == Landing::replace) {
        std::error_code error;
        std::filesystem::rename(nativePath(m_file.fileName()), nativePath(m_target), error);
        if (error)
            fail(QStringLiteral("replace"), QString::fromStdString(error.message()));
    } else {
        // landAsNewFile throws an error that is already worded, so it is passed on after the
        // cleanup and not wrapped by fail().
        try {
            landed = landAsNewFile(m_file.fileName(), m_target);
        } catch (...) {
            discard();
            throw;
        }
    }
    // The folder is not synced: after a power cut the target is the old file or the new one,
    // which is all a reader needs, and a write costs what QSaveFile's did.
    m_open = false;
    return landed;
}

void CheckedFileWriter::discard() noexcept
{
    if (!m_open)
        return;
    // Cleared first, so a second call, such as the destructor's after fail(), does nothing.
    m_open = false;
    m_file.close();
    QFile::remove(m_file.fileName());
}

QString writeWholeFile(const QString &path, QByteArrayView bytes, QFileDevice::Permissions permissions, Landing landing)
{
    CheckedFileWriter writer(path, permissions);
    writer.write(bytes);
    return writer.commit(landing);
}

QString copyWholeFile(const QString &from, const QString &to, Landing landing)
{
    // Opened before the writer exists, so an unreadable source creates no temporary file. A read
    // error later on leaves through the writer's destructor, which removes the partial copy.
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        throw IoError(QStringLiteral("Cannot read %1: %2").arg(from, source.errorString()));
    CheckedFileWriter writer(to);
    QByteArray chunk(qsizetype(1) << 16, Qt::Uninitialized);
    for (;;) {
        const qint64 got = source.read(chunk.data(), chunk.size());
        if (got < 0)
            throw IoError(QStringLiteral("Cannot read %1: %2").arg(from, source.errorString()));
        if (got == 0)
            break;
        writer.write(QByteArrayView(chunk.constData(), got));
    }
    return writer.commit(landing);
}

QString landAsNewFile(const QString &from, const QString &target)
{
    // A clock stepped back or a second instance may have used the name: the next number.
    std::error_code error;
    // No check for existence beforehand: the rename itself finds out, which leaves no gap for
    // another process. For "photo.png" the names run from "photo.png" and "photo_1.png" up to
    // "photo_999.png".
    for (int n = 0; n < 1000; ++n) {
        const QString landed = numberedName(target, n);
        if (renameUnlessTaken(from, landed, error))
            return landed;
        // A refused rename without an error means the name is taken, and the next number follows;
        // a real error would repeat for each number.
        if (error)
            throw IoError(QStringLiteral("Cannot create %1: %2").arg(target, QString::fromStdString(error.message())));
    }
    throw IoError(QStringLiteral("Cannot create %1: every numbered name is taken").arg(target));
}

QString moveAsNewFile(const QString &from, const QString &target)
{
    try {
        return landAsNewFile(from, target);
    } catch (const IoError &) {
        // Without a plain file at `from` there is nothing to copy, so the rename's own error is
        // the one to report.
        if (!QFileInfo(from).isFile())
            throw;
    }
    const QString landed = copyWholeFile(from, target, Landing::newFile);
    // The source goes only after the copy is synced and has its name; a failed copy throws before
    // this line and leaves `from` whole.
    QFile::remove(from);
    return landed;
}

void replaceFile(const QString &from, const QString &to)
{
    std::error_code error;
    std::filesystem::rename(nativePath(from), nativePath(to), error);
    if (error)
        throw IoError(
            QStringLiteral("Cannot rename %1 to %2: %3").arg(from, to, QString::fromStdString(error.message())));
}

void moveToNewName(const QString &from, const QString &to)
{
    std::error_code error;
    // False with `error` clear means that `to` exists, hence the fixed text for that case.
    if (!renameUnlessTaken(from, to, error))
        throw IoError(
            QStringLiteral("Cannot rename %1 to %2: %3")
                .arg(from, to, error ? QString::fromStdString(error.message()) : QStringLiteral("File exists")));
}

} // namespace orv
