#pragma once

#include "models/character_model.h"
#include "models/scene_model.h"
#include "views/kit/tinted_box.h"

#include <QCoroTask>
#include <QList>

namespace orv {

class AccentButton;
class AutoModeScreen;
class GrowingTextEdit;
class PictureSource;
class PlainLabel;
class ShotImageArea;
class Tag;

// The card of one shot at the image step: badge, script, prompt field and regenerate button on
// the left, the shot's image with the character it mentions on the right.
class ImageShotCard : public TintedBox {
    Q_OBJECT
public:
    explicit ImageShotCard(const PictureSource &pictures, QWidget *parent = nullptr);
    void attach(AutoModeScreen &screen);

    // canStart: the screen has a project and the project is not processing.
    void setShot(int position, const SceneModel &scene, const QList<CharacterModel> &characters, bool canStart);

    GrowingTextEdit *promptField() const { return m_prompt; }
    AccentButton *regenerateButton() const { return m_regenerate; }
    ShotImageArea *imageArea() const { return m_area; }
    // The name shown over the image, empty when none is.
    QString characterTag() const;

private:
    QCoro::Task<> regenerate();
    // The controller's regeneration of this shot runs.
    bool calling() const;
    void refreshButton();

    AutoModeScreen *m_screen = nullptr;
    int m_position = -1;
    bool m_generating = false;
    bool m_canStart = false;

    Tag *m_badge;
    PlainLabel *m_script;
    GrowingTextEdit *m_prompt;
    AccentButton *m_regenerate;
    ShotImageArea *m_area;
    Tag *m_character;
};

} // namespace orv
