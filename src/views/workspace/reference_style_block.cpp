/*
 * Builds a card with a clickable square image tile beside a prompt editor, and reports what the
 * user does as signals without acting on it. A click on the tile, a click on the close button and
 * an edit of the prompt leave as pickRequested, closeRequested and promptEdited. A chosen path
 * comes back in through setImagePath on the block, which hands it to the tile and shows or hides
 * the notice under the editor. An empty path means that no image is set.
 */
#include "views/workspace/reference_style_block.h"

#include "views/kit/icons.h"
#include "views/kit/image_view.h"
#include "views/kit/plain_label.h"
#include "views/kit/style_roles.h"
#include "views/kit/theme_styler.h"
#include "views/kit/tinted_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace orv {

namespace {
constexpr int kTile = 120;
constexpr int kRadius = 12;
} // namespace

StyleImageTile::StyleImageTile(const PictureSource &pictures, QWidget *parent) : QAbstractButton(parent)
{
    setObjectName(u"styleImageTile"_s);
    setFixedSize(kTile, kTile);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setText(u"上传图片"_s);
    setAccessibleName(text());
    ImageOptions options;
    options.fit = ImageFit::cover;
    options.cornerRadius = kRadius;
    options.errorBuilder = [] { return brokenImagePlaceholder(32, 0, kRadius); };
    m_image = new ImageView(pictures, this);
    m_image->setOptions(std::move(options));
    // The view covers nearly the whole button, so it must let clicks through or the tile would not
    // receive them.
    m_image->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Two pixels stay free on each side for the rim that paintEvent draws: a 116 by 116 image at
    // (2, 2). Setting this once is enough because the tile's size is fixed.
    m_image->setGeometry(rect().adjusted(2, 2, -2, -2));
    m_image->hide();
    ui::repaintOnThemeChange(this);
}

void StyleImageTile::setImagePath(const QString &path)
{
    if (path == m_path)
        return;
    m_path = path;
    // An empty path loads nothing: the view keeps its last file and is only hidden below.
    if (!path.isEmpty())
        m_image->setLocalFile(path);
    m_image->setVisible(!path.isEmpty());
    // paintEvent draws its own caption, so this text serves the accessible name.
    setText(path.isEmpty() ? u"上传图片"_s : u"参考风格图片"_s);
    setAccessibleName(text());
    update();
}

void StyleImageTile::paintEvent(QPaintEvent *)
{
    const QColor primary = ui::themeColors().primary;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor rim = m_path.isEmpty() ? QColor(255, 255, 255, 26) : primary;
    if (!m_path.isEmpty())
        rim.setAlphaF(0.5);
    p.setPen(QPen(rim, 1.5));
    p.setBrush(QColor(255, 255, 255, underMouse() ? 20 : 10));
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), kRadius, kRadius);
    // With an image set, the child view fills the inside and only the rim and fill are painted
    // here.
    if (!m_path.isEmpty())
        return;
    const QColor ink(255, 255, 255, 150);
    // In the 120-pixel tile the glyph starts at (44, 30) and ends at y 62; the caption follows
    // from y 68.
    p.drawPixmap((width() - 32) / 2, height() / 2 - 30, glyphPixmap(Glyph::addPhoto, ink, 32, devicePixelRatioF()));
    p.setPen(ink);
    p.drawText(QRect(0, height() / 2 + 8, width(), fontMetrics().height()), Qt::AlignCenter, u"上传图片"_s);
}

ReferenceStyleBlock::ReferenceStyleBlock(const PictureSource &pictures, QWidget *parent) : QFrame(parent)
{
    setObjectName(u"referenceStyleBlock"_s);
    ui::setRole(this, "card"_L1);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 12, 16);
    column->setSpacing(10);
    auto *title = new QHBoxLayout;
    title->setSpacing(8);
    title->addWidget(ui::themedGlyphLabel(Glyph::palette, &AnimeColorScheme::primary, 20));
    auto *heading = new PlainLabel(u"参考风格"_s);
    ui::setRole(heading, "heading"_L1);
    title->addWidget(heading, 1);
    auto *close = new QToolButton;
    close->setObjectName(u"closeReferenceStyle"_s);
    close->setToolTip(u"关闭"_s);
    close->setAccessibleName(close->toolTip());
    close->setIcon(glyphIcon(Glyph::close, QColor(255, 255, 255, 180), 18));
    close->setIconSize(QSize(18, 18));
    ui::setRole(close, "iconButton"_L1);
    connect(close, &QToolButton::clicked, this, &ReferenceStyleBlock::closeRequested);
    title->addWidget(close);
    column->addLayout(title);

    auto *row = new QHBoxLayout;
    row->setSpacing(16);
    // Created without a parent; the card takes ownership once the row is added to its layout.
    m_tile = new StyleImageTile(pictures);
    connect(m_tile, &QAbstractButton::clicked, this, &ReferenceStyleBlock::pickRequested);
    row->addWidget(m_tile, 0, Qt::AlignTop);
    auto *side = new QVBoxLayout;
    side->setSpacing(8);
    side->addWidget(new TintedLabel(u"参考风格提示词"_s, QColor(255, 255, 255, 200)));
    m_prompt = new QPlainTextEdit(u"参考图片风格，"_s);
    m_prompt->setObjectName(u"stylePromptEditor"_s);
    m_prompt->setPlaceholderText(u"参考图片风格，"_s);
    m_prompt->setAccessibleName(u"参考风格提示词"_s);
    m_prompt->setTabChangesFocus(true);
    m_prompt->setFixedHeight(80);
    // Connected after the initial text is in place, so building the card emits no promptEdited.
    // Text set later by code through promptEditor() does emit it.
    connect(m_prompt, &QPlainTextEdit::textChanged, this, &ReferenceStyleBlock::promptEdited);
    side->addWidget(m_prompt);
    m_setNotice = new QWidget;
    m_setNotice->setObjectName(u"styleSetNotice"_s);
    auto *notice = new QHBoxLayout(m_setNotice);
    notice->setContentsMargins(0, 0, 0, 0);
    notice->setSpacing(6);
    notice->addWidget(ui::themedGlyphLabel(Glyph::checkCircle, &AnimeColorScheme::primary, 16));
    auto *noticeText = new TintedLabel(u"已设置参考风格，生成图片时将使用此风格"_s, QColor());
    ui::followTheme(noticeText, [noticeText] { noticeText->setColor(ui::themeColors().primary); });
    noticeText->setAccessibleName(noticeText->text());
    notice->addWidget(noticeText, 1);
    m_setNotice->hide();
    side->addWidget(m_setNotice);
    side->addStretch(1);
    row->addLayout(side, 1);
    column->addLayout(row);
}

void ReferenceStyleBlock::setImagePath(const QString &path)
{
    // The tile alone stores the path; the block keeps no copy.
    m_tile->setImagePath(path);
    m_setNotice->setVisible(!path.isEmpty());
}

} // namespace orv
