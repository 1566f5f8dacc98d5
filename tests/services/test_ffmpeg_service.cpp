#include "context/app_context.h"
#include "platform/async.h"
#include "platform/errors.h"
#include "platform/text_bound.h"
#include "platform/timings.h"
#include "services/generation/secret_store.h"
#include "services/media/ffmpeg_service.h"
#include "services/media/heavy_task_runner.h"
#include "services/media/media_probe.h"
#include "support/await.h"
#include "support/media_fixtures.h"
#include "support/test_env.h"
#include "support/timings_scope.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QtEndian>

Q_DECLARE_METATYPE(orv::test::ClipOptions)

using namespace orv;
using namespace std::chrono_literals;

namespace {
QByteArray bigEndian32(quint32 v)
{
    const quint32 be = qToBigEndian(v);
    return QByteArray(reinterpret_cast<const char *>(&be), sizeof be);
}

QByteArray bigEndian64(quint64 v)
{
    const quint64 be = qToBigEndian(v);
    return QByteArray(reinterpret_cast<const char *>(&be), sizeof be);
}

QString failureText(QCoro::Task<QString> task)
{
    try {
        test::await(std::move(task), 120000);
    } catch (const std::exception &e) {
        return errorText(e);
    }
    return {};
}
} // namespace

class TestFFmpegService : public QObject {
    Q_OBJECT
    test::TestEnv env;
    QString dir;
    int counter = 0;

private Q_SLOTS:
    void init() { dir = env.makeDir(QStringLiteral("media_") + QString::number(++counter)); }

