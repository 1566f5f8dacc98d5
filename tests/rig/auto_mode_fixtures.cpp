/*
 * Prepares auto-mode projects and drives the screen that shows them. A project is built in memory,
 * written to the box the provider names, and then shown by opening the screen with the same id in
 * its arguments, so storing has to come before opening. The other helpers fire the provider's
 * change signal and send key events to a widget.
 */
#include "rig/auto_mode_fixtures.h"

#include "platform/box_store.h"
#include "platform/json.h"
#include "platform/timings.h"
#include "rig/app_rig.h"
#include "services/app/theme_manager.h"
#include "services/automode/auto_mode_provider.h"
#include "support/await.h"
#include "views/automode/auto_mode_screen.h"
#include "views/kit/page_navigator.h"
#include "views/kit/theme_styler.h"

#include <QApplication>
#include <QDateTime>
#include <QKeyEvent>
#include <QTest>

namespace orv::test {

// Scenes count from 0 in their index but from 1 in their texts: with shots = 2 they have index 0
// and 1 and read 镜头 1 and 镜头 2. With 0 shots there are no scenes and no layout is set.
AutoModeProject autoModeProjectAt(AutoModeStep step, int shots, const QString &id)
{
    AutoModeProject p(id, QStringLiteral("测试项目"));
    p.currentStep = step;
    p.currentScript = QStringLiteral("第一幕：小明在樱花树下等待。\n第二幕：小红来了。");
    p.characters = {CharacterModel{.name = QStringLiteral("小明"), .prompt = QStringLiteral("短发少年，校服")},
                    CharacterModel{.name = QStringLiteral("小红"), .prompt = QStringLiteral("长发少女，红裙")}};
    for (int i = 0; i < shots; ++i) {
        SceneModel s;
        s.index = i;
        s.script = QStringLiteral("镜头 %1：小明看着远方").arg(i + 1);
        s.imagePrompt = QStringLiteral("anime, 小明 standing, shot %1").arg(i + 1);
        p.scenes.append(s);
    }
    if (shots > 0)
        p.currentLayout = QStringLiteral("分镜文本");
    p.lastModified = QDateTime::currentMSecsSinceEpoch();
    return p;
}

void storeAutoModeProject(AppRig &rig, const AutoModeProject &project)
{
    Box *box = await(rig.context().boxes().openBox(QString::fromLatin1(AutoModeProvider::boxName)));
    await(box->put(QStringLiteral("project_") + project.id(), dumpJson(project.toJson())));
    // Waits for the writes to end, so that a screen opened next finds the project.
    rig.context().boxes().waitForWrites();
}

AutoModeWindow openAutoModeScreen(AppRig &rig, const QVariantMap &args, QSize size)
{
    AutoModeWindow w;
    // The screens are styled only through the application sheet.
    QApplication::setStyle(QStringLiteral("Fusion"));
    applyTheme(*qApp, rig.context().theme().colors());
    static_cast<NavigatorWindow &>(w) = openNavigator(nullptr, size);
    w.screen = new AutoModeScreen(rig.context(), args);
    w.nav->push(w.screen);
    const bool wantsProject = !args.value(QStringLiteral("id")).toString().isEmpty();
    const auto wanted = wantsProject ? AutoModeScreen::Page::project : AutoModeScreen::Page::empty;
    if (!QTest::qWaitFor([&] { return w.screen && w.screen->page() == wanted; }, 60000))
        qFatal("auto-mode screen did not reach its page");
    // Past the navigator's fade-in, so that a frame grabbed now shows the page.
    if (!QTest::qWaitFor([&] { return w.screen && !w.screen->graphicsEffect(); }, 10000))
        qFatal("auto-mode screen did not end its fade-in");
    return w;
}

void notifyAutoMode(AppRig &rig)
{
    Q_EMIT rig.context().autoMode().changed();
}

void typeText(QWidget *widget, const QString &text)
{
    for (const QChar c : text) {
        // With key code 0 the text alone carries the character, so a handler that compares key
        // codes finds no match. A character outside the basic plane, such as most emoji, arrives
        // as two presses, one for each surrogate.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(widget, &release);
    }
}

} // namespace orv::test
