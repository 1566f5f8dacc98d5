/*
 * Puts five ways of writing a file through the same steps on a 64 KB tmpfs with no space left. The
 * file system is mounted once for the run and emptied before each row. A row first stores an old
 * file, then fills the rest of the space, and only then starts its write, because the old file
 * could not be made afterwards. The error text, the old bytes and the folder's listing are
 * compared at the end. Mounting needs root, so without it the tests are skipped.
 */
#include "context/app_context.h"
#include "platform/checked_file.h"
#include "platform/errors.h"
#include "platform/preferences.h"
#include "services/base/http_client.h"
#include "services/generation/api_config_manager.h"
#include "services/generation/secret_store.h"
#include "services/media/heavy_task_runner.h"
#include "support/await.h"
#include "support/context_transport.h"
#include "support/fake_http_server.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <cstring>
#include <sys/mount.h>
#include <unistd.h>

using namespace orv;
using orv::test::FakeHttpServer;
using orv::test::FakeResponse;
using namespace std::chrono_literals;

// Every write of the application on a file system that is really full (a small tmpfs): the write
// fails as a failure, the old file stays byte for byte, and no temporary file is left.
class TestFullDisk : public QObject {
    Q_OBJECT
    test::TestEnv env;
    QString mountPoint;
    // Set after the mount has succeeded, so the clean-up does not unmount a plain folder when the
    // tests were skipped.
    bool mounted = false;

    static QByteArray contents(const QString &path)
    {
        QFile file(path);
        // The marker differs from the content the tests store, so a file that has vanished or
        // cannot be opened fails the comparison.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }

    // Takes every free page, so that no other file can grow by a byte.
    QString fill()
    {
        const QString path = mountPoint + QStringLiteral("/filler");
        QFile filler(path);
        // Unbuffered, so that a write's result comes from the file system; with a buffer, QFile
        // would accept bytes before the disk had refused them. An empty path tells the caller that
        // the filler could not be opened.
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return {};
        const QByteArray page(4096, 'f');
        while (filler.write(page) == page.size()) {
        }
        // A page that is refused may still leave room for less than a page; single bytes use that
        // up.
        while (filler.write("f", 1) == 1) {
        }
        // The file closes here but stays in the folder, and that is what keeps the space taken.
        return path;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (geteuid() != 0)
            QSKIP("Mounting a small tmpfs needs root; the full-disk tests run only as root (as in CI).");
        mountPoint = env.makeDir(QStringLiteral("full"));
        if (::mount("tmpfs", QFile::encodeName(mountPoint).constData(), "tmpfs", 0, "size=64k") != 0)
            QSKIP(qPrintable(QStringLiteral("Cannot mount a tmpfs at %1: %2")
                                 .arg(mountPoint, QString::fromLocal8Bit(std::strerror(errno)))));
        mounted = true;
    }
    void cleanupTestCase()
    {
        // MNT_DETACH takes the mount out of the tree at once, even if a file on it is still open.
        if (mounted)
            ::umount2(QFile::encodeName(mountPoint).constData(), MNT_DETACH);
    }
    void init()
    {
        // This removes the filler of the row before as well; otherwise there would be no room to
        // store the next old file.
        for (const QFileInfo &entry :
             QDir(mountPoint).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            QFile::remove(entry.filePath());
    }

    void failedWriteKeepsTheOldFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("checked write") << QStringLiteral("checked write");
        QTest::newRow("keys file") << QStringLiteral("keys file");
        QTest::newRow("api settings save") << QStringLiteral("api settings save");
        QTest::newRow("download") << QStringLiteral("download");
        QTest::newRow("image write") << QStringLiteral("image write");
    }
    void failedWriteKeepsTheOldFile()
    {
        QFETCH(QString, kind);
        // Both of these rows end in the key file; they differ in whether the store is called
        // directly or through the settings manager.
        const bool keys = kind == QLatin1String("keys file") || kind == QLatin1String("api settings save");
        const QString target = mountPoint + (keys ? QStringLiteral("/secrets.json") : QStringLiteral("/old.bin"));
        KeychainSecretStore store(QStringLiteral("OrvaneAI-test"), target);
        // Sends the keys to the target file, so that the test can compare its bytes before and
        // after.
        store.forceFallbackFile();
        if (keys)
            test::await(store.write(QStringLiteral("llm_api_key"), QStringLiteral("sk-old")));
        else
            writeWholeFile(target, QByteArray("old content"));
        const QByteArray before = contents(target);
        const QString filler = fill();
        QVERIFY(!filler.isEmpty());
        // Far larger than the 11 bytes of "old content", so it cannot fit into the unused rest of
        // the page that the old file already holds.
        const QByteArray large(16 * 1024, 'n');

        test::ConsoleCapture console;
        QString failure;
        try {
            if (kind == QLatin1String("checked write")) {
                writeWholeFile(target, large);
            } else if (kind == QLatin1String("keys file")) {
                test::await(store.write(QStringLiteral("image_api_key"), QStringLiteral("sk-new")));
            } else if (kind == QLatin1String("api settings save")) {
                // The preferences lie outside the full disk, so the key file is what fails in this
                // row.
                Preferences prefs(env.makeDir(QStringLiteral("prefs")) + QStringLiteral("/p.sqlite"));
                ApiConfigManager config(prefs, store, test::contextTransport());
                test::await(config.loadConfig());
                config.setConfig(ApiRole::image, {QStringLiteral("geeknow"),
                                                  QStringLiteral("sk-new"),
                                                  QStringLiteral("https://img.example/v1"),
                                                  {}});
                const SaveOutcome outcome = test::await(config.saveConfig());
                // Saving settings reports its failure in the returned outcome, while the other
                // rows throw; both end up in the same text for the checks below.
                QVERIFY(!outcome.ok);
                failure = outcome.error;
            } else if (kind == QLatin1String("download")) {
                FakeHttpServer server;
                server.on("GET", QStringLiteral("/clip.mp4"), FakeResponse::text(200, large, "video/mp4"));
                test::await(
                    AppContext::current().http().download(server.baseUrl() + QStringLiteral("/clip.mp4"), target, 5s));
            } else if (kind == QLatin1String("image write")) {
                HeavyTaskRunner runner;
                test::await(runner.writeFile(target, large));
            }
        } catch (const Error &e) {
            failure = e.toString();
        }
        QVERIFY2(!failure.isEmpty(), "a write on a full disk passed as done");
        QVERIFY2(failure.contains(QStringLiteral("No space left on device")), qPrintable(failure));
        // Both test keys begin with "sk-", so neither the old nor the new one may appear in a
        // message that can reach a log or the screen.
        QVERIFY2(!failure.contains(QStringLiteral("sk-")), qPrintable(failure));

        QCOMPARE(contents(target), before);
        // Equal bytes are not the whole promise: the store itself must still find the old key
        // after the failed write.
        if (keys)
            QCOMPARE(test::await(store.read(QStringLiteral("llm_api_key"))), std::optional(QStringLiteral("sk-old")));
        QStringList left = QDir(mountPoint).entryList(QDir::Files | QDir::Hidden | QDir::System);
        left.sort();
        QStringList expected{QFileInfo(filler).fileName(), QFileInfo(target).fileName()};
        expected.sort();
        // Only the filler and the old file may remain. Hidden files are listed too, so a temporary
        // file whose name begins with a dot counts as left over.
        QCOMPARE(left, expected);
    }
};

QTEST_GUILESS_MAIN(TestFullDisk)
#include "test_full_disk.moc"
