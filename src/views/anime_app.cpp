#include "views/anime_app.h"

#include "context/app_context.h"
#include "platform/async.h"
#include "platform/console.h"
#include "platform/quit_signals.h"
#include "platform/store_work.h"
#include "platform/timings.h"
#include "services/app/theme_manager.h"
#include "services/automode/auto_mode_provider.h"
#include "views/home/home_page.h"
#include "views/kit/first_paint.h"
#include "views/kit/page_navigator.h"
#include "views/kit/theme_styler.h"
#include "views/quit_wait_dialog.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>

namespace orv {

AnimeApp::AnimeApp(AppContext &context, QWidget *parent)
    : QMainWindow(parent), m_context(context), _autoModeProvider(context.autoMode())
{
    setObjectName(QStringLiteral("animeApp"));
    setWindowTitle(QStringLiteral("OrvaneAI动漫制作"));
    m_navigator = new PageNavigator(new HomePage(m_context), this);
    setCentralWidget(m_navigator);
    initState();
    // Styled before the first frame: a sheet or fonts applied after it would repaint the whole
    // window, where the landing column's arrival repaints its own area alone.
    build();
    connect(&m_context.theme(), &ThemeManager::changed, this, [this] {
        crossFade();
        build();
    });
}

AnimeApp::~AnimeApp()
{
    disconnect(_lifecycleListener);
}

void AnimeApp::initState()
{
    // Its projects are read and restored on the loop between the first frame and the landing
    // column's: begun once the column is painted instead. Every reader awaits the load.
    afterFirstPaintOf(this, QStringLiteral("enterGallery"), [this] {
        startDetached(_autoModeProvider.initialize(), [](std::exception_ptr e) {
            console::print(QStringLiteral("[AnimeApp] 自动模式初始化失败: ") + errorText(e));
        });
    });
    _lifecycleListener = connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        switch (s) {
        case Qt::ApplicationInactive:
            _handleAppLifecycleChange(QStringLiteral("inactive"));
            break;
        case Qt::ApplicationSuspended:
            _handleAppLifecycleChange(QStringLiteral("paused"));
            break;
        case Qt::ApplicationHidden:
            _handleAppLifecycleChange(QStringLiteral("hidden"));
            break;
        case Qt::ApplicationActive:
            _handleAppLifecycleChange(QStringLiteral("resumed"));
            break;
        }
    });
}

void AnimeApp::build()
{
    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance()))
        applyTheme(*app, m_context.theme().colors());
}

void AnimeApp::crossFade()
{
    if (!isVisible() || m_fadeCover)
        return;
    // The old look lies over the window and fades out while the new one is drawn beneath.
    auto *cover = new QLabel(this);
    cover->setPixmap(grab());
    cover->setGeometry(rect());
    cover->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *effect = new QGraphicsOpacityEffect(cover);
    cover->setGraphicsEffect(effect);
    cover->show();
    cover->raise();
    m_fadeCover = cover;
    auto *animation = new QPropertyAnimation(effect, "opacity", cover);
    animation->setDuration(int(timings().themeFade.count()));
    animation->setStartValue(1.0);
    animation->setEndValue(0.0);
    connect(animation, &QPropertyAnimation::finished, cover, &QObject::deleteLater);
    animation->start();
}

void AnimeApp::_handleAppLifecycleChange(const QString &state)
{
    if (state != QLatin1String("paused") && state != QLatin1String("inactive") && state != QLatin1String("detached"))
        return;
    console::print(QStringLiteral("[AnimeApp] 应用生命周期变化: ") + state + QStringLiteral("，开始保存所有项目..."));
    startDetached(_autoModeProvider.saveAllProjects(), [](std::exception_ptr e) {
        console::print(QStringLiteral("[AnimeApp] 保存所有项目失败: ") + errorText(e));
    });
}

QCoro::Task<> AnimeApp::saveBeforeQuit()
{
    console::print(QStringLiteral("[AnimeApp] 应用生命周期变化: detached，开始保存所有项目..."));
    try {
        co_await _autoModeProvider.saveAllProjects();
    } catch (...) {
        console::print(QStringLiteral("[AnimeApp] 保存所有项目失败: ") + errorText(std::current_exception()));
    }
}

bool AnimeApp::awaitPaidAnswers()
{
    m_context.beginQuit();
    if (paidAnswersUnderWay().isEmpty())
        return m_context.awaitPaidAnswers();
    // A closed window opens again: the user sees what the quit waits for and may leave.
    if (!isVisible())
        show();
    raise();
    auto dialog = std::make_unique<QuitWaitDialog>(this);
    dialog->setAnswers(paidAnswersUnderWay());
    bool leave = false;
    connect(dialog->leaveButton(), &QPushButton::clicked, dialog.get(), [&leave] { leave = true; });
    dialog->open();
    // A termination signal now (a second Ctrl+C, a logout) leaves as the button does.
    const quint64 signalsBefore = terminationSignalsReceived();
    const bool all = m_context.awaitPaidAnswers(
        [&] {
            dialog->setAnswers(paidAnswersUnderWay());
            return leave || !isVisible() || terminationSignalsReceived() != signalsBefore;
        },
        true);
    if (leave)
        console::print(QStringLiteral("[AnimeApp] 用户选择立即退出"));
    else if (terminationSignalsReceived() != signalsBefore)
        console::print(QStringLiteral("[AnimeApp] 收到终止信号，不再等待生成请求，立即退出"));
    return all;
}

bool finishRun(std::unique_ptr<AnimeApp> root, AppContext &context, const std::function<void()> &paidAnswersEnded)
{
    // Paid answers first, each within its own request's limit, the window saying so; the writes'
    // limit begins after them.
    if (root)
        root->awaitPaidAnswers();
    else
        context.awaitPaidAnswers();
    if (paidAnswersEnded)
        paidAnswersEnded();
    const QDeadlineTimer deadline = context.quitDeadline();
    if (root) {
        // A quit by a signal finds the window still open: it goes first, as a closed one has.
        root->hide();
        // Shared with the save, which may end after this function if the limit passes first.
        auto saved = std::make_shared<bool>(false);
        startDetached([](AnimeApp *root, std::shared_ptr<bool> saved) -> QCoro::Task<> {
            co_await root->saveBeforeQuit();
            *saved = true;
        }(root.get(), saved));
        if (!runEventsUntil([saved] { return *saved; }, deadline))
            console::print(QStringLiteral("[AnimeApp] 退出前保存所有项目未能在时限内完成"));
    }
    // Deferred saves (a character edit, the media lists' 2 s timer) go out now, then everything
    // queued for the disk is awaited; then the root's screens pass on their waiting edits, and
    // those are awaited too.
    const bool written = context.finishWrites();
    root.reset();
    // Loads that start-up began on the workers (a quit right after the first frame) come back and
    // end before the context does, and what they write is awaited with the rest.
    runEventsUntil([] { return workerJobsInFlight() == 0; }, deadline);
    return context.finishWrites() && written;
}

} // namespace orv
