/*
 * Shows one picture full size and copies its original bytes to the clipboard as an image. The
 * constructor settles the content once, as a file view, a view of a web address or data URI, or a
 * glyph, and the click and placement code then asks that view where the picture lies. Copying does
 * not reuse the displayed picture: it fetches the bytes again from the same reference, decodes
 * them on a worker, and reports through a toast. That task runs detached and holds copies of what
 * it needs, so it can finish after the viewer has closed.
 */
#include "views/kit/image_viewer.h"

#include "platform/async.h"
#include "platform/console.h"
#include "platform/desktop.h"
#include "platform/errors.h"
#include "platform/timings.h"
#include "services/app/theme_manager.h"
#include "services/base/http_client.h"
#include "services/media/data_uri_image_cache.h"
#include "views/kit/busy_indicator.h"
#include "views/kit/icons.h"
#include "views/kit/image_view.h"
#include "views/kit/style_roles.h"
#include "views/kit/theme_styler.h"
#include "views/kit/toast.h"

#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace orv {

namespace {

QColor faintWhite()
{
    QColor c(Qt::white);
    c.setAlphaF(0.38);
    return c;
}

// A centred child inside a transparent box that fills the viewer.
QWidget *centred(QWidget *child)
{
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child, 0, Qt::AlignCenter);
    // mousePressEvent looks for this name while walking up from the clicked widget, so a click on
    // the child keeps the viewer open and a click on the empty box around it closes it.
    child->setObjectName(QStringLiteral("viewerContent"));
    return box;
}

QWidget *brokenTile()
{
    return centred(brokenImagePlaceholder(60, 40, 12));
}

QWidget *notSupportedIcon()
{
    auto *label = new QLabel;
    label->setPixmap(glyphPixmap(Glyph::imageNotSupported, faintWhite(), 60, label->devicePixelRatioF()));
    label->setContentsMargins(40, 40, 40, 40);
    auto *box = centred(label);
    label->setObjectName(QStringLiteral("imageNotSupported"));
    // The line above replaces the name centred() gave the label, so this property carries the mark
    // that mousePressEvent looks for.
    label->setProperty("viewerContent", true);
    return box;
}

QWidget *loadingRing()
{
    // Not marked as viewerContent here, so a click on the ring counts as a click on the barrier.
    auto *ring = new BusyIndicator(40);
    ring->setContentsMargins(40, 40, 40, 40);
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(40, 40, 40, 40);
    layout->addWidget(ring, 0, Qt::AlignCenter);
    return box;
}

// Plain failure texts of the copy steps (shown without a type prefix).
struct CopyFailure {
    QString text;
};

// Gets the encoded bytes, trying the path first and the address second. The strings are taken by
// value because the coroutine outlives the call that starts it; the HTTP client is only referenced
// and must live until the task ends.
QCoro::Task<QByteArray> imageBytes(HttpClient &http, QString imagePath, QString imageUrl)
{
    if (!imagePath.isEmpty()) {
        // A missing file or a directory gets its own text here; a file that exists but cannot be
        // opened fails below with the system's message.
        if (!QFileInfo(imagePath).isFile())
            throw CopyFailure{QStringLiteral("图片文件不存在")};
        co_return co_await runOnWorker([imagePath] {
            QFile file(imagePath);
            if (!file.open(QIODevice::ReadOnly))
                throw IoError(file.errorString());
            return file.readAll();
        });
    }
    if (imageUrl.isEmpty())
        throw CopyFailure{QStringLiteral("没有可复制的图片")};
    // Must come before the scheme check, which would turn a data URI away as an unsupported
    // address.
    if (DataUriImageCache::isDataImage(imageUrl)) {
        if (!DataUriImageCache::hasBase64(imageUrl))
            throw CopyFailure{QStringLiteral("无效的Base64数据URI")};
        co_return co_await runOnWorker([imageUrl] { return DataUriImageCache::decodeBase64Part(imageUrl); });
    }
    const QUrl url(imageUrl);
    const QString scheme = url.scheme().toLower();
    // Only web addresses are fetched; anything else in a reply is data, not a place to go.
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        throw CopyFailure{QStringLiteral("不支持的图片地址")};
    HttpResponse reply = co_await http.send(HttpRequest{.url = imageUrl});
    // Any other status is a failure, even another success code; a 404 gives the text below with
    // 404 at its end.
    if (reply.status != 200)
        throw CopyFailure{QStringLiteral("下载图片失败: ") + QString::number(reply.status)};
    co_return std::move(reply.body);
}

} // namespace

