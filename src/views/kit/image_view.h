#pragma once

#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace orv {

enum class ImageFit { contain, cover, fill };

struct ImageOptions {
    ImageFit fit = ImageFit::contain;
    std::optional<int> width;
    std::optional<int> height;
    // Views shown in place of the image when it cannot be loaded and while a web image loads.
    std::function<QWidget *()> errorBuilder;
    std::function<QWidget *()> loadingBuilder;
    int cornerRadius = 0;
};

// Shows an image reference: a "data:image/...;base64," text from the shared decoded-image cache,
// any other text as a web address (http and https only).
class ImageView : public QWidget {
    Q_OBJECT
public:
    enum class State { empty, loading, ready, failed };
    Q_ENUM(State)

    explicit ImageView(QWidget *parent = nullptr);
    ImageView(const QString &source, ImageOptions options, QWidget *parent = nullptr);
    ~ImageView() override;

    // The previous picture stays while a new one is prepared.
    void setSource(const QString &source);
    QString source() const { return m_source; }
    void setOptions(ImageOptions options);
    void setLocalFile(const QString &path);

    State state() const { return m_state; }
    const QImage &image() const { return m_image; }

    QSize sizeHint() const override;
    // Where the picture is drawn, in this widget's coordinates (empty without a picture).
    QRect imageRect() const;

Q_SIGNALS:
    void stateChanged(orv::ImageView::State state);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void showImage(const QImage &image);
    void fail(bool placeholder);
    // Ends a load unless a newer source replaced it meanwhile.
    void finishLoad(quint64 generation, const std::optional<QImage> &image, bool placeholderOnFailure);
    void setState(State state);
    void setOverlay(QWidget *overlay);
    void startWeb(const QString &url);
    QRectF targetRect() const;

    QString m_source;
    ImageOptions m_options;
    QImage m_image;
    QPixmap m_scaled;
    State m_state = State::empty;
    quint64 m_generation = 0;
    QVBoxLayout *m_layout;
    QPointer<QWidget> m_overlay;
};

// The image view of one image reference, for the screens.
ImageView *buildImageWidget(const QString &image, ImageOptions options = {}, QWidget *parent = nullptr);

// The tile shown when a data URI cannot be decoded: the theme's card colour with a faint
// broken-image glyph of the given size.
QWidget *brokenImagePlaceholder(int glyphSize = 40, int margin = 0, int radius = 0);

} // namespace orv
