/*
 * Shows four groups of chips and ties each to one index in the workspace state. A group is known
 * throughout by its number, 0 to 3, which selects its row in kGroups, its colour, its state field,
 * its chip texts, its widgets and its case in choose(), so a change of order has to be made in all
 * of them. A pressed chip goes to choose(), which writes the state, has render() mark the chips
 * from it and logs the choice. restyle() deals only with colours and icons and leaves the state
 * alone.
 */
#include "views/workspace/storyboard_settings_strip.h"

#include "models/image_size.h"
#include "models/video_size.h"
#include "services/app/log_service.h"
#include "services/app/theme_manager.h"
#include "services/workspace/workspace_state.h"
#include "views/kit/chip_group.h"
#include "views/kit/flow_layout.h"
#include "views/kit/icons.h"
#include "views/kit/plain_label.h"
#include "views/kit/style_roles.h"
#include "views/kit/theme_styler.h"
#include "views/kit/tinted_label.h"
#include "views/kit/tinted_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace orv {

namespace {

// A fixed colour, so the video ratio group looks the same in every theme.
const QColor kVideoRatioColor(0x66, 0x7E, 0xEA);

// Plain pointers to UTF-16 literals let the table be constexpr; they become QStrings where they
// are used.
struct Group {
    const char16_t *objectName;
    const char16_t *caption;
    const char16_t *action;
    Glyph glyph;
};
constexpr Group kGroups[] = {
    {u"imageRatioChips", u"图片比例", u"设置图片比例", Glyph::aspectRatio},
    {u"videoRatioChips", u"视频比例", u"设置视频比例", Glyph::videoCamera},
    {u"videoDurationChips", u"视频时长", u"设置视频时长", Glyph::timer},
    {u"imageQualityChips", u"图片清晰度", u"设置图片清晰度", Glyph::hd},
};

// A group's colour in the current theme.
QColor groupColor(const AnimeColorScheme &colors, int group)
{
    // There is no range check, so group has to be 0 to 3. Group 2, the video length, gets the
    // secondary colour.
    const QColor byGroup[] = {colors.accent, kVideoRatioColor, colors.secondary, colors.primary};
    return byGroup[group];
}

// Returns a pointer into the caller's state, so the same lookup serves reading in render() and
// writing in choose().
int *field(WorkspaceState &state, int group)
{
    int *fields[] = {&state.imageSizeIndex, &state.videoSizeIndex, &state.videoDurationIndex, &state.imageQualityIndex};
    return fields[group];
}

} // namespace