// Only a reference to the desktop is kept, so it must outlive the viewer and any copy still
// running.
ImageViewer::ImageViewer(QWidget *context, const PictureSource &pictures, Desktop &desktop, ViewerImage image)
    : OverlayDialog(context, QColor::fromRgba(0xDD000000)), m_image(std::move(image)), m_pictures(pictures),
      m_desktop(desktop), m_close(new QToolButton)
{
    setObjectName(QStringLiteral("imageViewer"));
    setWindowTitle(QStringLiteral("查看图片"));
    setPanelBackground(false);
    setPanelFills(true);
    setEdgeMargin(20);
    panelLayout()->setContentsMargins(0, 0, 0, 0);

    if (!m_image.imagePath.isEmpty()) {
        m_view = new ImageView(m_pictures);
        // The options go in before the file, so the load already knows that it is full size and
        // which error tile to use.
        m_view->setOptions(
            {.fit = ImageFit::contain, .errorBuilder = brokenTile, .cornerRadius = 12, .fullSize = true});
        m_view->setLocalFile(m_image.imagePath);
    } else if (!m_image.imageUrl.isEmpty()) {
        m_view = buildImageWidget(m_pictures, m_image.imageUrl,
                                  {.fit = ImageFit::contain,
                                   .errorBuilder = brokenTile,
                                   .loadingBuilder = loadingRing,
                                   .cornerRadius = 12,
                                   .fullSize = true});
    }
    // From here on m_content is set in every case, while m_view stays null when neither reference
    // was given; later uses of m_view check for that.
    m_content = m_view ? static_cast<QWidget *>(m_view) : notSupportedIcon();
    m_content->setObjectName(m_view ? QStringLiteral("viewerImage") : QStringLiteral("viewerNoImage"));
    m_content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_content->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_content, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { openCopyMenu(m_content->mapToGlobal(pos)); });

    m_close->setObjectName(QStringLiteral("viewerClose"));
    m_close->setIcon(glyphIcon(Glyph::close, Qt::white, 24));
    m_close->setIconSize(QSize(24, 24));
    m_close->setFixedSize(44, 44);
    m_close->setCursor(Qt::PointingHandCursor);
    m_close->setToolTip(QStringLiteral("关闭"));
    m_close->setAccessibleName(m_close->toolTip());
    ui::setRole(m_close, QLatin1StringView("iconButton"), QLatin1StringView("overlay"));
    connect(m_close, &QToolButton::clicked, this, &QDialog::reject);

    panelLayout()->addWidget(m_content);
    // The button is a child of the panel but not in its layout, so it floats over the content;
    // placeCloseButton gives it its position.
    m_close->setParent(panel());
    m_close->raise();
    panel()->installEventFilter(this);
    if (m_view)
        connect(m_view, &ImageView::stateChanged, this, &ImageViewer::placeCloseButton);
}

void ImageViewer::placeCloseButton()
{
    // In the picture's top right corner once it is shown, else in the viewer's.
    QRect box = panel()->rect();
    if (m_view && m_view->state() == ImageView::State::ready)
        box = QRect(m_view->mapTo(panel(), m_view->imageRect().topLeft()), m_view->imageRect().size());
    // QRect::right() is one less than left plus width, hence the + 1. For a box 800 wide at 0, x
    // is 799 - 44 - 10 + 1 = 746, which leaves 10 pixels free at the right.
    m_close->move(box.right() - m_close->width() - 10 + 1, box.top() + 10);
    m_close->raise();
}

bool ImageViewer::eventFilter(QObject *watched, QEvent *event)
{
    // The filter runs before the panel handles the event, when the content still has its old
    // geometry. Queuing the call places the button after the layout has been applied.
    if (watched == panel() && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
        QMetaObject::invokeMethod(this, &ImageViewer::placeCloseButton, Qt::QueuedConnection);
    return OverlayDialog::eventFilter(watched, event);
}

QMenu *ImageViewer::openCopyMenu(const QPoint &globalPos)
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("viewerMenu"));
    // The menu deletes itself once closed, so the returned pointer must not be kept beyond that.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // A row of our own: 48 high, the copy glyph, a 12 gap and the text.
    auto *copy = new QWidgetAction(menu);
    copy->setObjectName(QStringLiteral("copyImageAction"));
    copy->setText(QStringLiteral("复制图片"));
    auto *row = new QPushButton;
    row->setObjectName(QStringLiteral("copyImageRow"));
    row->setFixedHeight(48);
    row->setIcon(glyphIcon(Glyph::copy, ui::themeColors().primary, 18));
    row->setIconSize(QSize(18, 18));
    row->setText(QStringLiteral("  复制图片"));
    ui::setRole(row, QLatin1StringView("menuRow"));
    // A click on a custom row neither triggers its action nor closes the menu by itself, so both
    // are connected here.
    connect(row, &QPushButton::clicked, copy, &QAction::trigger);
    connect(row, &QPushButton::clicked, menu, &QMenu::close);
    copy->setDefaultWidget(row);
    menu->addAction(copy);
    connect(copy, &QAction::triggered, this, &ImageViewer::copyImage);
    menu->popup(globalPos);
    return menu;
}

