/*
 * Copies a shot with changes and converts it to and from its JSON record. Each member passes
 * through copyWith, toJson and fromJson by name, so a new member has to be added to all three or
 * it is lost on a copy or a restart. Most members are always written, with null for an empty
 * optional; the job and pending members appear only when set, and reading treats their absence as
 * none or false.
 */
#include "models/scene_model.h"

namespace orv {

namespace {

Json optText(const std::optional<QString> &v)
{
    return v ? Json(toStd(*v)) : Json(nullptr);
}

} // namespace

SceneModel SceneModel::copyWith(const Changes &c) const
{
    // Starts from a default shot, not from a copy of this one: a member without a line below would
    // fall back to its default.
    SceneModel s;
    s.index = c.index.value_or(index);
    s.script = c.script.value_or(script);
    s.imagePrompt = c.imagePrompt.value_or(imagePrompt);
    // or_ tells three cases apart where value_or knows two. With imageUrl "a", leaving the change
    // out keeps "a", passing "b" gives "b", and passing none clears it.
    s.imageUrl = c.imageUrl.or_(imageUrl);
    s.videoUrl = c.videoUrl.or_(videoUrl);
    s.localImagePath = c.localImagePath.or_(localImagePath);
    s.localVideoPath = c.localVideoPath.or_(localVideoPath);
    s.isGeneratingImage = c.isGeneratingImage.value_or(isGeneratingImage);
    s.isGeneratingVideo = c.isGeneratingVideo.value_or(isGeneratingVideo);
    s.imageGenerationProgress = c.imageGenerationProgress.value_or(imageGenerationProgress);
    s.videoGenerationProgress = c.videoGenerationProgress.value_or(videoGenerationProgress);
    s.generationStatus = c.generationStatus.or_(generationStatus);
    s.status = c.status.value_or(status);
    s.errorMessage = c.errorMessage.or_(errorMessage);
    // The job's id and its account change independently. When a job ends, both must be set to
    // none, or the one left behind is still written by toJson.
    s.videoTaskId = c.videoTaskId.or_(videoTaskId);
    s.videoTaskAccount = c.videoTaskAccount.or_(videoTaskAccount);
    s.localImagePending = c.localImagePending.value_or(localImagePending);
    s.localVideoPending = c.localVideoPending.value_or(localVideoPending);
    return s;
}

Json SceneModel::toJson() const
{
    Json j = Json::object();
    j["index"] = index;
    j["script"] = toStd(script);
    j["imagePrompt"] = toStd(imagePrompt);
    j["imageUrl"] = optText(imageUrl);
    j["videoUrl"] = optText(videoUrl);
    j["localImagePath"] = optText(localImagePath);
    j["localVideoPath"] = optText(localVideoPath);
    j["isGeneratingImage"] = isGeneratingImage;
    j["isGeneratingVideo"] = isGeneratingVideo;
    j["imageGenerationProgress"] = imageGenerationProgress;
    j["videoGenerationProgress"] = videoGenerationProgress;
    j["generationStatus"] = optText(generationStatus);
    // Stored by name, so the order of the enum's values can change without altering what old
    // records mean.
    j["status"] = toStd(sceneStatusName(status));
    j["errorMessage"] = optText(errorMessage);
    // Written only while a job runs: a shot without one is stored as older versions wrote it, and
    // they read past the extra member.
    if (videoTaskId)
        j["videoTaskId"] = toStd(*videoTaskId);
    if (videoTaskAccount)
        j["videoTaskAccount"] = videoTaskAccount->toJson();
    // The same for a local copy on its way.
    if (localImagePending)
        j["localImagePending"] = true;
    if (localVideoPending)
        j["localVideoPending"] = true;
    return j;
}

SceneModel SceneModel::fromJson(const Json &r)
{
    requireObject(r, "scene");
    const auto idx = r.find("index");
    // Index and script are checked by hand because the shared readers would accept them absent. A
    // number such as 3.0 is refused too, since it is parsed as a floating-point value.
    if (idx == r.end() || !idx->is_number_integer())
        throw TypeError(QStringLiteral("scene \"index\" must be an integer, got %1")
                            .arg(idx == r.end() ? QStringLiteral("absent") : jsonTypeName(*idx)));
    const auto scr = r.find("script");
    if (scr == r.end() || !scr->is_string())
        throw TypeError(QStringLiteral("scene \"script\" must be a string, got %1")
                            .arg(scr == r.end() ? QStringLiteral("absent") : jsonTypeName(*scr)));
    SceneModel s;
    s.index = int(idx->get<qint64>());
    s.script = toQ(scr->get<std::string>());
    s.imagePrompt = readString(r, "imagePrompt");
    s.imageUrl = readOptString(r, "imageUrl");
    s.videoUrl = readOptString(r, "videoUrl");
    s.localImagePath = readOptString(r, "localImagePath");
    s.localVideoPath = readOptString(r, "localVideoPath");
    // The generating flags come back just as stored, so a shot saved in mid-generation still reads
    // as generating.
    s.isGeneratingImage = readBool(r, "isGeneratingImage");
    s.isGeneratingVideo = readBool(r, "isGeneratingVideo");
    s.imageGenerationProgress = readNumber(r, "imageGenerationProgress");
    s.videoGenerationProgress = readNumber(r, "videoGenerationProgress");
    s.generationStatus = readOptString(r, "generationStatus");
    const auto status = readOptString(r, "status");
    // Both a missing status and a name that is not known end as idle.
    s.status = status ? sceneStatusFromName(*status) : SceneStatus::idle;
    s.errorMessage = readOptString(r, "errorMessage");
    s.videoTaskId = readOptString(r, "videoTaskId");
    // The account's own fromJson checks its members, so a malformed account fails the whole scene.
    if (const Json *account = readObject(r, "videoTaskAccount"))
        s.videoTaskAccount = JobAccount::fromJson(*account);
    s.localImagePending = readBool(r, "localImagePending");
    s.localVideoPending = readBool(r, "localVideoPending");
    return s;
}

bool SceneModel::hasImage() const
{
    // Either source is enough, and an empty text counts as no image. Only the texts are looked at,
    // not whether the file exists or the address answers.
    return (imageUrl && !imageUrl->isEmpty()) || (localImagePath && !localImagePath->isEmpty());
}

} // namespace orv
