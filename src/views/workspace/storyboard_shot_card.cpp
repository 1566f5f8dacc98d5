/*
 * Draws one storyboard shot as a card and reports what the user does with it. Data comes in
 * through setShot(), which fills the title, the prompt editors, the busy mark, the heights and the
 * preview; actions go out as signals that carry m_id, so the card changes no shot itself.
 * m_imageMode decides which editor, colours, height and preview are in use. Editors, the picture
 * view and the clip page are built when first needed and then kept. Pieces that look the same at
 * each repaint are drawn through ui::cachedPicture(), whose key has to name whatever affects their
 * look.
 */
#include "views/workspace/storyboard_shot_card.h"

#include "services/app/theme_manager.h"
#include "views/kit/accent_button.h"
#include "views/kit/cached_picture.h"
#include "views/kit/field_text.h"
#include "views/kit/icons.h"
#include "views/kit/image_view.h"
#include "views/kit/painted_text.h"
#include "views/kit/plain_label.h"
#include "views/kit/rounded_panel.h"
#include "views/kit/style_roles.h"
#include "views/kit/theme_styler.h"
#include "views/kit/video_tile.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStackedLayout>
#include <QStyleOption>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace orv {

namespace {

// Shared by the preview box and the picture inside it, so that their corners coincide.
constexpr int kRadius = 12;
// The prompt editor's bottom margin is worked out from this height too.
constexpr int kHandleHeight = 20;

// Without a reason the colon is dropped as well, so the text does not end in an open "视频生成失败: ".
QString videoFailureText(const QString &reason)
{
    return reason.isEmpty() ? u"视频生成失败"_s : u"视频生成失败: "_s + reason;
}

QString videoRunningText(const QString &status)
{
    return status.isEmpty() ? u"视频任务进行中"_s : u"视频任务进行中："_s + status;
}

} // namespace

