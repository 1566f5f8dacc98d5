// Frames of the way in: the landing page with its update dialog, the gallery in each section and
// the project list with its create dialog, at the wide and the small window. With ORVANE_SHOTS_DIR
// set, they are written there as PNG files to look at.
#include "platform/json.h"
#include "platform/timings.h"
#include "rig/accessibility_check.h"
#include "rig/app_rig.h"
#include "rig/navigator_window.h"
#include "services/app/theme_manager.h"
#include "services/app/update_service.h"
#include "services/automode/auto_mode_provider.h"
#include "services/base/settings.h"
#include "services/media/generated_media_manager.h"
#include "support/await.h"
#include "support/fake_services.h"
#include "views/home/create_project_dialog.h"
#include "views/home/home_page.h"
#include "views/home/project_card.h"
#include "views/home/project_gallery_page.h"
#include "views/home/update_dialog.h"
#include "views/kit/card_grid.h"
#include "views/kit/confirm_dialog.h"
#include "views/kit/page_navigator.h"
#include "views/kit/plain_label.h"
#include "views/kit/theme_styler.h"
#include "views/kit/video_tile.h"
#include "views/spaces/video_list_widget.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QToolButton>

using namespace orv;

// Opens pages in a real window on top of a rig held in a shared member, waits until they settle
// and saves a picture of each state. Data is stored before the page that shows it is opened, and
// the waits poll because pages and dialogs appear some time after a click. Two of the tests also
// measure what they see: one compares pixels of the create card, the other the geometry of the
// video tiles. Besides the rig, the tests share the process-wide timings and application theme, so
// a change to either can reach a later test.
class TestGalleryFrames : public QObject {
    Q_OBJECT
    std::unique_ptr<test::AppRig> rig;

    // A failed QVERIFY here returns from this helper only. The test is marked as failed, but its
    // body carries on with the next step.
    void save(QWidget *window, const QString &name)
    {
        const QImage frame = test::grabFrame(window);
        QVERIFY(!frame.isNull());
        QVERIFY(test::saveShot(frame, name));
    }
    // Searches all descendants of root, not root itself. QVERIFY needs a void function, so a
    // missing widget ends the whole run through qFatal instead of handing back null.
    template <class T = QAbstractButton> T *named(QWidget *root, const QString &name)
    {
        T *found = root->findChild<T *>(name);
        if (!found)
            qFatal("no widget %s", qPrintable(name));
        return found;
    }

private Q_SLOTS:
    // Runs before every data row, not just every test function, so each window size starts with
    // its own rig. The page fade is cut to 1 ms to keep navigation waits short.
    void init()
    {
        rig = std::make_unique<test::AppRig>();
        timings().pageFade = std::chrono::milliseconds(1);
    }
    // Without this, the assignment in init would build the next rig while the previous one was
    // still alive.
    void cleanup() { rig.reset(); }
    // Runs once before the first init, when the member rig is still null, so a local rig stands in
    // while the current context's colours are read.
    void initTestCase()
    {
        test::AppRig theme;
        // Fusion draws widgets the same way on each platform, which keeps the frames independent
        // of the native style.
        QApplication::setStyle(QStringLiteral("Fusion"));
        applyTheme(*qApp, AppContext::current().theme().colors());
    }

