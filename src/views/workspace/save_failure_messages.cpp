/*
 * Turns failed writes of the storyboard and of the workspace texts into red toasts. watch() ties
 * one instance to a window and to the current workspace state; its constructor subscribes to both
 * sources, and each failure looks up the panel to show it on at that moment.
 */
#include "views/workspace/save_failure_messages.h"

#include "context/app_context.h"
#include "services/workspace/storyboard_store.h"
#include "services/workspace/workspace_state.h"
#include "views/kit/toast.h"
#include "views/workspace/storyboard_generation_panel.h"
#include "views/workspace/text_generation_panel.h"

#include <QWidget>

#include <functional>

using namespace Qt::Literals::StringLiterals;

namespace orv {

namespace {

// Searches all descendants and returns the first shown match, or null. An empty predicate accepts
// any shown panel of the type.
template <class Panel> Panel *shownPanel(QWidget *window, const std::function<bool(Panel *)> &shows = {})
{
    for (Panel *panel : window->findChildren<Panel *>()) {
        if (panel->isShown() && (!shows || shows(panel)))
            return panel;
    }
    return nullptr;
}

} // namespace

void SaveFailureMessages::watch(AppContext &app, QWidget *window)
{
    if (!window)
        return;
    auto *existing = window->findChild<SaveFailureMessages *>(QString(), Qt::FindDirectChildrenOnly);
    // m_state turns null when its workspace is destroyed, so a new one at the same address is not
    // mistaken for it.
    if (existing && existing->m_state == &app.workspace())
        return;
    delete existing; // of a context that has ended
    new SaveFailureMessages(app.workspace(), app.storyboard(), window);
}

SaveFailureMessages::SaveFailureMessages(WorkspaceState &state, StoryboardStore &storyboard, QWidget *window)
    : QObject(window), m_state(&state), m_window(window)
{
    connect(&storyboard, &StoryboardStore::written, this, [this](quint64, bool ok, const QString &error) {
        if (!ok)
            show(shownPanel<StoryboardGenerationPanel>(m_window), u"保存分镜数据失败: "_s + error);
    });
    connect(&state, &WorkspaceState::textWriteFailed, this, [this](const QString &key, const QString &error) {
        for (const TextPanelSpec *spec : {&storyPanelSpec(), &scriptPanelSpec()}) {
            if (key != spec->inputKey->name() && key != spec->outputKey->name())
                continue;
            // Specs are compared by address, so a panel matches only if its spec() refers to the
            // same object as the list above.
            const std::function<bool(TextGenerationPanel *)> shows = [spec](TextGenerationPanel *panel) {
                return &panel->spec() == spec;
            };
            show(shownPanel(m_window, shows), spec->saveError + u": "_s + error);
        }
    });
}

void SaveFailureMessages::show(QWidget *panel, const QString &text)
{
    Toast::show(panel ? panel : m_window, text, ToastColor::red);
}

} // namespace orv
