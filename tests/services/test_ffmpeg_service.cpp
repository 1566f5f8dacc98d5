// What ffmpeg makes: clips from stills, frames from clips, joined films; the files it refuses and
// the hint when it is missing.
#include "platform/async.h"
#include "platform/errors.h"
#include "services/base/ffmpeg_service.h"
#include "services/base/media_probe.h"
#include "services/media/heavy_task_runner.h"
#include "support/await.h"
#include "support/media_fixtures.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QtEndian>

using namespace orv;
using namespace std::chrono_literals;

namespace {
// MP4 box headers store their numbers with the highest byte first, whatever the machine's own
// order. The value is swapped first and its four bytes are then copied: 16 becomes 00 00 00 10.
QByteArray bigEndian32(quint32 v)
{
    const quint32 be = qToBigEndian(v);
    return QByteArray(reinterpret_cast<const char *>(&be), sizeof be);
}

// The same for the eight-byte size that follows a box type when the 32-bit size field holds 1.
QByteArray bigEndian64(quint64 v)
{
    const quint64 be = qToBigEndian(v);
    return QByteArray(reinterpret_cast<const char *>(&be), sizeof be);
}
} // namespace

class TestFFmpegService : public QObject {
    Q_OBJECT
    test::TestEnv env;
    QString dir;
    int counter = 0;

private Q_SLOTS:
    // Gives each test and data row a fresh folder, so files of the same name, such as good.mp4, do
    // not meet.
    void init() { dir = env.makeDir(QStringLiteral("media_") + QString::number(++counter)); }

