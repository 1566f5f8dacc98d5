// Joined clips that differ from the first (frame size, rate, codec, sound) are conformed to it;
// a clip that matches is joined as it is.
#include "services/base/ffmpeg_service.h"
#include "support/await.h"
#include "support/media_fixtures.h"
#include "support/test_env.h"

#include <QFile>
#include <QTest>

// Registers ClipOptions with the meta-type system, through which addColumn and QFETCH carry a
// column's value from the data function to the test.
Q_DECLARE_METATYPE(orv::test::ClipOptions)

using namespace orv;

class TestFFmpegConform : public QObject {
    Q_OBJECT
    test::TestEnv env;
    QString dir;
    int counter = 0;

private Q_SLOTS:
    // Runs before each data row too, so a row works in a folder of its own and finds no clips from
    // the row before.
    void init() { dir = env.makeDir(QStringLiteral("media_") + QString::number(++counter)); }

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
        // The odd clip stands between two made from the same options: the second must be
        // re-encoded and the third left alone. Its length differs as well, so the total shows
        // whether it was joined whole.
        test::makeClip(clips[0], 1.0, first);
        test::makeClip(clips[1], 1.5, odd);
        test::makeClip(clips[2], 1.0, first);
        test::ConsoleCapture console;
        const QString merged = test::await(FFmpegService().concatVideos(clips), 120000);
        QVERIFY(console.contains(QStringLiteral("重新编码: ") + clips[1]));
        QVERIFY(!console.contains(QStringLiteral("重新编码: ") + clips[2]));
        const double seconds = test::probeDurationSeconds(merged);
        // 1.0 + 1.5 + 1.0 s gives 3.5 s. The 0.2 s of play leaves room for frame and audio packet
        // rounding, yet a lost clip would miss by at least 1 s.
        QVERIFY2(qAbs(seconds - 3.5) < 0.2, qPrintable(QString::number(seconds)));
        // Sound follows the first clip in both directions: a silent odd clip must not cost the
        // film its sound, and an odd clip with sound must not add a stream to a silent film.
        QCOMPARE(test::probeHasAudio(merged), first.withAudio);
        QFile::remove(merged);
    }
};

QTEST_GUILESS_MAIN(TestFFmpegConform)
#include "test_ffmpeg_conform.moc"
