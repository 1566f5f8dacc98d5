/*
 * Exercises the image step of the auto mode screen in a real window against a faked server: its
 * banner, shot cards, picture areas, prompt fields and regenerate buttons. Each test builds a
 * project from a fixture, has it stored and opened, and then reads the widgets by object name. To
 * imitate a running batch, a test writes straight into the project that the provider holds and
 * calls notify(), which returns once the views have redrawn. The rig and the window are shared as
 * members; a new rig is made for every test row, and the window must go before the rig it was
 * opened on.
 */
#include "logic/auto_mode_view_rules.h"
#include "platform/async.h"
#include "platform/timings.h"
#include "rig/accessibility_check.h"
#include "rig/app_rig.h"
#include "rig/auto_mode_fixtures.h"
#include "services/app/theme_manager.h"
#include "services/automode/auto_mode_helpers.h"
#include "services/automode/auto_mode_provider.h"
#include "services/generation/api_config_manager.h"
#include "services/media/data_uri_image_cache.h"
#include "support/fake_services.h"
#include "views/automode/auto_mode_screen.h"
#include "views/automode/error_card.h"
#include "views/automode/image_shot_card.h"
#include "views/automode/image_step_view.h"
#include "views/automode/shot_image_area.h"
#include "views/automode/shot_prompt_fields.h"
#include "views/automode/status_banner.h"
#include "views/kit/accent_button.h"
#include "views/kit/busy_indicator.h"
#include "views/kit/card_list.h"
#include "views/kit/growing_text_edit.h"
#include "views/kit/image_view.h"
#include "views/kit/progress_ring.h"
#include "views/kit/slide_stack.h"
#include "views/kit/tag.h"
#include "views/kit/theme_styler.h"
#include "views/kit/tinted_text.h"
#include "views/kit/toast.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollBar>
#include <QTest>

using namespace orv;
using namespace std::chrono_literals;

namespace {

// The one project id used here. held() looks projects up by it, so a project made with another id
// would not be found after opening.
const QString kId = QStringLiteral("p1");

// Encodes a square picture in memory, a diagonal gradient from the top left to the bottom right
// corner. Passing the same colour twice gives a flat picture.
QByteArray pngBytes(int side, QColor from, QColor to)
{
    // A new QImage holds undefined pixels; the gradient fill below covers the whole rectangle, so
    // none of them reach the PNG.
    QImage image(side, side, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, side, side);
    g.setColorAt(0, from);
    g.setColorAt(1, to);
    p.fillRect(image.rect(), g);
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A flat 16 pixel picture carried inside the address itself, so a shot can have an image without a
// file or a request.
QString dataUri(QColor colour)
{
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(pngBytes(16, colour, colour).toBase64());
}

// A visible widget under root with this name.
QWidget *shown(QWidget *root, const QString &name)
{
    // Names repeat, since each card has its own set of children, so the first match that is not
    // hidden counts. isVisibleTo(root) asks only about the widgets up to root and does not depend
    // on the window being on screen.
    for (QWidget *w : root->findChildren<QWidget *>(name))
        if (w->isVisibleTo(root))
            return w;
    // Null means either that no widget has the name or that all of them are hidden; the tests
    // treat both as not shown.
    return nullptr;
}

} // namespace

// Qt Test runs each private slot as a test and takes its rows from the slot of the same name
// ending in _data. init() and cleanup() run around every row, so no row sees the project, window
// or server of another.
class TestAutoModeImageStep : public QObject {
    Q_OBJECT
    std::unique_ptr<test::AppRig> rig;
    // Declared after the rig, so that it is also destroyed before it, the same order that
    // cleanup() follows.
    test::AutoModeWindow w;

    // Stores the project, opens the screen on it by id, then copies the shots, the busy flag and
    // the error into the held project and redraws. Tests can rely on the views showing exactly
    // what they passed in.
    test::AutoModeWindow &open(const AutoModeProject &project, QSize size = QSize(1280, 800))
    {
        // Has to come before the screen opens, because the screen is given only the id.
        test::storeAutoModeProject(*rig, project);
        w = test::openAutoModeScreen(*rig, {{QStringLiteral("id"), project.id()}}, size);
        // Busy states and missing files are not read back from the store: they are set as a
        // running batch would hold them.
        held()->scenes = project.scenes;
        held()->isProcessing = project.isProcessing;
        held()->errorMessage = project.errorMessage;
        notify();
        return w;
    }
    // A stored project without shots is read back at an earlier step: the shots go after opening.
    test::AutoModeWindow &openWithoutShots(QSize size = QSize(1280, 800))
    {
        // Opens with one shot so that the screen lands on the image step, then empties the list,
        // which starts the slide to the notice.
        open(test::autoModeProjectAt(AutoModeStep::image, 1, kId), size);
        held()->scenes.clear();
        notify();
        // Waits out that slide so callers look at a settled page. The function returns a
        // reference, so the QVERIFY macros, which leave with a plain return, cannot be used here;
        // a timeout ends the whole run instead.
        if (!QTest::qWaitFor([this] { return !w.find<SlideStack>(QStringLiteral("imageStepStack"))->isAnimating(); }))
            qFatal("the image step never settled");
        return w;
    }
    // The provider's own project, not a copy: what a test writes through it is what the views draw
    // at the next notify().
    ProjectPtr held() { return rig->context().autoMode().getProjectById(kId); }
    CardList *list() { return w.find<CardList>(QStringLiteral("imageShotList")); }
    // The list makes its cards gradually. A test that wants a late card first scrolls until
    // createdCount() equals count().
    ImageShotCard *card(int i) { return list()->cardAt<ImageShotCard>(i); }
    StatusBanner *banner() { return w.find<StatusBanner>(QStringLiteral("imageBanner")); }
    // Writes a gradient PNG into the rig's shots directory and returns its path. Using a name
    // again replaces the earlier file.
    QString file(const QString &name, QColor from, QColor to, int side = 256)
    {
        const QString path = QDir(rig->env().makeDir(QStringLiteral("shots"))).filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        // The bytes reach the disk when f is closed at the end of the function, before the caller
        // can use the path.
        f.write(pngBytes(side, from, to));
        return path;
    }
    void notify()
    {
        test::notifyAutoMode(*rig);
        // The render is a posted call: delivered here, while a slide it starts still runs.
        QTest::qWait(0);
        // A second round for events that were posted while the first one ran.
        QCoreApplication::processEvents();
    }

private Q_SLOTS:
    void init() { rig = std::make_unique<test::AppRig>(); }
    void cleanup()
    {
        // The window goes first: the other order would leave its views alive on a rig that no
        // longer exists.
        w = {};
        rig.reset();
    }

