#pragma once

#include "views/kit/glass_card.h"

class QLabel;

namespace orv {

class ChipGroup;
class LogService;
class TintedLabel;
class WorkspaceState;
struct AnimeColorScheme;

// The storyboard's generation settings: image ratio, video ratio, video length and image clarity.
// A chip sets its number in the workspace state, which keeps it for as long as the application
// runs (nothing is stored), and logs the choice.
class StoryboardSettingsStrip : public GlassCard {
    Q_OBJECT
public:
    StoryboardSettingsStrip(WorkspaceState &state, LogService &log, QWidget *parent = nullptr);

    // Marks the chosen chip of each group from the workspace state.
    void render();
    // Draws the captions and chips in the theme's colours.
    void restyle();
    // The width that holds the four groups in one row.
    int oneRowWidth() const;

    ChipGroup *imageRatio() const { return m_groups[0]; }
    ChipGroup *videoRatio() const { return m_groups[1]; }
    ChipGroup *videoDuration() const { return m_groups[2]; }
    ChipGroup *imageQuality() const { return m_groups[3]; }

private:
    QWidget *_buildSettingGroup(int group, const QStringList &chips);
    void choose(int group, int index);

    WorkspaceState &m_state;
    LogService &m_log;
    QLabel *m_titleIcon = nullptr;
    QWidget *m_groupRow = nullptr;
    ChipGroup *m_groups[4] = {};
    QLabel *m_icons[4] = {};
    TintedLabel *m_captions[4] = {};
};

} // namespace orv
