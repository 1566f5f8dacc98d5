// ffmpeg runs that stand still, fail noisily, die or outlive the application: each is ended or
// reported, and leaves nothing under a final name.
#include "context/app_context.h"
#include "platform/async.h"
#include "platform/errors.h"
#include "platform/text_bound.h"
#include "platform/timings.h"
#include "services/base/ffmpeg_service.h"
#include "services/generation/secret_store.h"
#include "support/await.h"
#include "support/media_fixtures.h"
#include "support/test_env.h"
#include "support/timings_scope.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace orv;
using namespace std::chrono_literals;

class TestFFmpegRuns : public QObject {
    Q_OBJECT
    test::TestEnv env;
    QString dir;
    int counter = 0;

private Q_SLOTS:
    // Runs before each test and each data row; the growing counter keeps their files apart and
    // also names the other folders that rows need for themselves.
    void init() { dir = env.makeDir(QStringLiteral("media_") + QString::number(++counter)); }

    void undecodableImageRunIsStopped()
    {
        // ffmpeg loops on a still it cannot decode and never reaches its 3 s.
        const QString image = dir + QStringLiteral("/broken.png");
        QFile f(image);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The PNG signature is right, so the file passes for an image by its first bytes, but the
        // 400 filler bytes after it hold no picture.
        f.write(QByteArray::fromHex("89504e470d0a1a0a") + QByteArray(400, '\x5a'));
        f.close();
        QString failure;
        {
            test::TimingsScope scope;
            // The expected message names this limit in seconds, so the two must be changed
            // together.
            timings().ffmpegShortJobLimit = 3s;
            failure = test::failureText(FFmpegService().convertImageToVideo(image));
        }
        QVERIFY2(failure.startsWith(QStringLiteral("FFmpeg 转换失败（运行超过 3 秒仍未结束，已停止）")),
                 qPrintable(failure));
    }

    // ffmpeg's warnings can run to megabytes: a failure keeps their end, where ffmpeg says why.
    void noisyFailureKeepsTheEndOfItsOutput()
    {
        const QStringList clips{dir + QStringLiteral("/a.mp4"), dir + QStringLiteral("/b.mp4")};
        for (const QString &clip : clips)
            test::makeClip(clip, 1.0);
        const QByteArray warning = "[mov,mp4,m4a] stream 1, timescale not set\n";
        constexpr int kWarnings = 100000; // 4.3 MB
        QString failure;
        {
            test::StandInPrograms programs(dir + QStringLiteral("/noisy"));
            // The shell's yes repeats the warning and head ends it after kWarnings lines, with
            // everything sent to stderr. The line is trimmed because yes adds its own line break.
            // The real reason comes last, and exit 1 supplies the exit code in the message.
            programs.add(QStringLiteral("ffmpeg"), "yes '" + warning.trimmed() + "' | head -n " +
                                                       QByteArray::number(kWarnings) +
                                                       " >&2\necho 'concat.txt: Invalid data found' >&2\nexit 1");
            test::ConsoleCapture quiet;
            failure = test::failureText(FFmpegService().concatVideos(clips));
        }
        const QString shown = QString::fromUtf8(warning.trimmed());
        QCOMPARE(failure, QStringLiteral("FFmpeg 合并失败 (Exit Code: 1)\nstderr: …（省略了前 %1 字节）\n")
                                  .arg(qint64(kWarnings - 7) * warning.size()) +
                              QStringList(7, shown).join(QLatin1Char('\n')) +
                              QStringLiteral("\nconcat.txt: Invalid data found\nstdout: "));

        // A line is cut to its start, and "\r" ends a line as "\n" does.
        OutputTail tail;
        // The 1000 characters are cut to kLineChars and marked with an ellipsis. The run "\r\n\r"
        // makes no empty lines in the text, and the last line counts although no line end follows
        // it.
        tail.append(QByteArray(1000, 'x') + "\r\n\rframe=1\r" + "错误");
        QCOMPARE(tail.text(),
                 QString(OutputTail::kLineChars, QLatin1Char('x')) + QChar(0x2026) + QStringLiteral("\nframe=1\n错误"));
    }

