/*
 * Opens one space in a themed window, records the messages shown on it, and waits for background
 * work to end. The recorder shares its list with the SpaceWindow, so the messages stay readable
 * after the space has been closed.
 */
#include "rig/space_fixtures.h"

#include "services/app/theme_manager.h"
#include "services/media/generated_media_manager.h"
#include "views/kit/gradient_background.h"
#include "views/kit/theme_styler.h"
#include "views/kit/toast.h"

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>

namespace orv::test {

namespace {

// Notes each bottom message as it is first shown on the window.
class ToastRecorder : public QObject {
public:
    ToastRecorder(QWidget *window, std::shared_ptr<QStringList> seen) : QObject(window), m_seen(std::move(seen))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Sent just before a child is first shown. When a child is added it may still be under
        // construction, and the cast to Toast would fail.
        if (event->type() == QEvent::ChildPolished) {
            if (auto *toast = qobject_cast<Toast *>(static_cast<QChildEvent *>(event)->child()))
                m_seen->append(toast->text());
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::shared_ptr<QStringList> m_seen;
};

} // namespace

QString SpaceWindow::toastText() const
{
    Toast *t = window ? Toast::current(window.get()) : nullptr;
    return t ? t->text() : QString();
}

QColor SpaceWindow::toastColor() const
{
    Toast *t = window ? Toast::current(window.get()) : nullptr;
    return t ? t->background() : QColor();
}

QStringList SpaceWindow::toastsShown() const
{
    return *toasts;
}

void SpaceWindow::closeSpace()
{
    // The guarded pointer is null afterwards, so a second call does nothing.
    delete space.data();
}

void waitForRest(AppRig &rig)
{
    // Both must hold at once, since a finished request can start a save. After 30 seconds it only
    // warns and the test goes on.
    if (!QTest::qWaitFor([&] { return rig.server().openNow() == 0 && !rig.context().media().isBusy(); }, 30000))
        qWarning("the media or the fake server did not come to rest");
    rig.settle();
}

SpaceWindow openSpace(AppRig &rig, const std::function<QWidget *(AppContext &)> &make, QSize size)
{
    SpaceWindow w;
    QApplication::setStyle(QStringLiteral("Fusion"));
    applyTheme(*qApp, rig.context().theme().colors());
    w.window = std::make_unique<GradientBackground>();
    // Installed before the space is made, so that messages from its constructor are noted too. The
    // window owns it.
    new ToastRecorder(w.window.get(), w.toasts);
    auto *layout = new QVBoxLayout(w.window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    w.space = make(rig.context());
    layout->addWidget(w.space);
    w.window->resize(size);
    w.window->show();
    if (!QTest::qWaitForWindowExposed(w.window.get()))
        qFatal("window not exposed");
    return w;
}

} // namespace orv::test
