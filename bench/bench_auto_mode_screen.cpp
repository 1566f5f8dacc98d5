// The auto-mode screen with a large project: opening at the image and the video step, typing
// while a batch announces progress, and the memory its shot images take.
#include "bench_registry.h"

#include "rig/app_rig.h"
#include "rig/auto_mode_fixtures.h"
#include "services/automode/auto_mode_provider.h"
#include "support/media_fixtures.h"
#include "views/automode/auto_mode_screen.h"
#include "views/kit/growing_text_edit.h"
#include "views/kit/keyed_card_view.h"
#include "views/kit/page_navigator.h"
#include "views/kit/theme_styler.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <QTextCursor>
#include <QVBoxLayout>

#include <memory>

using namespace orv;

namespace {

// Times the project page from construction to a painted frame and measures resident memory and
// input stalls with 100 shots loaded. A generated project with real media on disk is stored
// through the rig, and each round then opens a screen on it, reads the clock and closes it again.
// The image step runs first, because its first round also scrolls through the cards for the memory
// figure. The typing part reuses the project stored for that step, and the video step stores a
// second one in the same media folder.
double residentMiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    // The second field counts resident pages, taken here as 4096 bytes each: 25600 pages give 100
    // MiB. A file that can't be opened or has too few fields gives -1.
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toDouble() * 4096.0 / (1024.0 * 1024.0) : -1;
}

// 100 shots at `step`, each with its own 1024×1024 image (and, at the video step, its own clip).
AutoModeProject bigProject(AutoModeStep step, const QString &folder, const QString &id)
{
    AutoModeProject p = test::autoModeProjectAt(step, 100, id);
    QDir().mkpath(folder);
    QString clip;
    // One clip is encoded and then copied for each shot, which is much cheaper than encoding 100.
    // At the image step the path stays empty, and that is what makes the loop below skip the video
    // fields.
    if (step == AutoModeStep::video) {
        clip = folder + QStringLiteral("/clip.mp4");
        test::makeClip(clip, 1.0);
    }
    for (int i = 0; i < p.scenes.size(); ++i) {
        const QString path = folder + QStringLiteral("/shot%1.png").arg(i);
        // Both projects use the same folder, so the video step finds the images written for the
        // image step and doesn't draw them again.
        if (!QFile::exists(path)) {
            QImage image(1024, 1024, QImage::Format_RGB32);
            // The hue moves 37 degrees per shot and wraps at 360: shot 9 gets 333, shot 10 gets
            // 10. With the number drawn on top, neighbouring images differ in content as well as
            // in path.
            image.fill(QColor::fromHsv((i * 37) % 360, 160, 200));
            // The painter is a temporary that ends with this statement, so drawing is finished
            // before the image is saved.
            QPainter(&image).drawText(image.rect(), Qt::AlignCenter, QString::number(i));
            image.save(path);
        }
        SceneModel &s = p.scenes[i];
        s.localImagePath = path;
        s.imageUrl = QStringLiteral("https://img.example/%1.png").arg(i);
        s.status = SceneStatus::success;
        if (!clip.isEmpty()) {
            const QString copy = folder + QStringLiteral("/clip%1.mp4").arg(i);
            // QFile::copy doesn't overwrite: a copy that already exists stays, and the path below
            // is valid either way.
            QFile::copy(clip, copy);
            s.localVideoPath = copy;
            s.videoUrl = QStringLiteral("https://video.example/%1.mp4").arg(i);
        }
    }
    return p;
}

// A shown 1280×800 window with a navigator over an empty home page. The layout makes the navigator
// a child of the window, so destroying the window destroys it too, and nav is only a borrowed
// pointer.
struct Window {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    PageNavigator *nav = nullptr;
    Window()
    {
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        nav = new PageNavigator(new QWidget);
        layout->addWidget(nav);
        window->resize(1280, 800);
        window->show();
        // A window that isn't exposed may never paint, which would make the first-frame figures
        // meaningless, so the run aborts here.
        if (!QTest::qWaitForWindowExposed(window.get()))
            qFatal("the benchmark window was never shown");
    }
};