    // A shot counts as done when it has an image and is not being processed, so "cp" reads 1 / 2
    // although both shots carry a picture. With "cccE" every shot has a picture, yet the one
    // failure takes the place of the success text.
    void banners_data()
    {
        // One letter per shot: c an image, - nothing, p processing over an image, E failed over
        // an earlier image.
        QTest::addColumn<QString>("codes");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("color");
        QTest::addColumn<QColor>("textColor");
        // The empty code takes its own branch in banners(), where the text and colour columns are
        // not compared.
        QTest::newRow("no shots") << QString() << QString() << QColor() << QColor();
        QTest::newRow("two of four") << QStringLiteral("cc--") << QStringLiteral("图片生成进度: 2 / 4 已完成")
                                     << QColor(0xFFFF6B9D) << QColor(255, 255, 255, 230);
        QTest::newRow("all complete, one failed over its image")
            << QStringLiteral("cccE")
            << QStringLiteral("有 1 个场景图片生成失败，请先点击\"重新生成\"按钮修复失败的场景。") << QColor(0xFFF44336)
            << QColor(0xFFEF9A9A);
        QTest::newRow("all complete") << QStringLiteral("cc")
                                      << QStringLiteral("✓ 所有图片已生成完成！可以输入\"继续\"进入视频生成步骤。")
                                      << QColor(0xFF00E676) << QColor(0xFF00E676);
        QTest::newRow("processing with an image is not done")
            << QStringLiteral("cp") << QStringLiteral("图片生成进度: 1 / 2 已完成") << QColor(0xFFFF6B9D)
            << QColor(255, 255, 255, 230);
    }
    void banners()
    {
        QFETCH(QString, codes);
        QFETCH(QString, text);
        QFETCH(QColor, color);
        QFETCH(QColor, textColor);
        if (codes.isEmpty()) {
            openWithoutShots();
            auto *view = w.find<ImageStepView>(QStringLiteral("ImageStepView"));
            QVERIFY(shown(view, QStringLiteral("imageNoScenes")));
            QCOMPARE(w.find<TintedText>(QStringLiteral("imageNoScenesText"))->text(), QStringLiteral("暂无场景"));
            // Passes whether the widget is hidden or was never made, as shown() does not tell the
            // two apart.
            QVERIFY(!shown(view, QStringLiteral("imageBanner")));
            QVERIFY(!shown(view, QStringLiteral("imageShotList")));
            return;
        }
        AutoModeProject p = test::autoModeProjectAt(AutoModeStep::image, int(codes.size()), kId);
        for (int i = 0; i < codes.size(); ++i) {
            SceneModel &s = p.scenes[i];
            const char c = codes.at(i).toLatin1();
            // Every letter except "-" gets an image, including p and E, which is what makes them
            // cases of processing and failing over an existing picture.
            if (c != '-')
                s.imageUrl = dataUri(Qt::cyan);
            if (c == 'E')
                s.status = SceneStatus::error;
        }
        // Letters c and "-" keep the status that the fixture gave the shot.
        for (int i = 0; i < codes.size(); ++i)
            if (codes.at(i) == QLatin1Char('p'))
                p.scenes[i].status = SceneStatus::processing;
        open(p);
        auto *view = w.find<ImageStepView>(QStringLiteral("ImageStepView"));
        QVERIFY(view);
        QVERIFY(!shown(view, QStringLiteral("imageNoScenes")));
        QVERIFY(banner()->isVisible());
        QCOMPARE(banner()->text(), text);
        QCOMPARE(banner()->color(), color);
        QCOMPARE(banner()->textColor(), textColor);
        // Each shot has its place in the list whatever its state, also those without an image.
        QCOMPARE(list()->count(), codes.size());
    }

    // The stack slides only when the page changes between notice and list. The test goes from
    // shots to none and back, with one redraw in between that must not move anything.
    void noticeAndListSwitchOnlyWhenTheKindChanges()
    {
        // Long enough that a slide is still running when a busy machine gets to look at it.
        timings().stepViewTransition = std::chrono::milliseconds(3000);
        // A view made with its shots shows them at once.
        open(test::autoModeProjectAt(AutoModeStep::image, 2, kId));
        auto *stack = w.find<SlideStack>(QStringLiteral("imageStepStack"));
        QVERIFY(!stack->isAnimating());
        QVERIFY(banner()->isVisible());
        // Keeps the shots while the held list is emptied, so that the same ones can be put back
        // below.
        const QList<SceneModel> scenes = held()->scenes;
        held()->scenes.clear();
        notify();
        // notify() returns while the 3000 ms slide is running, and current() already names the
        // page being slid to.
        QVERIFY(stack->isAnimating());
        QCOMPARE(stack->current(), w.find<QWidget>(QStringLiteral("imageNoScenes")));
        QTRY_VERIFY_WITH_TIMEOUT(!stack->isAnimating(), 30000);
        // Nothing has changed since the last draw, so this redraw must not start another slide.
        notify();
        QVERIFY(!stack->isAnimating());
        held()->scenes = scenes;
        notify();
        QVERIFY(stack->isAnimating());
        QCOMPARE(stack->current(), w.find<QWidget>(QStringLiteral("imageShots")));
    }

