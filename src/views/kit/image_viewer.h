#pragma once

#include "services/media/picture_source.h"
#include "views/kit/overlay_dialog.h"

#include <QCoroTask>
#include <QString>

class QMenu;
class QToolButton;

namespace orv {

class Desktop;
class HttpClient;
class ImageView;

// What the viewer shows: a local file, or else a web address or data URI.
struct ViewerImage {
    QString imagePath;
    QString imageUrl;
};

// The full-window image viewer: the image over a black barrier, a close button, and a
// right-click menu that copies the image to the desktop's clipboard.
class ImageViewer : public OverlayDialog {
    Q_OBJECT
public:
    ImageViewer(QWidget *context, const PictureSource &pictures, Desktop &desktop, ViewerImage image);

    const ViewerImage &viewerImage() const { return m_image; }
    ImageView *imageView() const { return m_view; }
    QWidget *content() const { return m_content; }
    // Opens the copy menu at a global position (what a right click does).
    QMenu *openCopyMenu(const QPoint &globalPos);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void copyImage();
    void placeCloseButton();

    ViewerImage m_image;
    PictureSource m_pictures;
    Desktop &m_desktop;
    ImageView *m_view = nullptr;
    QWidget *m_content = nullptr;
    QToolButton *m_close;
};

// Opens the viewer over the context's window; imagePath wins when both are given.
ImageViewer *showImageViewer(QWidget *context, const PictureSource &pictures, Desktop &desktop, ViewerImage image);

// Puts the image on the clipboard and says how it went in a transient message; never fails.
QCoro::Task<> copyImageToClipboardFromViewer(QWidget *context, HttpClient &http, Desktop &desktop, QString imagePath,
                                             QString imageUrl);

} // namespace orv
