/*
 * Shows one character record as a card and turns clicks and typing into signals that carry the
 * record's id. Data enters through setRecord, which applies the running work on each call and then
 * stops if the record is the one already shown. Otherwise it fills the name, the category, the
 * prompt, the picture and the code chip. The picture keeps its own reference and decides from it
 * which page shows and whether the upload menu exists. The card writes nothing back to the record
 * itself: an edit or a request leaves as a signal.
 */
#include "views/workspace/workspace_character_card.h"

#include "logic/auto_mode_character_rules.h"
#include "services/media/data_uri_image_cache.h"
#include "services/workspace/workspace_rules.h"
#include "views/kit/accent_button.h"
#include "views/kit/field_text.h"
#include "views/kit/icons.h"
#include "views/kit/image_view.h"
#include "views/kit/plain_label.h"
#include "views/kit/pressable.h"
#include "views/kit/rounded_panel.h"
#include "views/kit/style_roles.h"
#include "views/kit/tag.h"
#include "views/kit/theme_styler.h"
#include "views/kit/tinted_text.h"
#include "views/workspace/link_button.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

using namespace Qt::Literals::StringLiterals;

namespace orv {

namespace {

// The prompt editor on the left is fixed at the same 200, so the first boxes of both columns end
// level.
constexpr int kPictureHeight = 200;
// Shared by the image, the press surface and the painted well, so their corners coincide.
constexpr int kRadius = 12;

// A missing key and a value without a text form both come back as an empty string, so callers need
// only test isEmpty().
QString field(const Json &record, const char *key)
{
    const auto it = record.find(key);
    return it == record.end() ? QString() : workspace::textForm(*it).value_or(QString());
}

// The page is returned without a parent: the receiver has to take it over, as addWidget does with
// the empty page.
QWidget *centredNotice(Glyph glyph, const QString &text, const QWidget *ref)
{
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->addStretch(1);
    column->addWidget(glyphLabel(glyph, QColor(255, 255, 255, 90), 40, ref));
    auto *label = new TintedText(text, QColor(255, 255, 255, 120));
    label->setAlignment(Qt::AlignHCenter);
    label->setAccessibleName(text);
    column->addWidget(label);
    column->addStretch(1);
    return page;
}

} // namespace

CodeChip::CodeChip(QWidget *parent) : QAbstractButton(parent)
{
    setObjectName(u"characterCodeChip"_s);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    ui::repaintOnThemeChange(this);
}

// The text is compared with its "@" included, so setting the same code again costs no relayout. An
// empty code leaves a bare "@", which is why the card hides the chip then.
void CodeChip::setCode(const QString &code)
{
    const QString text = u"@"_s + code;
    if (text == this->text())
        return;
    setText(text);
    setAccessibleName(text);
    setToolTip(text);
    // sizeHint depends on the text, so the layout has to ask for it again.
    updateGeometry();
    update();
}

QSize CodeChip::sizeHint() const
{
    // Keeps in step with paintEvent, which takes 2 * (8 + 14 + 4) = 52 from the width for margins,
    // glyphs and gaps. A text 60 wide gives a hint of 116, leaving 64 to draw it in, so nothing is
    // elided at this size.
    return {fontMetrics().horizontalAdvance(text()) + 16 + 2 * 20, fontMetrics().height() + 12};
}

void CodeChip::paintEvent(QPaintEvent *)
{
    const QColor primary = ui::themeColors().primary;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = primary;
    fill.setAlpha(underMouse() ? 70 : 40);
    p.setPen(QPen(primary, 1));
    p.setBrush(fill);
    // The half pixel inset puts the 1 px outline on whole pixels instead of smearing it over two.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    const int glyph = 14;
    const int y = (height() - glyph) / 2;
    p.drawPixmap(8, y, glyphPixmap(Glyph::tag, primary, glyph, devicePixelRatioF()));
    p.drawPixmap(width() - 8 - glyph, y, glyphPixmap(Glyph::copy, primary, glyph, devicePixelRatioF()));
    p.setPen(primary);
    // Takes the same space off both ends, so the text stays centred between the two glyphs.
    const QRect textRect(8 + glyph + 4, 0, width() - 2 * (8 + glyph + 4), height());
    p.drawText(textRect, Qt::AlignCenter, fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
}

CharacterPicture::CharacterPicture(const PictureSource &pictures, QWidget *parent) : QWidget(parent)
{
    setObjectName(u"characterPicture"_s);
    setFixedHeight(kPictureHeight);
    m_pages = new QStackedLayout(this);
    ImageOptions options;
    options.fit = ImageFit::cover;
    options.cornerRadius = kRadius;
    // The builders capture this, not m_image, and read the member when they run; it is assigned
    // below before setOptions hands them over.
    options.loadingBuilder = [this] { return downloadRing(m_image, 36); };
    options.errorBuilder = [this] { return centredNotice(Glyph::brokenImage, u"加载失败"_s, this); };
    m_image = new ImageView(pictures);
    m_image->setOptions(std::move(options));
    m_pages->addWidget(m_image);
    m_empty = centredNotice(Glyph::image, u"暂无图片"_s, this);
    m_empty->setObjectName(u"noPicture"_s);
    m_pages->addWidget(m_empty);
    // Matches the null reference the picture starts with, for which hasPicture() is false.
    m_pages->setCurrentWidget(m_empty);

    // A child of the picture but not of its layout, so it floats above the pages and has to be
    // placed and sized by hand.
    m_name = new Tag(QString(), this);
    m_name->setObjectName(u"pictureName"_s);
    m_name->setColor(QColor(0, 0, 0, 150));
    m_name->setTextColor(Qt::white);
    m_name->move(8, 8);
    m_name->hide();
    // Its menu is its one action, for the keyboard and screen readers as for the right button.
    m_pressable = ui::Pressable::install(this, kRadius);
    // Needs m_pressable, so it comes after the install.
    showAs(QString());
}

void CharacterPicture::showAs(const QString &name)
{
    const bool picture = hasPicture();
    setFocusPolicy(picture ? Qt::StrongFocus : Qt::NoFocus);
    m_pressable->onMenu =
        picture ? std::function<void(const QPoint &)>([this](const QPoint &at) { openMenu(at); }) : nullptr;
    // A press brings no position, so it goes to the pressable's openMenu and not to this class's
    // own, which needs one.
    m_pressable->onPress = picture ? std::function<void()>([this] { m_pressable->openMenu(); }) : nullptr;
    // Named by what it shows; set only on a change, so a keystroke in the card announces nothing.
    const QString shown = picture ? u"角色图片: "_s + name : u"暂无图片"_s;
    if (accessibleName() != shown)
        setAccessibleName(shown);
}

// Hands the image view a new source only where needed: a changed path or address is loaded, an
// unchanged one is left alone, and losing the picture clears the view once. An edit elsewhere in
// the record therefore does not load the same file again.
void CharacterPicture::setPicture(std::shared_ptr<const std::string> reference, const QString &name)
{
    // An empty string counts as no picture, so the branches below agree with hasPicture().
    if (reference && reference->empty())
        reference.reset();
    if (!reference) {
        if (m_reference)
            m_image->setSource(QString());
    } else if (DataUriImageCache::isDataImage(*reference)) {
        // Also when unchanged: the view then only follows the record's new string.
        m_image->setDataUri(reference);
    } else if (!m_reference || *reference != *m_reference) {
        const QString source = QString::fromStdString(*reference);
        if (automode::imageSourceOf(source) == automode::ImageSource::localFile)
            m_image->setLocalFile(source);
        else
            m_image->setSource(source);
    }
    // Replaced only now: the comparisons above need the old reference, while hasPicture() below
    // must see the new one.
    m_reference = std::move(reference);
    m_pages->setCurrentWidget(hasPicture() ? static_cast<QWidget *>(m_image) : m_empty);
    m_name->setText(name);
    m_name->setAccessibleName(name);
    // No layout sizes this label, so it has to follow its text here.
    m_name->adjustSize();
    m_name->setVisible(hasPicture() && !name.isEmpty());
    // The pages are its siblings, so after a page switch the name is put back on top of them.
    m_name->raise();
    showAs(name);
}

// popup() does not wait, so the menu is returned while still open. It deletes itself on closing,
// and callers must not keep the pointer beyond that.
QMenu *CharacterPicture::openMenu(const QPoint &globalPos)
{
    auto *menu = new QMenu(this);
    menu->setObjectName(u"characterImageMenu"_s);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    auto *upload = new QWidgetAction(menu);
    upload->setObjectName(u"uploadCharacterImage"_s);
    upload->setText(u"上传角色图片"_s);
    auto *row = new QPushButton(u"  上传角色图片"_s);
    row->setObjectName(u"uploadCharacterImageRow"_s);
    row->setAccessibleName(upload->text());
    row->setFixedHeight(48);
    row->setIcon(glyphIcon(Glyph::upload, ui::themeColors().accent, 18));
    row->setIconSize(QSize(18, 18));
    ui::setRole(row, "menuRow"_L1);
    row->setEnabled(m_uploadEnabled);
    upload->setEnabled(m_uploadEnabled);
    // Slots run in the order they were connected: the upload is requested first, then the menu
    // closes and is deleted.
    connect(row, &QPushButton::clicked, upload, &QAction::trigger);
    connect(row, &QPushButton::clicked, menu, &QMenu::close);
    // The action owns the row from here on, and the menu owns the action.
    upload->setDefaultWidget(row);
    menu->addAction(upload);
    connect(upload, &QAction::triggered, this, &CharacterPicture::uploadRequested);
    menu->popup(globalPos);
    return menu;
}

void CharacterPicture::contextMenuEvent(QContextMenuEvent *event)
{
    // Only a picture can be replaced from here; an empty view offers nothing.
    if (hasPicture())
        openMenu(event->globalPos());
    // Accepted even without a picture, so the event does not travel on to a parent's menu.
    event->accept();
}

void CharacterPicture::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    ui::paintPictureWell(p, rect(), kRadius, 70);
}

WorkspaceCharacterCard::WorkspaceCharacterCard(const PictureSource &pictures, QWidget *parent) : QFrame(parent)
{
    setObjectName(u"workspaceCharacterCard"_s);
    ui::setRole(this, "card"_L1);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 16);
    column->setSpacing(12);

    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    m_name = new PlainLabel;
    m_name->setObjectName(u"characterName"_s);
    ui::setRole(m_name, "heading"_L1);
    header->addWidget(m_name);
    m_category = new Tag;
    m_category->setObjectName(u"characterCategory"_s);
    m_category->setFill(TagFill::tinted);
    header->addWidget(m_category);
    header->addStretch(1);
    // Shown and enabled, with no action of their own.
    for (const QString &text : {u"默认"_s, u"详情"_s}) {
        auto *button = new LinkButton(std::nullopt, text, QColor(255, 255, 255, 170));
        button->setObjectName(text == u"默认"_s ? u"defaultButton"_s : u"detailsButton"_s);
        header->addWidget(button);
    }
    m_delete = new QToolButton;
    m_delete->setObjectName(u"deleteCharacter"_s);
    m_delete->setToolTip(u"删除角色"_s);
    m_delete->setAccessibleName(m_delete->toolTip());
    m_delete->setIcon(glyphIcon(Glyph::deleteBin, QColor(255, 255, 255, 170), 20));
    m_delete->setIconSize(QSize(20, 20));
    m_delete->setCursor(Qt::PointingHandCursor);
    ui::setRole(m_delete, "iconButton"_L1);
    // m_id is read at the click, not when connecting, so these connections stay right when
    // setRecord brings another record.
    connect(m_delete, &QToolButton::clicked, this, [this] { Q_EMIT deleteRequested(m_id); });
    header->addWidget(m_delete);
    column->addLayout(header);