    // Together the rows fix which state wins: a picture beats running progress, progress beats an
    // earlier failure, and the empty text is left for a shot that has none of these. A local file
    // comes before the web address, which serves as its fallback.
    void imageArea_data()
    {
        // local/url: "" none, "@missing" a file that is gone, "@file" a real file, "@web" a served
        // image, "@404" an address that fails, "@data" a data text, "@baddata" one that is no image.
        QTest::addColumn<QString>("local");
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("generating");
        QTest::addColumn<double>("progress");
        QTest::addColumn<QString>("generationStatus");
        QTest::addColumn<QString>("errorMessage");
        QTest::addColumn<ShotImageArea::Shown>("expected");
        // Compared word for word for error, progress and empty. For the other states it only tells
        // whether the load failure text may be visible.
        QTest::addColumn<QString>("text"); // the text shown besides the icon, "" for none
        using S = ShotImageArea::Shown;
        // The column is a plain int, so the status travels as a number and is cast back in
        // imageArea().
        const int error = int(SceneStatus::error);
        const int idle = int(SceneStatus::idle);
        QTest::newRow("failed without a message") << ""
                                                  << "" << error << false << 0.0 << ""
                                                  << "" << S::error << "";
        QTest::newRow("failed with a message") << ""
                                               << "" << error << false << 0.0 << ""
                                               << "额度不足" << S::error << "额度不足";
        // The status is still error from the last attempt, but a new one is running and its
        // progress is shown instead.
        QTest::newRow("failed, drawn again") << ""
                                             << "" << error << true << 0.0 << ""
                                             << "" << S::progress << "生成中...";
        QTest::newRow("local file") << "@file"
                                    << "" << idle << false << 0.0 << ""
                                    << "" << S::image << "";
        QTest::newRow("local file gone, web address") << "@missing"
                                                      << "@web" << idle << false << 0.0 << ""
                                                      << "" << S::image << "";
        QTest::newRow("local file gone, nothing else") << "@missing"
                                                       << "" << idle << false << 0.0 << ""
                                                       << "" << S::broken << "";
        // Broken like the "web fails" row with the same address, but without the load failure
        // text, because this shot also names a local file.
        QTest::newRow("local file gone, web fails") << "@missing"
                                                    << "@404" << idle << false << 0.0 << ""
                                                    << "" << S::broken << "";
        QTest::newRow("data text") << ""
                                   << "@data" << idle << false << 0.0 << ""
                                   << "" << S::image << "";
        QTest::newRow("data text that is no image") << ""
                                                    << "@baddata" << idle << false << 0.0 << ""
                                                    << "" << S::broken << "";
        QTest::newRow("web fails") << ""
                                   << "@404" << idle << false << 0.0 << ""
                                   << "" << S::broken << "图片加载失败";
        // The percentage is cut, not rounded: 0.456 gives 45.6 and is shown as 45%, not 46%.
        QTest::newRow("processing, cut percent") << ""
                                                 << "" << idle << true << 0.456 << "processing"
                                                 << "" << S::progress << "处理中... 45%";
        // At a progress of zero there is no number to show, so the text has no percentage and the
        // spinner stands in for the ring.
        QTest::newRow("queueing, spinning") << ""
                                            << "" << idle << true << 0.0 << "queueing"
                                            << "" << S::progress << "队列中...";
        // The shot is half way through a new drawing, yet the picture it already has stays up.
        QTest::newRow("image wins over drawing") << ""
                                                 << "@data" << idle << true << 0.5 << "processing"
                                                 << "" << S::image << "";
        QTest::newRow("nothing") << ""
                                 << "" << idle << false << 0.0 << ""
                                 << "" << S::empty << "暂无图片";
    }
    void imageArea()
    {
        QFETCH(QString, local);
        QFETCH(QString, url);
        QFETCH(int, status);
        QFETCH(bool, generating);
        QFETCH(double, progress);
        QFETCH(QString, generationStatus);
        QFETCH(QString, errorMessage);
        QFETCH(ShotImageArea::Shown, expected);
        QFETCH(QString, text);
        // Only this address is made to fail; the "@web" rows use another one.
        rig->server().on("GET", QStringLiteral("/files/gone.png"), test::FakeResponse::text(404, "gone"));
        // The rows are built before init() has made a rig, so they cannot hold real paths or the
        // server's address. They carry marks instead, which are turned into values here.
        auto resolve = [&](const QString &ref) -> std::optional<QString> {
            // No value at all rather than an empty string, so the shot has neither a path nor an
            // address.
            if (ref.isEmpty())
                return std::nullopt;
            if (ref == QLatin1String("@missing"))
                return rig->env().makeDir(QStringLiteral("none")) + QStringLiteral("/gone.png");
            if (ref == QLatin1String("@file"))
                return file(QStringLiteral("a.png"), Qt::red, Qt::blue);
            if (ref == QLatin1String("@web"))
                return rig->server().baseUrl() + QStringLiteral("/files/image.png");
            if (ref == QLatin1String("@404"))
                return rig->server().baseUrl() + QStringLiteral("/files/gone.png");
            if (ref == QLatin1String("@data"))
                return dataUri(Qt::green);
            // Everything that is not one of the marks above ends here. In these rows that is only
            // "@baddata", but a misspelt mark would be taken for bad data too.
            return QStringLiteral("data:image/png;base64,aGVsbG8=");
        };
        AutoModeProject p = test::autoModeProjectAt(AutoModeStep::image, 1, kId);
        SceneModel &s = p.scenes[0];
        s.localImagePath = resolve(local);
        s.imageUrl = resolve(url);
        s.status = SceneStatus(status);
        s.isGeneratingImage = generating;
        s.imageGenerationProgress = progress;
        // An empty column leaves the shot as the fixture made it and does not store an empty text.
        if (!generationStatus.isEmpty())
            s.generationStatus = generationStatus;
        if (!errorMessage.isEmpty())
            s.errorMessage = errorMessage;
        open(p);
        ShotImageArea *area = card(0)->imageArea();
        // Loading and falling back take time, so the state is waited for here and compared again
        // once everything has settled.
        QTRY_COMPARE(area->shown(), expected);
        if (expected == ShotImageArea::Shown::image)
            QTRY_COMPARE(area->imageView()->state(), ImageView::State::ready);
        rig->settle(); // a later fallback or failure would show by now
        QCOMPARE(area->shown(), expected);
        // Never the load failure for a data text or a file.
        QCOMPARE(bool(shown(area, QStringLiteral("shotImageBrokenText"))), text == QStringLiteral("图片加载失败"));
        switch (expected) {
        case ShotImageArea::Shown::error: {
            // The general error text is expected in every failed row, the detail line only in the
            // row that has a message.
            auto *detail = shown(area, QStringLiteral("shotImageErrorDetail"));
            QCOMPARE(bool(detail), !text.isEmpty());
            QVERIFY(shown(area, QStringLiteral("shotImageErrorText")));
            if (detail)
                QCOMPARE(static_cast<TintedText *>(detail)->text(), text);
            break;
        }
        case ShotImageArea::Shown::progress: {
            QCOMPARE(area->findChild<TintedText *>(QStringLiteral("shotImageProgressText"))->text(), text);
            auto *ring = area->findChild<ProgressRing *>(QStringLiteral("shotImageRing"));
            // Exactly one of ring and spinner is visible: 0.456 shows the ring, 0.0 the spinner.
            QCOMPARE(ring->isVisibleTo(area), progress > 0);
            QCOMPARE(area->findChild<BusyIndicator *>(QStringLiteral("shotImageSpinner"))->isVisibleTo(area),
                     progress <= 0);
            if (progress > 0) {
                // The ring gets the full 0.456, while the text next to it is cut to 45%.
                QCOMPARE(ring->value(), progress);
                QCOMPARE(ring->palette().color(QPalette::Link), QColor(0xFFFF6B9D));
            }
            break;
        }
        case ShotImageArea::Shown::empty:
            QCOMPARE(area->findChild<TintedText *>(QStringLiteral("shotImageEmptyText"))->text(), text);
            break;
        // A picture and a broken picture have no text of their own to compare; the checks before
        // the switch cover them.
        default:
            break;
        }
    }

