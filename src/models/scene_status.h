#pragma once

#include <QString>

namespace orv {

// The generation state of one shot; the record stores the name.
enum class SceneStatus { idle, queueing, processing, success, error };

QString sceneStatusName(SceneStatus status);
// "SceneStatus.idle", for console lines.
QString sceneStatusText(SceneStatus status);
// The value with that name; idle for any other text.
SceneStatus sceneStatusFromName(const QString &name);

} // namespace orv
