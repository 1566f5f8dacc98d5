/*
 * Records what the code under test asks of the desktop and answers with values set beforehand; a
 * folder request can also be kept waiting until the test releases it.
 */
#include "support/fake_desktop.h"

#include "platform/errors.h"

#include <QCoreApplication>

namespace orv::test {

bool FakeDesktop::openUrl(const QUrl &url)
{
    openedUrls.append(url);
    return m_openResult;
}

QCoro::Task<bool> FakeDesktop::showInFolder(QString path)
{
    shownInFolder.append(path);
    if (m_holdFolder) {
        // Always suspends and leaves its handle in the list, so the call goes on only when
        // releaseFolderAnswers() resumes it.
        struct Held {
            std::vector<std::coroutine_handle<>> &held;
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<> handle) { held.push_back(handle); }
            void await_resume() const noexcept {}
        };
        co_await Held{m_heldFolder};
    }
    // Read after the wait, so a result set while the call was held still counts.
    co_return m_openResult;
}

void FakeDesktop::releaseFolderAnswers()
{
    // Cleared first, so a request made by a resumed caller is answered at once.
    m_holdFolder = false;
    // Resumed from the loop, as an answer from outside would be.
    for (std::coroutine_handle<> handle : std::exchange(m_heldFolder, {}))
        QMetaObject::invokeMethod(
            qApp, [handle] { handle.resume(); }, Qt::QueuedConnection);
}

QCoro::Task<QStringList> FakeDesktop::chooseImageFiles(QString title, bool multiple)
{
    chooserTitles.append(title);
    imageChooserMultiple.append(multiple);
    // The exchange uses the failure up. The throw comes before the file list is taken, so that
    // list stays for the next call.
    if (const QString failure = std::exchange(m_nextImageFailure, {}); !failure.isEmpty())
        throw IoError(failure);
    co_return std::exchange(m_nextImageFiles, {});
}

QCoro::Task<QString> FakeDesktop::chooseFolder(QString title)
{
    chooserTitles.append(title);
    co_return std::exchange(m_nextFolder, {});
}

void FakeDesktop::setClipboardText(const QString &text)
{
    clipboard = text;
}

QString FakeDesktop::clipboardText()
{
    return clipboard;
}

void FakeDesktop::setClipboardImage(const QImage &image)
{
    clipboardImage = image;
}

} // namespace orv::test
