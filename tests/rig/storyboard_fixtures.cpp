/*
 * Runs the storyboard panel against a stored shot list and a scripted chat service. A test stores
 * text with storeShots, opens or reopens the panel, which reads it, and looks at the cards;
 * storedShots gives back what was saved. routeStoryboardChat answers the panel's requests by their
 * kind, and the StoryboardChat it returns stays shared with the handler, so a test can change the
 * answers while the panel is running.
 */
#include "rig/storyboard_fixtures.h"

#include "platform/json.h"
#include "platform/preferences.h"
#include "rig/app_rig.h"
#include "services/app/theme_manager.h"
#include "support/await.h"
#include "support/fake_services.h"
#include "views/kit/card_list.h"
#include "views/kit/gradient_background.h"
#include "views/kit/theme_styler.h"
#include "views/kit/toast.h"
#include "views/workspace/storyboard_shot_card.h"

#include <QApplication>
#include <QChildEvent>
#include <QTest>
#include <QVBoxLayout>

namespace orv::test {

namespace {

const QString kKey = QStringLiteral("storyboards");

// The text as a JSON string with its quotation marks; quotes, backslashes and line breaks inside
// it come out escaped.
QString quoted(const QString &text)
{
    return QString::fromStdString(Json(text.toStdString()).dump());
}

} // namespace

StoryboardWindow openStoryboardPanel(AppRig &rig, QSize size)
{
    QApplication::setStyle(QStringLiteral("Fusion"));
    applyTheme(*qApp, rig.context().theme().colors());
    StoryboardWindow w;
    // The shell's page background, which the panel sits on.
    w.window = std::make_unique<GradientBackground>();
    auto *layout = new QVBoxLayout(w.window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    w.window->resize(size);
    w.window->show();
    if (!QTest::qWaitForWindowExposed(w.window.get()))
        qFatal("window not exposed");
    w.reopen(rig);
    return w;
}

void StoryboardWindow::close()
{
    // The panel is told first, while it is still whole, and deleted afterwards. With no panel open
    // the call does nothing, which lets reopen begin with it.
    if (panel)
        panel->beginClose();
    delete panel.data();
}

void StoryboardWindow::reopen(AppRig &rig)
{
    close();
    panel = new StoryboardGenerationPanel(rig.context());
    window->layout()->addWidget(panel);
    // The stored list is read on a worker: the panel draws its shots (and hides its ring) once it is in.
    QWidget *ring = panel->findChild<QWidget *>(QStringLiteral("storyboardLoading"));
    const auto shown = [this, ring] {
        if (!panel)
            return true;
        // The wait also ends when the panel is deleted meanwhile. Asking the ring for its
        // visibility relative to the panel leaves the state of the window out of it. Of 10 shots 3
        // cards are enough, of 2 shots both are needed, and an empty list needs none.
        const CardList *list = panel->shotList();
        // Shots that came in from the read are made a card a turn: the first few, as a window shows them.
        return !panel->isLoading() && !ring->isVisibleTo(panel) &&
               list->createdCount() >= std::min<qsizetype>(list->count(), 3);
    };
    if (!QTest::qWaitFor(shown, 20000))
        qWarning("the storyboard panel never finished reading its list");
    // Delivers what the last cards posted, such as layout requests, so that the caller finds them
    // in place.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

StoryboardShotCard *StoryboardWindow::card(int index) const
{
    // Null without a panel, so a test can ask after close().
    return panel ? panel->shotList()->cardAt<StoryboardShotCard>(index) : nullptr;
}

QString storedShots(AppRig &rig)
{
    return rig.context().preferences().getString(kKey).value_or(QString());
}

void storeShots(AppRig &rig, const QString &text)
{
    // Goes straight to the preferences, past the panel; an open panel is not told, so store first
    // and then reopen.
    await(rig.context().preferences().setString(kKey, text));
}

QString shotJson(const QString &title, const QString &content, const QString &imagePrompt, const QString &videoPrompt,
                 bool imageMode, const char *imageHeight, const char *videoHeight, const QString &imagePreview)
{
    // The heights go in as raw JSON, so "null" or a number with decimals can be given just as a
    // file would hold it. All texts are passed in one arg call, which replaces in a single pass: a
    // prompt that contains "%2" stays as it is.
    return QStringLiteral("{\"title\":%1,\"content\":%2,\"imagePrompt\":%3,\"videoPrompt\":%4,\"imageMode\":%5,"
                          "\"imageHeight\":%6,\"videoHeight\":%7,\"imagePreview\":%8,\"videoPreview\":null}")
        .arg(quoted(title), quoted(content), quoted(imagePrompt), quoted(videoPrompt),
             imageMode ? QStringLiteral("true") : QStringLiteral("false"), QString::fromLatin1(imageHeight),
             QString::fromLatin1(videoHeight), imagePreview.isEmpty() ? QStringLiteral("null") : quoted(imagePreview));
}

QString shotList(const QStringList &shots)
{
    return QLatin1Char('[') + shots.join(QLatin1Char(',')) + QLatin1Char(']');
}

QString chatKind(const RecordedRequest &request)
{
    const QString system = QString::fromStdString(request.json()["messages"][0]["content"].get<std::string>());
    if (system.startsWith(QStringLiteral("你是一个专业的分镜师")))
        return QStringLiteral("split");
    if (system.startsWith(QStringLiteral("你是一个专业的图片提示词生成器")))
        return QStringLiteral("image");
    // Whatever matches neither opening counts as a video prompt request.
    return QStringLiteral("video");
}

std::shared_ptr<StoryboardChat> routeStoryboardChat(FakeHttpServer &server)
{
    auto chat = std::make_shared<StoryboardChat>();
    // The default answer makes a shot of each line that is not empty: "a", a blank line and "b"
    // give 【分镜1】 with a and 【分镜2】 with b.
    chat->split = [](const QString &script) {
        QStringList out;
        int n = 0;
        for (const QString &line : script.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            out << QStringLiteral("【分镜%1】\n%2").arg(++n).arg(line);
        return out.join(QLatin1Char('\n'));
    };
    server.onHandler("POST", QStringLiteral("/v1/chat/completions"), [chat](const RecordedRequest &r) {
        const QString kind = chatKind(r);
        const QString user = QString::fromStdString(r.json()["messages"][1]["content"].get<std::string>());
        // Everything after the first blank line of the message, further blank lines included;
        // empty when there is none. The hold and fail lists are matched against exactly this text.
        const QString text = user.section(QStringLiteral("\n\n"), 1);
        FakeResponse reply;
        if (kind == QStringLiteral("split")) {
            const QString script = user.section(QStringLiteral("剧本：\n"), 1);
            reply = chat->splitStatus == 200 ? chatAnswer(chat->split(script))
                                             : FakeResponse::json(chat->splitStatus, Json{{"error", "down"}});
            reply.hold = chat->holdSplit.contains(script);
            return reply;
        }
        // Only the video half fails, so a test can see a shot whose image prompt arrived and whose
        // video prompt did not.
        if (kind == QStringLiteral("video") && chat->failVideoPrompts.contains(text))
            return FakeResponse::json(500, Json{{"error", "busy"}});
        // Padded on both sides, with an ideographic space among the padding, so that a test can
        // tell a trimmed answer from a raw one. The text 甲 comes back as 图片:甲 or 视频:甲 between the
        // spaces.
        reply = chatAnswer(QStringLiteral(" \n") +
                           (kind == QStringLiteral("image") ? QStringLiteral("图片:") : QStringLiteral("视频:")) +
                           text + QStringLiteral("\u3000\n"));
        // A little late, so that a shot's two requests are open at the same time.
        reply.delayMs = 30;
        reply.hold = chat->holdPrompts.contains(text);
        return reply;
    });
    return chat;
}

} // namespace orv::test
