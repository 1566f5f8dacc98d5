#pragma once

#include "models/field.h"
#include "models/job_account.h"
#include "models/scene_status.h"
#include "platform/json.h"

#include <QString>
#include <optional>

namespace orv {

// One storyboard shot with its image and video. A value: changes go through copyWith.
struct SceneModel {
    int index = 0;
    QString script;
    QString imagePrompt;
    std::optional<QString> imageUrl;
    std::optional<QString> videoUrl;
    std::optional<QString> localImagePath;
    std::optional<QString> localVideoPath;
    bool isGeneratingImage = false;
    bool isGeneratingVideo = false;
    double imageGenerationProgress = 0.0;
    double videoGenerationProgress = 0.0;
    std::optional<QString> generationStatus;
    SceneStatus status = SceneStatus::idle;
    std::optional<QString> errorMessage;
    // The video service's job while one runs for the shot, so that a restart can follow it
    // again; none otherwise.
    std::optional<QString> videoTaskId;
    // The account that job was created with: it is followed there, also after a restart.
    std::optional<JobAccount> videoTaskAccount;
    // The local copy of the shot's picture or clip is on its way: a quit may cut it off, and the
    // next run makes it then.
    bool localImagePending = false;
    bool localVideoPending = false;

    // Named inputs of copyWith; a member left out keeps the shot's value.
    struct Changes {
        Keep<int> index;
        Keep<QString> script;
        Keep<QString> imagePrompt;
        Field<QString> imageUrl;
        Field<QString> videoUrl;
        Field<QString> localImagePath;
        Field<QString> localVideoPath;
        Keep<bool> isGeneratingImage;
        Keep<bool> isGeneratingVideo;
        Keep<double> imageGenerationProgress;
        Keep<double> videoGenerationProgress;
        Field<QString> generationStatus;
        Keep<SceneStatus> status;
        Field<QString> errorMessage;
        Field<QString> videoTaskId;
        Field<JobAccount> videoTaskAccount;
        Keep<bool> localImagePending;
        Keep<bool> localVideoPending;
    };
    SceneModel copyWith(const Changes &changes) const;

    Json toJson() const;
    // "index" (integer) and "script" (text) are required; other members are lenient-and-strict.
    static SceneModel fromJson(const Json &record);

    bool hasImage() const;
    bool hasVideoUrl() const { return videoUrl && !videoUrl->isEmpty(); }
};

} // namespace orv
