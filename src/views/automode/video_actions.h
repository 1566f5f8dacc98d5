#pragma once

#include <QPoint>
#include <QString>

#include <optional>

class QMenu;
class QWidget;

namespace orv {

class Desktop;

// What a finished clip offers: playing it in the system's default application and showing its
// local copy in the file manager. Messages go to `context`'s window while it exists.
namespace videoactions {

// The local copy when it is an existing file; else a web address; else a message.
void play(QWidget *context, Desktop &desktop, const std::optional<QString> &localPath, const QString &videoUrl);
void showInFolder(QWidget *context, Desktop &desktop, const std::optional<QString> &localPath);

// The tile's menu at a global position. The chosen entry runs after the menu has closed.
QMenu *showContextMenu(QWidget *context, Desktop &desktop, const QPoint &globalPos,
                       const std::optional<QString> &localPath, const QString &videoUrl);

} // namespace videoactions

} // namespace orv
