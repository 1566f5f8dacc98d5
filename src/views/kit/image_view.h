#pragma once

#include "services/media/fitted_image.h"
#include "services/media/picture_source.h"

#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QVBoxLayout;

class QPainterPath;
class QRectF;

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
    // When set, the shape (given the view's rectangle) the picture is clipped to, instead of the
    // picture's own corners rounded by cornerRadius.
    std::function<QPainterPath(const QRectF &)> clipShape;
    // Decoded at the picture's own size and held by this view alone (the full-size viewer).
    bool fullSize = false;
};

// Shows an image reference: a "data:image/...;base64," text from the shared decoded-image cache,
// any other text as a web address (http and https only), both through the PictureSource it is
// given. Data URIs, local files and web images are
// decoded at the size they are shown at (never above their own), once the view has a size, and
// decoded again only when the view grows clearly beyond it: a long list of large pictures stays
// small. A large picture or text the view lets go is freed on a worker. Until a picture is there
// (and without the caller's loading view) the view shows a placeholder: the card colour with a
// faint picture glyph, never an empty area; the full-size viewer shows nothing.
class ImageView : public QWidget {
    Q_OBJECT
public:
    enum class State { empty, loading, ready, failed };
    Q_ENUM(State)

    explicit ImageView(const PictureSource &pictures, QWidget *parent = nullptr);
    ImageView(const PictureSource &pictures, const QString &source, ImageOptions options, QWidget *parent = nullptr);
    ~ImageView() override;

    // The previous picture stays while a new one is prepared.
    void setSource(const QString &source);
    // A data URI as a record holds it (UTF-8, owned by the record): never converted on this
    // thread, and shown at once when the cache knows this very string. The same content at a
    // new address (the record made anew) keeps the picture.
    void setDataUri(std::shared_ptr<const std::string> uri);
    // The reference shown; a UTF-8 one is converted for the call.
    QString source() const;
    bool hasSource() const { return m_utf8 ? !m_utf8->empty() : !m_source.isEmpty(); }
    void setOptions(ImageOptions options);
    void setLocalFile(const QString &path);

    // Far out of view in a long list: a file's or data URI's decoded picture is let go while the
    // state stays ready, and decoded again when the view stops resting (a failure then shows).
    // A new source ends the rest; a web picture never rests.
    void setResting(bool resting);
    bool isResting() const { return m_resting; }

    State state() const { return m_state; }
    // The decoded picture; at most the shown size in device pixels unless fullSize is set.
    const QImage &image() const { return m_image; }
    // The picture's own size, whatever size it was decoded at.
    QSize naturalSize() const { return m_natural; }

    QSize sizeHint() const override;
    // Where the picture is drawn, in this widget's coordinates (empty without a picture).
    QRect imageRect() const;

Q_SIGNALS:
    void stateChanged(orv::ImageView::State state);
    // A web picture's bytes received, as a fraction of its size, while its size is known.
    void webProgress(double fraction);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    enum class Origin { none, data, file, web };

    // What every new source starts from.
    void beginSource();
    void showImage(const QImage &image, QSize natural);
    void fail(bool placeholder);
    // Ends a load unless a newer source replaced it meanwhile. A quiet load (a sharper decode of
    // the picture already shown) keeps the picture when it fails.
    void finishLoad(quint64 generation, const std::optional<FittedImage> &decoded, bool placeholderOnFailure,
                    bool quiet = false);
    void setState(State state);
    void setOverlay(QWidget *overlay);
    void startWeb(const QString &url);
    void fetchWeb(bool quiet);
    // Decodes the file or the fetched bytes at the view's size, or waits until it has one.
    void decodeWhenSized(QByteArray encoded, bool quiet);
    // The same for a data URI, from the shared cache.
    void decodeDataWhenSized(bool quiet);
    bool hasDecodeSize() const;
    // The box a decode is fitted to, in device pixels (empty: the picture's own size).
    QSize decodeBox() const;
    Qt::AspectRatioMode decodeMode() const;
    QRectF targetRect() const;
    // The shape the picture (or its placeholder) is drawn in, for the visible part of the picture.
    QPainterPath clipPath(const QRectF &visible) const;

    PictureSource m_pictures;
    QString m_source;
    std::shared_ptr<const std::string> m_utf8;
    ImageOptions m_options;
    Origin m_origin = Origin::none;
    QImage m_image;
    QSize m_natural;
    // The picture shown is the current source's (the previous one stays while a new one loads).
    bool m_showsSource = false;
    bool m_sharpening = false;
    bool m_resting = false;
    bool m_followsTheme = false;
    QPixmap m_scaled;
    State m_state = State::empty;
    quint64 m_generation = 0;
    // A decode waiting for the view's first size, with the web bytes it will decode.
    bool m_decodeWaiting = false;
    bool m_waitingQuiet = false;
    QByteArray m_waitingBytes;
    QVBoxLayout *m_layout;
    QPointer<QWidget> m_overlay;
};

// The image view of one image reference, for the screens.
ImageView *buildImageWidget(const PictureSource &pictures, const QString &image, ImageOptions options = {},
                            QWidget *parent = nullptr);

// A loading view for `view`: a spinner, then a ring filling with the web picture's bytes received
// once their total is known.
QWidget *downloadRing(ImageView *view, int diameter);

// The tile shown when a data URI cannot be decoded: the theme's card colour with a faint
// broken-image glyph of the given size.
QWidget *brokenImagePlaceholder(int glyphSize = 40, int margin = 0, int radius = 0);

} // namespace orv