// The shot's title on a chip in the theme's gradient, painted as plain text.
class ShotTitleChip : public QWidget {
public:
    ShotTitleChip()
    {
        // Maximum lets the chip get narrower than its text needs but not wider, so it does not
        // stretch across the card.
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        ui::repaintOnThemeChange(this);
    }
    void setText(const QString &text)
    {
        // A card is filled again with the same title often enough that the new layout below is
        // worth avoiding.
        if (text == m_text)
            return;
        m_text = text;
        ui::setPaintedText(this, text);
        // The size hint depends on the text, so the layout has to ask for it again; update() alone
        // would paint the new title in the old width.
        updateGeometry();
        update();
    }
    QString text() const { return m_text; }
    QSize sizeHint() const override
    {
        // The 28 pixels are the 14 left free on each side when the text is painted: a title 100
        // pixels wide asks for 128.
        return {QFontMetrics(boldFont()).horizontalAdvance(m_text) + 28, QFontMetrics(boldFont()).height() + 12};
    }
    // Lets a narrow card squeeze the chip to 40 pixels, which leaves 12 for the text; the painting
    // then shortens it with an ellipsis.
    QSize minimumSizeHint() const override { return {40, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The same chip at every paint of a scroll: painted once per text, size and theme.
        const AnimeColorScheme colors = ui::themeColors();
        const QFont bold = boldFont();
        // Text, font and both gradient colours go into the key, while size and pixel ratio are
        // passed separately. Whatever else the painting comes to depend on must be added here, or
        // an old picture would be shown.
        const QByteArray key = "shotTitle|" + m_text.toUtf8() + '|' + bold.key().toUtf8() + '|' +
                               QByteArray::number(colors.primary.rgba()) + ',' +
                               QByteArray::number(colors.secondary.rgba());
        QPainter p(this);
        p.drawPixmap(0, 0, ui::cachedPicture(key, size(), devicePixelRatioF(), [&](QPainter &into) {
                         into.setRenderHint(QPainter::Antialiasing);
                         QLinearGradient g(0, 0, width(), 0);
                         g.setColorAt(0, colors.primary);
                         g.setColorAt(1, colors.secondary);
                         into.setPen(Qt::NoPen);
                         into.setBrush(g);
                         into.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
                         into.setFont(bold);
                         into.setPen(Qt::white);
                         const QRect box = rect().adjusted(14, 0, -14, 0);
                         into.drawText(box, Qt::AlignVCenter | Qt::AlignLeft,
                                       QFontMetrics(bold).elidedText(m_text, Qt::ElideRight, box.width()));
                     }));
    }

private:
    // Used for both measuring and painting, so the width asked for fits the text drawn.
    QFont boldFont() const
    {
        QFont f = font();
        f.setBold(true);
        return f;
    }
    QString m_text;
};

// One of the two 60 by 60 mode buttons: in its colour (a faint fill, a rim and the glyph) when it
// is the card's mode, plain otherwise.
class ShotModeButton : public QAbstractButton {
public:
    ShotModeButton(Glyph glyph, const QString &name) : m_glyph(glyph)
    {
        setFixedSize(60, 60);
        setCursor(Qt::PointingHandCursor);
        // Makes Qt repaint the button when the pointer enters or leaves, which the underMouse()
        // test in paintEvent() relies on.
        setAttribute(Qt::WA_Hover);
        // Reached with the Tab key only; a click does not take the focus from the prompt being
        // written.
        setFocusPolicy(Qt::TabFocus);
        setToolTip(name);
        setAccessibleName(name);
        ui::repaintOnThemeChange(this);
    }
    void setHighlighted(bool on, bool useAccent)
    {
        if (on == m_on && useAccent == m_accent)
            return;
        m_on = on;
        m_accent = useAccent;
        update();
    }
    bool isHighlighted() const { return m_on; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AnimeColorScheme colors = ui::themeColors();
        const QColor color = m_accent ? colors.accent : colors.primary;
        const bool hover = underMouse();
        const qreal rim = m_on ? 2 : 1;
        // A pen is centred on its path, so the box moves in by half the rim to keep the whole
        // stroke inside the widget: a rim of 2 on 60 pixels puts the path from 1 to 59.
        const QRectF box = QRectF(rect()).adjusted(rim / 2, rim / 2, -rim / 2, -rim / 2);
        // Two buttons a card, the same at every paint of a scroll: painted once per look.
        const QByteArray key = "shotMode|" + QByteArray::number(int(m_glyph)) + '|' + QByteArray::number(m_on) +
                               QByteArray::number(hover) + '|' + QByteArray::number(color.rgba());
        QPainter p(this);
        p.drawPixmap(0, 0, ui::cachedPicture(key, size(), devicePixelRatioF(), [&](QPainter &into) {
                         into.setRenderHint(QPainter::Antialiasing);
                         into.setPen(QPen(m_on ? color : QColor(255, 255, 255, 51), rim));
                         into.setBrush(m_on ? withAlpha(color, 77) : QColor(255, 255, 255, hover ? 24 : 13));
                         into.drawRoundedRect(box, 12, 12);
                         constexpr int icon = 26;
                         into.drawPixmap((width() - icon) / 2, (height() - icon) / 2,
                                         glyphPixmap(m_glyph, m_on ? color : QColor(255, 255, 255, 128), icon,
                                                     devicePixelRatioF()));
                     }));
        p.setRenderHint(QPainter::Antialiasing);
        // The focus ring is drawn over the cached picture on each paint, so the focus does not
        // have to be part of the key.
        if (hasFocus()) {
            p.setPen(QPen(QColor(255, 255, 255, 140), 1, Qt::DotLine));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(box.adjusted(3, 3, -3, -3), 9, 9);
        }
    }

private:
    Glyph m_glyph;
    bool m_on = false;
    bool m_accent = false;
};

namespace {

// A prompt editor whose text stays clear of the height handle lying over its last pixels. Its
// ground and rim are the sheet's, painted once per look and size: the sheet fills and strokes the
// rounded path at every paint, and at the field's height the raster engine hands each of those to
// its thread pool.
class PromptEditor : public QPlainTextEdit {
public:
    PromptEditor()
    {
        // The handle's bar is 4 pixels high in the middle of its 20, so it starts 8 from the top.
        // Keeping 20 - 8 = 12 pixels free beneath the text stops it above the bar without giving
        // up the handle's whole height.
        setViewportMargins(0, 0, 0, kHandleHeight - 8);
        // The field's own ground, in the same colour, shows beneath the text. An opaque viewport
        // is one more rectangle every paint of the list subtracts, for each card made.
        viewport()->setAutoFillBackground(false);
    }

protected:
    bool event(QEvent *event) override
    {
        // Only the field's own paint events are taken over. The text is painted on the viewport,
        // whose events take another path, so it still appears although the base class does not see
        // this one.
        if (event->type() == QEvent::Paint) {
            paintField(static_cast<QPaintEvent *>(event)->rect());
            return true;
        }
        // The base class goes first because the attribute is turned on during its handling;
        // clearing it earlier would have no lasting effect.
        const bool handled = QPlainTextEdit::event(event);
        // The sheet turns the styled ground on at every polish; this field draws it itself.
        if (event->type() == QEvent::Polish || event->type() == QEvent::StyleChange)
            setAttribute(Qt::WA_StyledBackground, false);
        return handled;
    }

private:
    void paintField(const QRect &area)
    {
        // Focus, enabled state, ground colour and the theme's primary colour select the look. Each
        // combination gets a picture of its own, so a change of focus needs no new drawing once
        // both have been made.
        const QByteArray key = "promptField|" + QByteArray::number(hasFocus()) + QByteArray::number(isEnabled()) + '|' +
                               QByteArray::number(palette().color(QPalette::Base).rgba()) + ',' +
                               QByteArray::number(ui::themeColors().primary.rgba());
        const QPixmap field = ui::cachedPicture(key, size(), devicePixelRatioF(), [this](QPainter &into) {
            QStyleOption option;
            option.initFrom(this);
            // Draws the style sheet's ground; the rim follows from drawFrame(), as the base
            // class's painting is skipped.
            style()->drawPrimitive(QStyle::PE_Widget, &option, &into, this);
            drawFrame(&into);
        });
        QPainter p(this);
        ui::drawInBands(p, area, field);
        const QScrollBar *across = horizontalScrollBar(), *down = verticalScrollBar();
        // The square where the two scroll bars meet belongs to neither of them. The scroll area
        // would normally paint it, but event() has kept the paint from it, so it is done here.
        if (across->isVisible() && down->isVisible()) {
            QStyleOption corner;
            corner.initFrom(this);
            corner.rect = QRect(down->x(), across->y(), down->width(), across->height());
            style()->drawPrimitive(QStyle::PE_PanelScrollAreaCorner, &corner, &p, this);
        }
    }
};

// The preview's box, on the theme's card colour.
class PreviewBox : public QWidget {
public:
    PreviewBox() { ui::repaintOnThemeChange(this); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        ui::paintRoundedPanel(p, rect(), kRadius, ui::themeColors().cardBg, QColor(255, 255, 255, 20));
    }
};

} // namespace

HeightHandle::HeightHandle(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"shotHeightHandle"_s);
    setFixedHeight(kHandleHeight);
    setCursor(Qt::SizeVerCursor);
    setToolTip(u"拖动调整高度"_s);
    setAccessibleName(toolTip());
}

