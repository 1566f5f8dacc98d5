#pragma once

#include <QCoroTask>
#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <memory>

class QLabel;

namespace orv {

class AppContext;
class AutoModeProvider;
class PageNavigator;

// The application root on the context's services: the themed main window with the landing page
// as its home. It restyles
// itself in place on every theme change and saves every auto-mode project when the application
// becomes inactive or is suspended.
class AnimeApp : public QMainWindow {
    Q_OBJECT
public:
    explicit AnimeApp(AppContext &context, QWidget *parent = nullptr);
    ~AnimeApp() override;

    PageNavigator *navigator() const { return m_navigator; }

    // The lifecycle handler: "inactive", "paused" and "detached" start a save of every project.
    void _handleAppLifecycleChange(const QString &state);

    // Saves every project and waits: the last step before the process ends. After its first wait
    // it touches nothing of the root, which the quit may have ended by then.
    QCoro::Task<> saveBeforeQuit();

    // The quit's first wait (AppContext::awaitPaidAnswers): while paid answers are under way the
    // window stays, or shows again, saying what it waits for, with "立即退出", which leaves at once
    // as closing the window does, and so does a termination signal. False when answers were left.
    bool awaitPaidAnswers();

private:
    void initState();
    void build();
    void crossFade();

    AppContext &m_context;
    AutoModeProvider &_autoModeProvider;
    PageNavigator *m_navigator = nullptr;
    QPointer<QLabel> m_fadeCover;
    QMetaObject::Connection _lifecycleListener;
};

// The end of a run, after the event loop has ended (the window closed, or a termination signal):
// the paid answers under way are waited for (AnimeApp::awaitPaidAnswers), every project is saved, the deferred writes
// are passed on, then the root goes and its screens pass on their waiting edits, which are awaited too; all of that
// within the writes' time limit (AppContext::quitDeadline), which begins after the answers. False when the limit cut it
// off (the console says what was left). `paidAnswersEnded` is called once the paid answers are in (or left), before
// anything is written.
bool finishRun(std::unique_ptr<AnimeApp> root, AppContext &context, const std::function<void()> &paidAnswersEnded = {});

} // namespace orv