    void frames_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1280x800") << QSize(1280, 800);
        QTest::newRow("800x600") << QSize(800, 600);
    }
    void frames()
    {
        QFETCH(QSize, size);
        // The size goes into each file name, for example landing_1280x800, so that one row does
        // not overwrite the pictures of the other.
        const QString tag = QString::number(size.width()) + QLatin1Char('x') + QString::number(size.height());
        // Writes two projects in stored form; the loop below creates two more through the auto
        // mode provider. Both are awaited before a page opens, and together they make up the four
        // cards expected later.
        test::await(settings::projects.write(
            rig->context().preferences(),
            QStringLiteral(R"([{"title":"春日物语","date":"2026-12-01","type":"video","mode":"autonomous"},)"
                           R"({"title":"海边的约定","date":"2026-12-03","type":"video","mode":"autonomous"}])")));
        for (const QString &title : {QStringLiteral("星之旅人"), QStringLiteral("雨夜侦探")})
            test::await(rig->context().autoMode().createNewProject(title));

        auto *home = new HomePage(rig->context());
        const test::NavigatorWindow opened = test::openNavigator(home, size);
        QWidget &window = *opened.window;
        PageNavigator *nav = opened.nav;
        // Waits for the entrance to be gone, so that the landing frame shows the page itself.
        QTRY_VERIFY(!home->entrance());
        rig->settle(&window);
        save(&window, QStringLiteral("landing_") + tag);

        QTest::mouseClick(home->mainButton(), Qt::LeftButton);
        ProjectGalleryPage *gallery = nullptr;
        // The assignment is inside the condition because QTRY_VERIFY evaluates it again on each
        // poll. The cast gives null for as long as another page is on top.
        QTRY_VERIFY((gallery = qobject_cast<ProjectGalleryPage *>(nav->top())));
        QTRY_VERIFY(window.findChild<QWidget *>(QStringLiteral("galleryFrame")));
        QTRY_COMPARE(gallery->grid()->count(), 4);
        rig->settle(&window);
        save(&window, QStringLiteral("gallery_projects_") + tag);
        ORV_VERIFY_ACCESSIBLE(&window);

        QTest::mouseClick(gallery->grid()->cardAt<ProjectCard>(0)->deleteButton(), Qt::LeftButton);
        ConfirmDialog *ask = nullptr;
        // The null test comes first, so isVisible is not called before the dialog exists.
        QTRY_VERIFY((ask = window.findChild<ConfirmDialog *>()) && ask->isVisible());
        rig->settle(&window);
        save(&window, QStringLiteral("gallery_delete_") + tag);
        // Cancelling leaves the project in place and clears the question away before the create
        // dialog is opened.
        QTest::mouseClick(ask->cancelButton(), Qt::LeftButton);
        rig->settle(&window);

        QTest::mouseClick(named(&window, QStringLiteral("createProject")), Qt::LeftButton);
        QTRY_VERIFY(window.findChild<CreateProjectDialog *>());
        rig->settle(&window);
        save(&window, QStringLiteral("gallery_create_") + tag);
        // Direct deletion takes the dialog out of the window at once, so it cannot appear in the
        // section frames that follow.
        delete window.findChild<CreateProjectDialog *>();

        for (const QString &section : {QStringLiteral("drawing"), QStringLiteral("video"), QStringLiteral("materials"),
                                       QStringLiteral("logs")}) {
            // The section name yields both the button and the picture: "drawing" clicks
            // sidebar_drawing and saves gallery_drawing_800x600 in the small row.
            QTest::mouseClick(named(&window, QStringLiteral("sidebar_") + section), Qt::LeftButton);
            rig->settle(&window);
            save(&window, QStringLiteral("gallery_") + section + QLatin1Char('_') + tag);
        }
        QTest::mouseClick(named(&window, QStringLiteral("sidebar_projects")), Qt::LeftButton);
        rig->settle(&window);
    }

    // The create dialog's card is opaque in the theme's card colour: whatever lies behind it, the
    // card and its texts look the same.
    void theCreateCardHidesWhatLiesBehindIt_data() { test::addThemeAndSizeRows(); }
    void theCreateCardHidesWhatLiesBehindIt()
    {
        QFETCH(QString, theme);
        QFETCH(QSize, size);
        ThemeManager &themes = rig->context().theme();
        test::await(themes.setTheme(theme));
        applyTheme(*qApp, themes.colors());
        // The theme belongs to the application and outlives this test. The guard puts the default
        // back even when a failed check returns early, and its lambda captures nothing, so it does
        // not depend on the rig.
        const auto restored =
            qScopeGuard([] { applyTheme(*qApp, AnimeColorScheme::forTheme(QStringLiteral("default"))); });
        test::await(settings::projects.write(
            rig->context().preferences(),
            QStringLiteral(R"([{"title":"春日物语","date":"2026-12-01","type":"video","mode":"autonomous"}])")));
        const test::NavigatorWindow opened = test::openNavigator(nullptr, size);
        QWidget &window = *opened.window;
        auto *gallery = new ProjectGalleryPage(rig->context());
        opened.nav->push(gallery);
        QTRY_VERIFY(gallery->grid() && gallery->grid()->count() == 1);
        QTest::mouseClick(named(&window, QStringLiteral("createProject")), Qt::LeftButton);
        CreateProjectDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = window.findChild<CreateProjectDialog *>()) && dialog->isVisible());
        rig->settle(&window);
        // Taken while the gallery is still behind the dialog. The colour check at the end reads
        // this picture, not one made after the background was swapped.
        const QImage overGallery = test::grabFrame(&window);
        save(&window, QStringLiteral("create_%1_%2x%3").arg(theme).arg(size.width()).arg(size.height()));

        // A loud page in place of the gallery.
        const QRect card(dialog->panel()->mapTo(&window, QPoint()), dialog->panel()->size());
        // The rounded corners blend with what is behind; the name field's cursor blinks.
        const QRect inner = card.adjusted(28, 28, -28, -28);
        QWidget *field = named<QWidget>(dialog, QStringLiteral("projectNameField"));
        const QRect fieldRect(field->mapTo(&window, QPoint()), field->size());
        // No pixel may differ inside the inset area, leaving out the name field. A 400x300 panel,
        // for example, is compared over its inner 344x244.
        QCOMPARE(test::pixelsShowingThrough(
                     dialog, inner, [&] { rig->settle(&window); }, fieldRect),
                 0);
        // Six pixels in from the left edge at half height is clear of the rounded corners. The
        // point is in window coordinates, so it fits the image only at one image pixel per window
        // unit.
        const QPoint margin(card.left() + 6, card.center().y());
        QCOMPARE(overGallery.pixelColor(margin).rgb(), themes.colors().cardBg.rgb());
    }

    // The video space's results in the gallery: every tile whole inside its card and the list, none
    // over another, its corner button clear of the play mark in its middle.
    void videoTilesFitTheList_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1280x800") << QSize(1280, 800);
        QTest::newRow("800x600") << QSize(800, 600);
    }
    void videoTilesFitTheList()
    {
        QFETCH(QSize, size);
        // Stores v0 to v4 with the same creation time. The checks below hold for whatever order
        // the list gives them.
        for (int i = 0; i < 5; ++i) {
            const std::string id = "v" + std::to_string(i);
            test::await(rig->context().media().addVideo(
                Json{{"id", id}, {"url", "https://cdn.example/" + id + ".mp4"}, {"createdAt", "2026-12-01T08:00:00"}}));
        }
        const test::NavigatorWindow opened = test::openNavigator(nullptr, size);
        QWidget &window = *opened.window;
        auto *gallery = new ProjectGalleryPage(rig->context());
        opened.nav->push(gallery);
        QTRY_VERIFY(window.findChild<QWidget *>(QStringLiteral("galleryFrame")));
        QTest::mouseClick(named(&window, QStringLiteral("sidebar_video")), Qt::LeftButton);
        VideoListWidget *list = nullptr;
        QTRY_VERIFY((list = window.findChild<VideoListWidget *>()));
        CardGrid *grid = list->grid();
        // Waits for created cards because the loop below fetches a widget for every index.
        QTRY_COMPARE(grid->createdCount(), 5);
        rig->settle(&window);
        save(&window, QStringLiteral("gallery_video_filled_%1x%2").arg(size.width()).arg(size.height()));
        const QRect shown = grid->viewport()->rect();
        QList<QRect> tiles;
        for (int i = 0; i < 5; ++i) {
            QWidget *card = grid->cardAt(i);
            auto *tile = card->findChild<VideoTile *>();
            QVERIFY(tile);
            const QRect at(tile->mapTo(grid->viewport(), QPoint()), tile->size());
            // Built before the checks so that a failure names the tile and its rectangle.
            const QString which = QStringLiteral("tile %1 at %2,%3 %4x%5")
                                      .arg(i)
                                      .arg(at.x())
                                      .arg(at.y())
                                      .arg(at.width())
                                      .arg(at.height());
            QVERIFY2(card->rect().contains(QRect(tile->pos(), tile->size())), qPrintable(which));
            // QRect::right() is the last column inside, so in a viewport 800 wide the limit is
            // 799. Only the sides are checked; a tile may lie below the visible part.
            QVERIFY2(at.left() >= shown.left() && at.right() <= shown.right(), qPrintable(which));
            // Comparing with the earlier tiles is enough: five tiles give ten pairs, each tested
            // once.
            for (const QRect &other : tiles)
                QVERIFY2(!at.intersects(other), qPrintable(which));
            tiles << at;
            // A 48-pixel square around the tile's centre. For a tile at 0,0 of 320x180 the centre
            // is 159,89 and the square covers columns 136 to 183 and rows 66 to 113.
            QRect mark(0, 0, 48, 48);
            mark.moveCenter(tile->geometry().center());
            auto *corner = card->findChild<QToolButton *>(QStringLiteral("deleteVideo"));
            // The button must be a direct child of the card, since its geometry is relative to its
            // parent and is compared with the square in card coordinates.
            QVERIFY(corner && corner->parentWidget() == card);
            QVERIFY2(!corner->geometry().intersects(mark), qPrintable(which));
        }
    }

    void forcedUpdate()
    {
        Json row{{"version", "2.0.0"},
                 {"build_number", 7},
                 {"download_url", toStd(rig->server().baseUrl() + QStringLiteral("/dl/setup.exe"))},
                 {"force_update", true},
                 {"release_notes", "修复若干问题\n提升生成速度"}};
        // The answer and the short delay are set before the first page opens, so that the update
        // check finds both. One rig serves both sizes.
        rig->server().on("GET", QStringLiteral("/rest/v1/app_versions"),
                         test::FakeResponse::json(200, Json::array({row})));
        timings().updateCheckDelay = std::chrono::milliseconds(1);
        for (const QSize size : {QSize(1280, 800), QSize(800, 600)}) {
            auto *home = new HomePage(rig->context());
            const test::NavigatorWindow opened = test::openNavigator(home, size);
            QWidget &window = *opened.window;
            UpdateDialog *dialog = nullptr;
            QTRY_VERIFY((dialog = window.findChild<UpdateDialog *>()) && dialog->isVisible());
            QTRY_VERIFY(!home->entrance());
            rig->settle(&window);
            save(&window, QStringLiteral("update_forced_%1x%2").arg(size.width()).arg(size.height()));
            // The package is not served: the dialog comes back with the reason.
            QTest::mouseClick(dialog->updateButton(), Qt::LeftButton);
            // The dialog is looked up again after the click, because the earlier pointer may no
            // longer be the one on show.
            QTRY_VERIFY((dialog = window.findChild<UpdateDialog *>()) && dialog->failureLine()->isVisible());
            rig->settle(&window);
            save(&window, QStringLiteral("update_failed_%1x%2").arg(size.width()).arg(size.height()));
            QStringList notes;
            for (int i = 1; i <= 200; ++i)
                notes << QStringLiteral("第 %1 行：修复若干问题").arg(i);
            // Two hundred lines are far more than either window can show at once, so this frame
            // shows how the dialog copes with overlong notes. It is built directly, without the
            // server, and the window is its parent.
            auto *longNotes = new UpdateDialog(
                &window, AppVersion{QStringLiteral("2.0.0"), 7, QString(), notes.join(QLatin1Char('\n')), false});
            longNotes->open();
            rig->settle(&window);
            save(&window, QStringLiteral("update_long_notes_%1x%2").arg(size.width()).arg(size.height()));
        }
    }
};

// Supplies main with a QApplication, which widgets need. The moc include below is required because
// the Q_OBJECT class is defined in a source file, not a header.
QTEST_MAIN(TestGalleryFrames)
#include "test_gallery_frames.moc"
