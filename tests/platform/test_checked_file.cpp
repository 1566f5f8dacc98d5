/*
 * Tests writing files whole or not at all, and clearing away what unfinished work leaves behind. A
 * writer fills a temporary file beside its target, and commit puts it in place; without commit the
 * target stays as it was. Temporary files and work folders carry a process id in their names,
 * which the clean-up weighs with the modification time to tell leftovers from work under way. Real
 * processes, times and permissions are used, so a POSIX system is needed. A shared counter numbers
 * the test folders, keeping data rows apart.
 */
#include "platform/checked_file.h"
#include "platform/errors.h"
#include "platform/work_folder.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace orv;

namespace {

// A file that cannot be opened gives empty bytes, so a missing file fails a comparison with
// expected text, but looks the same as an empty file.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Temporary names start with a dot, so without the Hidden filter leftovers would go unseen.
// Sorting gives the lists a fixed order to compare.
QStringList entries(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

// Sets a folder's modification time `seconds` into the past.
void age(const QString &path, qint64 seconds)
{
    // utimensat takes the access time first and the modification time second; both get the same
    // past moment here.
    timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= seconds;
    times[1] = times[0];
    utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
}

// The id of a process that has ended.
qint64 endedProcessId()
{
    const pid_t child = fork();
    // _exit skips the exit handlers and the flushing of buffers copied from the parent, which
    // would otherwise run or print twice.
    if (child == 0)
        _exit(0);
    // Until the parent collects it, an ended child still holds its id and would count as an
    // existing process.
    waitpid(child, nullptr, 0);
    return child;
}

} // namespace

class TestCheckedFile : public QObject {
    Q_OBJECT
    test::TestEnv env;
    // Raised for each folder a test makes, since a test with data rows runs several times in the
    // same environment.
    int round = 0;

private Q_SLOTS:
    void writesWholeFilesBesideTheTarget()
    {
        const QString folder = env.makeDir(QStringLiteral("w%1").arg(++round));
        const QString target = folder + QStringLiteral("/keys.json");
        writeWholeFile(target, "first", kOwnerOnlyFilePermissions);
        // With the default landing a second write replaces the first, unlike Landing::newFile
        // below.
        writeWholeFile(target, "second", kOwnerOnlyFilePermissions);
        QCOMPARE(contents(target), QByteArray("second"));
        const auto others =
            QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
        QVERIFY(!(QFile::permissions(target) & others));

        {
            // A writer that goes without commit leaves the target as it was.
            CheckedFileWriter writer(target, kOwnerOnlyFilePermissions);
            // The temporary file shares the target's folder and so its file system, which lets a
            // rename put it in place in one step.
            QCOMPARE(QFileInfo(writer.temporaryPath()).absolutePath(), QFileInfo(folder).absoluteFilePath());
            QVERIFY(isTemporaryNameOf(QFileInfo(writer.temporaryPath()).fileName(), QStringLiteral("keys.json")));
            // Private before the first byte.
            QVERIFY(!(QFile::permissions(writer.temporaryPath()) & others));
            writer.write("half");
            // The target and the unfinished temporary file; after the block only the target may be
            // left.
            QCOMPARE(entries(folder).size(), 2);
        }
        QCOMPARE(contents(target), QByteArray("second"));
        QCOMPARE(entries(folder), QStringList{QStringLiteral("keys.json")});

        // ffmpeg picks a format by the suffix, so the temporary name keeps it.
        QVERIFY(temporaryPathFor(folder + QStringLiteral("/a_thumb.jpg")).endsWith(QStringLiteral("-a_thumb.jpg")));

        const QString missing = folder + QStringLiteral("/no/such/folder/x.bin");
        try {
            writeWholeFile(missing, "x");
            QFAIL("a write into a missing folder passed");
        } catch (const IoError &e) {
            // The message has to name the target the caller asked for, not the temporary path,
            // together with the system's reason.
            QVERIFY2(e.message().contains(missing) && e.message().contains(QStringLiteral("No such file")),
                     qPrintable(e.message()));
        }
    }

