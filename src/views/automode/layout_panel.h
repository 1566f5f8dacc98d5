#pragma once

#include <QFrame>
#include <QWidget>

#include <vector>

class QVBoxLayout;

namespace orv {

class AutoModeProject;
class AutoModeScreen;
class GrowingTextEdit;
class TintedText;

// The storyboard of the layout step: a heading with the shot count and one card per shot, by
// position, in which the shot's image prompt is edited.
class LayoutPanel : public QWidget {
    Q_OBJECT
public:
    explicit LayoutPanel(AutoModeScreen &screen, QWidget *parent = nullptr);
    void render(const AutoModeProject &project);
    int cardCount() const { return int(m_fields.size()); }
    GrowingTextEdit *promptField(int position) const;

private:
    AutoModeScreen &m_screen;
    TintedText *m_count;
    QVBoxLayout *m_cardColumn;
    std::vector<QFrame *> m_cards;
    std::vector<GrowingTextEdit *> m_fields;
};

} // namespace orv
