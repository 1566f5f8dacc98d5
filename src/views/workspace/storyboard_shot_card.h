#pragma once

#include "models/storyboard_shot.h"
#include "services/media/picture_source.h"
#include "views/kit/glass_card.h"

class QGridLayout;
class QLabel;
class QPlainTextEdit;
class QStackedLayout;
class QToolButton;

namespace orv {

class AccentButton;
class ImageView;
class PlainLabel;
class ShotModeButton;
class ShotTitleChip;
class VideoThumbnails;
class VideoTile;

// The drag strip along the bottom of a shot's prompt editor: reports each vertical move of a drag
// (downwards positive).
class HeightHandle : public QWidget {
    Q_OBJECT
public:
    explicit HeightHandle(QWidget *parent = nullptr);

Q_SIGNALS:
    void dragged(double delta);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool m_dragging = false;
    double m_lastY = 0;
};

// The card of one storyboard shot: its title, the prompt editor of its mode with the height handle,
// the two mode buttons, the preview, the delete button and the mode's generate button. The editor
// of a mode is made the first time that mode is shown and then keeps its own text; it is written
// from the shot only while the user is not typing in it.
class StoryboardShotCard : public GlassCard {
    Q_OBJECT
public:
    StoryboardShotCard(VideoThumbnails &thumbnails, const PictureSource &pictures, QWidget *parent = nullptr);

    // `busy`: the job of the shown mode (its picture or its video) runs.
    void setShot(quint64 id, const StoryboardShot &shot, bool busy = false);
    // Draws the card's buttons in the theme's colours.
    void restyle();
    quint64 shotId() const { return m_id; }

    // The editors made so far (null while their mode was never shown) and the shown one.
    QPlainTextEdit *imagePromptEditor() const { return m_editors[0]; }
    QPlainTextEdit *videoPromptEditor() const { return m_editors[1]; }
    QPlainTextEdit *promptEditor() const { return m_editors[m_imageMode ? 0 : 1]; }
    HeightHandle *heightHandle() const { return m_handle; }
    ImageView *previewImage() const { return m_image; }
    // The shot's finished clip, while the video mode shows one.
    VideoTile *previewVideo() const { return m_clip; }
    // What the preview shows: "图片预览", "图片加载失败", "视频预览", the running video job's status or
    // its failure with the reason (also under the clip a later job leaves), or "" for the image or
    // the clip itself.
    QString previewText() const;

Q_SIGNALS:
    void promptEdited(quint64 id, bool image, const QString &text);
    void modePressed(quint64 id, bool imageMode);
    void heightDragged(quint64 id, double delta);
    void deleteRequested(quint64 id);
    void generateRequested(quint64 id, bool image);
    void playRequested(quint64 id, const QString &clip);
    void clipMenuRequested(quint64 id, const QString &clip, const QPoint &globalPos);

private:
    QPlainTextEdit *editor(bool image);
    void showPreview(const StoryboardShot &shot);
    void showPlaceholder(int glyph, const QString &text);
    void showVideo(const StoryboardShot &shot);

    quint64 m_id = 0;
    bool m_imageMode = true;
    double m_height = -1;

    ShotTitleChip *m_title;
    QWidget *m_editorBox;
    QGridLayout *m_editorGrid;
    QPlainTextEdit *m_editors[2] = {};
    HeightHandle *m_handle;
    ShotModeButton *m_imageButton;
    ShotModeButton *m_videoButton;
    QWidget *m_preview;
    QStackedLayout *m_previewPages;
    QWidget *m_placeholder;
    QLabel *m_placeholderIcon;
    PlainLabel *m_placeholderText;
    int m_placeholderGlyph = -1;
    PictureSource m_pictures;
    ImageView *m_image = nullptr;
    QWidget *m_clipPage = nullptr;
    VideoThumbnails &m_thumbnails;
    VideoTile *m_clip = nullptr;
    PlainLabel *m_clipNote = nullptr;
    QString m_clipSource;
    QToolButton *m_delete;
    AccentButton *m_generate;
};

} // namespace orv
