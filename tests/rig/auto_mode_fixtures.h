#pragma once

#include "models/auto_mode_project.h"
#include "rig/navigator_window.h"
#include "views/automode/auto_mode_screen.h"

#include <QPointer>
#include <QSize>
#include <QVariantMap>
#include <QWidget>

#include <memory>

namespace orv {
class PageNavigator;
} // namespace orv

namespace orv::test {

class AppRig;

// A project at `step` as the steps before it would have left it: a script, two characters with
// prompts ("小明", "小红"), and `shots` shots whose prompts and scripts name the first character.
AutoModeProject autoModeProjectAt(AutoModeStep step, int shots, const QString &id = QStringLiteral("p1"));
// Writes the project into the auto-mode box as the controller stores it.
void storeAutoModeProject(AppRig &rig, const AutoModeProject &project);

// A window of the given size with a navigator and an auto-mode screen pushed on it.
struct AutoModeWindow : NavigatorWindow {
    QPointer<AutoModeScreen> screen;
    template <class T> T *find(const QString &name) const { return screen ? screen->findChild<T *>(name) : nullptr; }
};
// Opens the screen with {"id": id} (or `args`) and waits until its project page shows (or, with no
// id, its empty page).
AutoModeWindow openAutoModeScreen(AppRig &rig, const QVariantMap &args, QSize size = QSize(1280, 800));
// The controller's notification, as after any change a test made to the held project.
void notifyAutoMode(AppRig &rig);
// Types text into a widget key by key, any characters (QTest::keyClicks takes ASCII only).
void typeText(QWidget *widget, const QString &text);

} // namespace orv::test
