/*
 * Builds windows around a page navigator and compares or saves pictures of what they draw. The
 * picture helpers work on whole-window frames, so overlays inside the window are part of what is
 * compared.
 */
#include "rig/navigator_window.h"

#include "views/kit/page_navigator.h"

#include <QDir>
#include <QPalette>
#include <QTest>
#include <QVBoxLayout>

namespace orv::test {

// The window must not have a layout yet, as a widget takes only one. Through the layout the window
// becomes the navigator's parent and deletes it.
PageNavigator *addNavigator(QWidget *window, QWidget *home)
{
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *nav = new PageNavigator(home ? home : new QWidget);
    layout->addWidget(nav);
    // At the window's size now, also in a window already shown.
    layout->activate();
    return nav;
}

NavigatorWindow openNavigator(QWidget *home, QSize size)
{
    NavigatorWindow w;
    w.window = std::make_unique<QWidget>();
    w.nav = addNavigator(w.window.get(), home);
    w.window->resize(size);
    w.window->show();
    // Ends the test program, so callers need not check for a window that was never drawn.
    if (!QTest::qWaitForWindowExposed(w.window.get()))
        qFatal("window not exposed");
    return w;
}

void addThemeAndSizeRows()
{
    QTest::addColumn<QString>("theme");
    QTest::addColumn<QSize>("size");
    // Two themes by two sizes make four rows, the first tagged "default_1280x800".
    for (const char *theme : {"default", "sakura"}) {
        for (const QSize size : {QSize(1280, 800), QSize(800, 600)})
            QTest::addRow("%s_%dx%d", theme, size.width(), size.height()) << QString::fromLatin1(theme) << size;
    }
}

QImage grabFrame(QWidget *widget)
{
    return widget->window()->grab().toImage();
}

int pixelsShowingThrough(QWidget *dialog, const QRect &card, const std::function<void()> &settle, const QRect &ignored)
{
    QWidget *window = dialog->window();
    settle();
    const QImage before = grabFrame(window);
    // A sibling laid directly beneath the dialog, which must therefore be a child of the window
    // itself. Being a local, it is gone again on return.
    QWidget cover(window);
    // A plain child widget paints no background of its own without this, and the count would be 0
    // for any card.
    cover.setAutoFillBackground(true);
    QPalette loud = cover.palette();
    loud.setColor(QPalette::Window, QColor(255, 0, 255));
    cover.setPalette(loud);
    cover.setGeometry(window->rect());
    cover.stackUnder(dialog);
    cover.show();
    settle();
    const QImage after = grabFrame(window);
    int differing = 0;
    for (int y = card.top(); y <= card.bottom(); ++y) {
        for (int x = card.left(); x <= card.right(); ++x)
            differing += !ignored.contains(x, y) && before.pixel(x, y) != after.pixel(x, y);
    }
    return differing;
}

bool saveShot(const QImage &frame, const QString &name)
{
    const QString dir = qEnvironmentVariable("ORVANE_SHOTS_DIR");
    if (dir.isEmpty())
        return true;
    QDir().mkpath(dir);
    return frame.save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

bool saveShot(QWidget *widget, const QString &name)
{
    // Checked here too, so that no frame is drawn when none is wanted.
    if (qEnvironmentVariableIsEmpty("ORVANE_SHOTS_DIR") || !widget)
        return true;
    return saveShot(grabFrame(widget), name);
}

} // namespace orv::test