    // A run that stands still is ended with its children after the limit, and says why.
    void stuckRunsAreEndedWithTheirChildren_data()
    {
        QTest::addColumn<QString>("job");
        QTest::addColumn<QByteArray>("meanwhile"); // what the stand-in does while its child sleeps
        QTest::addColumn<QString>("failure");      // %1: the clip it names
        // The 2 seconds here are the ffmpegStallLimit that the test sets.
        const QString still = QStringLiteral("（2 秒没有任何进展，已停止）");
        QTest::newRow("join") << "join" << QByteArray("wait") << QStringLiteral("FFmpeg 合并失败") + still;
        QTest::newRow("join, the same progress again and again")
            << "join"
            << QByteArray("while :; do printf 'frame=5\nfps=3.1\nspeed=0.2x\nprogress=continue\n'; sleep 0.1; done")
            << QStringLiteral("FFmpeg 合并失败") + still;
        QTest::newRow("re-encode") << "reencode" << QByteArray("wait")
                                   << QStringLiteral("视频文件无法转换为统一格式: %1") + still;
        // This row expects the wording of a limit on the whole run instead of a stall, since
        // ffprobe has its own limit, and it names the first clip.
        QTest::newRow("probe") << "probe" << QByteArray("wait")
                               << QStringLiteral("无法读取视频文件: %1（运行超过 2 秒仍未结束，已停止）");
        QTest::newRow("image to clip") << "convert" << QByteArray("wait") << QStringLiteral("FFmpeg 转换失败") + still;
        // No prefix here: extractFrame answers with false and leaves the reason on the console, so
        // the test looks for this text there.
        QTest::newRow("frame") << "frame" << QByteArray("wait") << still;
    }
    void stuckRunsAreEndedWithTheirChildren()
    {
        QFETCH(QString, job);
        QFETCH(QByteArray, meanwhile);
        QFETCH(QString, failure);
        const QStringList clips{dir + QStringLiteral("/a.mp4"), dir + QStringLiteral("/b.mp4")};
        test::makeClip(clips[0], 1.0);
        // A clip of another size is probed and re-encoded; the same size is joined at once.
        const bool alike = job == QLatin1String("join");
        test::makeClip(clips[1], 1.0, alike ? test::ClipOptions{} : test::ClipOptions{.width = 160, .height = 160});
        const QString image = dir + QStringLiteral("/still.png");
        test::makeImage(image, 64, 64);
        // A folder for this row alone, so the process ids found at the end belong to this run.
        const QString pids = env.makeDir(QStringLiteral("pids_") + QString::number(counter));
        QString text;
        {
            test::TimingsScope scope;
            const bool probe = job == QLatin1String("probe");
            timings().ffmpegStallLimit = 2s;
            // The real ffprobe keeps its own limit: a loaded machine may take seconds to start it.
            if (probe)
                timings().ffprobeLimit = 2s;
            test::StandInPrograms programs(dir + QStringLiteral("/stuck"));
            programs.add(QStringLiteral("ffmpeg"), test::hangingProgram(pids, meanwhile));
            if (probe)
                programs.add(QStringLiteral("ffprobe"), test::hangingProgram(pids, meanwhile));
            else
                programs.addReal(QStringLiteral("ffprobe"));
            test::ConsoleCapture console;
            FFmpegService ffmpeg;
            // Two ways of failing meet here. Conversion and joining fail with an error, whose text
            // is taken; extractFrame gives false, so the console is taken instead. A frame that
            // does come is turned into a text that matches no expected one.
            if (job == QLatin1String("convert"))
                text = test::failureText(ffmpeg.convertImageToVideo(image));
            else if (job == QLatin1String("frame"))
                text = test::await(ffmpeg.extractFrame(clips[0], dir + QStringLiteral("/f.jpg"), 100ms))
                           ? QStringLiteral("(a frame)")
                           : console.text();
            else
                text = test::failureText(ffmpeg.concatVideos(clips));
        }
        // The re-encode row names the second clip, the one with the other size. Rows without %1
        // pass through arg() with their text unchanged.
        const QString expected = failure.arg(clips[job == QLatin1String("reencode") ? 1 : 0]);
        // The surrounding full-width brackets are cut off, one character at each end, because the
        // console line gives the reason without them.
        if (job == QLatin1String("frame"))
            QVERIFY2(text.contains(QStringLiteral("[FFmpegService] ") + expected.mid(1, expected.size() - 2)),
                     qPrintable(text));
        else
            QVERIFY2(text.startsWith(expected + QStringLiteral("\nstderr: ")), qPrintable(text));
        const QList<qint64> started = test::startedPids(pids);
        // Without this check an empty list would let the loop below pass with nothing tested.
        QVERIFY(!started.isEmpty());
        // Ending a process takes a moment, so each id is polled. The list holds the children's ids
        // as well, which would otherwise go on sleeping after their parent is gone.
        for (const qint64 pid : started)
            QTRY_VERIFY2(test::processEnded(pid), qPrintable(QString::number(pid)));
    }

