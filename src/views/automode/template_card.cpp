/*
 * Builds a card for one prompt template and reports clicks on its edit and delete buttons. The
 * constructor lays out empty labels and wires the buttons; setTemplate fills them and can be
 * called again to reuse the card for another template. Both signals carry m_template, so they
 * speak for whichever template was set last.
 */
#include "views/automode/template_card.h"

#include "views/automode/prompt_config_view.h"
#include "views/kit/icons.h"
#include "views/kit/plain_label.h"
#include "views/kit/prompt_category_style.h"
#include "views/kit/style_roles.h"
#include "views/kit/theme_styler.h"
#include "views/kit/tinted_text.h"

#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace orv {

namespace {
constexpr int kContentLines = 4;

QToolButton *iconButton(const QString &name, const QString &tip)
{
    // The button has no text of its own, so the tooltip also serves as its accessible name.
    auto *b = new QToolButton;
    b->setObjectName(name);
    b->setToolTip(tip);
    b->setAccessibleName(tip);
    b->setIconSize(QSize(20, 20));
    b->setCursor(Qt::PointingHandCursor);
    ui::setRole(b, QLatin1StringView("iconButton"));
    return b;
}

} // namespace

TemplateCard::TemplateCard(QWidget *parent) : QFrame(parent)
{
    ui::setRole(this, QLatin1StringView("promptCard"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 12, 14);
    column->setSpacing(8);

    // These layouts and labels start without a parent; they pass to the card when `top` is added
    // to `column`, which is already installed on it.
    auto *top = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    m_name = new PlainLabel;
    m_name->setObjectName(QStringLiteral("templateName"));
    ui::setRole(m_name, QLatin1StringView("heading"));
    m_created = new PlainLabel;
    m_created->setObjectName(QStringLiteral("templateCreated"));
    ui::setRole(m_created, QLatin1StringView("promptFaint"));
    titles->addWidget(m_name);
    titles->addWidget(m_created);
    top->addLayout(titles, 1);
    m_edit = iconButton(QStringLiteral("editTemplate"), QStringLiteral("编辑"));
    m_delete = iconButton(QStringLiteral("deleteTemplate"), QStringLiteral("删除"));
    // This icon's colour does not depend on the template, so it is set once here; the edit icon
    // waits for setTemplate, which knows the category.
    m_delete->setIcon(glyphIcon(Glyph::deleteBin, ui::statusColors().failure, 20));
    top->addWidget(m_edit);
    top->addWidget(m_delete);
    column->addLayout(top);

    auto *rule = new QFrame;
    rule->setFixedHeight(1);
    ui::setRole(rule, QLatin1StringView("promptRule"));
    column->addWidget(rule);

    // Four wrapped lines at most, the last one cut with an ellipsis.
    m_content = new TintedText(QString(), QColor(255, 255, 255, 190));
    m_content->setObjectName(QStringLiteral("templateContent"));
    m_content->setMaxLines(kContentLines);
    column->addWidget(m_content);

    // The lambda reads m_template at the moment of the click, so the connection stays right after
    // setTemplate puts in another template.
    connect(m_edit, &QToolButton::clicked, this, [this] { Q_EMIT editRequested(m_template); });
    connect(m_delete, &QToolButton::clicked, this, [this] { Q_EMIT deleteRequested(m_template); });
}

void TemplateCard::setTemplate(const PromptTemplate &promptTemplate)
{
    // An equal template is skipped only once a name is showing. Without the second test, a new
    // card given a template equal to the default one would never get its date and edit icon.
    if (m_template == promptTemplate && !m_name->text().isEmpty())
        return;
    m_template = promptTemplate;
    m_name->setText(promptTemplate.name);
    m_created->setText(QStringLiteral("创建于: ") + PromptConfigView::formatDate(promptTemplate.createdAtMicros));
    m_content->setText(promptTemplate.content);
    m_edit->setIcon(glyphIcon(Glyph::edit, promptCategoryColor(promptTemplate.category), 20));
}

} // namespace orv
