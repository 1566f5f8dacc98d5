/*
 * Checks how a shot's video fields turn into a busy flag, a finished flag, a grid cell and a
 * progress chip, and how a list of shots turns into one banner. The rows are built from short
 * codes: shot() sets the fields of one SceneModel, and shots() maps each letter of a string to
 * such a call. Each _data slot fills the table that the slot of the same name reads row by row.
 * The banner rows build on the shot rules, since a shot can count as finished and as failed at
 * once.
 */
#include "logic/auto_mode_view_rules.h"

#include <QTest>

// Must stand at global scope, outside orv, and before the addColumn and QFETCH that use the type;
// hence the qualified name.
Q_DECLARE_METATYPE(orv::SceneModel)

using namespace orv;
using namespace orv::automode;

namespace {

// A shot from a short code: v clip present, g generating flag; then the status and job word.
SceneModel shot(const QString &flags, SceneStatus status, const QString &job = {}, double progress = 0)
{
    SceneModel s;
    if (flags.contains(QLatin1Char('v')))
        s.videoUrl = QStringLiteral("https://cdn.example/clip.mp4");
    s.isGeneratingVideo = flags.contains(QLatin1Char('g'));
    s.status = status;
    // Without a job word the field keeps its default, so a row can tell "no word" from a given
    // one.
    if (!job.isEmpty())
        s.generationStatus = job;
    s.videoGenerationProgress = progress;
    return s;
}

// Shots for a banner: F finished, E failed with an earlier clip, X failed without one, B busy.
QList<SceneModel> shots(const QString &codes)
{
    QList<SceneModel> list;
    for (const QChar c : codes) {
        switch (c.toLatin1()) {
        case 'F':
            list << shot(QStringLiteral("v"), SceneStatus::success);
            break;
        case 'E':
            list << shot(QStringLiteral("v"), SceneStatus::error);
            break;
        case 'X':
            list << shot(QString(), SceneStatus::error);
            break;
        // Any letter other than F, E and X lands here, so a mistyped code counts as a busy shot.
        default:
            list << shot(QStringLiteral("g"), SceneStatus::processing, QStringLiteral("processing"), 0.5);
        }
    }
    return list;
}

} // namespace

class TestAutoModeVideoRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void shotState_data()
    {
        QTest::addColumn<SceneModel>("scene");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("finished");
        QTest::addColumn<int>("cell");
        QTest::addColumn<QString>("chip");
        // Expected wherever the chip has no percentage to tell. The chip is compared for idle and
        // finished shots too, so it must give this text for them as well.
        const QString busyChip = QStringLiteral("生成中...");
        QTest::newRow("nothing yet") << shot({}, SceneStatus::idle) << false << false << int(VideoCell::none)
                                     << busyChip;
        QTest::newRow("finished clip") << shot(QStringLiteral("v"), SceneStatus::success) << false << true
                                       << int(VideoCell::tile) << busyChip;
        // The clip decides, not the status: an error over an earlier clip still counts as finished
        // and shows the tile.
        QTest::newRow("failed, earlier clip kept")
            << shot(QStringLiteral("v"), SceneStatus::error) << false << true << int(VideoCell::tile) << busyChip;
        QTest::newRow("failed without clip")
            << shot({}, SceneStatus::error) << false << false << int(VideoCell::failed) << busyChip;
        // Busy from the job word alone, though the flag and the status say otherwise.
        QTest::newRow("given up with progress")
            << shot({}, SceneStatus::idle, QStringLiteral("processing"), 0.37) << true << false
            << int(VideoCell::progress) << QStringLiteral("处理中... 37%");
        // 0.456 is 45.6 percent, which is cut to 45; rounding would give 46.
        QTest::newRow("percent cut, not rounded")
            << shot(QStringLiteral("g"), SceneStatus::processing, QStringLiteral("processing"), 0.456) << true << false
            << int(VideoCell::progress) << QStringLiteral("处理中... 45%");
        // Progress separates this row from the next: at 0 the cell is queued, at 0.2 it is
        // progress and the chip reads 20%.
        QTest::newRow("queueing at zero")
            << shot(QStringLiteral("g"), SceneStatus::queueing, QStringLiteral("queueing")) << true << false
            << int(VideoCell::queued) << busyChip;
        QTest::newRow("queueing with progress")
            << shot(QStringLiteral("g"), SceneStatus::queueing, QStringLiteral("queueing"), 0.2) << true << false
            << int(VideoCell::progress) << QStringLiteral("处理中... 20%");
        // The flag alone makes the shot busy, but without a job word the chip stays general.
        QTest::newRow("generating, no word")
            << shot(QStringLiteral("g"), SceneStatus::idle) << true << false << int(VideoCell::progress) << busyChip;
        // A clip being made again is busy and not finished, but its old clip still shows.
        QTest::newRow("clip being remade")
            << shot(QStringLiteral("vg"), SceneStatus::processing, QStringLiteral("processing"), 0.1) << true << false
            << int(VideoCell::tile) << QStringLiteral("处理中... 10%");
        // The job word outranks the error status, so the cell is progress and not failed.
        QTest::newRow("failed while the job word says busy")
            << shot({}, SceneStatus::error, QStringLiteral("processing"), 0.3) << true << false
            << int(VideoCell::progress) << QStringLiteral("处理中... 30%");
    }
    void shotState()
    {
        QFETCH(SceneModel, scene);
        QFETCH(bool, busy);
        QFETCH(bool, finished);
        QFETCH(int, cell);
        QFETCH(QString, chip);
        // The four rules are compared on the same scene, so a row also pins how they fit together.
        // QCOMPARE leaves the slot at the first mismatch, and later ones are then not checked.
        QCOMPARE(isVideoBusy(scene), busy);
        QCOMPARE(isVideoFinished(scene), finished);
        QCOMPARE(int(videoCell(scene)), cell);
        QCOMPARE(videoProgressChip(scene), chip);
    }

    void banner_data()
    {
        QTest::addColumn<QString>("codes");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("all finished") << QStringLiteral("FF") << int(BannerKind::success)
                                      << QStringLiteral("✓ 所有视频已生成完成！可以输入\"继续\"进入最终合并步骤。");
        // One F among three shots gives 1 / 3; the busy shots count in the total.
        QTest::newRow("some busy") << QStringLiteral("FBB") << int(BannerKind::progress)
                                   << QStringLiteral("视频生成进度: 1 / 3 已完成");
        // A failed shot with an earlier clip counts as finished and as failed: failure wins.
        QTest::newRow("failed with clip")
            << QStringLiteral("FE") << int(BannerKind::failure)
            << QStringLiteral("有 1 个场景视频生成失败，请先点击\"重新生成\"按钮修复失败的场景。");
        // Failure also wins over the busy shot in the middle, and the number is that of the failed
        // shots, 2, not of the list.
        QTest::newRow("two failed") << QStringLiteral("XBX") << int(BannerKind::failure)
                                    << QStringLiteral(
                                           "有 2 个场景视频生成失败，请先点击\"重新生成\"按钮修复失败的场景。");
    }
    void banner()
    {
        QFETCH(QString, codes);
        QFETCH(int, kind);
        QFETCH(QString, text);
        const Banner b = videoBanner(shots(codes));
        QCOMPARE(int(b.kind), kind);
        QCOMPARE(b.text, text);
    }
};

// Runs without an application object, so the rules tested here must not need one.
QTEST_APPLESS_MAIN(TestAutoModeVideoRules)
#include "test_auto_mode_video_rules.moc"