void ImageViewer::copyImage()
{
    // The toast belongs to the parent window, because the viewer may be gone by the time the copy
    // ends.
    QPointer<QWidget> window = parentWidget() ? parentWidget() : this;
    const ViewerImage image = m_image;
    // The lambda captures nothing: it is a temporary that dies with this statement, and captures
    // would die with it, while parameters live on in the coroutine's frame.
    startDetached([](QPointer<QWidget> window, HttpClient &http, Desktop &desktop, ViewerImage image) -> QCoro::Task<> {
        // Let the menu close first.
        co_await delay(timings().viewerCopyDelay);
        co_await copyImageToClipboardFromViewer(window.data(), http, desktop, image.imagePath, image.imageUrl);
    }(window, m_pictures.http(), m_desktop, image));
}

void ImageViewer::mousePressEvent(QMouseEvent *event)
{
    // Other buttons are swallowed without closing, so a right click can open the copy menu over a
    // viewer that stays.
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    // A click on the picture itself keeps the viewer; anywhere else is the barrier.
    const QPoint pos = event->position().toPoint();
    QWidget *hit = childAt(pos);
    // The view is usually larger than the picture it fits, so hitting the view is not enough; the
    // point must also lie in imageRect().
    if (m_view && hit == m_view && m_view->state() == ImageView::State::ready) {
        if (m_view->imageRect().contains(m_view->mapFrom(this, pos))) {
            event->accept();
            return;
        }
    }
    // Finds a marked tile or glyph at or above the clicked widget. With no child under the pointer
    // the loop is skipped and the viewer closes.
    for (QWidget *w = hit; w && w != this; w = w->parentWidget()) {
        if (w->objectName() == QLatin1String("viewerContent") || w->property("viewerContent").toBool()) {
            event->accept();
            return;
        }
    }
    reject();
}

ImageViewer *showImageViewer(QWidget *context, const PictureSource &pictures, Desktop &desktop, ViewerImage image)
{
    auto *viewer = new ImageViewer(context, pictures, desktop, std::move(image));
    // The viewer deletes itself after closing, so callers may use the returned pointer only while
    // it is open.
    QObject::connect(viewer, &QDialog::finished, viewer, &QObject::deleteLater);
    viewer->open();
    return viewer;
}

QCoro::Task<> copyImageToClipboardFromViewer(QWidget *context, HttpClient &http, Desktop &desktop, QString imagePath,
                                             QString imageUrl)
{
    // The widget may be destroyed during the waits below; the guard then turns null and the toast
    // is left out.
    QPointer<QWidget> guard(context);
    QString failure;
    try {
        const QByteArray bytes = co_await imageBytes(http, std::move(imagePath), std::move(imageUrl));
        // QImage, unlike QPixmap, may be decoded off the GUI thread, so a large picture does not
        // block the window.
        QImage picture = co_await runOnWorker([bytes] { return QImage::fromData(bytes); });
        if (picture.isNull())
            throw CopyFailure{QStringLiteral("复制失败: 无法识别的图片格式")};
        desktop.setClipboardImage(picture);
    } catch (const CopyFailure &f) {
        failure = f.text;
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    // An empty text means that no step threw.
    if (failure.isEmpty()) {
        if (guard)
            Toast::show(guard, QStringLiteral("✅ 图片已复制到剪贴板"), ToastColor::primary, std::chrono::seconds(2));
        co_return;
    }
    // Printed whether or not the window still exists, so a failure leaves a trace even without a
    // toast.
    console::print(QStringLiteral("复制图片失败: ") + failure);
    if (guard)
        Toast::show(guard, QStringLiteral("❌ 复制失败: ") + failure, ToastColor::red);
}

} // namespace orv