    // Fills the box with a solid colour and samples single pixels of the drawn view: both left
    // corners must be covered to the edge, both right corners must not.
    void picturesKeepTheBoxsRoundedRightCorners()
    {
        open(test::autoModeProjectAt(AutoModeStep::image, 1, kId));
        auto *view = card(0)->findChild<ImageView *>(QStringLiteral("shotImage"));
        QVERIFY(view);
        // A picture of the box's own shape fills it to the corners.
        QImage red(card(0)->findChild<ShotImageArea *>()->size(), QImage::Format_RGB32);
        // One strong colour lets a single pixel tell whether the picture was painted there.
        red.fill(Qt::red);
        const QString path = QDir(rig->env().makeDir(QStringLiteral("shots"))).filePath(QStringLiteral("box.png"));
        QVERIFY(red.save(path));
        // Set only after opening, because the picture takes its size from the card's box, which
        // does not exist before.
        held()->scenes[0].localImagePath = path;
        notify();
        QTRY_COMPARE(view->state(), ImageView::State::ready);
        // The grab is in device pixels, which may be more than the widget's own, so the sampling
        // below has to scale.
        const QImage drawn = view->grab().toImage();
        // Scales a widget position to the grabbed image: with a view 200 wide and a grab 400 wide,
        // x = 1 reads column 1 * 400 / 200 = 2. The limits leave room for small colour differences
        // from drawing.
        const auto isRed = [&](int x, int y) {
            const QColor c = drawn.pixelColor(x * drawn.width() / view->width(), y * drawn.height() / view->height());
            return c.red() > 200 && c.green() < 60;
        };
        QVERIFY(isRed(view->width() / 2, view->height() / 2));
        QVERIFY(isRed(1, 1));
        QVERIFY(isRed(1, view->height() - 2));
        // The outermost pixels on the right lie outside the rounding, so something other than the
        // picture must show there.
        QVERIFY(!isRed(view->width() - 1, 0));
        QVERIFY(!isRed(view->width() - 1, view->height() - 1));
    }

