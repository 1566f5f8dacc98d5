#pragma once

#include "platform/desktop.h"

namespace orv {

// The application's desktop: the system's file and folder dialogs, opened over the active window
// without a nested event loop.
class WindowDesktop : public Desktop {
public:
    QCoro::Task<QStringList> chooseImageFiles(QString title, bool multiple) override;
    QCoro::Task<QString> chooseFolder(QString title) override;
};

} // namespace orv
