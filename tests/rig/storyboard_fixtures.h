#pragma once

#include "rig/toast_log.h"

#include "support/fake_http_server.h"
#include "views/workspace/storyboard_generation_panel.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSize>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

namespace orv {
class StoryboardShotCard;
}

namespace orv::test {

class AppRig;

// A window of the given size holding a storyboard panel made on the rig's context, as the workspace
// shell would make it.
struct StoryboardWindow {
    std::unique_ptr<QWidget> window;
    QPointer<StoryboardGenerationPanel> panel;

    // Ends the panel, as a switch to another panel does; reopen() makes a new one in its place and
    // waits until it has read the stored list.
    void close();
    void reopen(AppRig &rig);
    StoryboardShotCard *card(int index) const;
    template <class T> T *find(const QString &name) const { return panel ? panel->findChild<T *>(name) : nullptr; }
};
StoryboardWindow openStoryboardPanel(AppRig &rig, QSize size = QSize(1280, 800));

// The stored shot list's text, or a null text when none is stored.
QString storedShots(AppRig &rig);
void storeShots(AppRig &rig, const QString &text);
// One shot in the stored form, its members in their order; heights as they are written.
QString shotJson(const QString &title, const QString &content, const QString &imagePrompt = {},
                 const QString &videoPrompt = {}, bool imageMode = true, const char *imageHeight = "200.0",
                 const char *videoHeight = "200.0", const QString &imagePreview = {});
QString shotList(const QStringList &shots);

// The language model as the storyboard asks it. The split answers each line of the script as a shot
// "【分镜N】" with that line; a prompt request answers "图片:" or "视频:" and the shot's content,
// padded with white space. Scripts and contents named in the sets are held or refused.
struct StoryboardChat {
    std::function<QString(const QString &script)> split;
    int splitStatus = 200;
    QSet<QString> holdSplit;
    QSet<QString> holdPrompts;
    QSet<QString> failVideoPrompts;
};
std::shared_ptr<StoryboardChat> routeStoryboardChat(FakeHttpServer &server);
// The kind of a recorded chat request: "split", "image" or "video".
QString chatKind(const RecordedRequest &request);

} // namespace orv::test
