// Every text a user has to read about what happened (bottom messages, status banners, error
// cards, warnings, dialog messages, notices) stands out from its ground in every theme: a
// contrast of at least 4.5, measured on the frame as shown.
#include "platform/timings.h"
#include "rig/app_rig.h"
#include "rig/auto_mode_fixtures.h"
#include "rig/navigator_window.h"
#include "rig/workspace_fixtures.h"
#include "services/app/theme_manager.h"
#include "services/automode/auto_mode_provider.h"
#include "support/await.h"
#include "views/automode/auto_mode_screen.h"
#include "views/home/update_dialog.h"
#include "views/kit/confirm_dialog.h"
#include "views/kit/notice_toast.h"
#include "views/kit/overlay_dialog.h"
#include "views/kit/theme_styler.h"
#include "views/kit/tinted_label.h"
#include "views/kit/toast.h"
#include "views/workspace/character_generation_panel.h"
#include "views/workspace/generation_header.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QTest>

#include <functional>
#include <variant>

using namespace orv;
using namespace std::chrono_literals;

namespace {

// Compared with the unrounded ratio: the grey #777777 on white, at 4.478, fails. The same bound
// serves the rendered texts and the black-or-white sweep.
constexpr double kReadable = 4.5;

// What a frame shows under a text: its ground is the commonest colour of the text's box (a
// translucent fill comes out laid over whatever lies beneath), its ink the pixel that stands out
// most from that ground.
struct Reading {
    // Both colours stay invalid and the ratio stays 0 when the text's box is empty or lies wholly
    // outside the frame, so such a text counts as unreadable rather than passing by default.
    QColor ground, ink;
    double ratio = 0;
};

// Counts the colours in the text's box, takes the commonest as ground, then looks for the colour
// with the highest contrast to it. This holds as long as the ground covers more pixels of the box
// than any single ink colour does.
Reading readText(const QImage &frame, const QWidget *window, const QWidget *text)
{
    // Widget coordinates serve directly as pixel positions, so the frame needs one pixel per
    // window unit. The intersection keeps pixel() within the image.
    const QRect box = QRect(text->mapTo(window, QPoint(0, 0)), text->size()) & frame.rect();
    QHash<QRgb, int> counts;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            ++counts[frame.pixel(x, y)];
    Reading r;
    int most = 0;
    // The ground must be settled before a contrast can be taken, hence two passes over the counts.
    // On a tie the colour met first in the hash stays, as the comparison is strict.
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            r.ground = QColor::fromRgb(it.key());
        }
    }
    // Smoothed glyph edges lie between ink and ground and give lower ratios, so the maximum lands
    // on the full ink: black letters with grey edges on white read as 21. A box of one colour
    // gives 1, which fails.
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const double ratio = contrastRatio(QColor::fromRgb(it.key()), r.ground);
        if (ratio > r.ratio) {
            r.ratio = ratio;
            r.ink = QColor::fromRgb(it.key());
        }
    }
    return r;
}

// A text to read, found anew at every look (screens rebuild their parts).
struct Probe {
    QString what;
    // May return null when the text is not there; the test then fails with `what` as its message.
    std::function<QWidget *()> find;
};

// Builds a probe that searches below the widget by object name each time it is asked. The widget
// is held through a QPointer, so a root that has been destroyed yields no match instead of a stale
// pointer.
Probe named(QString what, QWidget *widget, const QString &objectName)
{
    // Cards repeat their texts on pages not shown: the one shown is the one to read.
    return {std::move(what), [root = QPointer<QWidget>(widget), objectName]() -> QWidget * {
                const auto found = root ? root->findChildren<QWidget *>(objectName) : QList<QWidget *>();
                for (QWidget *w : found) {
                    if (w->isVisible())
                        return w;
                }
                // With no visible match the first hidden one is returned, so the test's visibility
                // check fails with the probe's name. With no match at all value(0) gives a null
                // pointer.
                return found.value(0);
            }};
}

} // namespace

// For each data row one scene is built and then taken through all the themes with the same
// widgets, so the test also covers what a live theme change leaves behind, not just screens built
// fresh in a theme.
class TestMessageContrast : public QObject {
    Q_OBJECT
    std::unique_ptr<test::AppRig> rig;

