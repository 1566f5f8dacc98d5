#pragma once

#include "models/scene_model.h"

#include <QPainterPath>
#include <QWidget>

class QStackedLayout;
class QVBoxLayout;

namespace orv {

class BusyIndicator;
class ImageView;
class PictureSource;
class ProgressRing;
class TintedText;

// A shot's image area, shared by the image and the video step's cards: the shot's image, or its
// failure, its progress or "暂无图片". setScene may be called on every notification: the same
// image is not loaded again and a running ring or spinner is not restarted.
class ShotImageArea : public QWidget {
    Q_OBJECT
public:
    enum class Shown { none, error, image, broken, progress, empty, stopped };
    Q_ENUM(Shown)

    explicit ShotImageArea(const PictureSource &pictures, QWidget *parent = nullptr);
    void setScene(const SceneModel &scene);

    Shown shown() const { return m_shown; }
    ImageView *imageView() const { return m_image; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    enum class Attempt { none, local, fallback, url };

    void show(Shown shown);
    void applyImage(const QString &local, const QString &url);
    // Follows the image view: a local file that cannot be read falls back to the address.
    void settleImage();
    QVBoxLayout *addPage(QWidget *&slot, const QString &name);
    QWidget *errorPage();
    QWidget *brokenPage();
    QWidget *progressPage();
    QWidget *emptyPage();
    QWidget *stoppedPage();

    QStackedLayout *m_pages;
    QWidget *m_errorPage = nullptr;
    TintedText *m_errorDetail = nullptr;
    ImageView *m_image;
    QWidget *m_brokenPage = nullptr;
    QWidget *m_brokenText = nullptr;
    QWidget *m_progressPage = nullptr;
    ProgressRing *m_ring = nullptr;
    BusyIndicator *m_spinner = nullptr;
    TintedText *m_progressText = nullptr;
    QWidget *m_emptyPage = nullptr;
    QWidget *m_stoppedPage = nullptr;
    TintedText *m_stoppedText = nullptr;

    Shown m_shown = Shown::none;
    bool m_wantsImage = false;
    Attempt m_attempt = Attempt::none;
    QString m_local;
    QString m_url;
};

// A rectangle with only its two right-hand corners rounded (the image column of the shot cards).
QPainterPath rightRoundedRect(const QRectF &rect, qreal radius);

} // namespace orv
