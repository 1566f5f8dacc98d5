/*
 * Draws one card per scene with an editable image prompt and adjusts the number of cards to the
 * project. Cards and fields are held in two vectors that share an index, the scene's position, so
 * cards are added and removed only at the end. Each field is bound to the screen's shared prompt
 * fields under that position. Once the count is right, render() passes the stored prompts through
 * them to every field.
 */
#include "views/automode/layout_panel.h"

#include "logic/auto_mode_view_rules.h"
#include "views/automode/auto_mode_screen.h"
#include "views/automode/content_bubble.h"
#include "views/automode/shot_prompt_fields.h"
#include "views/kit/growing_text_edit.h"
#include "views/kit/icons.h"
#include "views/kit/style_roles.h"
#include "views/kit/tag.h"
#include "views/kit/tinted_box.h"
#include "views/kit/tinted_text.h"

#include <QHBoxLayout>
#include <QLabel>

namespace orv {

namespace {
const QColor kLayout = automode::stepColor(AutoModeStep::layout);
const QColor kDim(255, 255, 255, 138);
} // namespace

// The panel keeps a reference to the screen and uses it in each render, so the screen has to
// outlive it.
LayoutPanel::LayoutPanel(AutoModeScreen &screen, QWidget *parent) : QWidget(parent), m_screen(screen)
{
    setObjectName(QStringLiteral("layoutPanel"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    auto *heading = new TintedBox(kLayout);
    heading->setObjectName(QStringLiteral("layoutHeading"));
    heading->setOpacities(0.2, 0.3);
    auto *row = new QHBoxLayout(heading);
    row->setContentsMargins(16, 14, 16, 14);
    row->setSpacing(12);
    auto *icon = new QLabel;
    icon->setPixmap(glyphPixmap(Glyph::storyboard, kLayout, 24, devicePixelRatioF()));
    row->addWidget(icon);
    auto *title = new TintedText(QStringLiteral("分镜生成"), kLayout);
    title->setBold(true);
    row->addWidget(title);
    m_count = new TintedText(QString(), kDim);
    m_count->setObjectName(QStringLiteral("layoutShotCount"));
    m_count->setPointSizeDelta(-1);
    row->addWidget(m_count, 1, Qt::AlignVCenter);
    column->addWidget(heading);

    // The cards have a layout of their own, so they can come and go without moving the heading.
    m_cardColumn = new QVBoxLayout;
    m_cardColumn->setSpacing(16);
    column->addLayout(m_cardColumn);
}

GrowingTextEdit *LayoutPanel::promptField(int position) const
{
    // A position outside the current cards, negative ones included, gives null.
    return position >= 0 && position < cardCount() ? m_fields[size_t(position)] : nullptr;
}

void LayoutPanel::render(const AutoModeProject &project)
{
    const auto &scenes = project.scenes;
    m_count->setText(QStringLiteral("共 %1 个镜头").arg(scenes.size()));
    // With five cards and three scenes, the cards at positions 4 and 3 go and the first three stay
    // as they are.
    while (cardCount() > scenes.size()) {
        delete m_cards.back();
        m_cards.pop_back();
        // The field is a child of the card and was deleted with it, so its pointer must go too.
        // This also ends the loop, because cardCount() counts the fields.
        m_fields.pop_back();
    }
    while (cardCount() < scenes.size()) {
        // Read before the new card is stored, so it is the index the card will get. With two cards
        // and four scenes, positions 2 and 3 are added and tagged "镜头3" and "镜头4".
        const int position = cardCount();
        auto *card = new QFrame;
        card->setObjectName(QStringLiteral("layoutShotCard"));
        ui::setRole(card, QLatin1StringView("card"));
        auto *column = new QVBoxLayout(card);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);

        auto *strip = new TintedBox(kLayout);
        strip->setOpacities(0.1, 0);
        strip->setBorderWidth(0);
        auto *stripRow = new QHBoxLayout(strip);
        stripRow->setContentsMargins(16, 10, 16, 10);
        stripRow->addWidget(solidTag(QStringLiteral("镜头%1").arg(position + 1), kLayout, "layoutShotTag"));
        stripRow->addStretch(1);
        column->addWidget(strip);

        auto *body = new QVBoxLayout;
        body->setContentsMargins(16, 12, 16, 16);
        body->setSpacing(8);
        auto *caption = new TintedText(QStringLiteral("分镜提示词"), kDim);
        caption->setBold(true);
        caption->setPointSizeDelta(-1);
        body->addWidget(caption);
        auto *field = new GrowingTextEdit(QStringLiteral("输入图片生成提示词..."), 3, 6);
        field->setObjectName(QStringLiteral("layoutPrompt_%1").arg(position));
        // Filled before it is bound: showing the stored text is not an edit.
        field->setPlainText(project.scenes.at(position).imagePrompt);
        m_screen.promptFields().bind(field, position);
        body->addWidget(field);
        column->addLayout(body);

        m_cardColumn->addWidget(card);
        m_cards.push_back(card);
        m_fields.push_back(field);
    }
    // Runs for old and new cards alike. When a scene in the middle is removed, the cards stay and
    // the later prompts move up to lower positions.
    for (int i = 0; i < cardCount(); ++i)
        m_screen.promptFields().show(m_fields[size_t(i)], i, scenes.at(i).imagePrompt);
}

} // namespace orv