StoryboardSettingsStrip::StoryboardSettingsStrip(WorkspaceState &state, LogService &log, QWidget *parent)
    : GlassCard(parent, 16), m_state(state), m_log(log)
{
    setObjectName(u"generationSettings"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(16);

    auto *title = new QHBoxLayout;
    title->setSpacing(8);
    m_titleIcon = new QLabel;
    m_titleIcon->setAlignment(Qt::AlignCenter);
    title->addWidget(m_titleIcon);
    auto *heading = new PlainLabel(u"生成设置"_s);
    ui::setRole(heading, "heading"_L1);
    title->addWidget(heading);
    auto *note = new TintedText(u" (生成时将使用以下参数)"_s, QColor(255, 255, 255, 120));
    note->setPointSizeDelta(-1.5);
    title->addWidget(note, 1);
    column->addLayout(title);

    // A chip's position is its row number in the size table, and that number is what the state
    // holds. Leaving out or sorting rows here would make choose() log the label of another row.
    QStringList imageRatios, videoRatios;
    for (const MediaSize &row : imageSizes())
        imageRatios << row.ratio;
    for (const MediaSize &row : videoSizes())
        videoRatios << row.ratio;
    auto *groups = new QWidget;
    // Kept so that oneRowWidth() can ask the flow layout for its preferred width.
    m_groupRow = groups;
    auto *flow = new FlowLayout(groups, 24, 16);
    flow->setContentsMargins(0, 0, 0, 0);
    const QStringList chips[] = {imageRatios, videoRatios, videoDurationOptions(), imageQualityOptions()};
    for (int group = 0; group < 4; ++group)
        flow->addWidget(_buildSettingGroup(group, chips[group]));
    column->addWidget(groups);
    // Both calls go through the widget arrays, which stay null until _buildSettingGroup() has run
    // for every group.
    restyle();
    render();
}

int StoryboardSettingsStrip::oneRowWidth() const
{
    // The card's and the column's margins, and room for a chosen chip, which is drawn bold.
    const QMargins card = contentsMargins();
    const QMargins column = layout()->contentsMargins();
    // With a flow hint of 900 and no margins on the card itself, this gives 900 + 32 for the
    // column's margins + 16 for the bold chip = 948.
    return m_groupRow->layout()->sizeHint().width() + card.left() + card.right() + column.left() + column.right() + 16;
}

// The icons are pixmaps with the colour already in them, so they have to be made again for a new
// theme. The strip itself calls this only from its constructor.
void StoryboardSettingsStrip::restyle()
{
    const AnimeColorScheme colors = ui::themeColors();
    m_titleIcon->setPixmap(glyphPixmap(Glyph::tune, colors.primary, 18, devicePixelRatioF()));
    for (int group = 0; group < 4; ++group) {
        const QColor color = groupColor(colors, group);
        m_icons[group]->setPixmap(glyphPixmap(kGroups[group].glyph, color, 16, devicePixelRatioF()));
        m_captions[group]->setColor(color);
        // The clarity group fills its chosen chip with the theme's gradient; the others tint it.
        if (group != 3)
            m_groups[group]->setGroupColor(color);
    }
    update();
}

QWidget *StoryboardSettingsStrip::_buildSettingGroup(int group, const QStringList &chips)
{
    const QString caption = QString::fromUtf16(kGroups[group].caption);
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *row = new QHBoxLayout;
    row->setSpacing(6);
    m_icons[group] = new QLabel;
    m_icons[group]->setAlignment(Qt::AlignCenter);
    row->addWidget(m_icons[group]);
    // The colour stays unset here; restyle() fills it in at the end of the constructor.
    m_captions[group] = new TintedLabel(caption, QColor());
    row->addWidget(m_captions[group]);
    row->addStretch();
    column->addLayout(row);

    auto *chipGroup = new ChipGroup;
    chipGroup->setObjectName(QString::fromUtf16(kGroups[group].objectName));
    chipGroup->setAccessibleName(caption);
    chipGroup->setFill(group == 3 ? ChipFill::gradient : ChipFill::tinted);
    for (const QString &text : chips)
        chipGroup->addChip(text);
    // The group number is captured by value, so each connection reports its own group.
    connect(chipGroup, &ChipGroup::currentChanged, this, [this, group](int index) { choose(group, index); });
    column->addWidget(chipGroup);
    m_groups[group] = chipGroup;
    return box;
}

void StoryboardSettingsStrip::render()
{
    for (int group = 0; group < 4; ++group) {
        // A group that already shows the state's index is left alone.
        if (m_groups[group]->currentIndex() != *field(m_state, group))
            m_groups[group]->setCurrentIndex(*field(m_state, group));
    }
}

void StoryboardSettingsStrip::choose(int group, int index)
{
    // Pressing the chosen chip again sets the same value and logs again.
    *field(m_state, group) = index;
    // Must follow the write above: render() copies the state to the chips, and before the write it
    // would put the old choice back.
    render();
    QString details;
    switch (group) {
    case 0:
        // The log gets the row's label, not the ratio written on the chip.
        details = imageSizes().value(index).label;
        break;
    case 1:
        details = videoSizes().value(index).label;
        break;
    case 2:
        details = videoDurationOptions().value(index);
        break;
    default:
        details = imageQualityOptions().value(index);
        break;
    }
    m_log.action(QString::fromUtf16(kGroups[group].action), details);
}

} // namespace orv