    // Scrolls through a list of 30 shots and back, and checks that a view far from the visible
    // part gives up its decoded picture without its card changing in any way that could be
    // noticed.
    void farPicturesAreLetGoAndComeBackOnTheWayBack()
    {
        AutoModeProject p = test::autoModeProjectAt(AutoModeStep::image, 30, kId);
        // All shots share one file, so what is checked is each view letting go of its own image,
        // not a difference between pictures.
        const QString path = file(QStringLiteral("far.png"), Qt::red, Qt::blue);
        for (SceneModel &s : p.scenes)
            s.localImagePath = path;
        open(p, QSize(1280, 600));
        ImageView *first = card(0)->imageArea()->imageView();
        QTRY_COMPARE(first->state(), ImageView::State::ready);
        // Taken while the picture is up. If the card shrank when the picture goes, everything
        // below it would move while scrolling.
        const int height = card(0)->height();
        QScrollBar *bar = list()->verticalScrollBar();
        // Each try scrolls to the present end and then looks at the count, because cards made on
        // the way can move the end further down. The extra parentheses make the comma expression a
        // single macro argument.
        QTRY_VERIFY((bar->setValue(bar->maximum()), list()->createdCount() == list()->count()));
        ImageView *last = card(29)->imageArea()->imageView();
        QTRY_VERIFY(!last->image().isNull());
        // Far above: the picture is let go, the card keeps its size and still counts as showing it.
        QVERIFY(first->image().isNull());
        QCOMPARE(first->state(), ImageView::State::ready);
        QCOMPARE(card(0)->imageArea()->shown(), ShotImageArea::Shown::image);
        QCOMPARE(card(0)->height(), height);
        bar->setValue(0);
        QTRY_VERIFY(!first->image().isNull());
        // The same rule in the other direction: now the bottom of the list is the far part.
        QVERIFY(last->image().isNull());
        // The returned picture must also have a place to be drawn in, not just be loaded.
        QCOMPARE(first->imageRect().isEmpty(), false);
    }

    // After a jump, a woken card shows the placeholder until its picture is decoded again.
    void aWokenCardShowsThePlaceholderUntilItsPicture_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1280x800") << QSize(1280, 800);
        QTest::newRow("800x600") << QSize(800, 600);
    }
    void aWokenCardShowsThePlaceholderUntilItsPicture()
    {
        QFETCH(QSize, size);
        AutoModeProject p = test::autoModeProjectAt(AutoModeStep::image, 30, kId);
        const QString path = file(QStringLiteral("far.png"), Qt::red, Qt::blue);
        for (SceneModel &s : p.scenes)
            s.localImagePath = path;
        open(p, size);
        ImageView *first = card(0)->imageArea()->imageView();
        QTRY_COMPARE(first->state(), ImageView::State::ready);
        QScrollBar *bar = list()->verticalScrollBar();
        QTRY_VERIFY((bar->setValue(bar->maximum()), list()->createdCount() == list()->count()));
        // Waits until the first view has let its picture go; jumping back earlier could find it
        // still loaded, and there would be no placeholder to see.
        QTRY_VERIFY(first->isResting());
        // Nothing between this jump and the two checks below may wait or run events, or the
        // decoded picture could arrive first.
        bar->setValue(0);
        // Decoded on a worker, which cannot have answered yet.
        QVERIFY(first->image().isNull());
        const QColor cardColor = rig->context().theme().colors().cardBg;
        // The placeholder has the card's background colour. The sample lies near the left edge at
        // half height, away from the rounded corners on the right.
        QCOMPARE(first->grab().toImage().pixelColor(4, first->height() / 2), cardColor);
        test::saveShot(w.window.get(), QStringLiteral("image_step_woken_%1x%2").arg(size.width()).arg(size.height()));
        QTRY_VERIFY(!first->image().isNull());
        // Sampled in the middle of the area the picture covers, where the background must no
        // longer show through.
        QVERIFY(first->grab().toImage().pixelColor(first->imageRect().center()) != cardColor);
    }

    void characterTags_data()
    {
        QTest::addColumn<QString>("firstName");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("tag");
        QTest::newRow("no mention") << QStringLiteral("小明") << QStringLiteral("空旷的街道") << QString();
        // The prompt names 小红 first, but the tag is 小明: the order of the project's characters
        // decides, not the order in the prompt.
        QTest::newRow("second and first mentioned")
            << QStringLiteral("小明") << QStringLiteral("小红拉着小明") << QStringLiteral("小明");
        // Every text contains the empty string, so a plain search would tag this shot with a
        // character that has no name.
        QTest::newRow("empty name tags nothing") << QString() << QStringLiteral("空旷的街道") << QString();
    }
    void characterTags()
    {
        QFETCH(QString, firstName);
        QFETCH(QString, prompt);
        QFETCH(QString, tag);
        AutoModeProject p = test::autoModeProjectAt(AutoModeStep::image, 1, kId);
        // Only the first character is renamed; the others keep the names from the fixture.
        p.characters[0].name = firstName;
        p.scenes[0].imagePrompt = prompt;
        // Names no character, so the tag can only come from the prompt.
        p.scenes[0].script = QStringLiteral("远景");
        open(p);
        QCOMPARE(card(0)->characterTag(), tag);
        // The name is set semi-bold.
        QCOMPARE(card(0)->findChild<Tag *>(QStringLiteral("imageShotCharacter"))->font().weight(), QFont::DemiBold);
    }

