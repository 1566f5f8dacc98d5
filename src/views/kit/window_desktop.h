#pragma once

#include "platform/desktop.h"

#include <memory>

namespace orv {

// The application's desktop: the system's file and folder dialogs, opened over the active window
// without a nested event loop. Each opens at the folder chosen last in this run, else the user's
// pictures folder, else the home folder.
class WindowDesktop : public Desktop {
public:
    QCoro::Task<QStringList> chooseImageFiles(QString title, bool multiple) override;
    QCoro::Task<QString> chooseFolder(QString title) override;

    QString startFolder() const;

private:
    // Shared with the choosers in flight, which may resume after the desktop has gone.
    std::shared_ptr<QString> m_lastFolder = std::make_shared<QString>();
};

// Loads the toolkit's own Chinese texts (the dialogs' buttons, labels and menus), as the
// interface is Chinese whatever the system's language. False when the translations are missing.
bool loadToolkitTranslations();

} // namespace orv
