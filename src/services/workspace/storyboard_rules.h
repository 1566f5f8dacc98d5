#pragma once

#include "models/storyboard_shot.h"
#include "platform/json.h"
#include "services/workspace/legacy_template_map.h"

#include <QString>

#include <optional>

namespace orv::storyboard {

// The heights a shot's editor and preview may take.
inline constexpr double kMinHeight = 150.0;
inline constexpr double kMaxHeight = 500.0;
// A height after one drag update of `delta` pixels (downwards positive), kept within the range.
double draggedHeight(double current, double delta);

// The chat messages (system, then user) of the request that splits a script into shots.
Json splitMessages(const QString &script);
// The requests for one shot's image and video prompt; `templateText` (may be empty) follows the
// fixed instruction after a blank line.
Json imagePromptMessages(const QString &content, const QString &templateText);
Json videoPromptMessages(const QString &content, const QString &templateText);
// The prompt requests' token limit.
inline constexpr int kPromptMaxTokens = 200;

// The text of the chosen template, or "" when none is chosen or the category has no such name.
QString chosenTemplateText(const LegacyTemplateMap::Templates &templates, const std::optional<QString> &chosen);

// What a shot's image or video request is drawn from: its prompt, else its content, else a fixed
// scene. Only a prompt without any character counts as empty: white space is sent as it is.
QString imageRequestPrompt(const StoryboardShot &shot);
QString videoRequestPrompt(const StoryboardShot &shot);

} // namespace orv::storyboard
