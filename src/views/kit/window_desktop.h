#pragma once

#include "platform/desktop.h"

#include <memory>

namespace orv {

// The application's desktop: the system's file and folder dialogs, opened over the active window
// without a nested event loop. The picture chooser and the folder chooser each open at the folder
// they were last used in (this run's choice, else the one kept in the preferences from an earlier
// run), else the user's pictures folder, else the home folder.
class WindowDesktop : public Desktop {
public:
    enum class Chooser { pictures, folders };

    WindowDesktop();

    void rememberIn(Preferences &prefs) override;
    QCoro::Task<QStringList> chooseImageFiles(QString title, bool multiple) override;
    QCoro::Task<QString> chooseFolder(QString title) override;

    QString startFolder(Chooser chooser) const;

private:
    struct Memory;
    // Shared with the choosers in flight, which may resume after the desktop has gone.
    std::shared_ptr<Memory> m_memory;
};

// Loads the toolkit's own Chinese texts (the dialogs' buttons, labels and menus), as the
// interface is Chinese whatever the system's language. False when the translations are missing.
bool loadToolkitTranslations();

} // namespace orv
