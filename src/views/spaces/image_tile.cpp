/*
 * Shows one picture as a clickable tile: an ImageView child covers the tile's whole rectangle,
 * with an optional delete button over its corner. setImage and setLocalFile share m_image and
 * m_local, which remember the last source and its kind, so setting the same one again returns
 * before it reaches the view. A mouse release and a press through Pressable both end in onClick,
 * which is read at that moment and may be empty.
 */
#include "views/spaces/image_tile.h"

#include "views/kit/busy_indicator.h"
#include "views/kit/image_view.h"
#include "views/kit/pressable.h"
#include "views/spaces/space_parts.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace orv {

namespace {
constexpr int kRadius = 12;

QWidget *loadingSpinner()
{
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->addWidget(new BusyIndicator(28), 0, Qt::AlignCenter);
    return box;
}

// A data URI of megabytes is told by its string, never read through: one at another address is
// shown anew, and the cache finds its picture by its key without a second decode.
bool sameReference(const QString &a, const QString &b)
{
    constexpr qsizetype kReadThrough = 4096;
    // Different lengths settle it at once. Of equal lengths, copies sharing one buffer match by
    // address, and only strings up to 4096 characters are compared through: two equal strings of
    // 5,000 characters in separate buffers count as different.
    if (a.size() != b.size())
        return false;
    return a.constData() == b.constData() || (a.size() <= kReadThrough && a == b);
}
} // namespace

ImageTile::ImageTile(const PictureSource &pictures, qreal aspect, QWidget *parent)
    : QWidget(parent), m_aspect(aspect), m_view(new ImageView(pictures, this))
{
    setCursor(Qt::PointingHandCursor);
    // Pressed from the keyboard and by screen readers as by a click; its owner names it.
    ui::Pressable::install(this, kRadius)->onPress = [this] {
        if (onClick)
            onClick();
    };
    ImageOptions options;
    options.fit = ImageFit::cover;
    options.cornerRadius = kRadius;
    options.loadingBuilder = loadingSpinner;
    options.errorBuilder = [] { return brokenImagePlaceholder(36, 0, kRadius); };
    m_view->setOptions(std::move(options));
    setAspect(aspect);
}

void ImageTile::setAspect(qreal aspect)
{
    // The policy flag follows the aspect, so at 0 the tile claims no height of its own. Going from
    // 1.5 to 0.75 leaves the policy equal, so updateGeometry() is what makes the layout ask for
    // the new height.
    m_aspect = aspect;
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(m_aspect > 0);
    setSizePolicy(policy);
    updateGeometry();
}

void ImageTile::setImage(const QString &reference)
{
    // A path and a reference may be the same text, hence the check of m_local. A view without a
    // source is given the reference again even if it is unchanged.
    if (!m_local && sameReference(reference, m_image) && m_view->hasSource())
        return;
    m_local = false;
    m_image = reference;
    m_view->setSource(reference);
}

void ImageTile::setLocalFile(const QString &path)
{
    if (m_local && path == m_image)
        return;
    m_local = true;
    m_image = path;
    m_view->setLocalFile(path);
}

void ImageTile::setDeleteAction(const QString &tip, const char *objectName, std::function<void()> action)
{
    // The button is made and connected once. Its click reads m_deleteAction when pressed, so a
    // later call swaps the action without adding a second connection.
    m_deleteAction = std::move(action);
    if (!m_delete) {
        m_delete = spaceparts::cornerButton(Glyph::close, tip, objectName, this);
        QObject::connect(m_delete, &QToolButton::clicked, this, [this] {
            if (m_deleteAction)
                m_deleteAction();
        });
        spaceparts::placeTopRight(m_delete);
    }
}

int ImageTile::heightForWidth(int width) const
{
    // The aspect is width over height: at 0.75 a width of 100 gives 133.33, rounded to 133.
    return m_aspect > 0 ? int(std::lround(width / m_aspect)) : QWidget::heightForWidth(width);
}

QSize ImageTile::sizeHint() const
{
    return m_aspect > 0 ? QSize(150, heightForWidth(150)) : QSize(120, 120);
}

void ImageTile::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_view->setGeometry(rect());
    // The button is in no layout, so it has to be put back in the corner after each resize.
    if (m_delete)
        spaceparts::placeTopRight(m_delete);
}

void ImageTile::mouseReleaseEvent(QMouseEvent *event)
{
    // A left button let go outside the tile is no click; that and other buttons go to the base
    // class.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick)
        onClick();
    else
        QWidget::mouseReleaseEvent(event);
}

void ImageTile::paintEvent(QPaintEvent *)
{
    // The tile's ground under a picture that does not fill it.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    p.fillPath(clip, QColor(0, 0, 0, 60));
}

} // namespace orv
