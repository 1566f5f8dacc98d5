/*
 * Builds the card of a single shot and keeps it in step with the project. The constructor lays out
 * empty widgets, attach() supplies the screen, and setShot() then fills in a position and its
 * scene on each render; setShot() uses the screen without a check, so attach() has to come first.
 * The regenerate button starts a coroutine that hands the current prompt to the controller. The
 * button's state is worked out from the scene's own flag, the controller's running calls and
 * canStart.
 */
#include "views/automode/image_shot_card.h"

#include "logic/auto_mode_view_rules.h"
#include "platform/async.h"
#include "platform/errors.h"
#include "services/automode/auto_mode_provider.h"
#include "views/automode/auto_mode_screen.h"
#include "views/automode/shot_image_area.h"
#include "views/automode/shot_prompt_fields.h"
#include "views/kit/accent_button.h"
#include "views/kit/growing_text_edit.h"
#include "views/kit/icons.h"
#include "views/kit/plain_label.h"
#include "views/kit/tag.h"
#include "views/kit/tinted_text.h"
#include "views/kit/toast.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

using namespace std::chrono_literals;

namespace orv {

namespace {

const QColor kImageColor(0xFFFF6B9D);
constexpr int kRadius = 12;
constexpr int kImageHeight = 300;

// The right column: a faint box, rounded where the card is, holding the image and the tag.
class ImageColumn : public QWidget {
public:
    ImageColumn() { setFixedHeight(kImageHeight); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // An alpha of 13 out of 255 is about 5 % white, so the card's own fill still shows
        // through.
        p.fillPath(rightRoundedRect(QRectF(rect()), kRadius), QColor(255, 255, 255, 13));
    }
};

} // namespace

ImageShotCard::ImageShotCard(const PictureSource &pictures, QWidget *parent) : TintedBox(Qt::white, parent)
{
    setObjectName(QStringLiteral("imageShotCard"));
    setFillColor(QColor(0xFF1A1A2E));
    setOpacities(0, 0.1);
    setRadius(kRadius);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(1, 1, 1, 1);
    row->setSpacing(0);

    auto *left = new QVBoxLayout;
    left->setContentsMargins(16, 16, 16, 16);
    left->setSpacing(10);
    m_badge = new Tag;
    m_badge->setObjectName(QStringLiteral("imageShotBadge"));
    m_badge->setColor(kImageColor);
    m_badge->setFill(TagFill::tinted);
    left->addWidget(m_badge, 0, Qt::AlignLeft);
    m_script = new PlainLabel;
    m_script->setObjectName(QStringLiteral("imageShotScript"));
    m_script->setWordWrap(true);
    m_script->setTextInteractionFlags(Qt::TextSelectableByMouse);
    left->addWidget(m_script);
    auto *caption = new TintedText(QStringLiteral("图片提示词"), QColor(255, 255, 255, 153));
    caption->setObjectName(QStringLiteral("imagePromptCaption"));
    caption->setPointSizeDelta(-1);
    caption->setBold(true);
    left->addWidget(caption);
    m_prompt = new GrowingTextEdit(QStringLiteral("输入图片生成提示词..."), 2, 4);
    left->addWidget(m_prompt);
    m_regenerate = new AccentButton(QStringLiteral("重新生成"), kImageColor);
    m_regenerate->setIcon(glyphIcon(Glyph::refresh, Qt::white, 16));
    m_regenerate->setIconSize(QSize(16, 16));
    // Stays disabled until the first setShot() brings a canStart that allows a call.
    m_regenerate->setEnabled(false);
    connect(m_regenerate, &QPushButton::clicked, this, [this] { startDetached(regenerate()); });
    left->addWidget(m_regenerate, 0, Qt::AlignLeft);
    left->addStretch(1);
    row->addLayout(left, 2);

    auto *column = new ImageColumn;
    auto *fill = new QVBoxLayout(column);
    fill->setContentsMargins(0, 0, 0, 0);
    m_area = new ShotImageArea(pictures);
    fill->addWidget(m_area);
    // The tag is a child of the column but not in its layout, so it floats over the image. Its
    // place, size and stacking order therefore have to be set by hand.
    m_character = new Tag(QString(), column);
    m_character->setObjectName(QStringLiteral("imageShotCharacter"));
    m_character->setColor(QColor(0, 0, 0, 153));
    m_character->setTextColor(Qt::white);
    QFont semiBold = m_character->font();
    semiBold.setWeight(QFont::DemiBold);
    m_character->setFont(semiBold);
    m_character->move(10, 10);
    m_character->hide();
    // Stretch 2 to 1 against the left side. The column has a fixed height, so it stays at the top
    // when a long prompt makes the card taller.
    row->addWidget(column, 1, Qt::AlignTop);
}

void ImageShotCard::attach(AutoModeScreen &screen)
{
    m_screen = &screen;
}

void ImageShotCard::setShot(int position, const SceneModel &scene, const QList<CharacterModel> &characters,
                            bool canStart)
{
    if (position != m_position) {
        const QString n = QString::number(position);
        setObjectName(QStringLiteral("imageShotCard_") + n);
        m_prompt->setObjectName(QStringLiteral("imagePrompt_") + n);
        m_regenerate->setObjectName(QStringLiteral("regenerateImage_") + n);
        // The field is bound once, while m_position is still -1. A card that is reused for another
        // position only gets a new key.
        if (m_position < 0)
            m_screen->promptFields().bind(m_prompt, position);
        else
            ShotPromptFields::setKey(m_prompt, position);
        m_position = position;
    }
    // The index counts from zero: index 0 is shown as "场景 1".
    m_badge->setText(QStringLiteral("场景 ") + QString::number(scene.index + 1));
    // Written only when it differs, so a render with the same script leaves the label and a
    // selection in it alone.
    if (m_script->text() != scene.script)
        m_script->setText(scene.script);
    // Goes through the screen's shared prompt fields under the position as key, so the binding
    // above must already be up to date.
    m_screen->promptFields().show(m_prompt, position, scene.imagePrompt);

    // The result is an index into characters. Without one the name is empty and the tag is hidden.
    const std::optional<int> tagged = automode::taggedCharacter(characters, scene);
    const QString name = tagged ? characters.at(*tagged).name : QString();
    if (name != m_character->text()) {
        m_character->setText(name);
        // The size hint depends on the styled font, so the tag is polished before it is measured;
        // no layout would resize it afterwards.
        m_character->ensurePolished();
        m_character->resize(m_character->sizeHint());
    }
    m_character->setVisible(tagged.has_value());
    // Keeps the tag above the image area, which is its sibling in the column.
    m_character->raise();

    m_area->setScene(scene);
    // Both values are stored because refreshButton() also runs from regenerate(), when no scene is
    // at hand.
    m_generating = scene.isGeneratingImage;
    m_canStart = canStart;
    refreshButton();
}

QString ImageShotCard::characterTag() const
{
    // Asks about visibility relative to the parent, so the name is also reported while the card
    // itself is not on screen.
    return m_character->isVisibleTo(m_character->parentWidget()) ? m_character->text() : QString();
}

bool ImageShotCard::calling() const
{
    // Without a screen or a project there is no call to look up, and the answer is false.
    const std::optional<QString> id = m_screen ? m_screen->projectId() : std::nullopt;
    return id && m_screen->controller().isCalling(*id, AutoModeProvider::PaidCall::shotImage, m_position);
}

void ImageShotCard::refreshButton()
{
    // The flag is as old as the last render; calling() also covers a call that has started or
    // ended since then.
    const bool busy = m_generating || calling();
    m_regenerate->setBusy(busy, QStringLiteral("生成中..."));
    // The enabled state is set only when idle, so canStart cannot enable the button while it shows
    // as busy.
    if (!busy)
        m_regenerate->setEnabled(m_canStart);
}

QCoro::Task<> ImageShotCard::regenerate()
{
    // Checked again here, because the state may differ from what the button last showed. A running
    // call for this shot is not started a second time.
    if (!m_screen || calling() || !m_canStart)
        co_return;
    const std::optional<QString> projectId = m_screen->projectId();
    if (!projectId)
        co_return;
    QPointer<ImageShotCard> self(this);
    // The message belongs to the screen: a step change may replace this card meanwhile.
    QPointer<AutoModeScreen> shown(m_screen);
    // The prompt the user sees is the one drawn, and no delayed save follows.
    const QString prompt = m_screen->promptFields().takeNow(m_position, m_prompt->toPlainText());
    // The call marks itself before its first wait: the button shows it at once.
    const QCoro::Task<> call = m_screen->controller().regenerateImage(*projectId, m_position, prompt);
    refreshButton();
    // The exception is carried out of the handler so that success and failure share the clean-up
    // below.
    std::exception_ptr failure;
    try {
        co_await call;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && shown)
        Toast::show(shown, QStringLiteral("重新生成失败: ") + errorText(failure), ToastColor::red, 3000ms);
    // From here on members are used again, which is allowed only while the card still exists.
    ORV_GUARD(self);
    refreshButton();
}

} // namespace orv