    // Follows one click through its whole course: the typed prompt is stored, the waiting save is
    // dropped, the request goes out and is held, the button is checked while busy, and then the
    // answer is released.
    void regenerateStoresTheEditedPromptFirst()
    {
        // Long enough that the save is still waiting when the button is clicked, short enough to
        // be waited out later in the test.
        timings().textSaveDebounce = 600ms;
        test::FakeResponse reply = test::FakeResponse::json(
            200, Json{{"data", Json::array({Json{{"url", toStd(rig->server().baseUrl() + "/files/image.png")}}})}});
        // The server keeps the answer back until releaseHeld(), which leaves the busy state
        // standing for as long as the checks need.
        reply.hold = true;
        rig->server().on("POST", QStringLiteral("/v1/images/generations"), reply);
        open(test::autoModeProjectAt(AutoModeStep::image, 3, kId));
        auto *field = w.find<GrowingTextEdit>(QStringLiteral("imagePrompt_0"));
        auto *button = w.find<AccentButton>(QStringLiteral("regenerateImage_0"));
        QCOMPARE(button->text(), QStringLiteral("重新生成"));
        QVERIFY(button->isEnabled());
        field->setFocus();
        // With everything selected, the first key replaces the fixture's prompt instead of adding
        // to it.
        field->selectAll();
        // The spaces at both ends are typed on purpose: the stored prompt is expected without
        // them.
        QTest::keyClicks(field, QStringLiteral("  cherry rain  "));
        QVERIFY(w.screen->promptFields().isPending(0));

        QTest::mouseClick(button, Qt::LeftButton);
        // Stored before the image is asked for, and the waiting save is gone.
        QCOMPARE(held()->scenes[0].imagePrompt, QStringLiteral("cherry rain"));
        // A save left waiting would later write the field's text over whatever the prompt had
        // become by then.
        QVERIFY(!w.screen->promptFields().isPending(0));
        QTRY_COMPARE(rig->server().heldCount(), 1);
        // Searches the whole request body, so the check does not depend on where the prompt sits
        // in it.
        QVERIFY(QString::fromStdString(
                    rig->server().requestsTo(QStringLiteral("/v1/images/generations")).first().json().dump())
                    .contains(QStringLiteral("cherry rain")));
        // Busy while its call runs; the other shots stay free.
        QVERIFY(button->isBusy());
        QVERIFY(!button->isEnabled());
        QCOMPARE(button->text(), QStringLiteral("生成中..."));
        // A click on the busy button must do nothing. The count of requests after the release
        // shows that no second one was sent.
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(w.find<AccentButton>(QStringLiteral("regenerateImage_1"))->isEnabled());
        QVERIFY(w.find<AccentButton>(QStringLiteral("regenerateImage_2"))->isEnabled());

        // A change made elsewhere is not overwritten by a delayed save of the field.
        held()->scenes[0].imagePrompt = QStringLiteral("别处改过");
        // Past the field's save delay, begun at its last keystroke: a delayed save would have come.
        QTest::qWait(int(timings().textSaveDebounce.count()) + 200);
        // By now 600 + 200 = 800 ms have passed since the other change, more than the whole save
        // delay.
        QCOMPARE(held()->scenes[0].imagePrompt, QStringLiteral("别处改过"));
        rig->server().releaseHeld();
        QTRY_VERIFY(!button->isBusy());
        QCOMPARE(rig->server().requestsTo(QStringLiteral("/v1/images/generations")).size(), 1);
        QTRY_VERIFY(automode::isImageComplete(held()->scenes[0]));
        QVERIFY(button->isEnabled());
        QCOMPARE(button->text(), QStringLiteral("重新生成"));
        // Success is silent; only a failed regeneration brings up a toast.
        QVERIFY(!Toast::current(button));
    }

    // A button is blocked for two separate reasons: the project is processing, which blocks all of
    // them, or its own shot is being drawn. Ending the first must leave the second in force.
    void buttonsFollowProcessing()
    {
        AutoModeProject p = test::autoModeProjectAt(AutoModeStep::image, 3, kId);
        p.isProcessing = true;
        p.scenes[1].isGeneratingImage = true;
        open(p);
        for (int i = 0; i < 3; ++i)
            QVERIFY(!w.find<AccentButton>(QStringLiteral("regenerateImage_%1").arg(i))->isEnabled());
        // Only the shot being drawn changes its label; the other buttons are disabled but keep
        // their text.
        QCOMPARE(w.find<AccentButton>(QStringLiteral("regenerateImage_1"))->text(), QStringLiteral("生成中..."));
        // The flag on shot 1 is left set, so after the redraw its button is the only one still
        // blocked.
        held()->isProcessing = false;
        notify();
        QVERIFY(w.find<AccentButton>(QStringLiteral("regenerateImage_0"))->isEnabled());
        QVERIFY(!w.find<AccentButton>(QStringLiteral("regenerateImage_1"))->isEnabled());
        QVERIFY(w.find<AccentButton>(QStringLiteral("regenerateImage_2"))->isEnabled());
    }

    void failedRegenerationSaysSo()
    {
        // A service failure marks the shot; the call itself fails when nothing is configured.
        test::pointRolesAt(rig->context().apiConfig(), rig->server(), QString());
        open(test::autoModeProjectAt(AutoModeStep::image, 1, kId));
        auto *button = w.find<AccentButton>(QStringLiteral("regenerateImage_0"));
        QTest::mouseClick(button, Qt::LeftButton);
        // The failure comes back asynchronously, so the toast is waited for before it is fetched
        // and read.
        QTRY_VERIFY(Toast::current(button));
        Toast *toast = Toast::current(button);
        QCOMPARE(toast->text(), QStringLiteral("重新生成失败: 请先在设置中配置图片生成 API"));
        QCOMPARE(toast->background(), QColor(0xFFF44336));
        QCOMPARE(toast->duration(), 3000ms);
        ShotImageArea *area = card(0)->imageArea();
        QTRY_COMPARE(area->shown(), ShotImageArea::Shown::error);
        // The card shows the bare message, while the toast puts "重新生成失败: " in front of the same
        // text.
        QCOMPARE(area->findChild<TintedText *>(QStringLiteral("shotImageErrorDetail"))->text(),
                 QStringLiteral("请先在设置中配置图片生成 API"));
        QVERIFY(button->isEnabled());
        // The call gave up before anything was sent to the server.
        QVERIFY(rig->server().requestsTo(QStringLiteral("/v1/images/generations")).isEmpty());
    }

