/*
 * Runs the image and folder choosers of WindowDesktop against the QFileDialog widgets they put on
 * screen. Each test shows a window, starts a chooser as a coroutine, finds the visible dialog
 * among the top-level widgets, ends it and checks the answer. An answer is either kept by Started
 * and polled, or taken from the task with test::await once the dialog has been dealt with. The
 * tests on remembered folders add a preferences store and check where the next chooser starts.
 */
#include "context/app_context.h"
#include "platform/preferences.h"
#include "services/base/settings.h"
#include "services/generation/secret_store.h"
#include "support/await.h"
#include "support/test_env.h"
#include "views/kit/window_desktop.h"

#include <QApplication>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <memory>
#include <optional>

using namespace orv;

namespace {

QFileDialog *visibleChooser()
{
    // A dialog that has been answered may still be in the list, so hidden ones are passed over.
    // Null means that none is open yet, which lets callers poll this.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<QFileDialog *>(w); d && d->isVisible())
            return d;
    return nullptr;
}

// Starts a chooser and keeps what it answers.
template <typename T> struct Started {
    // Shared with the coroutine, so an answer that comes after this object is gone still has a
    // place to land. An empty optional means no answer yet; a cancelled chooser gives a value that
    // is itself empty.
    std::shared_ptr<std::optional<T>> answer = std::make_shared<std::optional<T>>();
    explicit Started(QCoro::Task<T> task)
    {
        // The lambda captures nothing on purpose: the closure dies at the end of this statement
        // while the coroutine may still be suspended. Parameters are moved into the coroutine
        // frame and live as long as it does. The returned task is dropped, which QCoro allows
        // without stopping the coroutine.
        [](QCoro::Task<T> t, std::shared_ptr<std::optional<T>> out) -> QCoro::Task<> {
            out->emplace(co_await std::move(t));
        }(std::move(task), answer);
    }
};

// Accepts the chooser that is open with `file` in `folder` (the folder itself when `file` is empty).
bool acceptIn(const QString &folder, const QString &file = {})
{
    QFileDialog *dialog = nullptr;
    if (!QTest::qWaitFor([&] { return (dialog = visibleChooser()) != nullptr; }))
        return false;
    // The folder comes first, because `file` is a bare name that is looked up in the dialog's
    // current folder.
    dialog->setDirectory(folder);
    if (!file.isEmpty())
        dialog->selectFile(file);
    // QFileDialog makes done() protected, so it is called through QDialog, where it is public. It
    // is virtual, so the override of QFileDialog still runs.
    static_cast<QDialog *>(dialog)->done(QDialog::Accepted); // past the typed-name check
    return true;
}

QString canonical(const QString &path)
{
    // Resolves symbolic links, so two spellings of one folder compare equal. A folder that does
    // not exist gives an empty string, so the expected folder must exist for a comparison to mean
    // anything.
    return QDir(path).canonicalPath();
}

} // namespace