    void imageBecomesThreeSecondClipAndRunsCanOverlap()
    {
        const QString image = dir + QStringLiteral("/still.png");
        test::makeImage(image, 401, 300);
        test::ConsoleCapture console;
        FFmpegService ffmpeg;
        // Two conversions at once must not share temporary files.
        auto a = ffmpeg.convertImageToVideo(image);
        auto b = ffmpeg.convertImageToVideo(image);
        const QString clipA = test::await(std::move(a), 120000);
        const QString clipB = test::await(std::move(b), 120000);
        QVERIFY(clipA != clipB);
        for (const QString &clip : {clipA, clipB}) {
            QCOMPARE(QFileInfo(clip).absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
            QVERIFY(QFileInfo(clip).fileName().startsWith(QStringLiteral("temp_output_")));
            QVERIFY(qAbs(test::probeDurationSeconds(clip) - 3.0) < 0.15);
            QVERIFY(test::probeHasAudio(clip));
        }
        QVERIFY(console.contains(QStringLiteral("[FFmpegService] FFmpeg 转换成功")));
        QVERIFY(console.contains(QStringLiteral("[FFmpegService] 已清理临时输入文件")));
        QVERIFY(console.contains(QStringLiteral(" -loop 1 -i ")));

        test::await(ffmpeg.cleanupTempFile(clipA));
        QVERIFY(!QFile::exists(clipA));
        QVERIFY(console.contains(QStringLiteral("[FFmpegService] 已清理临时视频文件: ") + clipA));
        test::await(ffmpeg.cleanupTempFile(clipB));
        test::await(ffmpeg.cleanupTempFile(clipB)); // already gone: nothing happens

        QCOMPARE(failureText(ffmpeg.convertImageToVideo(dir + QStringLiteral("/none.png"))),
                 QStringLiteral("输入图片文件不存在: ") + dir + QStringLiteral("/none.png"));
    }

    void frameBecomesImage()
    {
        const QString clip = dir + QStringLiteral("/one.mp4");
        test::makeClip(clip, 2.0);
        FFmpegService ffmpeg;
        test::ConsoleCapture console;
        const QString jpg = dir + QStringLiteral("/thumb.jpg");
        QVERIFY(test::await(ffmpeg.extractFrame(clip, jpg, 1500ms)));
        QVERIFY(QFileInfo(jpg).size() > 0);
        QVERIFY(console.contains(QStringLiteral(" -ss 1.500 -i ")));
        QVERIFY(console.contains(QStringLiteral("[FFmpegService] 视频首帧提取成功: ") + jpg));

        console.clear();
        QVERIFY(!test::await(ffmpeg.extractFrame(dir + QStringLiteral("/missing.mp4"), jpg, 100ms)));
        QVERIFY(!console.contains(QStringLiteral("执行 FFmpeg 命令")));
        QVERIFY(console.contains(QStringLiteral("❌ [CRITICAL ERROR CAUGHT] FFmpeg 提取视频首帧失败")));

        // A position past the end gives no frame: false, no failure.
        QVERIFY(!test::await(ffmpeg.extractFrame(clip, dir + QStringLiteral("/late.jpg"), 60s)));
    }

    void matchingClipsJoinByStreamCopy()
    {
        // A quote in the folder name must survive the concat list.
        const QString folder = env.makeDir(QStringLiteral("it's ") + QString::number(++counter));
        QStringList clips;
        for (int i = 0; i < 3; ++i) {
            clips << folder + QStringLiteral("/c%1.mp4").arg(i);
            test::makeClip(clips.last(), 1.0, {.withAudio = true});
        }
        QVERIFY(MediaProbe::sameMp4StreamLayout(clips));
        test::ConsoleCapture console;
        FFmpegService ffmpeg;
        const QString merged = test::await(ffmpeg.concatVideos(clips), 120000);
        QVERIFY(QFileInfo(merged).fileName().startsWith(QStringLiteral("merged_video_")));
        QVERIFY(qAbs(test::probeDurationSeconds(merged) - 3.0) < 0.15);
        QVERIFY(console.contains(QStringLiteral("-c copy")));
        QVERIFY(!console.contains(QStringLiteral("重新编码")));
        QVERIFY(console.contains(QStringLiteral("file '") +
                                 QString(folder).replace(QStringLiteral("'"), QStringLiteral("'\\''"))));
        QVERIFY(console.contains(QStringLiteral("[FFmpegService] 视频合并成功")));
        QFile::remove(merged);

        QCOMPARE(test::await(ffmpeg.concatVideos({clips[0]})), clips[0]);
        QCOMPARE(failureText(ffmpeg.concatVideos({})), QStringLiteral("没有视频文件需要合并"));
        QCOMPARE(failureText(ffmpeg.concatVideos({clips[0], folder + QStringLiteral("/gone.mp4")})),
                 QStringLiteral("视频文件不存在: ") + folder + QStringLiteral("/gone.mp4"));
    }

    void mismatchedClipsAreConformedToTheFirst_data()
    {
        QTest::addColumn<test::ClipOptions>("first");
        QTest::addColumn<test::ClipOptions>("odd");
        QTest::newRow("frame size") << test::ClipOptions{.withAudio = true}
                                    << test::ClipOptions{.width = 160, .height = 160, .withAudio = true};
        QTest::newRow("frame rate") << test::ClipOptions{} << test::ClipOptions{.fps = 30};
        QTest::newRow("odd has no audio") << test::ClipOptions{.withAudio = true} << test::ClipOptions{};
        QTest::newRow("odd has audio") << test::ClipOptions{} << test::ClipOptions{.withAudio = true};
        QTest::newRow("codec") << test::ClipOptions{} << test::ClipOptions{.codec = QStringLiteral("mpeg4")};
    }

    void mismatchedClipsAreConformedToTheFirst()
    {
        QFETCH(test::ClipOptions, first);
        QFETCH(test::ClipOptions, odd);
        const QStringList clips{dir + QStringLiteral("/a.mp4"), dir + QStringLiteral("/b.mp4"),
                                dir + QStringLiteral("/c.mp4")};
        test::makeClip(clips[0], 1.0, first);
        test::makeClip(clips[1], 1.5, odd);
        test::makeClip(clips[2], 1.0, first);
        test::ConsoleCapture console;
        const QString merged = test::await(FFmpegService().concatVideos(clips), 120000);
        QVERIFY(console.contains(QStringLiteral("重新编码: ") + clips[1]));
        QVERIFY(!console.contains(QStringLiteral("重新编码: ") + clips[2]));
        QVERIFY2(qAbs(test::probeDurationSeconds(merged) - 3.5) < 0.2,
                 qPrintable(QString::number(test::probeDurationSeconds(merged))));
        QCOMPARE(test::probeHasAudio(merged), first.withAudio);
        QFile::remove(merged);
    }

    void unusableClipOrPathIsNamed()
    {
        const QString good = dir + QStringLiteral("/good.mp4");
        test::makeClip(good, 1.0);
        const QString broken = dir + QStringLiteral("/broken.mp4");
        QFile f(broken);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a video at all");
        f.close();
        FFmpegService ffmpeg;
        QVERIFY(failureText(ffmpeg.concatVideos({good, broken})).contains(broken));

        const QString lineBreak = dir + QStringLiteral("/two\nlines.mp4");
        QVERIFY(QFile::copy(good, lineBreak));
        QVERIFY(failureText(ffmpeg.concatVideos({good, lineBreak})).contains(QStringLiteral("换行符")));
    }

    void undecodableImageRunIsStopped()
    {
        // ffmpeg loops on a still it cannot decode and never reaches its 3 s.
        const QString image = dir + QStringLiteral("/broken.png");
        QFile f(image);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromHex("89504e470d0a1a0a") + QByteArray(400, '\x5a'));
        f.close();
        QString failure;
        {
            test::TimingsScope scope;
            timings().ffmpegShortJobLimit = 3s;
            failure = failureText(FFmpegService().convertImageToVideo(image));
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
            programs.add(QStringLiteral("ffmpeg"), "yes '" + warning.trimmed() + "' | head -n " +
                                                       QByteArray::number(kWarnings) +
                                                       " >&2\necho 'concat.txt: Invalid data found' >&2\nexit 1");
            test::ConsoleCapture quiet;
            failure = failureText(FFmpegService().concatVideos(clips));
        }
        const QString shown = QString::fromUtf8(warning.trimmed());
        QCOMPARE(failure, QStringLiteral("FFmpeg 合并失败 (Exit Code: 1)\nstderr: …（省略了前 %1 字节）\n")
                                  .arg(qint64(kWarnings - 7) * warning.size()) +
                              QStringList(7, shown).join(QLatin1Char('\n')) +
                              QStringLiteral("\nconcat.txt: Invalid data found\nstdout: "));

        // A line is cut to its start, and "\r" ends a line as "\n" does.
        OutputTail tail;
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
        const QString still = QStringLiteral("（2 秒没有任何进展，已停止）");
        QTest::newRow("join") << "join" << QByteArray("wait") << QStringLiteral("FFmpeg 合并失败") + still;
        QTest::newRow("join, the same progress again and again")
            << "join"
            << QByteArray("while :; do printf 'frame=5\nfps=3.1\nspeed=0.2x\nprogress=continue\n'; sleep 0.1; done")
            << QStringLiteral("FFmpeg 合并失败") + still;
        QTest::newRow("re-encode") << "reencode" << QByteArray("wait")
                                   << QStringLiteral("视频文件无法转换为统一格式: %1") + still;
        QTest::newRow("probe") << "probe" << QByteArray("wait")
                               << QStringLiteral("无法读取视频文件: %1（运行超过 2 秒仍未结束，已停止）");
        QTest::newRow("image to clip") << "convert" << QByteArray("wait") << QStringLiteral("FFmpeg 转换失败") + still;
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
            if (job == QLatin1String("convert"))
                text = failureText(ffmpeg.convertImageToVideo(image));
            else if (job == QLatin1String("frame"))
                text = test::await(ffmpeg.extractFrame(clips[0], dir + QStringLiteral("/f.jpg"), 100ms))
                           ? QStringLiteral("(a frame)")
                           : console.text();
            else
                text = failureText(ffmpeg.concatVideos(clips));
        }
        const QString expected = failure.arg(clips[job == QLatin1String("reencode") ? 1 : 0]);
        if (job == QLatin1String("frame"))
            QVERIFY2(text.contains(QStringLiteral("[FFmpegService] ") + expected.mid(1, expected.size() - 2)),
                     qPrintable(text));
        else
            QVERIFY2(text.startsWith(expected + QStringLiteral("\nstderr: ")), qPrintable(text));
        const QList<qint64> started = test::startedPids(pids);
        QVERIFY(!started.isEmpty());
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
            QTRY_VERIFY(ended);
        }
        QVERIFY2(failure.startsWith(QStringLiteral("FFmpeg 合并失败（应用程序退出，已停止）")), qPrintable(failure));
        for (const qint64 pid : test::startedPids(pids))
            QTRY_VERIFY(test::processEnded(pid));
    }

    // A damaged clip's 64-bit box size near 2^63 is no position to add to: the clip is refused.
    void damagedBoxSizeIsRefused_data()
    {
        QTest::addColumn<QByteArray>("boxes"); // after the file type box
        const auto box = [](const char *type, const QByteArray &payload) {
            return bigEndian32(quint32(8 + payload.size())) + QByteArray(type, 4) + payload;
        };
        const auto large = [](const char *type, quint64 size) {
            return bigEndian32(1) + QByteArray(type, 4) + bigEndian64(size) + QByteArray(16, '\0');
        };
        QTest::newRow("top level") << large("mdat", 0x7FFFFFFFFFFFFFF8ull);
        QTest::newRow("inside the movie box") << box("moov", box("free", {}) + large("trak", 0x7FFFFFFFFFFFFFFCull));
        QTest::newRow("past 2^63") << large("mdat", 0xFFFFFFFFFFFFFFF0ull);
    }
    void damagedBoxSizeIsRefused()
    {
        QFETCH(QByteArray, boxes);
        const QString good = dir + QStringLiteral("/good.mp4");
        test::makeClip(good, 1.0);
        const QString damaged = dir + QStringLiteral("/damaged.mp4");
        QFile file(damaged);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bigEndian32(16) + QByteArray("ftypisom") + QByteArray(4, '\0') + boxes);
        file.close();
        QVERIFY(!MediaProbe::mp4StreamLayout(damaged));
        test::ConsoleCapture quiet;
        const QString failure = failureText(FFmpegService().concatVideos({good, damaged}));
        QVERIFY2(failure.startsWith(QStringLiteral("视频文件已损坏: ") + damaged), qPrintable(failure));
    }

    // An ffmpeg that dies amid its output (as when the application is killed) or ends well with an
    // empty one: nothing appears under a final name and no work folder stays behind.
    void interruptedRunsLeaveNoFileUnderAFinalName_data()
    {
        QTest::addColumn<QString>("job");
        QTest::addColumn<QByteArray>("ending");
        for (const char *job : {"convert", "frame", "join"}) {
            QTest::addRow("%s, killed", job) << QString::fromLatin1(job) << QByteArray("kill -9 $$");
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
        const QString temp = env.makeDir(QStringLiteral("tmp_") + QString::number(counter));
        QString failure;
        {
            test::StandInPrograms programs(env.root() + QStringLiteral("/fake_ffmpeg_") + QString::number(counter));
            programs.add(QStringLiteral("ffmpeg"), "for last; do :; done\n: > \"$last\"\n" + ending);
            const QByteArray tmpdir = qgetenv("TMPDIR");
            qputenv("TMPDIR", temp.toUtf8());
            test::ConsoleCapture quiet;
            FFmpegService ffmpeg;
            const QString frame = dir + QStringLiteral("/frame.jpg");
            if (job == QLatin1String("convert"))
                failure = failureText(ffmpeg.convertImageToVideo(image));
            else if (job == QLatin1String("join"))
                failure = failureText(ffmpeg.concatVideos({clip, clip}));
            else if (test::await(ffmpeg.extractFrame(clip, frame, 100ms)))
                failure = QStringLiteral("(none)");
            qputenv("TMPDIR", tmpdir);
        }
        if (job == QLatin1String("frame"))
            QVERIFY2(failure.isEmpty(), "an empty frame counted as extracted");
        else
            QVERIFY(!failure.isEmpty());
        QCOMPARE(QDir(temp).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        QStringList beside = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        beside.sort();
        QCOMPARE(beside, (QStringList{QStringLiteral("c.mp4"), QStringLiteral("still.png")}));
    }

    void missingFFmpegGivesTheInstallHint()
    {
        const QString image = dir + QStringLiteral("/still.png");
        test::makeImage(image, 64, 64);
        const QString clip = dir + QStringLiteral("/c.mp4");
        test::makeClip(clip, 1.0);
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", dir.toUtf8());
        test::ConsoleCapture console;
        FFmpegService ffmpeg;
        const QString converted = failureText(ffmpeg.convertImageToVideo(image));
        const QString frame = test::await(ffmpeg.extractFrame(clip, dir + QStringLiteral("/f.jpg"), 100ms))
                                  ? QStringLiteral("yes")
                                  : QString();
        const QString joined = failureText(ffmpeg.concatVideos({clip, clip}));
        qputenv("PATH", path);
        QCOMPARE(converted, FFmpegService::installHint());
        QCOMPARE(joined, FFmpegService::installHint());
        QVERIFY(frame.isEmpty());
        QVERIFY(console.contains(QStringLiteral("[FFmpegService] ⚠️ 未找到打包的 FFmpeg，尝试使用系统 FFmpeg")));
        QVERIFY(console.contains(QStringLiteral("❌ [CRITICAL ERROR CAUGHT] FFmpeg 进程运行失败")));
        QCOMPARE(FFmpegService::installHint().split(QLatin1Char('\n')).size(), 11);
    }

    void heavyTasks()
    {
        HeavyTaskRunner runner;
        const QString file = dir + QStringLiteral("/bytes.bin");
        QCOMPARE(test::await(runner.writeFile(file, QByteArray("abc"))), file);
        QCOMPARE(test::await(runner.writeFile(file, QByteArray("xy"))), file);
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("xy"));

        test::ConsoleCapture console;
        try {
            test::await(runner.writeFile(dir + QStringLiteral("/no/such/dir/x.bin"), QByteArray("a")));
            QFAIL("write into a missing folder succeeded");
        } catch (const Exception &e) {
            QVERIFY(e.message().startsWith(QStringLiteral("文件写入失败: ")));
        }
        QVERIFY(console.contains(QStringLiteral("❌ [CRITICAL ERROR CAUGHT] 文件写入失败")));

        QCOMPARE(test::await(runner.decodeBase64(QStringLiteral("aGVsbG8="))), QByteArray("hello"));
        try {
            test::await(runner.decodeBase64(QStringLiteral("aGVs*bG8=")));
            QFAIL("bad base64 decoded");
        } catch (const Exception &e) {
            QVERIFY(e.message().startsWith(QStringLiteral("Base64 解码失败: ")));
        }
    }
};

QTEST_GUILESS_MAIN(TestFFmpegService)
#include "test_ffmpeg_service.moc"