// From making the screen to its first painted frame of the project page.
double openToFirstFrame(test::AppRig &rig, Window &w, QPointer<AutoModeScreen> &screen, const QString &id)
{
    QElapsedTimer clock;
    clock.start();
    screen = new AutoModeScreen(rig.context(), {{QStringLiteral("id"), id}});
    const double made = clock.nsecsElapsed() / 1e6;
    // The zero duration keeps a page transition out of the measured time.
    w.nav->push(screen, std::chrono::milliseconds(0));
    // The project loads through the event loop, so events are pumped without sleeping until the
    // screen switches to its project page. A sleep here would round the result up to its own
    // length.
    while (screen->page() != AutoModeScreen::Page::project)
        QCoreApplication::processEvents();
    const double loaded = clock.nsecsElapsed() / 1e6;
    // Delivers what loading has posted, such as layout requests, so that the frame below is drawn
    // with the final geometry.
    QCoreApplication::sendPostedEvents();
    const double posted = clock.nsecsElapsed() / 1e6;
    // grab() renders the window and its children synchronously, so the painting cost falls inside
    // the clock without waiting for the window system.
    w.window->grab();
    // The phases are running totals from the same start; subtract neighbours to get one phase.
    // With the variable set, the returned time also includes the lookups and the printing, so
    // compare results only from runs without it.
    if (qEnvironmentVariableIsSet("ORVANE_BENCH_PHASES")) {
        auto *list = screen->findChild<KeyedCardView *>();
        std::printf("phases: made %.1f loaded %.1f posted %.1f drawn %.1f cards %d widgets %d\n", made, loaded, posted,
                    clock.nsecsElapsed() / 1e6, list ? int(list->createdCount()) : -1,
                    int(screen->findChildren<QWidget *>().size()));
    }
    return clock.nsecsElapsed() / 1e6;
}

// Pops the screen and settles the rig repeatedly, so that work left over from closing runs here
// and not inside the next round's clock.
void closeScreen(test::AppRig &rig, Window &w)
{
    w.nav->pop();
    for (int i = 0; i < 20; ++i)
        rig.settle();
}

} // namespace

