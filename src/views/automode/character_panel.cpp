/*
 * Keeps one card per character in step with the project and starts a picture call when a card asks
 * for one. render() matches the number of cards to the characters and refills them; a card's
 * signal brings its position back to generate(), which calls the controller and reports a failure
 * as a toast. Whether a call is running is asked of the controller each time and not stored here,
 * so a panel made while a call runs shows it from its first render().
 */
#include "views/automode/character_panel.h"

#include "context/app_context.h"
#include "logic/auto_mode_view_rules.h"
#include "platform/async.h"
#include "platform/errors.h"
#include "services/automode/auto_mode_provider.h"
#include "views/automode/auto_mode_screen.h"
#include "views/automode/character_card.h"
#include "views/kit/icons.h"
#include "views/kit/tinted_box.h"
#include "views/kit/tinted_text.h"
#include "views/kit/toast.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>

namespace orv {

namespace {
const QColor kAccent = automode::stepColor(AutoModeStep::character);

// `ref` only supplies the pixel ratio the icon is drawn for. The box has no parent yet; it gets
// one when the caller adds it to a layout.
TintedBox *accentBox(const char *name, Glyph glyph, const QString &text, const QWidget *ref)
{
    auto *box = new TintedBox(kAccent);
    box->setObjectName(QLatin1String(name));
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(16, 14, 16, 14);
    row->setSpacing(12);
    auto *icon = new QLabel;
    icon->setPixmap(glyphPixmap(glyph, kAccent, 24, ref->devicePixelRatioF()));
    row->addWidget(icon);
    auto *label = new TintedText(text, Qt::white);
    label->setBold(true);
    row->addWidget(label, 1);
    return box;
}
} // namespace

CharacterPanel::CharacterPanel(AutoModeScreen &screen, QWidget *parent) : QWidget(parent), m_screen(screen)
{
    setObjectName(QStringLiteral("characterPanel"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    m_notice = accentBox("characterListNotice", Glyph::person, QStringLiteral("正在生成角色列表..."), this);
    column->addWidget(m_notice);
    m_heading = accentBox("characterHeading", Glyph::group, QStringLiteral("角色生成"), this);
    column->addWidget(m_heading);
    m_cardColumn = new QVBoxLayout;
    m_cardColumn->setSpacing(16);
    column->addLayout(m_cardColumn);
}

// Gives null for a position outside the list. showCalling() relies on this, because the list can
// shrink while a picture call is awaited.
CharacterCard *CharacterPanel::card(int position) const
{
    return position >= 0 && position < cardCount() ? m_cards[size_t(position)] : nullptr;
}

void CharacterPanel::render(const AutoModeProject &project)
{
    const auto &characters = project.characters;
    m_notice->setVisible(automode::characterListNoticeShown(project));
    m_heading->setVisible(!characters.isEmpty());
    // Cards are kept by position: only the surplus goes, only the missing are made.
    while (cardCount() > characters.size()) {
        // Deleting the widget also takes it out of the layout, so only the vector needs tidying.
        // Going from five characters to three removes the cards at 4 and 3 and leaves those at 0
        // to 2 in place.
        delete m_cards.back();
        m_cards.pop_back();
    }
    while (cardCount() < characters.size()) {
        auto *card = new CharacterCard(m_screen.app().pictures());
        connect(card, &CharacterCard::generateRequested, this,
                [this](int position) { startDetached(generate(position)); });
        m_cardColumn->addWidget(card);
        m_cards.push_back(card);
    }
    for (int i = 0; i < cardCount(); ++i) {
        // Each render passes the position and data again, because a kept card may now stand for a
        // different character.
        m_cards[size_t(i)]->setCharacter(i, characters.at(i), project.isProcessing);
        showCalling(i);
    }
}

// Without a project id the card is set to not pending, since there is no call to ask about.
void CharacterPanel::showCalling(int position)
{
    const std::optional<QString> id = m_screen.projectId();
    if (CharacterCard *c = card(position))
        c->setPending(id && m_screen.controller().isCalling(*id, AutoModeProvider::PaidCall::characterImage, position));
}

QCoro::Task<> CharacterPanel::generate(int position)
{
    QPointer<CharacterPanel> self(this);
    // The message belongs to the screen: "继续" may replace this panel meanwhile.
    QPointer<AutoModeScreen> shown(&m_screen);
    const std::optional<QString> id = m_screen.projectId();
    if (!id)
        co_return;
    // The call marks itself before its first wait (a second one while it runs does nothing): the
    // card shows it at once.
    const QCoro::Task<> call = m_screen.controller().generateCharacterImage(*id, position);
    showCalling(position);
    try {
        co_await call;
    } catch (...) {
        // The card shows the failure lastingly from the error the controller recorded.
        if (shown)
            Toast::show(shown, QStringLiteral("生成角色图片失败: ") + errorText(std::current_exception()),
                        ToastColor::red);
    }
    ORV_GUARD(self);
    // Asks the controller again instead of assuming the call is over, and does nothing if the card
    // has gone meanwhile.
    showCalling(position);
}

} // namespace orv
