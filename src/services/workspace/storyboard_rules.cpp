/*
 * Builds the chat requests that split a script into shots and write a shot's prompts, picks the
 * text an image or video is drawn from, and bounds a dragged height. The functions keep no state
 * and send nothing; callers get plain values back. The message builders share one system-then-user
 * shape, with any template joined to the system part.
 */
#include "services/workspace/storyboard_rules.h"

#include <algorithm>

namespace orv::storyboard {

namespace {

Json messages(const QString &system, const QString &user)
{
    return Json::array(
        {Json{{"role", "system"}, {"content", toStd(system)}}, Json{{"role", "user"}, {"content", toStd(user)}}});
}

QString withTemplate(QString instruction, const QString &templateText)
{
    // With no template the instruction stays exactly the fixed text, without a trailing blank
    // line.
    if (!templateText.isEmpty())
        instruction += QStringLiteral("\n\n") + templateText;
    return instruction;
}

QString firstNonEmpty(const QString &prompt, const QString &content, const QString &fallback)
{
    // The order is the rule: content is looked at only when the prompt is empty, and the fallback
    // only when both are.
    if (!prompt.isEmpty())
        return prompt;
    return content.isEmpty() ? fallback : content;
}

} // namespace

double draggedHeight(double current, double delta)
{
    // The sum is bounded, not the delta: 480 with a drag of 50 gives 530 and so 500, and 160 with
    // -40 gives 120 and so 150.
    return std::clamp(current + delta, kMinHeight, kMaxHeight);
}

Json splitMessages(const QString &script)
{
    return messages(
        QStringLiteral("你是一个专业的分镜师，擅长将剧本转化为详细的分镜描述。请将剧本拆分成多个分镜，每个分镜用"
                       "\"【分镜N】\"开头，包含场景、人物、动作等描述。"),
        QStringLiteral("请将以下剧本转化为分镜描述：\n\n剧本：\n") + script);
}

Json imagePromptMessages(const QString &content, const QString &templateText)
{
    return messages(
        withTemplate(QStringLiteral("你是一个专业的图片提示词生成器。请根据分镜描述，生成一个简洁、准确的图片生成"
                                    "提示词，包含场景、人物、动作、风格等关键信息。提示词应该适合用于AI图片生成，"
                                    "长度控制在50-100字。"),
                     templateText),
        QStringLiteral("请为以下分镜生成图片提示词：\n\n") + content);
}

Json videoPromptMessages(const QString &content, const QString &templateText)
{
    return messages(
        withTemplate(QStringLiteral("你是一个专业的视频提示词生成器。请根据分镜描述，生成一个简洁、准确的视频生成"
                                    "提示词，重点描述动作、运动、变化等动态元素。提示词应该适合用于AI视频生成，"
                                    "长度控制在50-100字。"),
                     templateText),
        QStringLiteral("请为以下分镜生成视频提示词：\n\n") + content);
}

QString chosenTemplateText(const LegacyTemplateMap::Templates &templates, const std::optional<QString> &chosen)
{
    if (!chosen)
        return {};
    for (const auto &[name, text] : templates) {
        // The first entry of that name wins, and one with an empty text reads the same as no
        // match.
        if (name == *chosen)
            return text;
    }
    return {};
}

QString imageRequestPrompt(const StoryboardShot &shot)
{
    return firstNonEmpty(shot.imagePrompt, shot.content, QStringLiteral("一个美丽的场景"));
}

QString videoRequestPrompt(const StoryboardShot &shot)
{
    return firstNonEmpty(shot.videoPrompt, shot.content, QStringLiteral("一个美丽的视频场景"));
}

} // namespace orv::storyboard