    auto *body = new QHBoxLayout;
    body->setSpacing(16);
    auto *left = new QVBoxLayout;
    left->setSpacing(10);
    m_prompt = new QPlainTextEdit;
    m_prompt->setObjectName(u"characterPromptEditor"_s);
    m_prompt->setPlaceholderText(u"输入图片生成提示词..."_s);
    m_prompt->setAccessibleName(u"图片提示词"_s);
    // Tab moves on to the next control instead of being typed into the prompt.
    m_prompt->setTabChangesFocus(true);
    m_prompt->setFixedHeight(200);
    connect(m_prompt, &QPlainTextEdit::textChanged, this,
            [this] { Q_EMIT promptEdited(m_id, m_prompt->toPlainText()); });
    left->addWidget(m_prompt);
    m_generate = new AccentButton(u"生成图片"_s);
    ui::followTheme(m_generate, [button = m_generate] { button->setColor(ui::themeColors().accent); });
    m_generate->setObjectName(u"generateCharacterImage"_s);
    m_generate->setIcon(glyphIcon(Glyph::image, Qt::white, 16));
    m_generate->setFixedHeight(36);
    connect(m_generate, &QPushButton::clicked, this, [this] { Q_EMIT generateImageRequested(m_id); });
    left->addWidget(m_generate);
    left->addStretch(1);
    body->addLayout(left, 2);

