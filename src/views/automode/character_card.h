#pragma once

#include "models/character_model.h"

#include <QFrame>
#include <QWidget>

class QLabel;
class QStackedLayout;

namespace orv {

class AccentButton;
class BusyIndicator;
class ImageView;
class PictureSource;
class PlainLabel;
class ProgressRing;
class Tag;
class TintedText;

// The image area of a character card: the character's image under its name, or its progress,
// its failure or the hint to generate it.
class CharacterImageArea : public QWidget {
    Q_OBJECT
public:
    explicit CharacterImageArea(const PictureSource &pictures, QWidget *parent = nullptr);
    void setCharacter(const CharacterModel &character);
    ImageView *imageView() const { return m_image; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void showReference(const QString &reference);

    QStackedLayout *m_pages;
    ImageView *m_image;
    Tag *m_nameTag;
    QWidget *m_progressPage;
    ProgressRing *m_ring;
    BusyIndicator *m_spinner;
    TintedText *m_progressText;
    QWidget *m_failurePage;
    TintedText *m_failureText;
    QWidget *m_idlePage;
    QString m_reference;
};

// One character: name, generate button, prompt and image. Addressed by its position in the list.
class CharacterCard : public QFrame {
    Q_OBJECT
public:
    explicit CharacterCard(const PictureSource &pictures, QWidget *parent = nullptr);
    void setCharacter(int position, const CharacterModel &character, bool projectProcessing);
    // Set while the controller's call for this character's picture runs.
    void setPending(bool pending);
    AccentButton *generateButton() const { return m_generate; }

Q_SIGNALS:
    void generateRequested(int position);

private:
    void updateButton();

    int m_position = -1;
    bool m_generating = false;
    bool m_processing = false;
    bool m_pending = false;
    Tag *m_name;
    AccentButton *m_generate;
    PlainLabel *m_prompt;
    CharacterImageArea *m_image;
};

} // namespace orv