    // A server error stops the batch: a picture that had already been answered is kept, a shot
    // that never asked says so, and "重新生成" goes on from there.
    void aStoppedBatchKeepsWhatArrivedAndSaysWhatStopped()
    {
        const std::string url = toStd(rig->server().baseUrl() + QStringLiteral("/files/image.png"));
        // Counts the failures still to be handed out. A lambda's captured values are const, but
        // what a captured pointer points to can be counted down, and copies of the handler share
        // it.
        auto failures = std::make_shared<int>(1);
        rig->server().onHandler(
            "POST", QStringLiteral("/v1/images/generations"), [url, failures](const test::RecordedRequest &r) {
                // The prompt's ending tells the shots apart. The count falls only for shot 2,
                // since && stops early for the others: its first request sees 1 and fails, its
                // next sees 0 and succeeds.
                const QString prompt = toQ(r.json()["prompt"].get<std::string>());
                if (prompt.endsWith(QLatin1String("shot 2")) && (*failures)-- > 0)
                    return test::FakeResponse::json(500, Json{{"error", "boom"}});
                auto ok = test::FakeResponse::json(200, Json{{"data", Json::array({Json{{"url", url}}})}});
                // The first shot's answer comes after the second's failure.
                ok.delayMs = prompt.endsWith(QLatin1String("shot 1")) ? 400 : 0;
                return ok;
            });
        open(test::autoModeProjectAt(AutoModeStep::image, 3, kId));
        // The batch runs detached, so the test follows it only through the held project and the
        // cards.
        startDetached(rig->context().autoMode().processInput(kId, QStringLiteral("重画")));
        // Waiting for the start matters: the flag is also false before the batch begins, so the
        // wait for the end could pass at once.
        QTRY_VERIFY(held()->isProcessing);
        QTRY_VERIFY_WITH_TIMEOUT(!held()->isProcessing, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(card(0)->imageArea()->shown(), ShotImageArea::Shown::image, 15000);
        QCOMPARE(card(1)->imageArea()->shown(), ShotImageArea::Shown::error);
        ShotImageArea *third = card(2)->imageArea();
        QCOMPARE(third->shown(), ShotImageArea::Shown::stopped);
        auto *note = static_cast<TintedText *>(shown(third, QStringLiteral("shotImageStoppedText")));
        QVERIFY(note);
        // The card shows the message stored on the shot, and that text names the button which
        // takes it further.
        QCOMPARE(note->text(), *held()->scenes[2].errorMessage);
        QVERIFY(note->text().contains(QStringLiteral("\"重新生成\"")));
        // Shots 1 and 2 asked; the stop came before the third one did.
        QCOMPARE(rig->server().requestsTo(QStringLiteral("/v1/images/generations")).size(), 2);

        // The failed shot mended as the banner asks: the stopped one is still the one to press.
        auto *mend = w.find<AccentButton>(QStringLiteral("regenerateImage_1"));
        QTRY_VERIFY(mend->isEnabled()); // once the batch's end is drawn
        QTest::mouseClick(mend, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(card(1)->imageArea()->shown(), ShotImageArea::Shown::image, 15000);
        // With shot 2 mended, two of three are complete. The stopped shot counts as not yet done
        // and not as failed, so the banner is back to progress.
        QCOMPARE(banner()->text(), QStringLiteral("图片生成进度: 2 / 3 已完成"));
        QCOMPARE(third->shown(), ShotImageArea::Shown::stopped);
        auto *button = w.find<AccentButton>(QStringLiteral("regenerateImage_2"));
        QTRY_VERIFY(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(third->shown(), ShotImageArea::Shown::image, 15000);
        // Compares the banner with what the rules give for the same shots; the next check makes
        // sure that this is the success banner and not just any matching text.
        QCOMPARE(banner()->text(), automode::imageBanner(held()->scenes).text);
        QCOMPARE(automode::imageBanner(held()->scenes).kind, automode::BannerKind::success);
    }

    void projectErrorShowsAboveTheBanner()
    {
        AutoModeProject p = test::autoModeProjectAt(AutoModeStep::image, 2, kId);
        p.errorMessage = QStringLiteral("请先在设置中配置图片生成 API");
        open(p);
        auto *error = w.find<ErrorCard>(QStringLiteral("stepErrorCard"));
        QVERIFY(error->isVisible());
        QCOMPARE(error->message(), QStringLiteral("请先在设置中配置图片生成 API"));
        // Both positions are mapped to the screen, so they can be compared whatever their parents
        // are. The card's lower edge must not reach below the banner's top.
        QVERIFY(error->mapTo(w.screen, QPoint(0, error->height())).y() <= banner()->mapTo(w.screen, QPoint()).y());
        held()->errorMessage.reset();
        notify();
        QVERIFY(!error->isVisible());
    }

    // Sends 200 redraws through the screen while one shot progresses and another is being typed
    // into. Cards, loaded pictures and typed text must survive, since redoing any of them would
    // lose the user's input or decode pictures again.
    void notificationsDuringABatchKeepCardsImagesAndTyping()
    {
        AutoModeProject p = test::autoModeProjectAt(AutoModeStep::image, 4, kId);
        p.isProcessing = true;
        p.scenes[0].localImagePath = file(QStringLiteral("0.png"), Qt::red, Qt::yellow);
        p.scenes[1].imageUrl = dataUri(Qt::magenta);
        p.scenes[2].isGeneratingImage = true;
        p.scenes[2].generationStatus = QStringLiteral("processing");
        open(p);
        // Both pictures must be ready before the counting starts, or their first load would count
        // as a change.
        QTRY_COMPARE(card(0)->imageArea()->imageView()->state(), ImageView::State::ready);
        QTRY_COMPARE(card(1)->imageArea()->imageView()->state(), ImageView::State::ready);
        // The card pointers are compared at the end, which shows that the cards were updated in
        // place and not made anew.
        QList<QWidget *> cards;
        int imageChanges = 0;
        for (int i = 0; i < 4; ++i) {
            cards << card(i);
            connect(card(i)->imageArea()->imageView(), &ImageView::stateChanged, this, [&] { ++imageChanges; });
        }
        const int decodes = AppContext::current().imageCache().decodeCount();
        // Copies of a QImage share their pixels, so an equal buffer address later means the
        // picture was never replaced. Holding this copy also keeps the buffer alive, so its
        // address cannot be used again by a new image.
        const QImage decoded = card(0)->imageArea()->imageView()->image();
        auto *field = w.find<GrowingTextEdit>(QStringLiteral("imagePrompt_3"));
        field->setFocus();
        field->selectAll();
        QString typed;
        for (int n = 1; n <= 200; ++n) {
            // Runs from 1 / 200 = 0.005 up to 1.0, the value the ring must show at the end.
            held()->scenes[2] = held()->scenes[2].copyWith({.imageGenerationProgress = n / 200.0});
            // The stored prompt differs in each round, but the field is being edited and must not
            // take it over.
            held()->scenes[3] = held()->scenes[3].copyWith({.imagePrompt = QStringLiteral("stored %1").arg(n)});
            notify();
            // Happens in 10 of the 200 rounds, so 20 characters are typed with redraws in between.
            if (n % 20 == 0) {
                QTest::keyClicks(field, QStringLiteral("ab"));
                typed += QStringLiteral("ab");
            }
        }
        for (int i = 0; i < 4; ++i)
            QCOMPARE(card(i), cards[i]);
        QCOMPARE(imageChanges, 0);
        QCOMPARE(AppContext::current().imageCache().decodeCount(), decodes);
        QVERIFY(card(0)->imageArea()->imageView()->image().constBits() == decoded.constBits());
        auto *ring = card(2)->findChild<ProgressRing *>(QStringLiteral("shotImageRing"));
        QCOMPARE(ring->value(), 1.0);
        QCOMPARE(field->toPlainText(), typed);
        // The delayed save finally writes the typed text over the last "stored 200".
        QTRY_COMPARE(held()->scenes[3].imagePrompt, typed);
    }

    void screenshots_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1280x800") << QSize(1280, 800);
        QTest::newRow("800x600") << QSize(800, 600);
    }
    // Puts shots in six different states into one list and saves pictures of its top, middle and
    // end, then opens a second screen for the notice without shots.
    void screenshots()
    {
        QFETCH(QSize, size);
        applyTheme(*qApp, AppContext::current().theme().colors());
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        AutoModeProject p = test::autoModeProjectAt(AutoModeStep::image, 6, kId);
        p.scenes[0].localImagePath = file(QStringLiteral("s0.png"), QColor(0xFF6C5CE7), QColor(0xFFFF6B9D), 1024);
        p.scenes[1].imageUrl = dataUri(QColor(0xFF00D4FF));
        p.scenes[1].imagePrompt = QStringLiteral("小红 in a red dress, evening light");
        p.scenes[2].isGeneratingImage = true;
        p.scenes[2].generationStatus = QStringLiteral("processing");
        p.scenes[2].imageGenerationProgress = 0.62;
        p.scenes[3].status = SceneStatus::error;
        p.scenes[3].errorMessage = QStringLiteral("ApiException: 图片生成失败 (500): 服务暂时不可用，请稍后重试");
        p.scenes[4].isGeneratingImage = true;
        p.scenes[4].generationStatus = QStringLiteral("queueing");
        p.scenes[5].errorMessage = automode::stoppedShotNote();
        open(p, size);
        QTRY_COMPARE(card(0)->imageArea()->imageView()->state(), ImageView::State::ready);
        ORV_VERIFY_ACCESSIBLE(w.find<ImageStepView>(QStringLiteral("ImageStepView")));
        test::saveShot(w.screen, QStringLiteral("image_step_mixed_") + tag);
        list()->verticalScrollBar()->setValue(card(2)->y());
        rig->settle(w.window.get());
        test::saveShot(w.screen, QStringLiteral("image_step_mixed_middle_") + tag);
        // The end moves as cards are made, so each try scrolls again before counting them.
        QVERIFY(QTest::qWaitFor([&] {
            list()->verticalScrollBar()->setValue(list()->verticalScrollBar()->maximum());
            return list()->createdCount() == 6;
        }));
        rig->settle(w.window.get());
        // Settling can still change the length of the list, so the end is looked up once more
        // before the last picture.
        list()->verticalScrollBar()->setValue(list()->verticalScrollBar()->maximum());
        rig->settle(w.window.get());
        QCOMPARE(card(5)->imageArea()->shown(), ShotImageArea::Shown::stopped);
        test::saveShot(w.screen, QStringLiteral("image_step_mixed_end_") + tag);

        // The old window goes before its rig is replaced, as in cleanup(). The new rig starts
        // without the project stored above, which used the same id.
        w = {};
        rig = std::make_unique<test::AppRig>();
        openWithoutShots(size);
        test::saveShot(w.screen, QStringLiteral("image_step_empty_") + tag);
    }
};

// Supplies main() with an application object. The class is declared in a source file, so its moc
// output has to be included here.
QTEST_MAIN(TestAutoModeImageStep)
#include "test_auto_mode_image_step.moc"
