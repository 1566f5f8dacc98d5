#pragma once

#include "models/auto_mode_project.h"
#include "services/automode/auto_mode_helpers.h"

#include <QColor>
#include <QString>

#include <optional>

// What the auto-mode screen shows for a project's state: pure decisions, kept out of the widgets.
namespace orv::automode {

// Fixed step colours, independent of the theme.
QColor stepColor(AutoModeStep step);
int stepPosition(AutoModeStep step);

// The progress as a whole percentage, fractions cut off (0.456 gives 45).
int percentOf(double progress);

// A shot's video state (hasVideo: auto_mode_helpers.h).
bool isVideoBusy(const SceneModel &scene);
bool isVideoFinished(const SceneModel &scene);
// A shot's image state.
bool hasImage(const SceneModel &scene);
bool isImageComplete(const SceneModel &scene);
bool hasFailed(const SceneModel &scene);
// A shot a stopped image batch left without an image: it says so instead of "暂无图片".
bool isImageStopped(const SceneModel &scene);

// The status banner above the image and the video step's list.
enum class BannerKind { success, progress, failure };
struct Banner {
    BannerKind kind;
    QString text;
};
Banner imageBanner(const QList<SceneModel> &scenes);
Banner videoBanner(const QList<SceneModel> &scenes);

// What the right column of a video card shows.
enum class VideoCell { tile, failed, queued, progress, none };
VideoCell videoCell(const SceneModel &scene);
// The line of the right column of a card with nothing to show (a shot no batch reached, one without
// a picture): what is missing and how to go on.
QString videoNoneText(const SceneModel &scene);
// The chip under the ring of a busy shot: "处理中... N%" or "生成中...".
QString videoProgressChip(const SceneModel &scene);
// The text under the ring of an image being drawn: "队列中...", "处理中... N%" or "生成中...".
QString imageProgressText(const std::optional<QString> &generationStatus, double progress);

// The position of the first character whose (non-empty) name the shot's prompt, else its script,
// mentions.
std::optional<int> taggedCharacter(const QList<CharacterModel> &characters, const SceneModel &scene);

// The conversation view's continue button and the input area's presence and hint.
bool continueOffered(const AutoModeProject &project);
bool inputAreaShown(AutoModeStep step);
QString inputHint(AutoModeStep step);
// The progress card's step label ("剧本生成", "角色生成", "分镜生成").
QString progressLabel(AutoModeStep step);
// The character step's way out: no continue button and nothing running.
bool characterRetryOffered(const AutoModeProject &project);
// The storyboard step's way out: no shots (an unreadable storyboard, whose "继续" is refused) and
// nothing running.
bool storyboardRetryOffered(const AutoModeProject &project);
// "正在生成角色列表..." only while the list is being made, not for a list that is merely empty.
bool characterListNoticeShown(const AutoModeProject &project);

// The question before a text that is no continue word runs the image or video batch again over
// results already paid for: finished pictures or clips, or their jobs still under way. None when
// nothing paid would be replaced (a continue word, a batch with nothing made yet, the other steps).
struct PaidReplacement {
    QString title;
    QString message;
};
std::optional<PaidReplacement> paidReplacement(const AutoModeProject &project, const QString &text);

// The project id as the opener gave it, without the "project_" prefix.
QString cleanProjectId(const QString &id);

} // namespace orv::automode