    void setTheme(const QString &id)
    {
        // The change is awaited because the next line reads the colours of the theme now in force
        // to build the application's style sheet.
        test::await(AppContext::current().theme().setTheme(id));
        applyTheme(*qApp, AppContext::current().theme().colors());
    }
    // A reference into the provider's own project, so edits take effect in place but tell nobody:
    // call notifyAutoMode afterwards. The result of the lookup is dereferenced unchecked, so a
    // project with the id "p1" must have been opened first.
    AutoModeProject &held() { return *rig->context().autoMode().getProjectById(QStringLiteral("p1")); }

    // A screen with messages on it; `again` shows the ones that take their ground when shown
    // (a bottom message in the theme's colour of that moment) again after a theme change.
    struct Scene {
        // Owns the window for as long as the scene lives. The probes and `again` keep pointers
        // into it, so they must not be used once the scene is gone.
        std::variant<std::unique_ptr<QWidget>, test::AutoModeWindow, test::WorkspaceWindow> holder;
        QList<Probe> probes;
        // Empty for scenes whose messages follow the theme while they show; the test checks for
        // that before calling it.
        std::function<void()> again;
        // Tries the alternatives in turn; after the first two have been ruled out the workspace is
        // the one left, so std::get cannot throw.
        QWidget *window() const
        {
            if (auto *w = std::get_if<std::unique_ptr<QWidget>>(&holder))
                return w->get();
            if (auto *w = std::get_if<test::AutoModeWindow>(&holder))
                return w->window.get();
            return std::get<test::WorkspaceWindow>(holder).window.get();
        }
    };

    static std::unique_ptr<QWidget> plainWindow()
    {
        auto window = std::make_unique<QWidget>();
        window->resize(1280, 800);
        window->show();
        // QVERIFY returns without a value and so cannot stand in a function that returns one;
        // qFatal ends the run instead.
        if (!QTest::qWaitForWindowExposed(window.get()))
            qFatal("window not exposed");
        return window;
    }

    // The toast is looked up at the moment of reading, since `again` may have put a new one in
    // place of the one seen under the last theme. No current toast gives null.
    static Probe toastText(QWidget *window)
    {
        return {QStringLiteral("bottom message"), [window]() -> QWidget * {
                    Toast *toast = Toast::current(window);
                    return toast ? toast->findChild<QWidget *>(QStringLiteral("toastText")) : nullptr;
                }};
    }

    test::AutoModeWindow openAutoMode(const AutoModeProject &project)
    {
        // Stored before the screen opens, because the screen is given just the id and has to find
        // the project by it.
        test::storeAutoModeProject(*rig, project);
        return test::openAutoModeScreen(*rig, {{QStringLiteral("id"), project.id()}});
    }

