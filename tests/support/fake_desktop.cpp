#include "support/fake_desktop.h"

namespace orv::test {

bool FakeDesktop::openUrl(const QUrl &url)
{
    openedUrls.append(url);
    return m_openResult;
}

bool FakeDesktop::showInFolder(const QString &path)
{
    shownInFolder.append(path);
    return m_openResult;
}

QCoro::Task<QStringList> FakeDesktop::chooseImageFiles(QString title, bool multiple)
{
    chooserTitles.append(title);
    imageChooserMultiple.append(multiple);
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
