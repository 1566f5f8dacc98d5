#pragma once

#include "platform/json.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace orv {

// One shot of the manual storyboard ("storyboards"). The stored form has exactly the nine members
// from "title" to "videoPreview", in this order; the job id, status, failure and running state of
// a submitted video live in memory only.
struct StoryboardShot {
    static constexpr double kDefaultHeight = 200.0;

    QString title;
    QString content;
    QString imagePrompt;
    QString videoPrompt;
    bool imageMode = true;
    double imageHeight = kDefaultHeight;
    double videoHeight = kDefaultHeight;
    std::optional<QString> imagePreview;
    std::optional<QString> videoPreview;
    std::optional<QString> videoTaskId;
    std::optional<QString> videoStatus;
    // Why the service failed the job.
    std::optional<QString> videoError;
    // The job's status while the video tasks follow it ("排队中", "生成中 40%"); none once it ended.
    std::optional<QString> videoRunning;

    // A shot the user adds by hand, numbered `number`.
    static StoryboardShot added(qsizetype number);

    Json toJson() const;
    // Each member read as its stored type; absent or null takes the new shot's value, another type
    // throws TypeError. Heights may be whole numbers.
    static StoryboardShot fromJson(const Json &record);
};

// A shot's link to its running video job, kept beside the list: the shot's position and a check of
// its title and content (which the user does not edit), so that after a restart the link finds
// its shot again and never another one.
struct StoryboardVideoLink {
    qsizetype shot = 0;
    QString check;
    QString taskId;
};
QString videoLinkCheck(const StoryboardShot &shot);
// The stored form: a JSON array of {"shot", "check", "taskId"}. Throws FormatError or TypeError
// when any part of it cannot be read.
QList<StoryboardVideoLink> readStoryboardVideoLinks(const QString &text);
QByteArray storyboardVideoLinksText(const QList<StoryboardVideoLink> &links);

// The stored list: a JSON array of shots. Throws FormatError or TypeError when any part of it
// cannot be read; nothing is read then.
QList<StoryboardShot> readStoryboardShots(const QByteArray &utf8);
QList<StoryboardShot> readStoryboardShots(const QString &text);
// The same text as dumpJson of the shots' toJson, without the tree's copies (UTF-8).
QByteArray storyboardShotsText(const QList<StoryboardShot> &shots);

} // namespace orv
