#include "views/home/home_page.h"

#include "context/app_context.h"
#include "platform/async.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/timings.h"
#include "services/app/log_service.h"
#include "services/app/theme_manager.h"
#include "services/app/update_service.h"
#include "services/generation/api_config_manager.h"
#include "views/home/project_gallery_page.h"
#include "views/home/update_dialog.h"
#include "views/kit/cached_picture.h"
#include "views/kit/icons.h"
#include "views/kit/page_navigator.h"
#include "views/kit/painted_text.h"
#include "views/kit/plain_label.h"
#include "views/kit/rounded_panel.h"
#include "views/kit/step_runner.h"
#include "views/kit/style_roles.h"
#include "views/kit/theme_styler.h"
#include "views/kit/toast.h"

#include <QApplication>
#include <QEasingCurve>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsEffect>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadialGradient>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace orv {

namespace {

// What the logo's picture shows besides its size and pixel ratio.
QByteArray logoKey(const AnimeColorScheme &s)
{
    return "homeLogo/" + s.primary.name(QColor::HexArgb).toLatin1() + '/' +
           s.secondary.name(QColor::HexArgb).toLatin1() + '/' + s.accent.name(QColor::HexArgb).toLatin1();
}

QSize logoSize(int diameter)
{
    return {diameter + 40, diameter + 40};
}

// The sparkle in the logo's middle, as an image a worker may draw.
QImage logoSparkle(int diameter, qreal dpr)
{
    return glyphPixmap(Glyph::sparkles, Qt::white, diameter / 2, dpr).toImage();
}

// The round logo: a diagonal gradient of the theme's three colours with a white sparkle. No
// pixmap or font is used, so a worker can paint it.
void paintLogo(QPainter &p, int diameter, const AnimeColorScheme &s, const QImage &sparkle)
{
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(20, 20, diameter, diameter);
    QRadialGradient glow(circle.center(), diameter / 2.0 + 20);
    QColor halo = s.primary;
    halo.setAlphaF(0.35);
    glow.setColorAt(0.7, halo);
    glow.setColorAt(1.0, Qt::transparent);
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(QRect(QPoint(0, 0), logoSize(diameter)));
    QLinearGradient fill(circle.topLeft(), circle.bottomRight());
    fill.setColorAt(0, s.primary);
    fill.setColorAt(0.5, s.secondary);
    fill.setColorAt(1, s.accent);
    p.setBrush(fill);
    p.drawEllipse(circle);
    const int icon = diameter / 2;
    p.drawImage(QPointF(circle.center().x() - icon / 2.0, circle.center().y() - icon / 2.0), sparkle);
}

class LogoBadge : public QWidget {
public:
    explicit LogoBadge(int diameter)
    {
        setObjectName(QStringLiteral("homeLogo"));
        setDiameter(diameter);
        ui::repaintOnThemeChange(this);
    }
    void setDiameter(int diameter)
    {
        m_diameter = diameter;
        setFixedSize(logoSize(diameter));
        update();
    }
    int diameter() const { return m_diameter; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AnimeColorScheme s = ui::themeColors();
        const qreal dpr = devicePixelRatioF();
        QPainter p(this);
        // Its gradients take milliseconds to rasterise, and each entrance frame renders it again
        // into the entrance's transparent buffer, where a picture painted once per size and theme
        // gives the same pixels. At rest it is painted over the page, its rim blended as ever.
        const QWidget *column = parentWidget();
        if (!column || !column->graphicsEffect()) {
            paintLogo(p, m_diameter, s, logoSparkle(m_diameter, dpr));
            return;
        }
        p.drawPixmap(0, 0, ui::cachedPicture(logoKey(s), size(), dpr, [&](QPainter &into) {
                         paintLogo(into, m_diameter, s, logoSparkle(m_diameter, dpr));
                     }));
    }

private:
    int m_diameter;
};

// The brand title in heavy type, filled with a gradient from white through primary to secondary.
// Regular, made heavy by an outline: a bold face would open the 20 MB bold CJK collection for this
// one line before the first frame.
QFont titleFont(QFont base, int pixelSize)
{
    base.setPixelSize(pixelSize);
    base.setWeight(QFont::Normal);
    base.setLetterSpacing(QFont::AbsoluteSpacing, 4);
    return base;
}

QSize titleSize(const QFont &font, const QString &text)
{
    const QFontMetrics fm(font);
    return {fm.horizontalAdvance(text) + 8, fm.height() + 8};
}

// What the title's picture shows besides its size and pixel ratio.
QByteArray titleKey(const QString &text, const QFont &font, const AnimeColorScheme &s)
{
    return "homeTitle/" + text.toUtf8() + '/' + font.key().toUtf8() + '/' + s.primary.name(QColor::HexArgb).toLatin1() +
           '/' + s.secondary.name(QColor::HexArgb).toLatin1();
}

// The title's text as outlines, centred in `size`, and the box its gradient spans.
struct TitleOutline {
    QPainterPath path;
    QRect box;
};

TitleOutline titleOutline(QSize size, const QFont &font, const QString &text)
{
    const QFontMetrics fm(font);
    const int w = fm.horizontalAdvance(text);
    TitleOutline outline{QPainterPath(), QRect((size.width() - w) / 2, 0, w, size.height())};
    outline.path.addText(outline.box.left(), (size.height() + fm.ascent() - fm.descent()) / 2.0, font, text);
    return outline;
}

// Filled and stroked; no font is used, so a worker can do it.
void paintTitle(QPainter &into, const TitleOutline &outline, int pixelSize, const AnimeColorScheme &s)
{
    into.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(outline.box.topLeft(), outline.box.topRight());
    g.setColorAt(0, Qt::white);
    g.setColorAt(0.5, s.primary);
    g.setColorAt(1, s.secondary);
    into.fillPath(outline.path, g);
    into.strokePath(outline.path, QPen(QBrush(g), pixelSize * 0.05, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
}

class GradientTitle : public QWidget {
public:
    explicit GradientTitle(QString text) : m_text(std::move(text))
    {
        setObjectName(QStringLiteral("homeTitle"));
        setPixelSize(42);
        ui::setPaintedText(this, m_text);
        ui::repaintOnThemeChange(this);
    }
    void setPixelSize(int size)
    {
        setFont(titleFont(font(), size));
        updateGeometry();
    }
    const QString &text() const { return m_text; }
    QSize sizeHint() const override { return titleSize(font(), m_text); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The outlined text costs milliseconds to fill and stroke, and a page fading in above
        // repaints it at every frame: painted once per size, font and theme.
        const AnimeColorScheme s = ui::themeColors();
        QPainter p(this);
        p.drawPixmap(0, 0,
                     ui::cachedPicture(titleKey(m_text, font(), s), size(), devicePixelRatioF(), [&](QPainter &into) {
                         paintTitle(into, titleOutline(size(), font(), m_text), font().pixelSize(), s);
                     }));
    }

private:
    QString m_text;
};

// Draws its widget faded and grown around its centre; the landing page's entrance. Only the part
// where the children paint is rendered each frame (the column is a fraction of a full-window
// pixmap), and nothing at all while fully transparent, as the first frame is.
class EntranceEffect : public QGraphicsEffect {
public:
    explicit EntranceEffect(QWidget *source) : QGraphicsEffect(source), m_source(source) {}
    void setProgress(qreal opacity, qreal scale)
    {
        m_opacity = opacity;
        m_scale = scale;
        // Grown around the centre up to full size, every frame lies within the column's area and
        // the centre: the rest of the page, its background, stays as it is.
        const QPoint centre = m_source->rect().center();
        m_source->update(paintedArea() | QRect(centre, QSize(1, 1)));
    }

protected:
    void draw(QPainter *painter) override
    {
        if (m_opacity <= 0.0)
            return;
        const QRect area = paintedArea();
        if (area.isEmpty())
            return;
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
        QPixmap pixmap(area.size() * dpr);
        pixmap.setDevicePixelRatio(dpr);
        pixmap.fill(Qt::transparent);
        // The source itself paints nothing; its children (and their own effects) paint here.
        m_source->render(&pixmap, QPoint(), QRegion(area), QWidget::DrawChildren);
        const QPointF centre = QRectF(m_source->rect()).center();
        painter->save();
        painter->setOpacity(m_opacity);
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->translate(centre);
        painter->scale(m_scale, m_scale);
        painter->translate(-centre);
        painter->drawPixmap(area.topLeft(), pixmap);
        painter->restore();
    }

private:
    // The children's rectangles with what their effects draw around them, and a transparent
    // rim so that smoothing at the pixmap's edge samples nothing but transparency.
    QRect paintedArea() const
    {
        QRectF area;
        for (QObject *o : m_source->children()) {
            auto *child = qobject_cast<QWidget *>(o);
            if (!child || child->isHidden())
                continue;
            const QGraphicsEffect *effect = child->graphicsEffect();
            area |= effect && effect->isEnabled() ? effect->boundingRect().translated(child->pos())
                                                  : QRectF(child->geometry());
        }
        return area.toAlignedRect().adjusted(-2, -2, 2, 2) & m_source->rect();
    }

    QWidget *m_source;
    qreal m_opacity = 0.0;
    qreal m_scale = 0.8;
};

const QString kTitle = QStringLiteral("OrvaneAI动漫制作");

} // namespace

HomePage::HomePage(AppContext &context, QWidget *parent)
    : GradientBackground(parent), m_context(context), m_scroll(new QScrollArea), m_content(new QWidget)
{
    setObjectName(QStringLiteral("homePage"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The column is at least as tall as the window and scrolls when it is too short for it.
    m_scroll->setObjectName(QStringLiteral("homeScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    ui::setRole(m_scroll, QLatin1StringView("bareScroll"));
    m_content->setObjectName(QStringLiteral("homeContent"));
    outer->addWidget(m_scroll);
    // The entrance begins fully transparent, so the first frame shows the background alone: the
    // column is made, laid out and shaped just after that frame instead of before it. The empty
    // content and its effect are in place for that frame, so that the column's arrival repaints
    // its own area and not the whole page.
    m_scroll->setWidget(m_content);
    m_content->setGraphicsEffect(new EntranceEffect(m_content));
    // The page's own first paint reveals the column: the viewport, there from the first frame,
    // never covers it, styled or not.
    m_scroll->viewport()->setAutoFillBackground(false);
}

QPushButton *HomePage::mainButton()
{
    buildColumn();
    return m_button;
}

void HomePage::buildColumn()
{
    if (m_column)
        return;
    prepareTitle();
    m_column = new QVBoxLayout(m_content);
    m_column->setSpacing(0);
    m_column->addStretch();
    m_logo = new LogoBadge(140);
    m_column->addWidget(m_logo, 0, Qt::AlignHCenter);
    m_column->addSpacing(40);
    m_title = new GradientTitle(kTitle);
    m_column->addWidget(m_title, 0, Qt::AlignHCenter);
    m_column->addSpacing(14);
    m_subtitle = new PlainLabel(QStringLiteral("AI 驱动的动漫视频创作平台"));
    m_subtitle->setObjectName(QStringLiteral("homeSubtitle"));
    m_subtitle->setAlignment(Qt::AlignCenter);
    ui::setRole(m_subtitle, QLatin1StringView("subtitle"));
    m_column->addWidget(m_subtitle, 0, Qt::AlignHCenter);
    m_column->addSpacing(60);
    m_button = _buildMainButton();
    m_column->addWidget(m_button, 0, Qt::AlignHCenter);
    m_column->addStretch();
    sizeColumn();
    // A layout shows the widgets of a shown parent a turn later: the entrance draws them now.
    for (QWidget *widget : {m_logo, m_title, static_cast<QWidget *>(m_subtitle), static_cast<QWidget *>(m_button)})
        widget->show();
}

void HomePage::prepareTitle()
{
    // Its outlines take the column's first paint 8-15 ms to fill and stroke: a worker does that
    // while the column is made, laid out and its logo painted. Their font is the one the title
    // will have: the application's, as the sheet leaves it.
    const int pixelSize = m_compact ? 32 : 42;
    const QFont font = titleFont(QApplication::font(), pixelSize);
    const QSize size = titleSize(font, kTitle);
    const AnimeColorScheme s = ui::themeColors();
    const qreal dpr = devicePixelRatioF();
    ui::prepareCachedPicture(titleKey(kTitle, font, s), size, dpr,
                             [outline = titleOutline(size, font, kTitle), pixelSize, s](QPainter &into) {
                                 paintTitle(into, outline, pixelSize, s);
                             });
    // The logo's gradients, a few milliseconds more of that paint, likewise.
    const int diameter = m_compact ? 100 : 140;
    ui::prepareCachedPicture(
        logoKey(s), logoSize(diameter), dpr,
        [diameter, s, sparkle = logoSparkle(diameter, dpr)](QPainter &into) { paintLogo(into, diameter, s, sparkle); });
}

QPushButton *HomePage::_buildMainButton()
{
    auto *button = new QPushButton(QStringLiteral("进入创作空间"));
    button->setObjectName(QStringLiteral("enterGallery"));
    button->setAccessibleName(button->text());
    button->setCursor(Qt::PointingHandCursor);
    ui::setRole(button, QLatin1StringView("heroButton"));
    auto *shadow = new QGraphicsDropShadowEffect(button);
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 8);
    QColor glow = m_context.theme().colors().primary;
    glow.setAlphaF(0.4);
    shadow->setColor(glow);
    button->setGraphicsEffect(shadow);
    connect(&m_context.theme(), &ThemeManager::changed, shadow, [this, shadow] {
        QColor c = m_context.theme().colors().primary;
        c.setAlphaF(0.4);
        shadow->setColor(c);
    });
    connect(button, &QPushButton::clicked, this, &HomePage::_navigateToGallery);
    return button;
}

void HomePage::applySizes(bool compact)
{
    if (compact == m_compact)
        return;
    m_compact = compact;
    // Otherwise sized when it is made.
    if (m_column)
        sizeColumn();
}

void HomePage::sizeColumn()
{
    const bool compact = m_compact;
    // regular / compact: margins, logo, gap below it, title, subtitle, gap above the button.
    const int margin = compact ? 20 : 40;
    m_column->setContentsMargins(24, margin, 24, margin);
    static_cast<LogoBadge *>(m_logo)->setDiameter(compact ? 100 : 140);
    m_column->itemAt(2)->spacerItem()->changeSize(0, compact ? 24 : 40);
    static_cast<GradientTitle *>(m_title)->setPixelSize(compact ? 32 : 42);
    ui::setVariant(m_subtitle, compact ? QLatin1StringView("compact") : QLatin1StringView());
    m_column->itemAt(6)->spacerItem()->changeSize(0, compact ? 40 : 60);
    ui::setVariant(m_button, compact ? QLatin1StringView("compact") : QLatin1StringView());
    const int icon = compact ? 22 : 26;
    m_button->setIcon(glyphIcon(Glyph::rocket, Qt::white, icon));
    m_button->setIconSize(QSize(icon, icon));
    m_column->invalidate();
}

void HomePage::resizeEvent(QResizeEvent *event)
{
    GradientBackground::resizeEvent(event);
    applySizes(height() < 750);
}

void HomePage::showEvent(QShowEvent *event)
{
    GradientBackground::showEvent(event);
    if (m_started)
        return;
    m_started = true;
    m_context.log().info(QStringLiteral("OrvaneAI动漫制作 启动成功"));
    m_context.log().info(QStringLiteral("加载用户配置完成"));
    _checkApiConfig();
    // A timer of the page: a page gone before it fires leaves nothing waiting.
    QTimer::singleShot(timings().updateCheckDelay, this, [this] { startDetached(_checkForUpdate()); });
}

void HomePage::startEntrance()
{
    auto *effect = static_cast<EntranceEffect *>(m_content->graphicsEffect());
    m_entrance = new QVariantAnimation(this);
    m_entrance->setDuration(int(timings().landingEntrance.count()));
    m_entrance->setStartValue(0.0);
    m_entrance->setEndValue(1.0);
    // Fade and growth follow the first 60 percent with an ease-out, then hold.
    connect(m_entrance, &QVariantAnimation::valueChanged, effect, [effect](const QVariant &v) {
        const qreal t = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(std::min(1.0, v.toReal() / 0.6));
        effect->setProgress(t, 0.8 + 0.2 * t);
    });
    connect(m_entrance, &QVariantAnimation::finished, this, [this] {
        m_content->setGraphicsEffect(nullptr);
        m_entrance->deleteLater();
        m_entrance = nullptr;
        // While the page waits for a press, a step a turn: what the gallery's first open would
        // otherwise make, open and fault in within its first frames.
        auto *steps = new ui::StepRunner(this);
        PageNavigator::prepareFade(size(), devicePixelRatioF(), *steps);
        ProjectGalleryPage::prepareFirstOpen(m_context, size(), *steps);
        steps->start();
    });
    m_entrance->start();
    // The first frame, the background alone, was the entrance's start: the column's first frame
    // is drawn now, as far in as that frame lies behind, and not a clock tick later. At most a
    // frame's time in (at 60 Hz), so that a slow start still shows the whole fade.
    constexpr qint64 kFrameMs = 16;
    m_entrance->setCurrentTime(int(std::clamp<qint64>(m_sinceFirstFrame.elapsed(), 1, kFrameMs)));
}

void HomePage::_navigateToGallery()
{
    PageNavigator *nav = PageNavigator::of(this);
    // One gallery per activation: a second press while it fades in over this page (a key held,
    // a screen reader's double action) finds it already open.
    if (!nav || (m_gallery && nav->pages().contains(m_gallery.data())))
        return;
    m_gallery = new ProjectGalleryPage(m_context);
    nav->push(m_gallery, timings().galleryFade);
}

void HomePage::_checkApiConfig()
{
    const ApiConfigManager &c = m_context.apiConfig();
    LogService &log = m_context.log();
    struct Role {
        bool configured;
        const char *ok;
        const char *missing;
        QString model;
    };
    const Role roles[] = {
        {c.hasLlmConfig(), "LLM API 已配置", "LLM API 未配置", c.llmModel()},
        {c.hasImageConfig(), "图片 API 已配置", "图片 API 未配置", c.imageModel()},
        {c.hasVideoConfig(), "视频 API 已配置", "视频 API 未配置", c.videoModel()},
    };
    for (const Role &role : roles) {
        if (role.configured)
            log.info(QString::fromUtf8(role.ok), QStringLiteral("模型: ") + role.model);
        else
            log.warn(QString::fromUtf8(role.missing));
    }
}

QCoro::Task<> HomePage::_checkForUpdate()
{
    QPointer<HomePage> self(this);
    try {
        std::optional<AppVersion> version = co_await m_context.updates().checkForUpdate();
        ORV_GUARD(self);
        if (version)
            co_await _showUpdateDialog(std::move(*version));
    } catch (...) {
        console::print(QStringLiteral("检查更新失败: ") + errorText(std::current_exception()));
    }
    if (self)
        Q_EMIT self->updateCheckFinished();
}

QCoro::Task<> HomePage::_showUpdateDialog(AppVersion version)
{
    QPointer<HomePage> self(this);
    // A forced version is offered again after a failed download: it can only be taken. The
    // dialog offered again says why the last attempt failed.
    QString failure;
    for (;;) {
        // Over whatever page is on top by now: the dialog covers the whole window.
        QPointer<UpdateDialog> dialog = new UpdateDialog(window(), version);
        QObject::connect(dialog.data(), &QDialog::finished, dialog.data(), &QObject::deleteLater);
        if (!failure.isEmpty()) {
            const QString text = QStringLiteral("更新失败: ") + failure;
            dialog->showFailure(text);
            dialog->open();
            // Shown after the dialog, so it stands above its barrier.
            Toast::show(self, text, ToastColor::red, std::chrono::seconds(5));
        }
        const int answer = co_await awaitDialog(dialog.data());
        if (answer != QDialog::Accepted)
            co_return;
        ORV_GUARD(self);
        QPointer<UpdateProgressDialog> progress = new UpdateProgressDialog(window());
        progress->open();
        failure.clear();
        try {
            co_await m_context.updates().downloadAndInstall(version);
        } catch (...) {
            failure = errorText(std::current_exception());
        }
        if (progress)
            progress->deleteLater();
        ORV_GUARD(self);
        if (failure.isEmpty()) {
            Toast::show(self, QStringLiteral("更新已下载，请按照提示完成安装"), ToastColor::primary,
                        std::chrono::seconds(5));
            co_return;
        }
        if (!version.forceUpdate) {
            Toast::show(self, QStringLiteral("更新失败: ") + failure, ToastColor::red, std::chrono::seconds(5));
            co_return;
        }
    }
}

void HomePage::paintBackdrop(QPainter &into) const
{
    const AnimeColorScheme s = m_context.theme().colors();
    GradientBackground::paintBackground(into, rect());
    // The gradient is clear from the rim outwards, so the circle's square is filled with it: the
    // same pixels as an antialiased circle at a fraction of its cost, in the first frame.
    auto glow = [&into, this](QPointF centre, qreal radius, QColor colour, qreal alpha) {
        QRadialGradient g(centre, radius);
        colour.setAlphaF(alpha);
        g.setColorAt(0, colour);
        colour.setAlphaF(0);
        g.setColorAt(1, colour);
        g.setSpread(QGradient::PadSpread);
        const QRectF square(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
        ui::fillInBands(into, square.intersected(QRectF(rect())), g);
    };
    // A 400 circle over the top right edges by 100, a 500 circle over the bottom left by 150.
    glow(QPointF(width() + 100 - 200, -100 + 200), 200, s.secondary, 0.15);
    glow(QPointF(-150 + 250, height() + 150 - 250), 250, s.primary, 0.10);
}

void HomePage::paintEvent(QPaintEvent *event)
{
    const AnimeColorScheme s = m_context.theme().colors();
    const qreal dpr = devicePixelRatioF();
    const QColor base = ui::themeColors().background;
    QByteArray key = QByteArray::number(width()) + 'x' + QByteArray::number(height()) + '@' + QByteArray::number(dpr) +
                     '/' + base.name(QColor::HexArgb).toLatin1() + '/' + s.primary.name(QColor::HexArgb).toLatin1() +
                     '/' + s.secondary.name(QColor::HexArgb).toLatin1();
    if (key != m_backgroundKey) {
        m_backgroundKey = std::move(key);
        m_background = QPixmap();
        m_paintedWhole = false;
    }
    const bool whole = event->rect().contains(rect());
    if (m_background.isNull() && whole && m_paintedWhole) {
        m_background = QPixmap(size() * dpr);
        m_background.setDevicePixelRatio(dpr);
        QPainter into(&m_background);
        paintBackdrop(into);
    }
    QPainter p(this);
    if (m_background.isNull()) {
        m_paintedWhole = m_paintedWhole || whole;
        p.save();
        p.setClipRegion(event->region());
        paintBackdrop(p);
        p.restore();
    } else {
        ui::drawInBands(p, event->rect(), m_background);
    }
    if (!m_revealQueued) {
        m_revealQueued = true;
        m_sinceFirstFrame.start();
        QTimer::singleShot(0, this, [this] {
            // Closed first (the application quits): revealed when shown again.
            if (!isVisible()) {
                m_revealQueued = false;
                return;
            }
            buildColumn();
            startEntrance();
        });
    }
}

} // namespace orv
