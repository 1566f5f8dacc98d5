#include "views/kit/window_desktop.h"

#include <QApplication>
#include <QFileDialog>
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

QFileDialog *makeDialog(const QString &title)
{
    QWidget *parent = QApplication::activeWindow();
    auto *dialog = new QFileDialog(parent, title);
    dialog->setObjectName(QStringLiteral("fileChooser"));
    dialog->setAccessibleName(title);
    return dialog;
}

} // namespace

QCoro::Task<QStringList> WindowDesktop::chooseImageFiles(QString title, bool multiple)
{
    DialogAnswer answer{makeDialog(title), {}};
    answer.dialog->setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    answer.dialog->setNameFilter(QStringLiteral("图片 (*.png *.jpg *.jpeg *.webp *.gif *.bmp)"));
    co_return co_await answer;
}

QCoro::Task<QString> WindowDesktop::chooseFolder(QString title)
{
    DialogAnswer answer{makeDialog(title), {}};
    answer.dialog->setFileMode(QFileDialog::Directory);
    answer.dialog->setOption(QFileDialog::ShowDirsOnly, true);
    const QStringList chosen = co_await answer;
    co_return chosen.value(0);
}

} // namespace orv