    // A new file never replaces one of its name, not even one that appeared while it was written.
    void aNewFileLandsBesideAnyFileOfItsName()
    {
        const QString folder = env.makeDir(QStringLiteral("n%1").arg(++round));
        const QString target = folder + QStringLiteral("/clip_100.mp4");
        QCOMPARE(writeWholeFile(target, "first", kDefaultFilePermissions, Landing::newFile), target);
        // This writer starts while clip_100_1.mp4 is still free. The name is settled at commit,
        // and by then the second write has taken _1, so this one lands as _2.
        CheckedFileWriter slow(target);
        slow.write("third");
        QCOMPARE(writeWholeFile(target, "second", kDefaultFilePermissions, Landing::newFile),
                 folder + QStringLiteral("/clip_100_1.mp4"));
        QCOMPARE(slow.commit(Landing::newFile), folder + QStringLiteral("/clip_100_2.mp4"));
        QCOMPARE(contents(target), QByteArray("first"));
        QCOMPARE(contents(folder + QStringLiteral("/clip_100_1.mp4")), QByteArray("second"));
        QCOMPARE(contents(folder + QStringLiteral("/clip_100_2.mp4")), QByteArray("third"));
        // Without a suffix the number goes at the end of the name; with one it goes before the
        // dot.
        const QString bare = folder + QStringLiteral("/notes");
        writeWholeFile(bare, "a", kDefaultFilePermissions, Landing::newFile);
        QCOMPARE(writeWholeFile(bare, "b", kDefaultFilePermissions, Landing::newFile), bare + QStringLiteral("_1"));
        QCOMPARE(entries(folder),
                 (QStringList{QStringLiteral("clip_100.mp4"), QStringLiteral("clip_100_1.mp4"),
                              QStringLiteral("clip_100_2.mp4"), QStringLiteral("notes"), QStringLiteral("notes_1")}));
    }

    // A move to another file system (a save folder on another disk than the temporary folder) is
    // a copy through the writer, landing beside any file of its name; the source goes.
    void aMoveToAnotherFileSystemLandsAsANewFile()
    {
        // On Linux /dev/shm is usually held in memory, apart from the disk, which gives a second
        // file system without any setup.
        QTemporaryDir other(QStringLiteral("/dev/shm/orvane-move-XXXXXX"));
        const QString folder = env.makeDir(QStringLiteral("m%1").arg(++round));
        struct stat here {
        }, there{};
        // Equal device numbers mean one file system, where a rename would do and the copying would
        // go untested, so the test is skipped.
        if (!other.isValid() || stat(QFile::encodeName(folder).constData(), &here) != 0 ||
            stat(QFile::encodeName(other.path()).constData(), &there) != 0 || here.st_dev == there.st_dev)
            QSKIP("no second file system to move to");
        const QString from = writeWholeFile(folder + QStringLiteral("/merged.mp4"), "film");
        const QString target = other.filePath(QStringLiteral("merged.mp4"));
        writeWholeFile(target, "older");
        QCOMPARE(moveAsNewFile(from, target), other.filePath(QStringLiteral("merged_1.mp4")));
        QCOMPARE(contents(target), QByteArray("older"));
        QCOMPARE(contents(other.filePath(QStringLiteral("merged_1.mp4"))), QByteArray("film"));
        // Besides the names, this shows that the copy left no temporary file at the destination.
        QCOMPARE(entries(other.path()), (QStringList{QStringLiteral("merged.mp4"), QStringLiteral("merged_1.mp4")}));
        QCOMPARE(entries(folder), QStringList());
        // Within one file system it is the rename.
        const QString again = writeWholeFile(folder + QStringLiteral("/a.mp4"), "x");
        // No b.mp4 exists yet, so the move keeps the name asked for and adds no number.
        QCOMPARE(moveAsNewFile(again, folder + QStringLiteral("/b.mp4")), folder + QStringLiteral("/b.mp4"));
        QCOMPARE(entries(folder), QStringList{QStringLiteral("b.mp4")});
    }

