/*
 * Shows one character as a card: name and generate button above, prompt and picture side by side
 * below. CharacterCard::setCharacter() takes in the model, updates the texts and the button, and
 * passes the character on to CharacterImageArea, which switches between four pages built once:
 * picture, progress, failure and idle. A click does not start any work here; it emits
 * generateRequested() with the card's position. The button's look comes from three flags, set by
 * setCharacter() and setPending() and combined in updateButton().
 */
#include "views/automode/character_card.h"

#include "logic/auto_mode_character_rules.h"
#include "logic/auto_mode_view_rules.h"
#include "views/automode/content_bubble.h"
#include "views/kit/accent_button.h"
#include "views/kit/busy_indicator.h"
#include "views/kit/icons.h"
#include "views/kit/image_view.h"
#include "views/kit/plain_label.h"
#include "views/kit/progress_ring.h"
#include "views/kit/rounded_panel.h"
#include "views/kit/style_roles.h"
#include "views/kit/tag.h"
#include "views/kit/theme_styler.h"
#include "views/kit/tinted_box.h"
#include "views/kit/tinted_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStackedLayout>

namespace orv {

namespace {
const QColor kAccent = automode::stepColor(AutoModeStep::character);
// Faint still, but a failure's reason: it reads on the card (4.5 and more).
const QColor kFaintText(255, 255, 255, 140);
// Both the picture's fixed height and the prompt box's least height, so the two halves line up
// while the prompt is short.
constexpr int kImageHeight = 200;
constexpr int kRadius = 8;

TintedText *centred(const QString &text, const QColor &colour, const char *name)
{
    auto *t = new TintedText(text, colour);
    t->setObjectName(QLatin1String(name));
    t->setAlignment(Qt::AlignHCenter);
    return t;
}

// Equal stretches above and below keep the parts in the middle of the page. Adding them to the
// layout makes them children of the page, which owns them from then on.
QWidget *centredPage(std::initializer_list<QWidget *> parts)
{
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    column->addStretch(1);
    for (QWidget *part : parts)
        column->addWidget(part);
    column->addStretch(1);
    return page;
}
} // namespace

// Builds every page up front, so that setCharacter() merely fills one and switches to it, and a
// picture already loaded survives a spell on another page.
CharacterImageArea::CharacterImageArea(const PictureSource &pictures, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("characterImage"));
    setFixedHeight(kImageHeight);
    m_pages = new QStackedLayout(this);

    ImageOptions options;
    options.fit = ImageFit::contain;
    options.cornerRadius = kRadius;
    // A missing file, a failed download or bytes that are no image.
    options.errorBuilder = [] { return brokenImagePlaceholder(40, 0, kRadius); };
    m_image = new ImageView(pictures);
    m_image->setOptions(std::move(options));
    m_pages->addWidget(m_image);

    m_ring = new ProgressRing(48);
    QPalette ringPalette = m_ring->palette();
    ringPalette.setColor(QPalette::Link, kAccent);
    m_ring->setPalette(ringPalette);
    m_spinner = new BusyIndicator(48);
    m_spinner->setColor(kAccent);
    m_progressText = centred(QString(), QColor(255, 255, 255, 179), "characterProgressText");
    // The ring and the spinner share one centred row; setCharacter() shows one of them at a time,
    // so the text beneath stays in place.
    auto *indicators = new QWidget;
    auto *indicatorRow = new QHBoxLayout(indicators);
    indicatorRow->setContentsMargins(0, 0, 0, 0);
    indicatorRow->addStretch(1);
    indicatorRow->addWidget(m_ring);
    indicatorRow->addWidget(m_spinner);
    indicatorRow->addStretch(1);
    m_progressPage = centredPage({indicators, m_progressText});
    m_pages->addWidget(m_progressPage);

    auto *failureTitle = centred(QStringLiteral("生成失败"), ui::statusColors().failure, "characterFailureTitle");
    m_failureText = centred(QString(), kFaintText, "characterFailureText");
    // The area's height is fixed, so a long reason is held to two lines.
    m_failureText->setMaxLines(2);
    m_failureText->setPointSizeDelta(-1);
    m_failurePage =
        centredPage({glyphLabel(Glyph::error, ui::statusColors().failure, 32, this), failureTitle, m_failureText});
    m_pages->addWidget(m_failurePage);

    m_idlePage = centredPage(
        {glyphLabel(Glyph::person, QColor(255, 255, 255, 61), 56, this),
         centred(QStringLiteral("点击\"生成\"按钮生成角色图片"), QColor(255, 255, 255, 97), "characterIdleText")});
    m_pages->addWidget(m_idlePage);

    // Over the image (or its broken placeholder), top left.
    m_nameTag = new Tag(QString(), this);
    m_nameTag->setObjectName(QStringLiteral("characterImageName"));
    m_nameTag->setColor(QColor(0, 0, 0, 153));
    m_nameTag->setTextColor(Qt::white);
    m_nameTag->move(8, 8);
    // The tag lies outside the stacked layout, so no page switch hides it; setCharacter() decides
    // when it shows.
    m_nameTag->hide();
}

