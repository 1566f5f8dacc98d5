/*
 * Carries out what a user can do with a finished clip: play it, show it in its folder, or choose
 * either from a menu. The menu entries call the same play and showInFolder functions as other
 * callers. The context widget is held through a QPointer, so a failure that comes after it is gone
 * is dropped without a message.
 */
#include "views/automode/video_actions.h"

#include "logic/media_space_rules.h"
#include "platform/async.h"
#include "platform/desktop.h"
#include "views/kit/deferred_menu.h"
#include "views/kit/toast.h"

#include <QPointer>
#include <QUrl>

namespace orv::videoactions {

namespace {

const QColor kAccent(0xFFFFB74D);

void toast(const QPointer<QWidget> &context, const QString &text)
{
    if (context)
        Toast::show(context, text, ToastColor::red);
}

bool isWebAddress(const QString &address)
{
    // A path such as "C:/clip.mp4" parses with the scheme "c" and a bare "clip.mp4" has none, so
    // both are refused, as is an empty string.
    const QUrl url(address);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

} // namespace

void play(QWidget *context, Desktop &desktop, const std::optional<QString> &localPath, const QString &videoUrl)
{
    const QPointer<QWidget> guard(context);
    // The dereference below needs isPlayableVideoFile to refuse an empty optional. If opening the
    // local file fails, the web address is not tried: the message is shown and the call ends.
    if (spaces::isPlayableVideoFile(localPath)) {
        if (!desktop.openUrl(QUrl::fromLocalFile(*localPath)))
            toast(guard, QStringLiteral("播放视频失败: 无法用默认程序打开 ") + *localPath);
        return;
    }
    if (isWebAddress(videoUrl)) {
        if (!desktop.openUrl(QUrl(videoUrl)))
            toast(guard, QStringLiteral("播放视频失败: 无法用默认程序打开 ") + videoUrl);
        return;
    }
    toast(guard, QStringLiteral("本地视频文件不存在，请检查自动保存设置"));
}

void showInFolder(QWidget *context, Desktop &desktop, const std::optional<QString> &localPath)
{
    const QPointer<QWidget> guard(context);
    if (!spaces::isPlayableVideoFile(localPath)) {
        toast(guard, QStringLiteral("本地视频文件不存在"));
        return;
    }
    // The file manager answers in its own time; the window goes on meanwhile.
    startDetached([](QPointer<QWidget> guard, Desktop &desktop, QString path) -> QCoro::Task<> {
        if (!co_await desktop.showInFolder(path))
            toast(guard, QStringLiteral("打开文件夹失败: 无法在文件管理器中显示 ") + path);
    }(guard, desktop, *localPath));
}

QMenu *showContextMenu(QWidget *context, Desktop &desktop, const QPoint &globalPos,
                       const std::optional<QString> &localPath, const QString &videoUrl)
{
    const QPointer<QWidget> guard(context);
    // A pointer, because [=] would try to copy the Desktop itself if the lambdas used the
    // reference. The guard, path and address are copied, so the entries do not depend on the
    // caller's arguments; whether the file exists is checked when an entry is chosen.
    Desktop *desk = &desktop;
    return ui::popupDeferredMenu(context, globalPos,
                                 {{Glyph::play, kAccent, QStringLiteral("使用播放器播放"),
                                   QStringLiteral("playInPlayer"), [=] { play(guard, *desk, localPath, videoUrl); }},
                                  {Glyph::folderOpen, kAccent, QStringLiteral("查看视频所在地址"),
                                   QStringLiteral("showInFolder"), [=] { showInFolder(guard, *desk, localPath); }}},
                                 "videoContextMenu");
}

} // namespace orv::videoactions
