#pragma once

#include "models/storyboard_shot.h"

#include <QList>
#include <QString>

namespace orv::storyboard {

// Removes white space at both ends: every Unicode White_Space character (the ideographic space and
// the carriage return among them) and U+FEFF, which QString::trimmed keeps.
QString trimmed(const QString &text);

// Turns the language model's reply into new shots. Lines are split at line feeds only; a header
// line (one holding "【分镜" or "[分镜", or one that begins with "分镜" and holds a colon or is
// shorter than 20 code units, judged trimmed) titles the content lines that follow it. A reply
// without any header becomes the single shot "分镜 1"; an empty reply, or one of white space only,
// gives no shot at all.
QList<StoryboardShot> parseShots(const QString &reply);

} // namespace orv::storyboard
