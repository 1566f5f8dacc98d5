#pragma once

#include "models/character_model.h"

#include <QString>

#include <optional>

// What a character card's image area shows: pure decisions, kept out of the widgets.
namespace orv::automode {

// The image a card shows: the local copy when one is recorded (even if its file has gone: there
// is no falling back to the address), else the address; none when that is empty.
std::optional<QString> characterImageReference(const CharacterModel &character);

enum class ImageSource { dataUri, web, localFile };
ImageSource imageSourceOf(const QString &reference);

// An image, once there is one, wins over the generating and failure states: a regeneration keeps
// the old picture until the new one arrives.
enum class CharacterImageState { image, progress, failure, idle };
CharacterImageState characterImageState(const CharacterModel &character);

} // namespace orv::automode
