/*
 * Makes clips and images with the test helpers, then reads them back from disk to check what was
 * asked for. Clips go through the duration and audio probes, images through Qt's own loader. Both
 * tests write to the environment's one temporary folder, so file names must differ.
 */
#include "platform/errors.h"
#include "support/media_fixtures.h"
#include "support/test_env.h"

#include <QImage>
#include <QScopeGuard>
#include <QTest>

using namespace orv;

class TestMediaFixtures : public QObject {
    Q_OBJECT
    test::TestEnv env;

private Q_SLOTS:
    void clipsHaveTheAskedLengthAndTracks()
    {
        const QString silent = env.temp() + QStringLiteral("/silent.mp4");
        test::makeClip(silent, 1.5, {.width = 160, .height = 120, .fps = 12});
        // At 12 frames a second, 1.5 s is 18 frames, and the 0.15 s tolerance is just under two of
        // them.
        QVERIFY(qAbs(test::probeDurationSeconds(silent) - 1.5) < 0.15);
        QVERIFY(!test::probeHasAudio(silent));

        const QString sound = env.temp() + QStringLiteral("/sound.mp4");
        test::makeClip(sound, 1.0, {.withAudio = true});
        QVERIFY(qAbs(test::probeDurationSeconds(sound) - 1.0) < 0.15);
        QVERIFY(test::probeHasAudio(sound));

        // The same clip again is the first one's bytes: no second encode (no ffmpeg on the path).
        const QString again = env.temp() + QStringLiteral("/again.mp4");
        {
            const QByteArray path = qgetenv("PATH");
            // Runs at the end of the block even if makeClip throws, so the probes below have the
            // real PATH again.
            const auto restore = qScopeGuard([&path] { qputenv("PATH", path); });
            qputenv("PATH", "");
            test::makeClip(again, 1.0, {.withAudio = true});
        }
        QVERIFY(qAbs(test::probeDurationSeconds(again) - 1.0) < 0.15);
        QVERIFY(test::probeHasAudio(again));

        QVERIFY_THROWS_EXCEPTION(IoError, test::probeDurationSeconds(env.temp() + QStringLiteral("/missing.mp4")));
    }

    void imagesHaveTheAskedSizeAndFormat()
    {
        for (const QString name : {QStringLiteral("a.png"), QStringLiteral("b.jpg")}) {
            const QString path = env.temp() + QLatin1Char('/') + name;
            // The sides differ, so swapped width and height would fail the size check.
            test::makeImage(path, 64, 48);
            QImage image;
            QVERIFY2(image.load(path, name.endsWith(QLatin1String("png")) ? "PNG" : "JPG"), qPrintable(name));
            QCOMPARE(image.size(), QSize(64, 48));
        }
    }
};

QTEST_GUILESS_MAIN(TestMediaFixtures)
#include "test_media_fixtures.moc"
