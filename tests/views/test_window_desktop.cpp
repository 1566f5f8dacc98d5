#include "support/test_env.h"
#include "views/kit/window_desktop.h"

#include <QApplication>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTest>

#include <memory>
#include <optional>

using namespace orv;

namespace {

QFileDialog *visibleChooser()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<QFileDialog *>(w); d && d->isVisible())
            return d;
    return nullptr;
}

// Starts a chooser and keeps what it answers.
template <typename T> struct Started {
    std::shared_ptr<std::optional<T>> answer = std::make_shared<std::optional<T>>();
    explicit Started(QCoro::Task<T> task)
    {
        [](QCoro::Task<T> t, std::shared_ptr<std::optional<T>> out) -> QCoro::Task<> {
            out->emplace(co_await std::move(t));
        }(std::move(task), answer);
    }
};

} // namespace

class TestWindowDesktop : public QObject {
    Q_OBJECT
    test::TestEnv env;

private Q_SLOTS:
    void folderChooserAnswersWhatTheUserPicked()
    {
        QWidget window;
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QString folder = env.root() + QStringLiteral("/pictures");
        QVERIFY(QDir().mkpath(folder));

        WindowDesktop desktop;
        Started<QString> picked(desktop.chooseFolder(QStringLiteral("选择图片保存文件夹")));
        QFileDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = visibleChooser()));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("选择图片保存文件夹"));
        QCOMPARE(dialog->accessibleName(), QStringLiteral("选择图片保存文件夹"));
        QCOMPARE(dialog->fileMode(), QFileDialog::Directory);
        QCOMPARE(dialog->windowModality(), Qt::WindowModal);
        dialog->setDirectory(env.root());
        dialog->selectFile(folder);
        QMetaObject::invokeMethod(dialog, "accept");
        QTRY_VERIFY(picked.answer->has_value());
        QCOMPARE(QDir(**picked.answer).absolutePath(), QDir(folder).absolutePath());

        Started<QString> cancelled(desktop.chooseFolder(QStringLiteral("选择视频保存文件夹")));
        QTRY_VERIFY((dialog = visibleChooser()));
        dialog->reject();
        QTRY_VERIFY(cancelled.answer->has_value());
        QVERIFY((*cancelled.answer)->isEmpty());
    }

    void imageChooserTakesSeveralFiles()
    {
        QWidget window;
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QStringList files;
        for (const char *name : {"a.png", "b.jpg"}) {
            QFile f(env.root() + QLatin1Char('/') + QLatin1String(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            files << QFileInfo(f).absoluteFilePath();
        }

        WindowDesktop desktop;
        Started<QStringList> picked(desktop.chooseImageFiles(QStringLiteral("选择参考图"), true));
        QFileDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = visibleChooser()));
        QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFiles);
        QVERIFY(dialog->nameFilters().join(QLatin1Char(' ')).contains(QStringLiteral("*.png")));
        dialog->setDirectory(env.root());
        dialog->selectFile(QStringLiteral("\"a.png\" \"b.jpg\""));
        QMetaObject::invokeMethod(dialog, "accept");
        QTRY_VERIFY(picked.answer->has_value());
        QStringList got = **picked.answer;
        got.sort();
        QCOMPARE(got, files);
    }

    void chooserGoneWithItsWindowAnswersCancelled()
    {
        auto *window = new QWidget;
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        WindowDesktop desktop;
        Started<QString> picked(desktop.chooseFolder(QStringLiteral("选择文件夹")));
        QTRY_VERIFY(visibleChooser());
        delete window;
        QTRY_VERIFY(picked.answer->has_value());
        QVERIFY((*picked.answer)->isEmpty());
    }
};

QTEST_MAIN(TestWindowDesktop)
#include "test_window_desktop.moc"
