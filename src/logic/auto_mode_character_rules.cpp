/*
 * Decides what a character's image area shows from the fields of its model alone. The state builds
 * on the reference, so a card is in the image state exactly when there is a reference to load.
 */
#include "logic/auto_mode_character_rules.h"

namespace orv::automode {

std::optional<QString> characterImageReference(const CharacterModel &character)
{
    // Whether a local path is recorded decides, not whether it has text: an empty recorded path
    // gives no image, even beside a filled imageUrl.
    const std::optional<QString> &reference = character.localImagePath ? character.localImagePath : character.imageUrl;
    if (!reference || reference->isEmpty())
        return std::nullopt;
    return reference;
}

ImageSource imageSourceOf(const QString &reference)
{
    if (reference.startsWith(QLatin1String("data:image/")))
        return ImageSource::dataUri;
    if (reference.startsWith(QLatin1String("http://")) || reference.startsWith(QLatin1String("https://")))
        return ImageSource::web;
    return ImageSource::localFile;
}

CharacterImageState characterImageState(const CharacterModel &character)
{
    if (characterImageReference(character))
        return CharacterImageState::image;
    if (character.isGeneratingImage)
        return CharacterImageState::progress;
    if (character.errorMessage)
        return CharacterImageState::failure;
    return CharacterImageState::idle;
}

} // namespace orv::automode