    void imageBecomesThreeSecondClipAndRunsCanOverlap()
    {
        const QString image = dir + QStringLiteral("/still.png");
        // The width is odd, while the usual 4:2:0 video formats need even sides, so the conversion
        // also has to cope with a still of awkward size.
        test::makeImage(image, 401, 300);
        test::ConsoleCapture console;
        FFmpegService ffmpeg;
        // Two conversions at once must not share temporary files.
        auto a = ffmpeg.convertImageToVideo(image);
        auto b = ffmpeg.convertImageToVideo(image);
        // Both calls were made before the first wait, so the two jobs are open together; waiting
        // after each call would run them one by one and test nothing about sharing.
        const QString clipA = test::await(std::move(a), 120000);
        const QString clipB = test::await(std::move(b), 120000);
        QVERIFY(clipA != clipB);
        for (const QString &clip : {clipA, clipB}) {
            // The clip lies directly in the temporary folder. Both sides go through QFileInfo so
            // that they are compared as absolute paths.
            QCOMPARE(QFileInfo(clip).absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
            QVERIFY(QFileInfo(clip).fileName().startsWith(QStringLiteral("temp_output_")));
            QVERIFY(qAbs(test::probeDurationSeconds(clip) - 3.0) < 0.15);
            // A still has no sound, yet its clip must carry an audio stream.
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

        // A missing input is reported by its full path.
        QCOMPARE(test::failureText(ffmpeg.convertImageToVideo(dir + QStringLiteral("/none.png"))),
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
        // The position of 1500 ms is written as seconds with three decimals. It stands before -i,
        // where ffmpeg takes it as a seek in the input.
        QVERIFY(console.contains(QStringLiteral(" -ss 1.500 -i ")));
        QVERIFY(console.contains(QStringLiteral("[FFmpegService] 视频首帧提取成功: ") + jpg));

        // The checks below ask what the next call alone prints, so the lines of the successful run
        // must go first.
        console.clear();
        // The picture from the first call still exists at this path, so an old file must not be
        // taken for a new frame. No ffmpeg command may be started for a missing clip; the failure
        // is logged and the answer is false.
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
        // Checks the condition for a stream copy first: if the fixtures differed in layout, the
        // checks below would fail for a reason that has nothing to do with the join.
        QVERIFY(MediaProbe::sameMp4StreamLayout(clips));
        test::ConsoleCapture console;
        FFmpegService ffmpeg;
        const QString merged = test::await(ffmpeg.concatVideos(clips), 120000);
        QVERIFY(QFileInfo(merged).fileName().startsWith(QStringLiteral("merged_video_")));
        QVERIFY(qAbs(test::probeDurationSeconds(merged) - 3.0) < 0.15);
        QVERIFY(console.contains(QStringLiteral("-c copy")));
        QVERIFY(!console.contains(QStringLiteral("重新编码")));
        // Inside single quotes the list needs a quote written as '\'': close, escaped quote, open
        // again. So "it's" appears as it'\''s. The folder is copied first because replace()
        // changes the string it is called on.
        QVERIFY(console.contains(QStringLiteral("file '") +
                                 QString(folder).replace(QStringLiteral("'"), QStringLiteral("'\\''"))));
        QVERIFY(console.contains(QStringLiteral("[FFmpegService] 视频合并成功")));
        QFile::remove(merged);

        // A single clip comes back under its own path with no new file made. A caller that deletes
        // the result after use must allow for this, or it deletes the source.
        QCOMPARE(test::await(ffmpeg.concatVideos({clips[0]})), clips[0]);
        QCOMPARE(test::failureText(ffmpeg.concatVideos({})), QStringLiteral("没有视频文件需要合并"));
        QCOMPARE(test::failureText(ffmpeg.concatVideos({clips[0], folder + QStringLiteral("/gone.mp4")})),
                 QStringLiteral("视频文件不存在: ") + folder + QStringLiteral("/gone.mp4"));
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
        // The text must contain the broken clip's path, so the user can tell which of several
        // clips to replace.
        QVERIFY(test::failureText(ffmpeg.concatVideos({good, broken})).contains(broken));

        const QString lineBreak = dir + QStringLiteral("/two\nlines.mp4");
        // The copy is a good video, so its name is the one thing left to refuse. The concat list
        // has one entry per line, and a line break would split the path.
        QVERIFY(QFile::copy(good, lineBreak));
        QVERIFY(test::failureText(ffmpeg.concatVideos({good, lineBreak})).contains(QStringLiteral("换行符")));
    }

    // A damaged clip's 64-bit box size near 2^63 is no position to add to: the clip is refused.
    void damagedBoxSizeIsRefused_data()
    {
        QTest::addColumn<QByteArray>("boxes"); // after the file type box
        // Builds a well-formed box: a size that counts its own 8 header bytes, the four-letter
        // type, then the payload. With an empty payload the size is 8.
        const auto box = [](const char *type, const QByteArray &payload) {
            return bigEndian32(quint32(8 + payload.size())) + QByteArray(type, 4) + payload;
        };
        // Builds a box in the 64-bit form: the size field holds 1 and the real size follows the
        // type. Just 16 bytes of content follow, whatever size is claimed.
        const auto large = [](const char *type, quint64 size) {
            return bigEndian32(1) + QByteArray(type, 4) + bigEndian64(size) + QByteArray(16, '\0');
        };
        // The size is 2^63 - 8. The box begins at offset 16, right after the file type box, so its
        // end would be 2^63 + 8, more than a signed 64-bit position can hold.
        QTest::newRow("top level") << large("mdat", 0x7FFFFFFFFFFFFFF8ull);
        // Here the movie box itself has a true size and the bad one is a level deeper. The free
        // box puts 8 bytes before the track box, so even counted from the start of the movie box's
        // content, 8 + 2^63 - 4 goes past the limit.
        QTest::newRow("inside the movie box") << box("moov", box("free", {}) + large("trak", 0x7FFFFFFFFFFFFFFCull));
        // The size is 2^64 - 16, which read as a signed number is -16: a position moved by it
        // would go backwards.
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
        // A valid file type box of 4 + 4 + 4 + 4 = 16 bytes comes first, so the file begins like a
        // real MP4 and the row's boxes are reached.
        file.write(bigEndian32(16) + QByteArray("ftypisom") + QByteArray(4, '\0') + boxes);
        file.close();
        // The layout reader has to give no result at all, and the join below has to turn that into
        // a message naming the damaged clip.
        QVERIFY(!MediaProbe::mp4StreamLayout(damaged));
        test::ConsoleCapture quiet;
        const QString failure = test::failureText(FFmpegService().concatVideos({good, damaged}));
        QVERIFY2(failure.startsWith(QStringLiteral("视频文件已损坏: ") + damaged), qPrintable(failure));
    }

    void missingFFmpegGivesTheInstallHint()
    {
        const QString image = dir + QStringLiteral("/still.png");
        test::makeImage(image, 64, 64);
        const QString clip = dir + QStringLiteral("/c.mp4");
        test::makeClip(clip, 1.0);
        const QByteArray path = qgetenv("PATH");
        // The search path now leads to a folder that holds just the still and the clip, so no
        // ffmpeg is found there. Both fixtures had to be made before this.
        qputenv("PATH", dir.toUtf8());
        test::ConsoleCapture console;
        FFmpegService ffmpeg;
        const QString converted = test::failureText(ffmpeg.convertImageToVideo(image));
        // The results are kept and compared later: a failed check leaves the function at once, and
        // PATH would then stay changed for the tests that follow.
        const QString frame = test::await(ffmpeg.extractFrame(clip, dir + QStringLiteral("/f.jpg"), 100ms))
                                  ? QStringLiteral("yes")
                                  : QString();
        const QString joined = test::failureText(ffmpeg.concatVideos({clip, clip}));
        qputenv("PATH", path);
        QCOMPARE(converted, FFmpegService::installHint());
        QCOMPARE(joined, FFmpegService::installHint());
        QVERIFY(frame.isEmpty());
        QVERIFY(console.contains(QStringLiteral("[FFmpegService] ⚠️ 未找到打包的 FFmpeg，尝试使用系统 FFmpeg")));
        QVERIFY(console.contains(QStringLiteral("❌ [CRITICAL ERROR CAUGHT] FFmpeg 进程运行失败")));
        // Eleven lines, that is ten line breaks; a changed hint needs this number changed with it.
        QCOMPARE(FFmpegService::installHint().split(QLatin1Char('\n')).size(), 11);
    }

    void heavyTasks()
    {
        HeavyTaskRunner runner;
        const QString file = dir + QStringLiteral("/bytes.bin");
        QCOMPARE(test::await(runner.writeFile(file, QByteArray("abc"))), file);
        // The second content is shorter than the first, so the file must be replaced and not
        // written over from the start, which would leave "xyc".
        QCOMPARE(test::await(runner.writeFile(file, QByteArray("xy"))), file);
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("xy"));

        test::ConsoleCapture console;
        try {
            test::await(runner.writeFile(dir + QStringLiteral("/no/such/dir/x.bin"), QByteArray("a")));
            QFAIL("write into a missing folder succeeded");
        } catch (const Exception &e) {
            // The error keeps a fixed beginning, while the system's reason after it may vary and
            // is not compared.
            QVERIFY(e.message().startsWith(QStringLiteral("文件写入失败: ")));
        }
        QVERIFY(console.contains(QStringLiteral("❌ [CRITICAL ERROR CAUGHT] 文件写入失败")));

        QCOMPARE(test::await(runner.decodeBase64(QStringLiteral("aGVsbG8="))), QByteArray("hello"));
        try {
            // The asterisk is outside the Base64 alphabet. Qt's default decoding skips such
            // characters, so this passes only with strict decoding, which reports bad input
            // instead of returning wrong bytes.
            test::await(runner.decodeBase64(QStringLiteral("aGVs*bG8=")));
            QFAIL("bad base64 decoded");
        } catch (const Exception &e) {
            QVERIFY(e.message().startsWith(QStringLiteral("Base64 解码失败: ")));
        }
    }
};

QTEST_GUILESS_MAIN(TestFFmpegService)
#include "test_ffmpeg_service.moc"
