/*
 * Opens the file and folder choosers as coroutines: each builds a QFileDialog, suspends on an
 * awaitable until the dialog closes and then returns the chosen paths. The folder of a successful
 * choice goes into a memory block shared by both choosers, first for this run and then into the
 * preferences, and startFolder reads it back for the next dialog. Until rememberIn has been called
 * nothing is read from or written to the preferences, and only this run's choices count. A
 * separate function installs Qt's Chinese texts.
 */
#include "views/kit/window_desktop.h"

#include "platform/async.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/preferences.h"
#include "services/base/settings.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QTranslator>
#include <QWidget>
#include <coroutine>
#include <memory>
#include <utility>

namespace orv {

namespace {

// Shows the dialog window-modal and resumes with the chosen files once it closes. A dialog that
// goes with its window answers as cancelled, so the caller never hangs.
struct DialogAnswer {
    // Not owned here: the dialog deletes itself after it has finished, or goes with its parent
    // window.
    QFileDialog *dialog;
    QStringList chosen;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        // Both finished and destroyed lead to the resume below, and a finished dialog is destroyed
        // soon after by deleteLater. The flag is shared by the copies of the lambda so that only
        // the first signal counts: resuming a coroutine handle twice is undefined behaviour.
        auto resumed = std::make_shared<bool>(false);
        // Resumed from the loop, not from inside the dialog's signal or destructor.
        auto resume = [handle, resumed] {
            if (std::exchange(*resumed, true))
                return;
            QMetaObject::invokeMethod(
                qApp, [handle] { handle.resume(); }, Qt::QueuedConnection);
        };
        QObject::connect(dialog, &QDialog::finished, qApp, [this, resume](int result) {
            // A rejected dialog leaves the list empty, which is how the choosers recognise a
            // cancel.
            if (result == QDialog::Accepted)
                chosen = dialog->selectedFiles();
            dialog->deleteLater();
            resume();
        });
        QObject::connect(dialog, &QObject::destroyed, qApp, resume);
        dialog->open();
    }
    QStringList await_resume() { return std::move(chosen); }
};

// The parent is whichever window is active at the moment of the call; with none active the dialog
// has no parent.
QFileDialog *makeDialog(const QString &title, const QString &folder)
{
    QWidget *parent = QApplication::activeWindow();
    auto *dialog = new QFileDialog(parent, title, folder);
    dialog->setObjectName(QStringLiteral("fileChooser"));
    dialog->setAccessibleName(title);
    return dialog;
}

} // namespace

struct WindowDesktop::Memory {
    // Turns null when the preferences object is destroyed; reading and storing then skip it.
    QPointer<Preferences> prefs;
    // One slot for each Chooser, indexed by its enum value; empty until something is chosen in
    // this run.
    QString thisRun[2];

    static const Setting<QString> &settingOf(Chooser chooser)
    {
        return chooser == Chooser::pictures ? settings::lastPictureFolder : settings::lastChosenFolder;
    }

    QString stored(Chooser chooser) const
    {
        if (!prefs)
            return {};
        try {
            return settingOf(chooser).get(*prefs);
        } catch (const TypeError &) {
            return {}; // kept aside when a choice would write over it
        }
    }

    void remember(Chooser chooser, const QString &folder)
    {
        // Kept for this run also when the store refuses it.
        thisRun[int(chooser)] = folder;
        if (!prefs)
            return;
        // A stored value of another kind is kept aside by the write itself.
        startDetached(settingOf(chooser).write(*prefs, folder), [](std::exception_ptr e) {
            console::printCaught(QStringLiteral("[Desktop] 保存上次选择的文件夹失败: "), e);
        });
    }
};

WindowDesktop::WindowDesktop() : m_memory(std::make_shared<Memory>()) {}

void WindowDesktop::rememberIn(Preferences &prefs)
{
    m_memory->prefs = &prefs;
}

// The first candidate that still exists as a folder wins. With nothing chosen in this run and a
// stored folder that has since been deleted, the dialog opens in the pictures folder, for the
// folder chooser too.
QString WindowDesktop::startFolder(Chooser chooser) const
{
    const QString candidates[] = {m_memory->thisRun[int(chooser)], m_memory->stored(chooser),
                                  QStandardPaths::writableLocation(QStandardPaths::PicturesLocation)};
    for (const QString &folder : candidates) {
        if (!folder.isEmpty() && QFileInfo(folder).isDir())
            return folder;
    }
    return QDir::homePath();
}

QCoro::Task<QStringList> WindowDesktop::chooseImageFiles(QString title, bool multiple)
{
    // Taken before the suspension: the code after co_await may use this copy but no member of the
    // desktop.
    const std::shared_ptr<Memory> memory = m_memory;
    DialogAnswer answer{makeDialog(title, startFolder(Chooser::pictures)), {}};
    answer.dialog->setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    answer.dialog->setNameFilter(QStringLiteral("图片 (*.png *.jpg *.jpeg *.webp *.gif *.bmp)"));
    QStringList chosen = co_await answer;
    if (!chosen.isEmpty())
        memory->remember(Chooser::pictures, QFileInfo(chosen.first()).absolutePath());
    co_return chosen;
}

QCoro::Task<QString> WindowDesktop::chooseFolder(QString title)
{
    const std::shared_ptr<Memory> memory = m_memory;
    DialogAnswer answer{makeDialog(title, startFolder(Chooser::folders)), {}};
    answer.dialog->setFileMode(QFileDialog::Directory);
    answer.dialog->setOption(QFileDialog::ShowDirsOnly, true);
    const QStringList chosen = co_await answer;
    // A cancelled dialog leaves the remembered folder as it was, and value(0) below then gives an
    // empty string where first() would need an element.
    if (!chosen.isEmpty())
        memory->remember(Chooser::folders, chosen.first());
    co_return chosen.value(0);
}

bool loadToolkitTranslations()
{
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // Owned by the application, because an installed translator has to stay alive while its texts
    // are in use.
    auto *translator = new QTranslator(QCoreApplication::instance());
    // "qtbase" holds the widgets' texts; "qt" is the catalogue of every module, where it is split.
    for (const char *name : {"qtbase_zh_CN", "qt_zh_CN"}) {
        // The first catalogue that loads and installs ends the search, so at most one is in use.
        if (translator->load(QLatin1String(name), folder) && QCoreApplication::installTranslator(translator))
            return true;
    }
    delete translator;
    return false;
}

} // namespace orv
