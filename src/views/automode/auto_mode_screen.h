#pragma once

#include "views/kit/leave_guard.h"

#include <QCoroTask>
#include <QPointer>
#include <QVariantMap>
#include <QWidget>

#include <optional>

class QLabel;
class QStackedLayout;
class QVBoxLayout;

namespace orv {

class AppContext;
class AutoModeProject;
class AutoModeProvider;
class InputArea;
class RefreshCoalescer;
class SaveStatusIndicator;
class ShotPromptFields;
class StepIndicator;
class StepView;
enum class AutoModeStep;

// The page on which the user works on one auto-mode project: top bar, step indicator, the current
// step's view and the input area; without a project, the empty page. Everything shown is read
// from the controller's project and brought up to date in place on its notifications.
class AutoModeScreen : public QWidget, public LeaveGuard {
    Q_OBJECT
public:
    // projectArgs: "id" (may carry the prefix "project_") and "title", either may be absent.
    AutoModeScreen(AppContext &app, QVariantMap projectArgs, QWidget *parent = nullptr);
    ~AutoModeScreen() override;

    AppContext &app() { return m_app; }
    AutoModeProvider &controller() { return m_controller; }
    std::optional<QString> projectId() const { return m_projectId; }
    ShotPromptFields &promptFields() { return *m_promptFields; }
    InputArea *inputArea() const { return m_inputArea; }

    // Sends a text to the controller for the shown project (the input area and "继续" use it).
    // Over results already paid for it asks first; a typed text whose work fails comes back.
    QCoro::Task<> handleInput(QString text);

    // Escape or the mouse's back button on the project page: save, then close.
    QCoro::Task<bool> mayLeave() override;

    enum class Page { loading, project, empty };
    Page page() const { return m_page; }

protected:
    bool event(QEvent *event) override;

private:
    // What closing the page does: waiting edits passed on, the project saved without waiting.
    void dispose();
    QWidget *buildLoadingPage();
    QWidget *buildEmptyPage();
    QWidget *buildProjectPage();
    QWidget *buildTopBar();
    void render();
    void renderProject(const AutoModeProject &project);
    StepView *makeStepView(AutoModeStep step);

    QCoro::Task<> open();
    QCoro::Task<> createNewProject();
    QCoro::Task<> showDeleteAllProjectsDialog();
    void closePage();

    AppContext &m_app;
    AutoModeProvider &m_controller;
    QVariantMap m_projectArgs;
    std::optional<QString> m_projectId;
    Page m_page = Page::empty;
    bool m_leaving = false;
    bool m_disposed = false;
    QPointer<QObject> m_navigator;

    RefreshCoalescer *m_refresh;
    ShotPromptFields *m_promptFields;
    QStackedLayout *m_pages;
    QWidget *m_loadingPage;
    QWidget *m_emptyPage;
    QWidget *m_projectPage;
    QLabel *m_title = nullptr;
    SaveStatusIndicator *m_saveStatus = nullptr;
    StepIndicator *m_stepIndicator = nullptr;
    QVBoxLayout *m_contentLayout = nullptr;
    QPointer<StepView> m_stepView;
    std::optional<AutoModeStep> m_shownStep;
    InputArea *m_inputArea = nullptr;
};

} // namespace orv
