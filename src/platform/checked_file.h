#pragma once

#include <QByteArrayView>
#include <QFile>
#include <QString>

namespace orv {

// The permissions a new file gets unless asked otherwise (the umask still applies).
inline constexpr QFileDevice::Permissions kDefaultFilePermissions =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser |
    QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
inline constexpr QFileDevice::Permissions kOwnerOnlyFilePermissions =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser;

// How a finished file takes its name: over any file of that name, in one step, or only as a new
// file, never over another one (a name taken meanwhile gets "_<n>" before its suffix).
enum class Landing { replace, newFile };

// Every file the application writes goes through this. The bytes go unbuffered to a temporary
// file beside the target (".orvane-tmp-<pid>_<random>-<target name>": the writing process's id
// tells a later start whether it is left over; created exclusively with the permissions asked
// for before the first byte); commit() syncs it to disk, closes it and renames
// it to the target in one step, over it or as a new file. Each step is checked: a failure throws
// IoError naming the path and the system's error, removes the temporary file and leaves the target
// as it was. A writer that goes without commit() removes its temporary file. One thread at a time.
class CheckedFileWriter {
public:
    explicit CheckedFileWriter(QString target, QFileDevice::Permissions permissions = kDefaultFilePermissions);
    ~CheckedFileWriter();
    CheckedFileWriter(const CheckedFileWriter &) = delete;
    CheckedFileWriter &operator=(const CheckedFileWriter &) = delete;

    void write(QByteArrayView bytes);
    // Gives the path the file landed at: the target, or for a new file a numbered name beside it.
    QString commit(Landing landing = Landing::replace);
    // Removes the temporary file; the target stays as it was. Never throws.
    void discard() noexcept;

    const QString &target() const { return m_target; }
    QString temporaryPath() const { return m_file.fileName(); }

private:
    [[noreturn]] void fail(const QString &step, const QString &reason);

    QString m_target;
    QFile m_file;
    bool m_open = false;
};

// Writes `bytes` as the whole of `path` through a CheckedFileWriter; gives the path it landed at.
QString writeWholeFile(const QString &path, QByteArrayView bytes,
                       QFileDevice::Permissions permissions = kDefaultFilePermissions,
                       Landing landing = Landing::replace);
// Copies `from` to `to` through a CheckedFileWriter; gives the path it landed at.
QString copyWholeFile(const QString &from, const QString &to, Landing landing = Landing::replace);
// Renames `from` to `target` as a new file, never over another one: a name taken gets "_<n>" before
// its suffix. Gives the path it landed at; IoError when it cannot.
QString landAsNewFile(const QString &from, const QString &target);
// landAsNewFile, or where no rename reaches the target (another file system) a copy that lands as
// a new file, after which `from` is removed. Gives the path it landed at; IoError when it cannot.
QString moveAsNewFile(const QString &from, const QString &target);
// Renames `from` over `to` (an existing `to` is replaced in one step); IoError when it cannot.
void replaceFile(const QString &from, const QString &to);
// Renames `from` to `to` in one step, never over a file of that name; IoError when it cannot.
void moveToNewName(const QString &from, const QString &to);

// A fresh, unused temporary name beside `target` in the writer's pattern; it keeps the target's
// suffix, for programs (ffmpeg) that choose a format by it. Nothing is created.
QString temporaryPathFor(const QString &target);

// Whether `fileName` is one of the writer's temporary names for a target named `targetName`
// (also the older ".orvane-tmp-<random>-<name>", without the process's id).
bool isTemporaryNameOf(const QString &fileName, const QString &targetName);
// Removes the writer's temporary files beside `target` (leftovers of a killed write); gives how
// many went.
int removeTemporaryFilesOf(const QString &target);
// Removes, in `folder`, the writer's temporary files that no writer still writes: those of a
// process that has ended (isLeftoverOfProcess), and those of the older name without an id that
// were last written before this process started. Plain files of this user only, never a folder or
// a link. Gives how many went; never throws.
int removeStaleTemporaryFiles(const QString &folder);

} // namespace orv
