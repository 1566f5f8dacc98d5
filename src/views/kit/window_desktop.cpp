#include "views/kit/window_desktop.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLibraryInfo>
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
    QFileDialog *dialog;
    QStringList chosen;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        auto resumed = std::make_shared<bool>(false);
        // Resumed from the loop, not from inside the dialog's signal or destructor.
        auto resume = [handle, resumed] {
            if (std::exchange(*resumed, true))
                return;
            QMetaObject::invokeMethod(
                qApp, [handle] { handle.resume(); }, Qt::QueuedConnection);
        };
        QObject::connect(dialog, &QDialog::finished, qApp, [this, resume](int result) {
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

QFileDialog *makeDialog(const QString &title, const QString &folder)
{
    QWidget *parent = QApplication::activeWindow();
    auto *dialog = new QFileDialog(parent, title, folder);
    dialog->setObjectName(QStringLiteral("fileChooser"));
    dialog->setAccessibleName(title);
    return dialog;
}

} // namespace

QString WindowDesktop::startFolder() const
{
    if (!m_lastFolder->isEmpty() && QFileInfo(*m_lastFolder).isDir())
        return *m_lastFolder;
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!pictures.isEmpty() && QFileInfo(pictures).isDir())
        return pictures;
    return QDir::homePath();
}

QCoro::Task<QStringList> WindowDesktop::chooseImageFiles(QString title, bool multiple)
{
    const std::shared_ptr<QString> last = m_lastFolder;
    DialogAnswer answer{makeDialog(title, startFolder()), {}};
    answer.dialog->setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    answer.dialog->setNameFilter(QStringLiteral("图片 (*.png *.jpg *.jpeg *.webp *.gif *.bmp)"));
    QStringList chosen = co_await answer;
    if (!chosen.isEmpty())
        *last = QFileInfo(chosen.first()).absolutePath();
    co_return chosen;
}

QCoro::Task<QString> WindowDesktop::chooseFolder(QString title)
{
    const std::shared_ptr<QString> last = m_lastFolder;
    DialogAnswer answer{makeDialog(title, startFolder()), {}};
    answer.dialog->setFileMode(QFileDialog::Directory);
    answer.dialog->setOption(QFileDialog::ShowDirsOnly, true);
    const QStringList chosen = co_await answer;
    if (!chosen.isEmpty())
        *last = chosen.first();
    co_return chosen.value(0);
}

bool loadToolkitTranslations()
{
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto *translator = new QTranslator(QCoreApplication::instance());
    // "qtbase" holds the widgets' texts; "qt" is the catalogue of every module, where it is split.
    for (const char *name : {"qtbase_zh_CN", "qt_zh_CN"}) {
        if (translator->load(QLatin1String(name), folder) && QCoreApplication::installTranslator(translator))
            return true;
    }
    delete translator;
    return false;
}

} // namespace orv
