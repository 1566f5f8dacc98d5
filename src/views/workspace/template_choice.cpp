/*
 * Keeps one panel's template choice in step between memory, the stored setting, two header
 * controls and the selection dialog. The chosen name lives in m_selected; BoundSettings reaches it
 * through the two lambdas bound in the constructor. A new name from the store or from the dialog
 * ends in render(), which restyles the controls and emits changed(). templateText() combines that
 * name with the templates loadTemplates() read last, so both have to be loaded before the text is
 * asked for.
 */
#include "views/workspace/template_choice.h"

#include "context/app_context.h"
#include "platform/async.h"
#include "platform/errors.h"
#include "services/app/log_service.h"
#include "services/workspace/workspace_rules.h"
#include "views/kit/bound_settings.h"
#include "views/kit/icons.h"
#include "views/kit/style_roles.h"
#include "views/kit/theme_styler.h"
#include "views/kit/toast.h"
#include "views/workspace/link_button.h"
#include "views/workspace/prompt_template_manager_dialog.h"
#include "views/workspace/workspace_panel.h"

#include <QToolButton>

using namespace Qt::Literals::StringLiterals;

namespace orv {

namespace {
// White at 153 of 255, which is 60 percent; it marks the button while nothing is chosen.
const QColor kDim(255, 255, 255, 153);
constexpr std::chrono::milliseconds kSavedShown{2000};
} // namespace

// The binding is built from m_spec and m_panel, so both must stay declared before m_stored; the
// spec parameter itself has been moved from by then. The visibility callback holds a copy of the
// guarded panel pointer and answers false once the panel is gone.
TemplateChoice::TemplateChoice(AppContext &app, TemplateChoiceSpec spec, WorkspacePanel *panel)
    : QObject(panel), m_app(app), m_spec(std::move(spec)), m_panel(panel),
      m_stored(new BoundSettings(
          app.preferences(), app.log(), BoundSettings::Mode::atOnce,
          {.loadFailed = u"加载保存的模板选择失败"_s,
           .saveFailed = u"保存模板选择失败"_s,
           .refused = {.text = u"保存模板选择失败: "_s, .color = ToastColor::red},
           .saved = u"保存模板选择"_s,
           .savedDetails = [this] { return m_selected.value_or(u"不使用模板"_s); },
           .savedMessage = {.text = u"模板选择已保存"_s, .color = m_spec.color, .duration = kSavedShown}},
          panel, [panel = m_panel] { return panel && panel->isShown(); }, this))
{
    // An empty name is no choice, and no choice removes the key.
    m_stored->bind(*m_spec.selectedKey,
                   BoundSettings::Control<QString>{[this] { return m_selected.value_or(QString()); },
                                                   [this](const QString &name) {
                                                       const std::optional<QString> next =
                                                           name.isEmpty() ? std::nullopt : std::optional(name);
                                                       // A load that brings the name already held causes no
                                                       // render and so no changed().
                                                       if (next != m_selected) {
                                                           m_selected = next;
                                                           render();
                                                       }
                                                   }},
                   {.removeWhenEmpty = true});
    // Both controls start without a parent, and the panel puts them into its header layout. That
    // has to happen before loadSelected(): render() makes the save icon visible for a stored
    // choice, and a visible widget without a parent would be a window of its own.
    m_button = new LinkButton(Glyph::textSnippet, u"提示词模板"_s, kDim);
    m_button->setObjectName(u"templateButton"_s);
    connect(m_button, &QAbstractButton::clicked, this, [this] { startDetached(showSelector()); });
    m_save = new QToolButton;
    m_save->setObjectName(u"saveTemplateChoice"_s);
    m_save->setToolTip(u"保存模板选择"_s);
    m_save->setAccessibleName(m_save->toolTip());
    m_save->setCursor(Qt::PointingHandCursor);
    m_save->setIconSize(QSize(20, 20));
    ui::setRole(m_save, "iconButton"_L1);
    connect(m_save, &QToolButton::clicked, this, [this] { startDetached(saveSelected()); });
    // color() resolves the spec's colour on each call, so a theme change needs no more than
    // another render.
    ui::followTheme(this, [this] { render(); });
}

QColor TemplateChoice::color() const
{
    return Toast::colorFor(m_spec.color);
}

QString TemplateChoice::templateText() const
{
    return workspace::templateTextFor(m_selected, m_templates);
}

void TemplateChoice::render()
{
    m_button->setLabel(m_selected ? *m_selected : u"提示词模板"_s);
    m_button->setColor(m_selected ? color() : kDim);
    m_save->setIcon(glyphIcon(Glyph::save, color(), 20));
    // Dropping a choice needs no icon, because showSelector() saves each pick itself, an empty one
    // included.
    m_save->setVisible(m_selected.has_value());
    Q_EMIT changed();
}

void TemplateChoice::loadTemplates()
{
    try {
        // Only one category is requested, so its templates are in the first entry; value(0) yields
        // a default entry when the result has none. The assignment comes after the read, so a
        // throw leaves m_templates untouched.
        m_templates = LegacyTemplateMap::read(m_app.preferences(), {m_spec.category}).value(0).second;
    } catch (...) {
        m_app.log().error(u"加载提示词模板失败"_s, errorText(std::current_exception()));
    }
}

void TemplateChoice::loadSelected()
{
    m_stored->load();
}

QCoro::Task<> TemplateChoice::showSelector()
{
    if (!m_panel)
        co_return;
    // The dialog's callbacks can outlive this object, so they hold a guarded pointer rather than
    // this.
    QPointer<TemplateChoice> self(this);
    PromptTemplateDialogOptions options;
    options.categoryKey = m_spec.category;
    options.currentTemplateName = m_selected;
    options.accentColor = m_spec.color;
    options.onSelect = [self](std::optional<QString> name) {
        if (!self)
            return;
        // The name is set before the save starts, since the bound getter supplies m_selected as
        // the value to store.
        self->m_selected = std::move(name);
        self->render();
        startDetached(self->saveSelected());
    };
    // A write that ends after the panel went finds nothing to reload.
    options.onTemplatesChanged = [self] {
        if (self)
            self->loadTemplates();
    };
    // The dialog may be destroyed while the coroutine waits, hence the guarded pointer. After the
    // wait only this local is used and no member, because this object may be gone as well.
    QPointer<PromptTemplateManagerDialog> dialog =
        new PromptTemplateManagerDialog(m_panel, m_app.preferences(), std::move(options));
    co_await awaitDialog(dialog.data());
    if (dialog)
        dialog->deleteLater();
}

QCoro::Task<> TemplateChoice::saveSelected()
{
    co_await m_stored->save();
}

} // namespace orv