    // Turns a row's name into a shown scene with its probes. Names are matched by prefix and
    // ending, so the "bottom message, " rows and the "bottom message on" rows take different
    // branches, and a new row needs a branch here. Probes are made before the window moves into
    // the holder, as the local is empty after that.
    Scene build(const QString &name)
    {
        Scene scene;
        static const std::pair<const char *, NoticeTone> kTones[] = {
            {"plain", NoticeTone::plain}, {"primary", NoticeTone::primary}, {"accent", NoticeTone::accent},
            {"green", NoticeTone::green}, {"red", NoticeTone::red},         {"orange", NoticeTone::orange}};
        for (const auto &[tone, value] : kTones) {
            // The tone's name completes the row's name: "bottom message, green" matches the fourth
            // entry and shows its notice with NoticeTone::green.
            if (name == QStringLiteral("bottom message, ") + QLatin1String(tone)) {
                auto window = plainWindow();
                // Shown once: the theme's colours are followed while it shows.
                showNotice(window.get(), {QStringLiteral("图片生成失败: 余额不足，请充值后重试"), value, 1h});
                scene.probes << toastText(window.get());
                scene.holder = std::move(window);
                return scene;
            }
        }
        // Grounds callers choose: the theme's secondary colour (a provider switched) and the
        // fixed #667EEA (a scene without a prompt).
        if (name.startsWith(QLatin1String("bottom message on"))) {
            auto window = plainWindow();
            QWidget *w = window.get();
            const bool secondary = name.endsWith(QLatin1String("secondary"));
            // Nothing is shown yet: the test calls this after each theme change, so the toast
            // takes its colour from the theme just set. The hour keeps it from running out before
            // the frame is grabbed.
            scene.again = [w, secondary] {
                Toast::show(w, QStringLiteral("图片 服务已切换到 GeekNow"),
                            secondary ? ToastColor::secondary : ToastColor::indigo, 1h);
            };
            scene.probes << toastText(w);
            scene.holder = std::move(window);
            return scene;
        }
        if (name.startsWith(QLatin1String("confirm dialog"))) {
            auto window = plainWindow();
            ConfirmOptions options;
            if (name.endsWith(QLatin1String("prompt page")))
                options.panel = QLatin1StringView("prompt");
            auto *dialog =
                new ConfirmDialog(window.get(), QStringLiteral("确认删除"),
                                  QStringLiteral("是否确认删除模板\"古风\"？"), QStringLiteral("确认删除"), options);
            dialog->open();
            scene.probes << named(QStringLiteral("dialog message"), dialog, QStringLiteral("confirmMessage"));
            scene.holder = std::move(window);
            return scene;
        }
        if (name == QLatin1String("forced update, failed once")) {
            auto window = plainWindow();
            auto *dialog = new UpdateDialog(window.get(),
                                            {QStringLiteral("2.1.0"), 12, QStringLiteral("https://example.com/x.exe"),
                                             QStringLiteral("修复若干问题"), true});
            dialog->open();
            // Called on the open dialog, so that the warning box and the failure line are on
            // screen together and both can be measured in one frame.
            dialog->showFailure(QStringLiteral("更新失败: 下载中断"));
            // The box is a container; what gets measured is the first label inside it, looked up
            // again at each reading.
            QPointer<QWidget> box = dialog->findChild<QWidget *>(QStringLiteral("forceBox"));
            scene.probes << Probe{QStringLiteral("warning box"),
                                  [box]() -> QWidget * { return box ? box->findChild<QLabel *>() : nullptr; }}
                         << named(QStringLiteral("failure line"), dialog, QStringLiteral("updateFailure"));
            scene.holder = std::move(window);
            return scene;
        }
        if (name == QLatin1String("workspace without a script")) {
            // Cleared before the workspace opens, so the panel selected next is built for a
            // workspace that has no script.
            rig->context().workspace().setScript(QString());
            test::WorkspaceWindow w = test::openWorkspace(*rig);
            w.select(3);
            auto *panel = w.panelAs<CharacterGenerationPanel>();
            QPointer<QWidget> chip = panel->header()->noScriptChip();
            // The click asks for the notice that the last probe reads. init() sets its time to an
            // hour, so it stays up while all the themes are gone through.
            QTest::mouseClick(panel->findChild<QAbstractButton *>(QStringLiteral("noScriptTapArea")), Qt::LeftButton);
            scene.probes << Probe{QStringLiteral("no-script chip"),
                                  [chip]() -> QWidget * { return chip ? chip->findChild<TintedLabel *>() : nullptr; }}
                         << named(QStringLiteral("empty list"), panel, QStringLiteral("charactersEmptyText"))
                         << named(QStringLiteral("no-script notice"), w.window.get(),
                                  QStringLiteral("noScriptNoticeBox"));
            scene.holder = std::move(w);
            return scene;
        }
        if (name == QLatin1String("auto mode, failed character")) {
            test::AutoModeWindow w = openAutoMode(test::autoModeProjectAt(AutoModeStep::character, 0));
            // Written after opening and before notifyAutoMode, which is what makes the screen show
            // them. The character's own message and the project's message are separate texts, so
            // each has a probe of its own.
            held().characters[0].errorMessage = QStringLiteral("请先在设置中配置图片生成 API");
            held().errorMessage = QStringLiteral("生成角色失败: 服务暂时不可用");
            test::notifyAutoMode(*rig);
            scene.probes << named(QStringLiteral("error card"), w.screen, QStringLiteral("errorCardText"))
                         << named(QStringLiteral("failure title"), w.screen, QStringLiteral("characterFailureTitle"))
                         << named(QStringLiteral("failure text"), w.screen, QStringLiteral("characterFailureText"));
            scene.holder = std::move(w);
            return scene;
        }
        if (name.startsWith(QLatin1String("auto mode, image step"))) {
            const bool failed = name.endsWith(QLatin1String("failed"));
            AutoModeProject p = test::autoModeProjectAt(AutoModeStep::image, 2);
            // Unlike the character and video scenes, the failures are put into the project before
            // it is stored. Scene 0 carries an error with its text; scene 1 has an image address
            // on the rig's server that is meant to fail to load. That gives both kinds of failure
            // in one frame.
            if (failed) {
                p.scenes[0].status = SceneStatus::error;
                p.scenes[0].errorMessage = QStringLiteral("ApiException: 图片生成失败 (500): 服务暂时不可用");
                p.scenes[1].imageUrl = rig->server().baseUrl() + QStringLiteral("/files/gone.png");
            }
            test::AutoModeWindow w = openAutoMode(p);
            scene.probes << named(QStringLiteral("banner"), w.screen, QStringLiteral("statusBannerText"));
            if (failed)
                scene.probes << named(QStringLiteral("failure caption"), w.screen, QStringLiteral("shotImageErrorText"))
                             << named(QStringLiteral("failure text"), w.screen, QStringLiteral("shotImageErrorDetail"))
                             << named(QStringLiteral("load failure"), w.screen, QStringLiteral("shotImageBrokenText"));
            scene.holder = std::move(w);
            return scene;
        }
        if (name.startsWith(QLatin1String("auto mode, video step"))) {
            // F finished, X failed, P running; set on the held project, as a load drops busy states.
            const QString codes = name.endsWith(QLatin1String("failed"))     ? QStringLiteral("FX")
                                  : name.endsWith(QLatin1String("finished")) ? QStringLiteral("FF")
                                  : name.endsWith(QLatin1String("running"))  ? QStringLiteral("FP")
                                                                             : QString();
            test::AutoModeWindow w = openAutoMode(test::autoModeProjectAt(AutoModeStep::video, 2));
            // One scene per letter: "FX" leaves two, and an empty string leaves none, which is the
            // case that shows the notice instead of the banner.
            held().scenes.resize(codes.size());
            for (int i = 0; i < codes.size(); ++i) {
                SceneModel &s = held().scenes[i];
                if (codes[i] == QLatin1Char('F')) {
                    s.videoUrl = QStringLiteral("https://cdn.example/clip.mp4");
                    s.status = SceneStatus::success;
                } else if (codes[i] == QLatin1Char('X')) {
                    s.status = SceneStatus::error;
                    s.errorMessage = QStringLiteral("任务失败: 内容审核未通过");
                } else {
                    // A running scene is told by its generation status and progress; its `status`
                    // is left as the fixture made it.
                    s.generationStatus = QStringLiteral("processing");
                    s.videoGenerationProgress = 0.37;
                }
            }
            if (codes.contains(QLatin1Char('X')))
                held().errorMessage = QStringLiteral("Exception: 没有可合并的视频文件");
            // Must come after the edits above, or the screen would still show the project as it
            // was when opened.
            test::notifyAutoMode(*rig);
            if (codes.isEmpty())
                scene.probes << named(QStringLiteral("notice"), w.screen, QStringLiteral("videoNoScenesText"));
            else
                scene.probes << named(QStringLiteral("banner"), w.screen, QStringLiteral("statusBannerText"));
            if (codes.contains(QLatin1Char('X')))
                scene.probes << named(QStringLiteral("error card"), w.screen, QStringLiteral("errorCardText"))
                             << named(QStringLiteral("failure title"), w.screen, QStringLiteral("videoFailedTitle"))
                             << named(QStringLiteral("failure text"), w.screen, QStringLiteral("videoFailedMessage"));
            scene.holder = std::move(w);
            return scene;
        }
        // Does not return, so no value is needed here. A row name without a branch ends the run
        // instead of passing with nothing to measure.
        qFatal("no such scene");
    }

private Q_SLOTS:
    void init()
    {
        // A fresh one for every screen: the auto mode keeps the project it opened.
        rig = std::make_unique<test::AppRig>();
        // With a fade of a millisecond the toast is at full strength when the frame is grabbed; a
        // half-faded text would measure a lower contrast.
        timings().toastFade = 1ms;
        timings().noScriptNotice = 1h;
        // A fixed style keeps the measured colours independent of the platform's native one.
        QApplication::setStyle(QStringLiteral("Fusion"));
        applyTheme(*qApp, AppContext::current().theme().colors());
    }
    // The scene is a local of the test function, so its windows are gone before the rig they use
    // is taken down.
    void cleanup() { rig.reset(); }