    auto *right = new QVBoxLayout;
    right->setSpacing(8);
    m_picture = new CharacterPicture(pictures);
    connect(m_picture, &CharacterPicture::uploadRequested, this, [this] { Q_EMIT uploadImageRequested(m_id); });
    right->addWidget(m_picture);
    m_code = new CodeChip;
    connect(m_code, &QAbstractButton::clicked, this, [this] { Q_EMIT codeCopyRequested(m_id); });
    // Aligned left, the chip keeps its hinted width instead of filling the column.
    right->addWidget(m_code, 0, Qt::AlignLeft);
    m_create = new AccentButton(u"创建角色"_s);
    ui::followTheme(m_create, [button = m_create] { button->setColor(ui::themeColors().primary); });
    m_create->setObjectName(u"createCharacter"_s);
    m_create->setIcon(glyphIcon(Glyph::personAdd, Qt::white, 16));
    m_create->setFixedHeight(32);
    connect(m_create, &QPushButton::clicked, this, [this] { Q_EMIT createRequested(m_id); });
    right->addWidget(m_create);
    right->addStretch(1);
    body->addLayout(right, 1);
    column->addLayout(body);
}

// The work is applied before the unchanged check because it can change while the record does not.
// While drawing, both buttons are off but upload stays on; while choosing, only the create button
// is off; while registering, both buttons and the upload are off.
void WorkspaceCharacterCard::setRecord(const WorkspaceRecord &record, CharacterWork work)
{
    // Taken before a widget is written, so a signal fired during the fill already carries this
    // record's id.
    m_id = record.id;
    m_generate->setBusy(work.drawing, u"生成中..."_s);
    m_generate->setEnabled(!work.drawing && !work.registering);
    m_create->setBusy(work.registering, u"创建中..."_s);
    m_create->setEnabled(!work.registering && !work.drawing && !work.choosing);
    m_picture->setUploadEnabled(!work.registering);
    // An unchanged record is the same object: nothing of it is read again.
    if (record.data == m_shown)
        return;
    // Holding the pointer also keeps the shown record alive, so its address cannot be reused by a
    // new one and the comparison above stays reliable.
    m_shown = record.data;
    const Json &json = record.json();
    const QString name = field(json, "name");
    const QString shownName = name.isEmpty() ? u"未命名"_s : name;
    if (m_name->text() != shownName)
        m_name->setText(shownName);
    // The category wins and "tag" is the fallback; with neither, the chip is hidden.
    QString category = field(json, "category");
    if (category.isEmpty())
        category = field(json, "tag");
    m_category->setText(category);
    m_category->setAccessibleName(category);
    m_category->setVisible(!category.isEmpty());
    ui::setTextIfIdle(m_prompt, field(json, "imagePrompt"));

    const auto url = json.find("imageUrl");
    // Shares the record, which is never changed in place: the text of megabytes is not copied.
    std::shared_ptr<const std::string> reference;
    // An aliasing pointer: it points at the string inside the record but owns the whole record. A
    // missing or non-string "imageUrl" leaves it null, which means no picture.
    if (url != json.end() && url->is_string())
        reference = std::shared_ptr<const std::string>(record.data, &url->get_ref<const std::string &>());
    m_picture->setPicture(std::move(reference), shownName);
    const QString code = field(json, "characterCode");
    m_code->setCode(code);
    m_code->setVisible(!code.isEmpty());
    // Has to follow setPicture, since hasPicture() answers for the reference just given.
    m_create->setVisible(m_picture->hasPicture());
}

} // namespace orv