    void removesOnlyItsOwnLeftovers()
    {
        const QString folder = env.makeDir(QStringLiteral("l%1").arg(++round));
        const QString target = folder + QStringLiteral("/keys.json");
        const QStringList planted{QStringLiteral(".orvane-tmp-0a1b2c3d-keys.json"),
                                  QStringLiteral(".orvane-tmp-deadbeef-keys.json")};
        // Each of these misses in one way: a temporary file of another target, the target itself,
        // a longer name, and a tag that is not made of hex digits.
        const QStringList kept{QStringLiteral(".orvane-tmp-0a1b2c3d-other.json"), QStringLiteral("keys.json"),
                               QStringLiteral("keys.json.bak"), QStringLiteral(".orvane-tmp-xyz-keys.json")};
        for (const QString &name : planted + kept)
            writeWholeFile(folder + QLatin1Char('/') + name, "k");
        QCOMPARE(removeTemporaryFilesOf(target), 2);
        QStringList expected = kept;
        expected.sort();
        QCOMPARE(entries(folder), expected);
    }

    // The writer's temporary files left in a folder it writes into: those no writer still writes
    // go, anything else stays.
    void removesStaleTemporaryFilesOnly_data()
    {
        const qint64 self = QCoreApplication::applicationPid();
        // The name holds the process id, an underscore, eight hex digits, a dash and then the
        // target's name.
        const QString owned = QStringLiteral(".orvane-tmp-%1_0a1b2c3d-video_1.mp4");
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("ageSeconds");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<bool>("removed");
        // With the owner gone the age does not matter: even a file written just now is removed.
        QTest::newRow("ended process") << owned.arg(endedProcessId()) << qint64(0) << false << true;
        // The parent process is certainly another one and still running, so its file stays even
        // after three days.
        QTest::newRow("running process") << owned.arg(getppid()) << qint64(3 * 86400) << false << false;
        QTest::newRow("this process") << owned.arg(self) << qint64(0) << false << false;
        // Process ids are used again. A file with this id but an hour old predates the test
        // process, so an earlier holder of the id must have written it.
        QTest::newRow("an earlier process with this id") << owned.arg(self) << qint64(3600) << false << true;
        // This name holds no process id, so only the time decides: older than this process goes,
        // written now stays.
        QTest::newRow("older name, before this process")
            << QStringLiteral(".orvane-tmp-0a1b2c3d-video_1.mp4") << qint64(3600) << false << true;
        QTest::newRow("older name, written now")
            << QStringLiteral(".orvane-tmp-0a1b2c3d-video_1.mp4") << qint64(0) << false << false;
        // The name matches and its process has ended, but only files are removed, so a folder
        // stays.
        QTest::newRow("a folder") << owned.arg(endedProcessId()) << qint64(0) << true << false;
        QTest::newRow("another name") << QStringLiteral(".orvane-tmp-xyz-video_1.mp4") << qint64(3600) << false
                                      << false;
        // Nothing follows the last dash, so this is no temporary name of any target and stays
        // whatever its age.
        QTest::newRow("no target name") << QStringLiteral(".orvane-tmp-0a1b2c3d-") << qint64(3600) << false << false;
    }
    void removesStaleTemporaryFilesOnly()
    {
        QFETCH(QString, name);
        QFETCH(qint64, ageSeconds);
        QFETCH(bool, folder);
        QFETCH(bool, removed);
        const QString dir = env.makeDir(QStringLiteral("s%1").arg(++round));
        const QString path = dir + QLatin1Char('/') + name;
        if (folder)
            QVERIFY(QDir().mkpath(path));
        else
            writeWholeFile(path, "partial");
        writeWholeFile(dir + QStringLiteral("/video_1.mp4"), "whole");
        // The time is set after the file is written, because writing would set it back to now.
        if (ageSeconds > 0)
            age(path, ageSeconds);
        QCOMPARE(removeStaleTemporaryFiles(dir), removed ? 1 : 0);
        QCOMPARE(QFileInfo::exists(path), !removed);
        // The finished file under the target's name has to outlast each clean-up, also when its
        // temporary file is removed.
        QVERIFY(QFile::exists(dir + QStringLiteral("/video_1.mp4")));
    }