void HeightHandle::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, m_dragging || underMouse() ? 140 : 77));
    // A bar of 40 by 4 pixels in the centre. The rest of the handle stays transparent but still
    // takes the mouse, which makes it easier to grab.
    p.drawRoundedRect(QRectF((width() - 40) / 2.0, (height() - 4) / 2.0, 40, 4), 2, 2);
}

void HeightHandle::mousePressEvent(QMouseEvent *event)
{
    // Only the left button starts a drag; other presses get the default treatment.
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_dragging = true;
    // Screen positions: the handle moves with the editor it resizes.
    m_lastY = event->globalPosition().y();
    update();
}

// Each signal carries the distance since the last move, not since the press: positions 300, 304
// and 310 give 4 and then 6. A receiver has to add them up.
void HeightHandle::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging)
        return QWidget::mouseMoveEvent(event);
    const double y = event->globalPosition().y();
    const double delta = y - m_lastY;
    m_lastY = y;
    // A purely sideways move has nothing to report.
    if (delta != 0)
        Q_EMIT dragged(delta);
}

// The moves have already reported the whole distance, so the release only ends the drag and dims
// the bar.
void HeightHandle::mouseReleaseEvent(QMouseEvent *event)
{
    m_dragging = false;
    update();
    QWidget::mouseReleaseEvent(event);
}

