#pragma once

#include "views/kit/overlay_dialog.h"

class QPlainTextEdit;
class QPushButton;

namespace orv {

class ApiConfigManager;

// Where the user pastes the script that the storyboard is generated from. "生成分镜描述" accepts
// the dialog with the whole text, untrimmed, once there is text and the language model is set up;
// otherwise it says what is missing and stays open. Starts empty every time.
class StoryboardScriptDialog : public OverlayDialog {
    Q_OBJECT
public:
    StoryboardScriptDialog(QWidget *context, const ApiConfigManager &config);

    QString script() const { return m_script; }
    QPlainTextEdit *editor() const { return m_editor; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void generate();

    const ApiConfigManager &m_config;
    QPlainTextEdit *m_editor;
    QString m_script;
};

// The square tile of a storyboard heading: "🎬" on the theme's gradient.
QWidget *storyboardTile(int side);

} // namespace orv
