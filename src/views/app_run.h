#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace orv {

class AnimeApp;
class AppContext;

// One run of the application on its context, as main drives it: start() begins start-up (the
// loads, then the root window, shown, and the update check); end(), once the event loop is over,
// stops start-up where it is and hands the root over for finishRun. Start-up never goes on after
// the end: the quit path's own waits may still finish its loads, and a root built then would
// stand on services that are ending.
class AppRun : public QObject {
    Q_OBJECT
public:
    explicit AppRun(AppContext &context, QObject *parent = nullptr);
    ~AppRun() override;

    // `shown` is told the root once it is shown. A failure of start-up ends the event loop with 1.
    void start(std::function<void(AnimeApp &)> shown = {});
    // The root, none when start-up had not built it yet.
    std::unique_ptr<AnimeApp> end();

    // Another start on this home asked for the window: it comes to the front, also while the quit
    // waits for paid answers (a root still being built is shown when ready).
    void showWindowAgain();

    AnimeApp *root() const { return m_root.get(); }
    bool hasEnded() const { return m_ended; }

private:
    QCoro::Task<> startUp(std::function<void(AnimeApp &)> shown);

    AppContext &m_context;
    std::unique_ptr<AnimeApp> m_root;
    // The root while it lives, also once the quit path holds it.
    QPointer<AnimeApp> m_window;
    bool m_ended = false;
};

} // namespace orv