// Qt Test runs all tests on one object, so `env` and the files below its root are shared between
// them.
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
        // accept() is protected in QFileDialog, so it is invoked by name through the meta-object.
        QMetaObject::invokeMethod(dialog, "accept");
        QTRY_VERIFY(picked.answer->has_value());
        QCOMPARE(QDir(**picked.answer).absolutePath(), QDir(folder).absolutePath());

        Started<QString> cancelled(desktop.chooseFolder(QStringLiteral("选择视频保存文件夹")));
        QTRY_VERIFY((dialog = visibleChooser()));
        dialog->reject();
        QTRY_VERIFY(cancelled.answer->has_value());
        // Cancelling does finish the task: the optional holds a value, and that value is an empty
        // string.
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
            // Opening for writing creates the file. It stays empty, which is enough for a chooser
            // that asks for existing files.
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
        // Quoted names separated by spaces are how the name field of QFileDialog takes several
        // files at once.
        dialog->selectFile(QStringLiteral("\"a.png\" \"b.jpg\""));
        QMetaObject::invokeMethod(dialog, "accept");
        QTRY_VERIFY(picked.answer->has_value());
        QStringList got = **picked.answer;
        // The order of the answer is left open; `files` was filled in alphabetical order.
        got.sort();
        QCOMPARE(got, files);
    }

    // The picture chooser and the folder chooser each open where they were last used, also in the
    // next run; a folder that has gone since counts as none.
    void eachChooserKeepsItsOwnFolderAcrossRuns()
    {
        QWidget window;
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QString picks = env.makeDir(QStringLiteral("picks"));
        QFile picture(picks + QStringLiteral("/a.png"));
        QVERIFY(picture.open(QIODevice::WriteOnly));
        const QString renders = env.makeDir(QStringLiteral("renders"));
        const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        QVERIFY(QDir().mkpath(pictures));
        // Each call builds a whole new context over the same data folder, so the second run knows
        // just what the first one stored there.
        const auto run = [this] {
            AppContextOptions options;
            options.dataFolder = env.root() + QStringLiteral("/data");
            options.documentsFolder = env.root() + QStringLiteral("/documents");
            options.secrets = std::make_unique<MemorySecretStore>();
            options.desktop = std::make_unique<WindowDesktop>();
            return std::make_unique<AppContext>(std::move(options));
        };
        const auto desktopOf = [](AppContext &context) -> WindowDesktop & {
            return static_cast<WindowDesktop &>(context.desktop());
        };

        auto first = run();
        WindowDesktop &desktop = desktopOf(*first);
        auto image = desktop.chooseImageFiles(QString(), false);
        QVERIFY(acceptIn(picks, QStringLiteral("a.png")));
        // Awaited after the dialog was accepted; awaiting earlier would wait on a dialog that
        // nobody answers.
        QCOMPARE(test::await(std::move(image)).size(), 1);
        auto folder = desktop.chooseFolder(QString());
        QFileDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = visibleChooser()));
        QCOMPARE(canonical(dialog->directory().path()), canonical(pictures)); // its own, not the pictures'
        QVERIFY(acceptIn(renders));
        QCOMPARE(canonical(test::await(std::move(folder))), canonical(renders));
        QCOMPARE(canonical(desktop.startFolder(WindowDesktop::Chooser::pictures)), canonical(picks));
        // Ends the first run before the second opens the same data folder. The reference `desktop`
        // is dead from here on.
        first.reset();

        auto second = run();
        QCOMPARE(canonical(settings::lastChosenFolder.get(second->preferences())), canonical(renders));
        auto again = desktopOf(*second).chooseImageFiles(QString(), true);
        QTRY_VERIFY((dialog = visibleChooser()));
        QCOMPARE(canonical(dialog->directory().path()), canonical(picks));
        dialog->reject();
        QVERIFY(test::await(std::move(again)).isEmpty());
        QCOMPARE(canonical(desktopOf(*second).startFolder(WindowDesktop::Chooser::folders)), canonical(renders));
        // With the remembered folder deleted, the start falls back to the system's pictures
        // folder.
        QVERIFY(QDir(renders).removeRecursively());
        QCOMPARE(canonical(desktopOf(*second).startFolder(WindowDesktop::Chooser::folders)), canonical(pictures));
    }

    // A stored folder of another kind reads as none and is kept aside before a choice replaces it.
    void anUnreadableFolderIsKeptAsideBeforeAChoiceReplacesIt()
    {
        QWidget window;
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        Preferences prefs(env.root() + QStringLiteral("/damaged.sqlite"));
        // Puts a number under the key that is read as a string, so the setting exists but cannot
        // be read as a folder.
        test::await(prefs.setInt(settings::lastChosenFolder.name(), 7));
        // Declared after `prefs`, so it is destroyed before the store it writes to.
        WindowDesktop desktop;
        desktop.rememberIn(prefs);
        QCOMPARE(desktop.startFolder(WindowDesktop::Chooser::folders),
                 desktop.startFolder(WindowDesktop::Chooser::pictures));
        const QString renders = env.makeDir(QStringLiteral("renders"));
        auto folder = desktop.chooseFolder(QString());
        QVERIFY(acceptIn(renders));
        test::await(std::move(folder));
        QCOMPARE(canonical(settings::lastChosenFolder.get(prefs)), canonical(renders));
        // The old value moves to a key with a numeric suffix, and reading it as a string gives the
        // text "7".
        const QStringList kept =
            prefs.keys().filter(QRegularExpression(QStringLiteral("^last_chosen_folder_unreadable_\\d+$")));
        QCOMPARE(kept.size(), 1);
        QCOMPARE(prefs.getString(kept.first()), std::optional<QString>(QStringLiteral("7")));
        test::await(prefs.flush());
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
        // The dialog goes down with its window, neither accepted nor rejected. The waiting
        // coroutine must still finish, or its caller would hang.
        delete window;
        QTRY_VERIFY(picked.answer->has_value());
        QVERIFY((*picked.answer)->isEmpty());
    }
};

QTEST_MAIN(TestWindowDesktop)
#include "test_window_desktop.moc"
