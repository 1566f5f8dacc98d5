#pragma once

#include "logic/auto_mode_view_rules.h"
#include "models/scene_model.h"
#include "views/kit/tinted_box.h"

class QLabel;
class QStackedWidget;

namespace orv {

class AccentButton;
class BusyIndicator;
class GrowingTextEdit;
class PictureSource;
class ProgressRing;
class ShotImageArea;
class Tag;
class TintedText;
class VideoThumbnails;
class VideoTile;

// One shot at the video step: badge, regenerate button and prompt field; the shot's image; and
// the state of its video (tile, failure, queue, progress or nothing yet).
class VideoShotCard : public TintedBox {
    Q_OBJECT
public:
    VideoShotCard(VideoThumbnails &thumbnails, const PictureSource &pictures, QWidget *parent = nullptr);

    // Names the card's controls after its position (the key of its prompt field); once.
    void setPosition(int position);
    int position() const { return m_position; }
    void setScene(const SceneModel &scene);
    const SceneModel &scene() const { return m_scene; }
    automode::VideoCell cell() const { return m_cell; }

    GrowingTextEdit *promptField() const { return m_prompt; }
    AccentButton *regenerateButton() const { return m_regenerate; }
    VideoTile *tile() const { return m_tile; }

    // What the tile plays: the web address, else the local copy.
    QString tileVideoUrl() const;

Q_SIGNALS:
    void regenerateClicked();
    void playRequested();
    void contextMenuRequested(const QPoint &globalPos);

private:
    QWidget *buildRight(VideoThumbnails &thumbnails);
    // The pages a card shows only in some states, made when first shown.
    QWidget *nonePage();
    QWidget *failedPage();
    QWidget *queuedPage();
    QWidget *progressPage();
    void showCell(const SceneModel &scene);

    int m_position = -1;
    SceneModel m_scene;
    automode::VideoCell m_cell = automode::VideoCell::none;
    bool m_failedRim = false;

    Tag *m_badge;
    AccentButton *m_regenerate;
    GrowingTextEdit *m_prompt;
    QStackedWidget *m_image;
    ShotImageArea *m_imageArea;
    QWidget *m_noImage;
    QStackedWidget *m_right;
    VideoTile *m_tile;
    QWidget *m_failedPage = nullptr;
    TintedText *m_failedMessage = nullptr;
    QWidget *m_queuedPage = nullptr;
    QWidget *m_progressPage = nullptr;
    ProgressRing *m_ring = nullptr;
    BusyIndicator *m_spinner = nullptr;
    Tag *m_progressChip = nullptr;
    QWidget *m_nonePage = nullptr;
    TintedText *m_noneText = nullptr;
};

} // namespace orv
