#pragma once

#include "models/field.h"
#include "platform/json.h"

#include <QString>
#include <optional>

namespace orv {

// One auto-mode character with its image. A value: changes go through copyWith.
struct CharacterModel {
    QString name;
    QString prompt;
    std::optional<QString> imageUrl;
    std::optional<QString> localImagePath;
    bool isGeneratingImage = false;
    double imageGenerationProgress = 0.0;
    std::optional<QString> generationStatus;
    std::optional<QString> errorMessage;
    // The local copy of the picture is on its way; the next run makes one a quit cut off.
    bool localImagePending = false;

    // name and prompt always come from the character copied.
    struct Changes {
        Field<QString> imageUrl;
        Field<QString> localImagePath;
        Keep<bool> isGeneratingImage;
        Keep<double> imageGenerationProgress;
        Field<QString> generationStatus;
        Field<QString> errorMessage;
        Keep<bool> localImagePending;
    };
    CharacterModel copyWith(const Changes &changes) const;

    Json toJson() const;
    // "name" (text) is required; other members are lenient-and-strict.
    static CharacterModel fromJson(const Json &record);
};

} // namespace orv