    // Progress keeps a run going past the stall limit.
    void movingRunIsNotEnded()
    {
        const QStringList clips{dir + QStringLiteral("/a.mp4"), dir + QStringLiteral("/b.mp4")};
        for (const QString &clip : clips)
            test::makeClip(clip, 1.0);
        test::TimingsScope scope;
        timings().ffmpegStallLimit = 3s;
        test::StandInPrograms programs(dir + QStringLiteral("/moving"));
        // The loop "for last" leaves the last argument, the output path, in $last. Then 50 steps
        // of 0.1 s take at least 5 s, well past the 3 s limit, but the frame number changes at
        // each step and so restarts the wait. With a fixed number this would be the stalled case
        // above.
        programs.add(QStringLiteral("ffmpeg"),
                     "for last; do :; done\n"
                     "i=0; while [ $i -lt 50 ]; do printf 'frame=%d\\nprogress=continue\\n' $i; "
                     "i=$((i+1)); sleep 0.1; done\n"
                     "echo joined > \"$last\"\necho progress=end");
        test::ConsoleCapture quiet;
        const QString merged = test::await(FFmpegService().concatVideos(clips), 120000);
        QFile file(merged);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("joined\n"));
        file.remove();
    }

    // The context's end (the application quitting) ends a run under way, with its children.
    void endingTheContextEndsARunningJoin()
    {
        const QStringList clips{dir + QStringLiteral("/a.mp4"), dir + QStringLiteral("/b.mp4")};
        for (const QString &clip : clips)
            test::makeClip(clip, 1.0);
        const QString pids = env.makeDir(QStringLiteral("quit_pids"));
        const QString home = env.makeDir(QStringLiteral("quit_home"));
        QString failure;
        bool ended = false;
        {
            test::StandInPrograms programs(dir + QStringLiteral("/quit"));
            programs.add(QStringLiteral("ffmpeg"), test::hangingProgram(pids));
            test::ConsoleCapture quiet;
            AppContextOptions options;
            options.dataFolder = home + QStringLiteral("/data");
            options.documentsFolder = home + QStringLiteral("/documents");
            options.secrets = std::make_unique<MemorySecretStore>();
            auto context = std::make_unique<AppContext>(std::move(options));
            // The lambda captures nothing, since it is a temporary that is gone after this
            // statement while the coroutine is still suspended. Parameters live in the coroutine's
            // frame instead: the clip list is copied into it, and the two pointers lead to
            // variables declared outside the block.
            startDetached([](QStringList clips, QString *failure, bool *ended) -> QCoro::Task<> {
                try {
                    co_await FFmpegService().concatVideos(clips);
                } catch (const std::exception &e) {
                    *failure = errorText(e);
                }
                *ended = true;
            }(clips, &failure, &ended));
            QTRY_COMPARE(test::startedPids(pids).size(), 2);
            context.reset();
            // The coroutine must come to its end after the context is gone; QTRY_VERIFY keeps the
            // event loop turning so that it can resume and store its error.
            QTRY_VERIFY(ended);
        }
        QVERIFY2(failure.startsWith(QStringLiteral("FFmpeg 合并失败（应用程序退出，已停止）")), qPrintable(failure));
        // The child has to go too, not just the ffmpeg process that the service started itself.
        for (const qint64 pid : test::startedPids(pids))
            QTRY_VERIFY(test::processEnded(pid));
    }

    // An ffmpeg that dies amid its output (as when the application is killed) or ends well with an
    // empty one: nothing appears under a final name and no work folder stays behind.
    void interruptedRunsLeaveNoFileUnderAFinalName_data()
    {
        QTest::addColumn<QString>("job");
        QTest::addColumn<QByteArray>("ending");
        for (const char *job : {"convert", "frame", "join"}) {
            QTest::addRow("%s, killed", job) << QString::fromLatin1(job) << QByteArray("kill -9 $$");
            // Exit code 0 with an empty file must count as a failure, so the exit code alone is
            // not enough to accept an output.
            QTest::addRow("%s, empty output", job) << QString::fromLatin1(job) << QByteArray("exit 0");
        }
    }
    void interruptedRunsLeaveNoFileUnderAFinalName()
    {
        QFETCH(QString, job);
        QFETCH(QByteArray, ending);
        const QString image = dir + QStringLiteral("/still.png");
        test::makeImage(image, 64, 64);
        const QString clip = dir + QStringLiteral("/c.mp4");
        test::makeClip(clip, 1.0);
        // TMPDIR is where QDir::tempPath() looks on Unix. An empty folder of this row's own makes
        // the later check exact: whatever is in it was left by the job.
        const QString temp = env.makeDir(QStringLiteral("tmp_") + QString::number(counter));
        QString failure;
        {
            // Kept outside the row's own folder, whose listing is compared in full at the end.
            test::StandInPrograms programs(env.root() + QStringLiteral("/fake_ffmpeg_") + QString::number(counter));
            // Creates the output empty under the path ffmpeg was given and then ends as the row
            // says, so there is a partial file that could be left behind.
            programs.add(QStringLiteral("ffmpeg"), "for last; do :; done\n: > \"$last\"\n" + ending);
            const QByteArray tmpdir = qgetenv("TMPDIR");
            qputenv("TMPDIR", temp.toUtf8());
            test::ConsoleCapture quiet;
            FFmpegService ffmpeg;
            const QString frame = dir + QStringLiteral("/frame.jpg");
            if (job == QLatin1String("convert"))
                failure = test::failureText(ffmpeg.convertImageToVideo(image));
            else if (job == QLatin1String("join"))
                failure = test::failureText(ffmpeg.concatVideos({clip, clip}));
            else if (test::await(ffmpeg.extractFrame(clip, frame, 100ms)))
                failure = QStringLiteral("(none)");
            qputenv("TMPDIR", tmpdir);
        }
        if (job == QLatin1String("frame"))
            QVERIFY2(failure.isEmpty(), "an empty frame counted as extracted");
        else
            QVERIFY(!failure.isEmpty());
        // Hidden entries are listed as well, so a leftover work folder or file whose name begins
        // with a dot is found too.
        QCOMPARE(QDir(temp).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        QStringList beside = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        beside.sort();
        // Just the two fixtures remain, so neither frame.jpg nor a partly written file under
        // another name may lie beside them.
        QCOMPARE(beside, (QStringList{QStringLiteral("c.mp4"), QStringLiteral("still.png")}));
    }
};

QTEST_GUILESS_MAIN(TestFFmpegRuns)
#include "test_ffmpeg_runs.moc"
