#pragma once

#include <QString>

namespace orv {

// The six steps of an auto-mode project; the record stores the index.
enum class AutoModeStep { script = 0, character = 1, layout = 2, image = 3, video = 4, finalize = 5 };

inline constexpr int autoModeStepCount = 6;

// "script", "character", ...
QString autoModeStepName(AutoModeStep step);
// "AutoModeStep.script", for console lines.
QString autoModeStepText(AutoModeStep step);
// Out-of-range indexes are clamped to the first or last step.
AutoModeStep autoModeStepFromIndex(qint64 index);
inline int autoModeStepIndex(AutoModeStep step)
{
    return int(step);
}

} // namespace orv