    void theRatioIsTheGuidelinesOneAndBlackOrWhiteAlwaysReads()
    {
        const auto about = [](double ratio, double expected) { return std::abs(ratio - expected) < 0.001; };
        QVERIFY(about(contrastRatio(Qt::white, Qt::black), 21.0));
        // The order of the two colours must not matter, since readText and the sweep below pass
        // ink first and ground second.
        QVERIFY(about(contrastRatio(Qt::black, Qt::white), 21.0));
        // Just under the limit, so a small error in the formula would turn this grey from
        // unreadable into readable.
        QVERIFY(about(contrastRatio(QColor(0x77, 0x77, 0x77), Qt::white), 4.478));
        QVERIFY(about(contrastRatio(QColor(0xFF, 0xB7, 0xC5), Qt::white), 1.637));
        QVERIFY(about(contrastRatio(Qt::red, Qt::red), 1.0));
        // So a text colour chosen by its ground reads on any ground a caller passes.
        for (int r = 0; r < 256; r += 15)
            for (int g = 0; g < 256; g += 15)
                for (int b = 0; b < 256; b += 15) {
                    // Steps of 15 run from 0 to 255 inclusive, 18 values a channel and 5832
                    // grounds in all, with pure black and pure white among them.
                    const QColor ground(r, g, b);
                    // One of the two can always reach the bound: their ratios to a ground multiply
                    // to 21, so the better one is at least the square root of 21, about 4.58. A
                    // wrong choice near the middle is what would fall below 4.5.
                    const QColor ink = darkTextReads(ground) ? QColor(Qt::black) : QColor(Qt::white);
                    QVERIFY2(contrastRatio(ink, ground) >= kReadable, qPrintable(ground.name()));
                }
    }