ORV_BENCHMARK("automode-screen")
{
    test::AppRig rig;
    applyTheme(*qApp, AppContext::current().theme().colors());
    const QString folder = rig.env().root() + QStringLiteral("/bench-media");

    // Image step: first frame, then memory after every card was made and drawn.
    test::storeAutoModeProject(rig, bigProject(AutoModeStep::image, folder, QStringLiteral("big")));
    {
        Window w;
        std::vector<double> opens;
        // Read once the empty window is up, so the growth covers the screen, its cards and their
        // images but not the window itself.
        const double before = residentMiB();
        double grown = 0;
        for (int round = 0; round < 5; ++round) {
            QPointer<AutoModeScreen> screen;
            opens.push_back(openToFirstFrame(rig, w, screen, QStringLiteral("big")));
            // Memory is measured in the first round only, before earlier screens could leave
            // memory behind that hides the growth. The opening time is already recorded, so
            // scrolling doesn't affect it.
            if (round == 0) {
                auto *list = screen->findChild<KeyedCardView *>(QStringLiteral("imageShotList"));
                // Up to 400 steps of 300 pixels cover 120000 pixels. The scroll bar clamps at its
                // maximum, so steps past the end do no harm, and the short wait lets cards be made
                // along the way.
                for (int step = 0; list && step < 400; ++step) {
                    list->verticalScrollBar()->setValue(list->verticalScrollBar()->value() + 300);
                    QTest::qWait(5);
                }
                // Gives image loading still under way time to finish, and the grab then paints the
                // last view before memory is read.
                QTest::qWait(500);
                w.window->grab();
                grown = residentMiB() - before;
                bench::figure(QStringLiteral("image step, cards made after scrolling through"),
                              list ? double(list->createdCount()) : -1, QStringLiteral("cards"));
            }
            closeScreen(rig, w);
        }
        bench::figure(
            QStringLiteral("image step with 100 shots, opened to its first frame (median of 5, target < 150)"),
            bench::median(opens), QStringLiteral("ms"));
        bench::figure(QStringLiteral("image step with 100 1024x1024 images, resident memory growth (target < 50)"),
                      grown, QStringLiteral("MiB"));
    }

    // Typing in a prompt field while the controller announces 200 times in a second.
    {
        Window w;
        QPointer<AutoModeScreen> screen;
        openToFirstFrame(rig, w, screen, QStringLiteral("big"));
        bench::measureStall(
            QStringLiteral("typing while 200 notifications arrive in 1 s"),
            [&](int round) {
                auto *field = screen->findChild<GrowingTextEdit *>(QStringLiteral("imagePrompt_0"));
                if (!field)
                    return;
                field->setFocus();
                // Typing at the end makes the expected text simply the old text plus the typed
                // letters. Each round reads the old text again, since earlier rounds have added to
                // it.
                field->moveCursor(QTextCursor::End);
                const QString before = field->toPlainText();
                QTimer notifier;
                int sent = 0;
                QObject::connect(&notifier, &QTimer::timeout, [&] {
                    auto project = rig.context().autoMode().getProjectById(QStringLiteral("big"));
                    // Progress goes to scenes 1 to 50 in turn, never to scene 0, whose prompt is
                    // being typed. For example, notification 49 sets scene 50 to 0.49 and
                    // notification 50 sets scene 1 to 0.50.
                    project->scenes[1 + sent % 50].imageGenerationProgress = (sent % 100) / 100.0;
                    Q_EMIT rig.context().autoMode().changed();
                    ++sent;
                });
                // One timeout every 5 ms is nominally 200 in the one-second typing loop.
                notifier.start(5);
                QString typed;
                QElapsedTimer clock;
                clock.start();
                while (clock.elapsed() < 1000) {
                    // Letters run through the alphabet, starting one later each round: round 2
                    // types c, d, e and so on, with a again after z.
                    const QChar c = QChar(char16_t(u'a' + (typed.size() + round) % 26));
                    QTest::keyClick(field, c.toLatin1());
                    typed += c;
                    // QTest::qWait sleeps 10 ms at a time, which the stall meter would count.
                    QEventLoop pause;
                    // The nested loop lets the notifier fire and the screen react between key
                    // presses, about 30 ms apart.
                    QTimer::singleShot(30, &pause, &QEventLoop::quit);
                    pause.exec();
                }
                notifier.stop();
                // A notification that rebuilt the field, reset its text or moved its cursor would
                // lose or misplace letters, and this comparison shows it.
                const bool intact = field->toPlainText() == before + typed;
                bench::figure(QStringLiteral("typed text intact after round %1 (1 = yes)").arg(round + 1),
                              intact ? 1 : 0, QString());
                if (!intact)
                    std::printf("expected [%s] got [%s]\n", qPrintable(before + typed),
                                qPrintable(field->toPlainText()));
            },
            3);
        closeScreen(rig, w);
    }

    // Video step: first frame with 100 finished clips; thumbnails follow lazily.
    test::storeAutoModeProject(rig, bigProject(AutoModeStep::video, folder, QStringLiteral("bigv")));
    {
        Window w;
        std::vector<double> opens;
        for (int round = 0; round < 5; ++round) {
            QPointer<AutoModeScreen> screen;
            opens.push_back(openToFirstFrame(rig, w, screen, QStringLiteral("bigv")));
            closeScreen(rig, w);
        }
        bench::figure(
            QStringLiteral("video step with 100 clips, opened to its first frame (median of 5, target < 150)"),
            bench::median(opens), QStringLiteral("ms"));
    }
}
