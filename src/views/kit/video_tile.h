#pragma once

#include "services/media/video_thumbnails.h"

#include <QImage>
#include <QWidget>

#include <optional>

namespace orv {

class BusyIndicator;

// A finished clip of a shot: its first frame (or a camera placeholder) on black with a play
// mark. A click, Enter or Space asks to play it, a right click or the menu key for its menu; its
// owner names it by the clip it shows. The thumbnail is asked for only
// while the tile is shown, and again only when the clip or its local copy changes.
class VideoTile : public QWidget {
    Q_OBJECT
public:
    // Thumbnails from the given store, which outlives the tile.
    explicit VideoTile(VideoThumbnails &thumbnails, QWidget *parent = nullptr);
    ~VideoTile() override;

    // The clip's local copy (may be none); cheap when nothing changed.
    void setLocalVideo(const std::optional<QString> &localVideoPath);

    bool isLoadingThumbnail() const { return m_waiting; }
    bool hasThumbnail() const { return !m_thumbnailPath.isEmpty(); }
    QString thumbnailPath() const { return m_thumbnailPath; }

Q_SIGNALS:
    void playRequested();
    void contextMenuRequested(const QPoint &globalPos);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void askIfShown();
    void stopWaiting();
    void onReady(const VideoThumbnails::Clip &clip, const std::optional<QString> &thumbnail);
    void onChecked(const VideoThumbnails::Versions &versions);
    // Takes this version of the local copy: its thumbnail is made anew.
    void applyClip(const QString &path, const std::optional<VideoThumbnails::Clip> &clip);
    void setThumbnail(const QString &path);
    QRect frameRect() const;
    // The thumbnail decoded at the size it is drawn at, on its rounded ground.
    const QImage &frameImage();

    VideoThumbnails &m_thumbnails;
    QString m_localPath;
    std::optional<VideoThumbnails::Clip> m_clip;
    bool m_waiting = false;
    bool m_failed = false;
    QString m_thumbnailPath;
    // The frame composed on its rounded ground, for a size of the tile (logical and in device pixels).
    QImage m_frame;
    QSize m_frameLogical;
    QSize m_frameFor;
    bool m_undecodable = false;
    // Decodes run on a worker; only the newest may set the frame.
    quint64 m_decodes = 0;
    BusyIndicator *m_spinner = nullptr;
};

} // namespace orv
