/*
 * Translates a shot's status to its name and back. Reading goes through the same names as writing,
 * by trying each status in turn.
 */
#include "models/scene_status.h"

namespace orv {

QString sceneStatusName(SceneStatus status)
{
    switch (status) {
    case SceneStatus::idle:
        return QStringLiteral("idle");
    case SceneStatus::queueing:
        return QStringLiteral("queueing");
    case SceneStatus::processing:
        return QStringLiteral("processing");
    case SceneStatus::success:
        return QStringLiteral("success");
    case SceneStatus::error:
        return QStringLiteral("error");
    }
    // Reached only by a value outside the enum.
    return QStringLiteral("idle");
}

QString sceneStatusText(SceneStatus status)
{
    return QStringLiteral("SceneStatus.") + sceneStatusName(status);
}

SceneStatus sceneStatusFromName(const QString &name)
{
    // A new status must be added to this list as well, or its stored name reads back as idle. The
    // match is case-sensitive.
    for (auto s : {SceneStatus::idle, SceneStatus::queueing, SceneStatus::processing, SceneStatus::success,
                   SceneStatus::error}) {
        if (sceneStatusName(s) == name)
            return s;
    }
    return SceneStatus::idle;
}

} // namespace orv