// Builds the parts that both modes share. The thumbnails and the picture source are only kept
// here, for the clip tile and the picture view that are made later.
StoryboardShotCard::StoryboardShotCard(VideoThumbnails &thumbnails, const PictureSource &pictures, QWidget *parent)
    : GlassCard(parent, 20), m_pictures(pictures), m_thumbnails(thumbnails)
{
    setObjectName(u"storyboardShotCard"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);

    m_title = new ShotTitleChip;
    m_title->setObjectName(u"shotTitle"_s);
    column->addWidget(m_title, 0, Qt::AlignLeft);

    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    m_editorBox = new QWidget;
    m_editorGrid = new QGridLayout(m_editorBox);
    m_editorGrid->setContentsMargins(0, 0, 0, 0);
    m_handle = new HeightHandle;
    // The handle and both editors share this one grid cell, so the handle lies over the bottom
    // edge of whichever editor is visible.
    m_editorGrid->addWidget(m_handle, 0, 0, Qt::AlignBottom);
    // m_id is read when the signal fires, not when it is connected, so the card can be given
    // another shot by setShot() without connecting again. The other signals do the same.
    connect(m_handle, &HeightHandle::dragged, this, [this](double delta) { Q_EMIT heightDragged(m_id, delta); });
    row->addWidget(m_editorBox, 2, Qt::AlignTop);

    auto *modes = new QVBoxLayout;
    modes->setSpacing(12);
    m_imageButton = new ShotModeButton(Glyph::image, u"图片模式"_s);
    m_imageButton->setObjectName(u"shotImageMode"_s);
    m_videoButton = new ShotModeButton(Glyph::film, u"视频模式"_s);
    m_videoButton->setObjectName(u"shotVideoMode"_s);
    connect(m_imageButton, &QAbstractButton::clicked, this, [this] { Q_EMIT modePressed(m_id, true); });
    connect(m_videoButton, &QAbstractButton::clicked, this, [this] { Q_EMIT modePressed(m_id, false); });
    modes->addWidget(m_imageButton);
    modes->addWidget(m_videoButton);
    modes->addStretch();
    row->addLayout(modes);

    m_preview = new PreviewBox;
    m_preview->setObjectName(u"shotPreview"_s);
    m_previewPages = new QStackedLayout(m_preview);
    m_placeholder = new QWidget;
    auto *placeholder = new QVBoxLayout(m_placeholder);
    placeholder->addStretch();
    m_placeholderIcon = new QLabel;
    m_placeholderIcon->setAlignment(Qt::AlignCenter);
    placeholder->addWidget(m_placeholderIcon);
    m_placeholderText = new PlainLabel;
    m_placeholderText->setObjectName(u"shotPreviewText"_s);
    m_placeholderText->setAlignment(Qt::AlignCenter);
    ui::setRole(m_placeholderText, "dialogMessage"_L1);
    placeholder->addWidget(m_placeholderText);
    placeholder->addStretch();
    m_previewPages->addWidget(m_placeholder);
    // The same stretch of 2 as the editor's box, so prompt and preview share the width left by the
    // buttons equally.
    row->addWidget(m_preview, 2, Qt::AlignTop);

    m_delete = new QToolButton;
    m_delete->setObjectName(u"shotDelete"_s);
    m_delete->setIconSize(QSize(22, 22));
    m_delete->setFixedSize(40, 40);
    m_delete->setCursor(Qt::PointingHandCursor);
    m_delete->setToolTip(u"删除分镜"_s);
    m_delete->setAccessibleName(m_delete->toolTip());
    ui::setRole(m_delete, "iconButton"_L1);
    connect(m_delete, &QToolButton::clicked, this, [this] { Q_EMIT deleteRequested(m_id); });
    row->addWidget(m_delete, 0, Qt::AlignTop);
    column->addLayout(row);

    m_generate = new AccentButton(u"图片生成"_s);
    m_generate->setFixedHeight(48);
    // The mode at the time of the press decides whether a picture or a video is asked for.
    connect(m_generate, &QPushButton::clicked, this, [this] { Q_EMIT generateRequested(m_id, m_imageMode); });
    column->addWidget(m_generate);
}