    void everyMessageReadsInEveryTheme_data()
    {
        // The row's name is also its value, and build() takes it as the key, so a name changed
        // here has to be changed there too.
        QTest::addColumn<QString>("scene");
        for (const char *name :
             {"bottom message, plain", "bottom message, primary", "bottom message, accent", "bottom message, green",
              "bottom message, red", "bottom message, orange", "bottom message on the theme's secondary",
              "bottom message on #667EEA", "confirm dialog", "confirm dialog on the prompt page",
              "forced update, failed once", "workspace without a script", "auto mode, failed character",
              "auto mode, image step running", "auto mode, image step failed", "auto mode, video step failed",
              "auto mode, video step finished", "auto mode, video step running", "auto mode, video step empty"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void everyMessageReadsInEveryTheme()
    {
        QFETCH(QString, scene);
        Scene s = build(scene);
        // Failures are gathered over all themes and probes, so one run lists every unreadable text
        // instead of stopping at the first.
        QStringList unreadable;
        for (const QString &theme : ThemeManager::themeIds()) {
            // The theme comes first, then `again`: a toast shown before the change would keep the
            // old theme's colour.
            setTheme(theme);
            if (s.again)
                s.again();
            QWidget *window = s.window();
            rig->settle(window);
            for (const Probe &probe : std::as_const(s.probes)) {
                QWidget *text = probe.find();
                QVERIFY2(text, qPrintable(probe.what));
                // Goes up through all the ancestors, so a text inside nested scroll areas is
                // brought into view in the inner one first and then in the outer ones.
                for (QWidget *p = text->parentWidget(); p; p = p->parentWidget()) {
                    if (auto *scroll = qobject_cast<QScrollArea *>(p))
                        scroll->ensureWidgetVisible(text);
                }
                // Scrolling moves the text, so the window has to settle again before its position
                // and the frame are taken.
                rig->settle(window);
                QVERIFY2(text->isVisible(), qPrintable(probe.what));
                // RGB32 has no transparency, so pixels that look alike have the same key when
                // readText counts them.
                const QImage frame = test::grabFrame(window).convertToFormat(QImage::Format_RGB32);
                // readText would quietly clip a text that sticks out and judge the rest, so the
                // whole box has to lie within the frame.
                QVERIFY2(frame.rect().contains(QRect(text->mapTo(window, QPoint(0, 0)), text->size())),
                         qPrintable(probe.what + QStringLiteral(" lies outside the window")));
                const Reading r = readText(frame, window, text);
                if (r.ratio < kReadable)
                    unreadable << QStringLiteral("%1, %2: %3 on %4 is %5:1")
                                      .arg(theme, probe.what, r.ink.name(), r.ground.name())
                                      .arg(r.ratio, 0, 'f', 2);
            }
        }
        // A line reads like "ocean, banner: #777777 on #ffffff is 4.48:1". The ratio is rounded
        // for print, so 4.497 shows as 4.50 and is still listed.
        QVERIFY2(unreadable.isEmpty(), qPrintable(unreadable.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(TestMessageContrast)
#include "test_message_contrast.moc"
