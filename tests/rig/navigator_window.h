#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

namespace orv {
class PageNavigator;
} // namespace orv

namespace orv::test {

// A shown window filled by a page navigator, as the application's window is.
struct NavigatorWindow {
    std::unique_ptr<QWidget> window;
    PageNavigator *nav = nullptr;
};

// A navigator on `home` (an empty page when none) that fills `window` and follows its size.
PageNavigator *addNavigator(QWidget *window, QWidget *home = nullptr);
// A window of `size` holding such a navigator, shown and exposed.
NavigatorWindow openNavigator(QWidget *home = nullptr, QSize size = QSize(1280, 800));

// Data rows of the columns "theme" (QString) and "size": the default theme and 樱花粉韵, each at the
// two window sizes we design for, tagged like "sakura_800x600".
void addThemeAndSizeRows();

// The widget's window as it is drawn now, its in-window dialogs and messages included.
QImage grabFrame(QWidget *widget);
// How many pixels of `card` (in its window's coordinates) change when a loud page is laid beneath
// the in-window `dialog`, over what the window shows, leaving out `ignored`; `settle` lets the
// window draw. 0 for an opaque card.
int pixelsShowingThrough(QWidget *dialog, const QRect &card, const std::function<void()> &settle,
                         const QRect &ignored = {});
// With ORVANE_SHOTS_DIR set, writes the frame (of the widget's window) as <dir>/<name>.png;
// false only when that write failed.
bool saveShot(const QImage &frame, const QString &name);
bool saveShot(QWidget *widget, const QString &name);

} // namespace orv::test
