#include "views/automode/video_actions.h"

#include "logic/auto_mode_view_rules.h"
#include "platform/desktop.h"
#include "views/kit/icons.h"
#include "views/kit/toast.h"

#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>

namespace orv::videoactions {

namespace {

const QColor kRed(0xFFF44336);
const QColor kAccent(0xFFFFB74D);

void toast(const QPointer<QWidget> &context, const QString &text)
{
    if (context)
        Toast::show(context, text, kRed);
}

bool isWebAddress(const QString &address)
{
    const QUrl url(address);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

} // namespace

void play(QWidget *context, Desktop &desktop, const std::optional<QString> &localPath, const QString &videoUrl)
{
    const QPointer<QWidget> guard(context);
    if (automode::isExistingFile(localPath)) {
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
    if (!automode::isExistingFile(localPath)) {
        toast(guard, QStringLiteral("本地视频文件不存在"));
        return;
    }
    if (!desktop.showInFolder(*localPath))
        toast(guard, QStringLiteral("打开文件夹失败: 无法在文件管理器中显示 ") + *localPath);
}

QMenu *showContextMenu(QWidget *context, Desktop &desktop, const QPoint &globalPos,
                       const std::optional<QString> &localPath, const QString &videoUrl)
{
    auto *menu = new QMenu(context);
    menu->setObjectName(QStringLiteral("videoContextMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction *playAction = menu->addAction(glyphIcon(Glyph::play, kAccent, 18), QStringLiteral("使用播放器播放"));
    playAction->setObjectName(QStringLiteral("playInPlayer"));
    QAction *folderAction =
        menu->addAction(glyphIcon(Glyph::folderOpen, kAccent, 18), QStringLiteral("查看视频所在地址"));
    folderAction->setObjectName(QStringLiteral("showInFolder"));

    // The choice is remembered and run once the menu is gone, so nothing (a message, the file
    // manager taking focus) happens under an open menu.
    auto chosen = std::make_shared<std::function<void()>>();
    const QPointer<QWidget> guard(context);
    Desktop *desk = &desktop;
    QObject::connect(playAction, &QAction::triggered, menu,
                     [=] { *chosen = [=] { play(guard, *desk, localPath, videoUrl); }; });
    QObject::connect(folderAction, &QAction::triggered, menu,
                     [=] { *chosen = [=] { showInFolder(guard, *desk, localPath); }; });
    QObject::connect(menu, &QMenu::triggered, menu, [menu] {
        if (menu->isVisible())
            menu->close();
    });
    QObject::connect(menu, &QMenu::aboutToHide, menu, [chosen, guard] {
        QTimer::singleShot(0, guard, [chosen, guard] {
            if (guard && *chosen)
                (*chosen)();
        });
    });
    menu->popup(globalPos);
    return menu;
}

} // namespace orv::videoactions
