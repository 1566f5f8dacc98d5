/*
 * Maps the project steps to names for the console and turns stored numbers back into steps.
 */
#include "models/auto_mode_step.h"

#include <algorithm>

namespace orv {

QString autoModeStepName(AutoModeStep step)
{
    switch (step) {
    case AutoModeStep::script:
        return QStringLiteral("script");
    case AutoModeStep::character:
        return QStringLiteral("character");
    case AutoModeStep::layout:
        return QStringLiteral("layout");
    case AutoModeStep::image:
        return QStringLiteral("image");
    case AutoModeStep::video:
        return QStringLiteral("video");
    case AutoModeStep::finalize:
        return QStringLiteral("finalize");
    }
    // Reached only by a value outside the enum; it reads as the first step.
    return QStringLiteral("script");
}

QString autoModeStepText(AutoModeStep step)
{
    return QStringLiteral("AutoModeStep.") + autoModeStepName(step);
}

AutoModeStep autoModeStepFromIndex(qint64 index)
{
    // Clamped as 64 bits before narrowing: 4294967296 becomes 5, where a bare cast to int would
    // give 0.
    return AutoModeStep(int(std::clamp<qint64>(index, 0, autoModeStepCount - 1)));
}

} // namespace orv
