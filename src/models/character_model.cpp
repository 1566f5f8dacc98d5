/*
 * Copies a character with some members changed, and converts it to and from its JSON record. The
 * three functions each list the members by hand, so a new member has to be added to all of them or
 * it is lost on a copy or a reload.
 */
#include "models/character_model.h"

namespace orv {

CharacterModel CharacterModel::copyWith(const Changes &c) const
{
    // Starts from defaults, not from a copy of this object: a member left out below would be
    // silently reset. Each change not given falls back to the present value, so setting only
    // isGeneratingImage keeps the progress and both image paths.
    CharacterModel m;
    m.name = name;
    m.prompt = prompt;
    m.imageUrl = c.imageUrl.or_(imageUrl);
    m.localImagePath = c.localImagePath.or_(localImagePath);
    m.isGeneratingImage = c.isGeneratingImage.value_or(isGeneratingImage);
    m.imageGenerationProgress = c.imageGenerationProgress.value_or(imageGenerationProgress);
    m.generationStatus = c.generationStatus.or_(generationStatus);
    m.errorMessage = c.errorMessage.or_(errorMessage);
    m.localImagePending = c.localImagePending.value_or(localImagePending);
    return m;
}

Json CharacterModel::toJson() const
{
    auto opt = [](const std::optional<QString> &v) { return v ? Json(toStd(*v)) : Json(nullptr); };
    Json j = Json::object();
    j["name"] = toStd(name);
    j["prompt"] = toStd(prompt);
    j["imageUrl"] = opt(imageUrl);
    j["localImagePath"] = opt(localImagePath);
    j["isGeneratingImage"] = isGeneratingImage;
    j["imageGenerationProgress"] = imageGenerationProgress;
    j["generationStatus"] = opt(generationStatus);
    j["errorMessage"] = opt(errorMessage);
    // Written only while a copy is on its way, so a record reads as older versions wrote it.
    if (localImagePending)
        j["localImagePending"] = true;
    return j;
}

CharacterModel CharacterModel::fromJson(const Json &r)
{
    requireObject(r, "character");
    // Checked by hand because the name has no fallback: absent, null or a number throws, while an
    // empty string passes. When a project is read, the throw costs just this character.
    const auto n = r.find("name");
    if (n == r.end() || !n->is_string())
        throw TypeError(QStringLiteral("character \"name\" must be a string, got %1")
                            .arg(n == r.end() ? QStringLiteral("absent") : jsonTypeName(*n)));
    CharacterModel m;
    m.name = toQ(n->get<std::string>());
    m.prompt = readString(r, "prompt");
    m.imageUrl = readOptString(r, "imageUrl");
    m.localImagePath = readOptString(r, "localImagePath");
    m.isGeneratingImage = readBool(r, "isGeneratingImage");
    m.imageGenerationProgress = readNumber(r, "imageGenerationProgress");
    m.generationStatus = readOptString(r, "generationStatus");
    m.errorMessage = readOptString(r, "errorMessage");
    // Often absent, since toJson leaves it out when false.
    m.localImagePending = readBool(r, "localImagePending");
    return m;
}

} // namespace orv