// Slot 0 holds the picture prompt's editor and slot 1 the video prompt's. The slot is taken by
// reference, so assigning to it below stores the new editor in the array.
QPlainTextEdit *StoryboardShotCard::editor(bool image)
{
    QPlainTextEdit *&slot = m_editors[image ? 0 : 1];
    if (slot)
        return slot;
    slot = new PromptEditor;
    slot->setObjectName(image ? u"shotImagePrompt"_s : u"shotVideoPrompt"_s);
    const QString hint = image ? u"图片提示词（可从分镜内容自动生成）"_s : u"视频提示词（可从分镜内容自动生成）"_s;
    slot->setPlaceholderText(hint);
    slot->setAccessibleName(hint);
    slot->setTabChangesFocus(true);
    m_editorGrid->addWidget(slot, 0, 0);
    // A new child is stacked above its older siblings. Without this the editor would cover the
    // handle and take its mouse presses.
    m_handle->raise();
    // The editor's own mode is captured instead of reading m_imageMode, so a text change in the
    // hidden editor is still reported for the right prompt.
    connect(slot, &QPlainTextEdit::textChanged, this,
            [this, slot, image] { Q_EMIT promptEdited(m_id, image, slot->toPlainText()); });
    return slot;
}

// Can be called again at any time, for the same shot or another one. The id is set first, so that
// a signal sent while the rest is being filled in already names the new shot.
void StoryboardShotCard::setShot(quint64 id, const StoryboardShot &shot, bool busy)
{
    m_id = id;
    m_title->setText(shot.title);
    // Also true on the first call, when the mode has no editor yet, so a new card gets its buttons
    // and colours even if its mode equals the starting value. It has to be worked out before
    // m_imageMode is set and editor() fills the slot, as both would hide the difference.
    const bool modeChanged = shot.imageMode != m_imageMode || !m_editors[shot.imageMode ? 0 : 1];
    m_imageMode = shot.imageMode;

    // The hidden editor is refreshed too once it exists, so switching modes shows the current
    // prompt.
    for (const bool image : {true, false}) {
        // An editor is made when its mode is first shown; one made later starts from the shot.
        if (image != m_imageMode && !m_editors[image ? 0 : 1])
            continue;
        ui::setTextIfIdle(editor(image), image ? shot.imagePrompt : shot.videoPrompt);
    }
    if (modeChanged) {
        for (int i = 0; i < 2; ++i) {
            // The other mode's editor may not have been made yet.
            if (m_editors[i])
                m_editors[i]->setVisible((i == 0) == m_imageMode);
        }
        // Picture mode uses the accent colour and video mode the primary one, matching what
        // restyle() gives the generate button.
        m_imageButton->setHighlighted(m_imageMode, true);
        m_videoButton->setHighlighted(!m_imageMode, false);
        // The idle text is the new mode's; the busy mark is that mode's work.
        m_generate->setBusy(false);
        m_generate->setText(m_imageMode ? u"图片生成"_s : u"视频生成"_s);
        m_generate->setObjectName(m_imageMode ? u"shotGenerateImage"_s : u"shotGenerateVideo"_s);
        restyle();
    }
    // Comes after the mode block, which clears the busy mark; the other way round, a running job
    // would look idle after a switch.
    m_generate->setBusy(busy, u"生成中..."_s);

    const double height = m_imageMode ? shot.imageHeight : shot.videoHeight;
    // m_height keeps the unrounded value and only the widgets get whole pixels: 200.4 is shown as
    // 200 and 200.8 as 201. Comparing the unrounded values skips the layout work when nothing has
    // changed.
    if (height != m_height) {
        m_height = height;
        const int h = int(std::lround(height));
        m_editorBox->setFixedHeight(h);
        m_preview->setFixedHeight(h);
    }
    showPreview(shot);
}

