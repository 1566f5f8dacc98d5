#pragma once

#include "platform/setting.h"
#include "services/app/theme_manager.h"
#include "services/workspace/legacy_template_map.h"
#include "views/kit/toast.h"

#include <QColor>
#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <optional>

class QToolButton;

namespace orv {

class AppContext;
class BoundSettings;
class LinkButton;
class WorkspacePanel;

// Which templates a panel chooses from and where it keeps its choice.
struct TemplateChoiceSpec {
    QString category;
    const Setting<QString> *selectedKey = nullptr;
    // The chosen template's button, the save icon, "模板选择已保存" and the dialog's accent; a theme
    // colour follows a theme change.
    ToastColor color = ToastColor::primary;
};

// A generation panel's prompt template: the templates of its category of the legacy template map,
// the chosen name and its stored form, the header's template button and save icon, and the
// template dialog they open.
class TemplateChoice : public QObject {
    Q_OBJECT
public:
    TemplateChoice(AppContext &app, TemplateChoiceSpec spec, WorkspacePanel *panel);

    const std::optional<QString> &selected() const { return m_selected; }
    const LegacyTemplateMap::Templates &templates() const { return m_templates; }
    // The text that takes part in a request; empty when none does.
    QString templateText() const;
    QColor color() const;

    LinkButton *button() const { return m_button; }
    QToolButton *saveButton() const { return m_save; }

    // A failure is logged and keeps what was there.
    void loadTemplates();
    void loadSelected();
    QCoro::Task<> showSelector();
    // A choice the store refused is not the panel's choice either: the stored one is shown again.
    QCoro::Task<> saveSelected();

Q_SIGNALS:
    void changed();

private:
    void render();

    AppContext &m_app;
    TemplateChoiceSpec m_spec;
    QPointer<WorkspacePanel> m_panel;
    std::optional<QString> m_selected;
    BoundSettings *m_stored;
    LegacyTemplateMap::Templates m_templates;
    LinkButton *m_button;
    QToolButton *m_save;
};

} // namespace orv
