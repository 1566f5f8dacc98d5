#pragma once

#include "platform/desktop.h"

#include <QImage>
#include <QList>
#include <QStringList>
#include <QUrl>

#include <coroutine>
#include <vector>

namespace orv::test {

// A desktop that records what was asked of it and answers the choosers from what the test set.
// Given to a context through AppContextOptions::desktop (the rig does).
class FakeDesktop : public Desktop {
public:
    bool openUrl(const QUrl &url) override;
    QCoro::Task<bool> showInFolder(QString path) override;
    QCoro::Task<QStringList> chooseImageFiles(QString title, bool multiple) override;
    QCoro::Task<QString> chooseFolder(QString title) override;
    void setClipboardText(const QString &text) override;
    QString clipboardText() override;
    void setClipboardImage(const QImage &image) override;

    // The next chooser answers; each is used once, after that the chooser reports a cancel.
    void setNextImageFiles(QStringList files) { m_nextImageFiles = std::move(files); }
    // The next image chooser cannot open and throws this reason.
    void failNextImageChooser(QString reason) { m_nextImageFailure = std::move(reason); }
    void setNextFolder(QString folder) { m_nextFolder = std::move(folder); }
    // What openUrl and showInFolder report.
    void setOpenResult(bool ok) { m_openResult = ok; }
    // While held, showInFolder answers only at releaseFolderAnswers(), as a slow file manager.
    void holdFolderAnswers() { m_holdFolder = true; }
    void releaseFolderAnswers();
    int heldFolderAnswers() const { return int(m_heldFolder.size()); }

    QList<QUrl> openedUrls;
    QStringList shownInFolder;
    QStringList chooserTitles;
    QList<bool> imageChooserMultiple;
    QString clipboard;
    QImage clipboardImage;

private:
    QStringList m_nextImageFiles;
    QString m_nextImageFailure;
    QString m_nextFolder;
    bool m_openResult = true;
    bool m_holdFolder = false;
    std::vector<std::coroutine_handle<>> m_heldFolder;
};

} // namespace orv::test