// Sets the colours that depend on the mode or are drawn into an icon. setShot() calls it when the
// mode changes, and a change of theme needs it as well, since the delete icon keeps the colour it
// was made with.
void StoryboardShotCard::restyle()
{
    const AnimeColorScheme colors = ui::themeColors();
    m_delete->setIcon(glyphIcon(Glyph::deleteBin, colors.accent, 22));
    if (m_imageMode) {
        m_generate->setColor(colors.accent);
        m_generate->setGradientEnd(withAlpha(colors.accent, 179));
    } else {
        m_generate->setColor(colors.primary);
        m_generate->setGradientEnd(colors.secondary);
    }
    m_title->update();
}

void StoryboardShotCard::showPlaceholder(int glyph, const QString &text)
{
    // The last glyph is remembered, so the pixmap is drawn again only when another one is wanted.
    if (glyph != m_placeholderGlyph) {
        m_placeholderGlyph = glyph;
        m_placeholderIcon->setPixmap(glyphPixmap(Glyph(glyph), QColor(255, 255, 255, 77), 40, devicePixelRatioF()));
    }
    // A failed video job's reason is the service's own text, of any length. Only then does the
    // text wrap: a wrapping label makes every card's height depend on its width, which the list
    // then asks of each card whenever it arranges them.
    const bool wrap = Glyph(glyph) == Glyph::error;
    if (m_placeholderText->wordWrap() != wrap)
        m_placeholderText->setWordWrap(wrap);
    // Text and wrapping are set only when they differ, which spares the layout when a card is
    // filled again with the same state.
    if (m_placeholderText->text() != text)
        m_placeholderText->setText(text);
    // Done even if glyph and text are unchanged, because the picture or the clip may have been in
    // front until now.
    m_previewPages->setCurrentWidget(m_placeholder);
}

