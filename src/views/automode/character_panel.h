#pragma once

#include <QCoroTask>
#include <QWidget>

#include <vector>

class QVBoxLayout;

namespace orv {

class AutoModeProject;
class AutoModeScreen;
class CharacterCard;
class TintedBox;

// The characters of the character step, one card per character by position, each with its own
// generate button; a notice while the list is still empty.
class CharacterPanel : public QWidget {
    Q_OBJECT
public:
    explicit CharacterPanel(AutoModeScreen &screen, QWidget *parent = nullptr);
    void render(const AutoModeProject &project);
    CharacterCard *card(int position) const;
    int cardCount() const { return int(m_cards.size()); }

private:
    QCoro::Task<> generate(int position);
    // Shows on the card whether the controller's call for its picture runs.
    void showCalling(int position);

    AutoModeScreen &m_screen;
    TintedBox *m_notice;
    TintedBox *m_heading;
    QVBoxLayout *m_cardColumn;
    std::vector<CharacterCard *> m_cards;
};

} // namespace orv