// The model's image state picks the page, and just that page is filled in. The others keep their
// old content, which is replaced before they are shown again.
void CharacterImageArea::setCharacter(const CharacterModel &character)
{
    switch (automode::characterImageState(character)) {
    case automode::CharacterImageState::image:
        // The reference is dereferenced unchecked: the image state must be reported only for a
        // character that has one.
        showReference(*automode::characterImageReference(character));
        m_pages->setCurrentWidget(m_image);
        break;
    case automode::CharacterImageState::progress: {
        // A progress of 0 shows the spinner, as there is no share to draw yet; at 35 the ring
        // appears instead with that value.
        const bool determinate = character.imageGenerationProgress > 0;
        m_ring->setValue(character.imageGenerationProgress);
        m_ring->setVisible(determinate);
        m_spinner->setVisible(!determinate);
        m_progressText->setText(
            automode::imageProgressText(character.generationStatus, character.imageGenerationProgress));
        m_pages->setCurrentWidget(m_progressPage);
        break;
    }
    case automode::CharacterImageState::failure:
        // A failure without a message leaves the line empty under the fixed title.
        m_failureText->setText(character.errorMessage.value_or(QString()));
        m_pages->setCurrentWidget(m_failurePage);
        break;
    case automode::CharacterImageState::idle:
        m_pages->setCurrentWidget(m_idlePage);
        break;
    }
    // Shown over the picture alone and never as an empty tag. Since no layout looks after it, it
    // is resized to each new name and raised above the page by hand.
    const bool tagged = m_pages->currentWidget() == m_image && !character.name.isEmpty();
    m_nameTag->setText(character.name);
    m_nameTag->adjustSize();
    m_nameTag->setVisible(tagged);
    m_nameTag->raise();
}

void CharacterImageArea::showReference(const QString &reference)
{
    // An unchanged reference is neither read nor decoded again.
    if (reference == m_reference)
        return;
    // Recorded before the load, so later calls with the same reference return early whether or not
    // the load succeeded.
    m_reference = reference;
    if (automode::imageSourceOf(reference) == automode::ImageSource::localFile)
        m_image->setLocalFile(reference);
    else
        m_image->setSource(reference);
}

// Paints the ground on which the pages lie; child widgets are drawn after their parent and so
// appear over it.
void CharacterImageArea::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    ui::paintPictureWell(p, rect(), kRadius, 77);
}

CharacterCard::CharacterCard(const PictureSource &pictures, QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("characterCard"));
    ui::setRole(this, QLatin1StringView("card"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 16);
    column->setSpacing(12);

    auto *header = new QHBoxLayout;
    m_name = solidTag(QString(), kAccent, "characterName");
    header->addWidget(m_name);
    header->addStretch(1);
    m_generate = new AccentButton(QStringLiteral("生成"), kAccent);
    m_generate->setIcon(glyphIcon(Glyph::image, Qt::white, 16));
    connect(m_generate, &QPushButton::clicked, this, [this] {
        // Reads m_position at the time of the click, so a card given another position by
        // setCharacter() reports the new one.
        if (!m_generate->isBusy())
            Q_EMIT generateRequested(m_position);
    });
    header->addWidget(m_generate);
    column->addLayout(header);

    auto *body = new QHBoxLayout;
    body->setSpacing(12);
    auto *promptBox = new TintedBox(Qt::white);
    promptBox->setObjectName(QStringLiteral("characterPromptBox"));
    promptBox->setOpacities(0.04, 0.08);
    promptBox->setRadius(kRadius);
    // A long prompt makes the row taller; the two halves stay equally wide whatever they hold.
    promptBox->setMinimumHeight(kImageHeight);
    promptBox->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto *promptColumn = new QVBoxLayout(promptBox);
    promptColumn->setContentsMargins(12, 10, 12, 10);
    promptColumn->setSpacing(6);
    auto *caption = new TintedText(QStringLiteral("角色提示词"), QColor(255, 255, 255, 138));
    caption->setBold(true);
    caption->setPointSizeDelta(-1);
    promptColumn->addWidget(caption);
    m_prompt = new PlainLabel;
    m_prompt->setObjectName(QStringLiteral("characterPrompt"));
    m_prompt->setWordWrap(true);
    m_prompt->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_prompt->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    ui::setRole(m_prompt, QLatin1StringView("dialogMessage"));
    promptColumn->addWidget(m_prompt, 1);
    body->addWidget(promptBox, 1);
    m_image = new CharacterImageArea(pictures);
    m_image->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // The picture keeps its height and stays at the top when a long prompt makes the row taller.
    body->addWidget(m_image, 1, Qt::AlignTop);
    column->addLayout(body);
}

// Can be called again for each change of the project. The flags must be stored before
// updateButton() reads them.
void CharacterCard::setCharacter(int position, const CharacterModel &character, bool projectProcessing)
{
    if (position != m_position) {
        m_position = position;
        // The object name follows the position, so position 2 gives "generateCharacter_2".
        m_generate->setObjectName(QStringLiteral("generateCharacter_%1").arg(position));
    }
    m_name->setText(character.name);
    m_name->setVisible(!character.name.isEmpty());
    const QString prompt = character.prompt.isEmpty() ? QStringLiteral("等待生成...") : character.prompt;
    // An unchanged prompt is left alone, so repeated updates do not disturb text the user has
    // selected in it.
    if (m_prompt->text() != prompt)
        m_prompt->setText(prompt);
    // Without a prompt there is nothing to generate a picture from, so the button is hidden, not
    // just disabled.
    m_generate->setVisible(!character.prompt.isEmpty());
    m_generating = character.isGeneratingImage;
    m_processing = projectProcessing;
    updateButton();
    m_image->setCharacter(character);
}

// Kept apart from m_generating, which setCharacter() overwrites from the model: an update arriving
// in between cannot clear the pending mark, and the caller has to take it back itself.
void CharacterCard::setPending(bool pending)
{
    m_pending = pending;
    updateButton();
}

// Busy when either the model or the pending mark says so. A project that is processing something
// else disables the button without the busy look: generating and pending false, processing true
// gives a plain but disabled button.
void CharacterCard::updateButton()
{
    const bool busy = m_generating || m_pending;
    m_generate->setBusy(busy, QStringLiteral("生成中..."));
    m_generate->setEnabled(!busy && !m_processing);
}

} // namespace orv