// Without a clip the placeholder tells how the job stands; with one, the clip stays in view and
// the same words go into the note beneath it. A running job wins over an error in both places, so
// a shot that has both shows only the running text.
void StoryboardShotCard::showVideo(const StoryboardShot &shot)
{
    if (!shot.videoPreview) {
        // A running job shows its status, so a second press is not taken for the first one's.
        // A failed job says so and why; "视频生成" below is the way on.
        if (shot.videoRunning)
            showPlaceholder(int(Glyph::videoCamera), videoRunningText(*shot.videoRunning));
        else if (shot.videoError)
            showPlaceholder(int(Glyph::error), videoFailureText(*shot.videoError));
        else
            showPlaceholder(int(Glyph::film), u"视频预览"_s);
        return;
    }
    // The page, the tile and the note are made together, so testing the tile covers all three.
    if (!m_clip) {
        m_clipPage = new QWidget;
        auto *column = new QVBoxLayout(m_clipPage);
        column->setContentsMargins(0, 0, 0, 6);
        column->setSpacing(6);
        m_clip = new VideoTile(m_thumbnails);
        m_clip->setObjectName(u"shotPreviewVideo"_s);
        m_clip->setAccessibleName(u"播放分镜视频"_s);
        column->addWidget(m_clip, 1);
        m_clipNote = new PlainLabel;
        m_clipNote->setObjectName(u"shotVideoFailure"_s);
        m_clipNote->setAlignment(Qt::AlignCenter);
        ui::setRole(m_clipNote, "errorText"_L1);
        // Has to start hidden: if the first note is empty, the comparison further down finds no
        // difference and setVisible() is not reached.
        m_clipNote->hide();
        column->addWidget(m_clipNote);
        m_previewPages->addWidget(m_clipPage);
        connect(m_clip, &VideoTile::playRequested, this, [this] { Q_EMIT playRequested(m_id, m_clipSource); });
        connect(m_clip, &VideoTile::contextMenuRequested, this,
                [this](const QPoint &at) { Q_EMIT clipMenuRequested(m_id, m_clipSource, at); });
    }
    // An unchanged source is not handed to the tile again when the card is refilled, for example
    // while a later job reports its status.
    if (m_clipSource != *shot.videoPreview) {
        m_clipSource = *shot.videoPreview;
        // A web address has no first frame to show until it is saved.
        const bool local = !m_clipSource.contains(u"://"_s);
        // A source counts as remote only if it contains "://", so a path such as C:/clips/a.mp4,
        // with a single slash after the colon, is still taken as a local file.
        m_clip->setLocalVideo(local ? std::optional<QString>(m_clipSource) : std::nullopt);
    }
    // A later job says under the clip it leaves playable that it runs, or that it failed. Wrapped
    // only while shown, as the placeholder's text.
    const QString note = shot.videoRunning ? videoRunningText(*shot.videoRunning)
                         : shot.videoError ? videoFailureText(*shot.videoError)
                                           : QString();
    const QLatin1StringView noteRole = shot.videoRunning ? "dialogMessage"_L1 : "errorText"_L1;
    // The current role is read back from the widget's property, so it is set again only when the
    // note changes between status and failure.
    if (m_clipNote->property("role").toString() != noteRole)
        ui::setRole(m_clipNote, noteRole);
    // An empty note also passes through here when a job has ended without an error: it turns
    // wrapping off and hides the label, which gives its space back to the clip.
    if (m_clipNote->text() != note) {
        m_clipNote->setWordWrap(!note.isEmpty());
        m_clipNote->setText(note);
        m_clipNote->setVisible(!note.isEmpty());
    }
    m_previewPages->setCurrentWidget(m_clipPage);
}

// Chooses the page by m_imageMode, not by the shot, so setShot() has to set the mode before
// calling this.
void StoryboardShotCard::showPreview(const StoryboardShot &shot)
{
    if (!m_imageMode) {
        showVideo(shot);
        return;
    }
    if (!shot.imagePreview) {
        showPlaceholder(int(Glyph::image), u"图片预览"_s);
        return;
    }
    if (!m_image) {
        ImageOptions options;
        options.fit = ImageFit::cover;
        options.cornerRadius = kRadius;
        m_image = new ImageView(m_pictures, QString(), options);
        m_image->setObjectName(u"shotPreviewImage"_s);
        m_previewPages->addWidget(m_image);
        // Loading can fail long after the source was set. The page is replaced only while the
        // picture is in front; otherwise a late failure would cover the video page after a change
        // of mode.
        connect(m_image, &ImageView::stateChanged, this, [this](ImageView::State state) {
            if (state == ImageView::State::failed && m_previewPages->currentWidget() == m_image)
                showPlaceholder(int(Glyph::brokenImage), u"图片加载失败"_s);
        });
    }
    if (m_image->source() != *shot.imagePreview)
        m_image->setSource(*shot.imagePreview);
    // Catches a failure that came while another page was in front and that the connection above
    // passed over.
    if (m_image->state() == ImageView::State::failed)
        showPlaceholder(int(Glyph::brokenImage), u"图片加载失败"_s);
    else
        m_previewPages->setCurrentWidget(m_image);
}

// The words the preview shows at the moment: the placeholder's text, or the note under a clip. For
// a picture, and for a clip without a note, it is empty.
QString StoryboardShotCard::previewText() const
{
    if (m_previewPages->currentWidget() == m_placeholder)
        return m_placeholderText->text();
    // m_clipPage is tested first because it and m_clipNote stay null until a shot with a clip has
    // been shown.
    return m_clipPage && m_previewPages->currentWidget() == m_clipPage ? m_clipNote->text() : QString();
}

} // namespace orv