    // A write under way names this process: a clean-up meanwhile leaves it alone, and what it
    // lands is whole.
    void aWriteUnderWayIsNoLeftover()
    {
        const QString dir = env.makeDir(QStringLiteral("w%1").arg(++round));
        CheckedFileWriter writer(dir + QStringLiteral("/clip.mp4"));
        writer.write("first half ");
        const QString name = QFileInfo(writer.temporaryPath()).fileName();
        QVERIFY2(name.startsWith(QStringLiteral(".orvane-tmp-%1_").arg(QCoreApplication::applicationPid())),
                 qPrintable(name));
        QVERIFY(isTemporaryNameOf(name, QStringLiteral("clip.mp4")));
        // The file is on disk and half written, but it names this running process and is fresh, so
        // nothing is counted as removed.
        QCOMPARE(removeStaleTemporaryFiles(dir), 0);
        writer.write("second half");
        writer.commit();
        // Both halves arrive, which shows the clean-up did not take the file away between the two
        // writes.
        QCOMPARE(contents(dir + QStringLiteral("/clip.mp4")), QByteArray("first half second half"));
    }

    void removesStaleWorkFoldersOnly_data()
    {
        const qint64 self = QCoreApplication::applicationPid();
        const QString owned = QStringLiteral("orvane_work_%1_Ab12Cd");
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("ageSeconds");
        QTest::addColumn<bool>("removed");
        QTest::newRow("ended process") << owned.arg(endedProcessId()) << qint64(0) << true;
        QTest::newRow("running process") << owned.arg(getppid()) << qint64(3 * 86400) << false;
        QTest::newRow("this process") << owned.arg(self) << qint64(0) << false;
        QTest::newRow("an earlier process with this id") << owned.arg(self) << qint64(3600) << true;
        // Names of this form hold no process id, so age alone decides: two days (172800 seconds)
        // is old enough to go, one hour (3600 seconds) is not.
        QTest::newRow("older version, old") << QStringLiteral("orvane_ffmpeg_Xy12Zw") << qint64(2 * 86400) << true;
        QTest::newRow("older version, recent") << QStringLiteral("orvane_ffmpeg_Xy12Zw") << qint64(3600) << false;
        // Shares the beginning orvane_work but lacks the underscore and process id after it, so it
        // stays although it is old.
        QTest::newRow("another name") << QStringLiteral("orvane_workbench") << qint64(2 * 86400) << false;
    }
    void removesStaleWorkFoldersOnly()
    {
        QFETCH(QString, name);
        QFETCH(qint64, ageSeconds);
        QFETCH(bool, removed);
        const QString temp = env.makeDir(QStringLiteral("t%1").arg(++round));
        const QString folder = temp + QLatin1Char('/') + name;
        // The inner folder and the file below make the work folder non-empty, so removing it has
        // to reach its contents too.
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/inner")));
        writeWholeFile(folder + QStringLiteral("/merged.mp4"), "partial");
        // Adding entries renews a folder's modification time, so it is set back only once the
        // folder is filled.
        if (ageSeconds > 0)
            age(folder, ageSeconds);
        QCOMPARE(removeStaleWorkFolders(temp), removed ? 1 : 0);
        QCOMPARE(QFileInfo::exists(folder), !removed);
    }

    void workFoldersNameTheirProcess()
    {
        const auto work = makeWorkFolder();
        const QString name = QFileInfo(work->path()).fileName();
        QVERIFY2(name.startsWith(QStringLiteral("orvane_work_%1_").arg(QCoreApplication::applicationPid())),
                 qPrintable(name));
        QCOMPARE(QFileInfo(work->path()).absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
        // This runs on the real temporary folder and may remove stale work folders of ended
        // processes there. Their number is unknown, so the result is not compared.
        removeStaleWorkFolders(QDir::tempPath());
        // The folder still in use names this process and is new, so it must outlive the clean-up.
        QVERIFY(QFileInfo::exists(work->path()));
    }
};

QTEST_GUILESS_MAIN(TestCheckedFile)
#include "test_checked_file.moc"
