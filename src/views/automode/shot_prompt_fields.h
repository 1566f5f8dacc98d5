#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QTextEdit;

namespace orv {

class AutoModeProvider;
class DebouncedSaves;

// The shot prompt fields of the auto-mode screen (layout, image and video cards alike), keyed by
// the shot's position: one waiting edit and one restartable delay per key, after which the field's
// text, trimmed, goes to updateScenePrompt. Lives as long as the screen.
class ShotPromptFields : public QObject {
    Q_OBJECT
public:
    using ProjectId = std::function<std::optional<QString>()>;
    ShotPromptFields(AutoModeProvider &controller, ProjectId projectId, QObject *parent = nullptr);
    ~ShotPromptFields() override;

    // Connects a card's field to its key's delayed save; once per field. The key may be changed
    // later with setKey (a card reused for another position).
    void bind(QTextEdit *field, int key);
    static void setKey(QTextEdit *field, int key);
    // Shows the stored prompt, or the edit still waiting for its delay, unless the user is typing
    // in the field.
    void show(QTextEdit *field, int key, const QString &stored);
    bool isPending(int key) const;
    // For the regenerate buttons: drops the key's waiting delay and gives the field's text as it is
    // to be stored; the regeneration stores it before it draws.
    QString takeNow(int key, const QString &fieldText);
    // Passes every waiting edit on at once (the page is closing).
    void passAllWaiting();

private:
    AutoModeProvider &m_controller;
    ProjectId m_projectId;
    DebouncedSaves *m_saves;
};

} // namespace orv
