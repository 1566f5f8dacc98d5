/*
 * Shows the image step: an error card on top and below it either the no-scenes notice or a banner
 * with the list of shot cards. render() updates all of it from the project it is given, and the
 * list makes or reuses the cards and calls back to fill them. Apart from that, restFarPictures()
 * runs whenever the scroll bar moves or its range changes, and touches nothing but the resting
 * state of the cards' pictures.
 */
#include "views/automode/image_step_view.h"

#include "context/app_context.h"
#include "logic/auto_mode_view_rules.h"
#include "models/auto_mode_project.h"
#include "views/automode/auto_mode_screen.h"
#include "views/automode/error_card.h"
#include "views/automode/image_shot_card.h"
#include "views/automode/shot_image_area.h"
#include "views/automode/status_banner.h"
#include "views/kit/card_list.h"
#include "views/kit/icons.h"
#include "views/kit/image_view.h"
#include "views/kit/slide_stack.h"
#include "views/kit/tinted_text.h"

#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace orv {

namespace {

const QColor kImageColor(0xFFFF6B9D);
// In view heights beyond the visible part: a card's picture rests past the first distance and
// wakes within the second, early enough to be decoded again before it scrolls in.
constexpr int kRestBeyond = 3;
constexpr int kWakeWithin = 2;

// Carries a scene together with its place in the list, which is the key the cards are matched by.
struct ShotRecord {
    int position;
    SceneModel scene;
};

} // namespace

ImageStepView::ImageStepView(AutoModeScreen &screen, QWidget *parent) : StepView(screen, parent)
{
    setObjectName(QStringLiteral("ImageStepView"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 0);
    column->setSpacing(12);

    m_error = new ErrorCard;
    m_error->setObjectName(QStringLiteral("stepErrorCard"));
    m_error->hide();
    column->addWidget(m_error);

    m_stack = new SlideStack;
    m_stack->setObjectName(QStringLiteral("imageStepStack"));
    column->addWidget(m_stack, 1);

    m_notice = noScenesNotice(Glyph::image, QStringLiteral("imageNoScenes"), this);

    m_shots = new QWidget;
    m_shots->setObjectName(QStringLiteral("imageShots"));
    {
        auto *shots = new QVBoxLayout(m_shots);
        shots->setContentsMargins(0, 0, 0, 0);
        shots->setSpacing(12);
        m_banner = new StatusBanner;
        m_banner->setObjectName(QStringLiteral("imageBanner"));
        shots->addWidget(m_banner);
        m_list = new CardList;
        m_list->setFirstCards(4);
        m_list->setObjectName(QStringLiteral("imageShotList"));
        shots->addWidget(m_list, 1);
        // The range follows the view's and the cards' heights: a grown window wakes what it shows.
        QScrollBar *bar = m_list->verticalScrollBar();
        connect(bar, &QScrollBar::valueChanged, this, &ImageStepView::restFarPictures);
        connect(bar, &QScrollBar::rangeChanged, this, &ImageStepView::restFarPictures);
    }
}

void ImageStepView::restFarPictures()
{
    // A hundred decoded pictures are most of the step's memory; a few screens' worth are kept.
    QWidget *viewport = m_list->viewport();
    // At least 1, so that both distances stay above zero while the viewport has no height yet.
    const int height = std::max(1, viewport->height());
    // The list may hold fewer cards than there are shots, so the loop covers only those created
    // and skips a missing one.
    for (qsizetype i = 0; i < m_list->createdCount(); ++i) {
        auto *card = m_list->cardAt<ImageShotCard>(i);
        if (!card)
            continue;
        // In viewport coordinates: negative once the card's top has scrolled above the visible
        // part.
        const int top = card->mapTo(viewport, QPoint(0, 0)).y();
        // The gap is the distance to the visible part, 0 when they overlap. With a viewport of
        // 800, a card 300 high at top -1000 is 700 away, and one at top 2000 is 1200 away.
        const int gap = std::max({0, -(top + card->height()), top - height});
        ImageView *image = card->imageArea()->imageView();
        // Two limits keep a picture from flipping at one edge. With a height of 800 it rests
        // beyond 2400 and wakes at 1600 or less; in between it keeps the state it has.
        image->setResting(image->isResting() ? gap > kWakeWithin * height : gap > kRestBeyond * height);
    }
}

void ImageStepView::render(const AutoModeProject &project)
{
    // A missing message and an empty one are treated alike: both hide the card.
    const QString error = project.errorMessage.value_or(QString());
    m_error->setMessage(error);
    m_error->setVisible(!error.isEmpty());

    const bool empty = project.scenes.isEmpty();
    QWidget *page = empty ? m_notice : m_shots;
    // The pages join the stack on the first render, since the project decides which of them comes
    // first.
    if (!m_pagesAdded) {
        // The first page is shown at once; only later changes of kind fade and slide.
        m_stack->addPage(page);
        m_stack->addPage(empty ? m_shots : m_notice);
        m_pagesAdded = true;
    }
    m_stack->setCurrent(page);

    QList<ShotRecord> records;
    records.reserve(project.scenes.size());
    for (int i = 0; i < project.scenes.size(); ++i)
        records.append({i, project.scenes.at(i)});
    if (!empty)
        showStepBanner(m_banner, automode::imageBanner(project.scenes), kImageColor, Glyph::image,
                       QColor(255, 255, 255, 230));

    // The callback below captures copies of these values, so it does not depend on the project
    // outliving this call.
    const QList<CharacterModel> characters = project.characters;
    const bool canStart = screen().projectId().has_value() && !project.isProcessing;
    // Cards are matched by position. The first callback attaches the screen and the second fills
    // the card, which needs that screen; the last argument goes to the card's constructor.
    m_list->sync<ImageShotCard>(
        records, ui::byPosition, [this](ImageShotCard *card) { card->attach(screen()); },
        [characters, canStart](ImageShotCard *card, const ShotRecord &r) {
            card->setShot(r.position, r.scene, characters, canStart);
        },
        screen().app().pictures());
}

} // namespace orv
