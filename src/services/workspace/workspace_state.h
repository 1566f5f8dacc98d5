#pragma once

#include "platform/json.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

namespace orv {

class Preferences;

// The manual workspace's shared state: the script, the character, scene and prop records the
// panels produce, and the storyboard panel's generation choices. Only the characters are stored
// (settings::workspaceCharacters). Records are JSON objects with text keys.
class WorkspaceState : public QObject {
    Q_OBJECT
public:
    using Record = Json;

    explicit WorkspaceState(Preferences &prefs, QObject *parent = nullptr);

    const QString &script() const { return m_script; }
    void setScript(const QString &script);

    const QList<Record> &characters() const { return m_characters; }
    const QList<Record> &scenes() const { return m_scenes; }
    const QList<Record> &props() const { return m_props; }

    // The storyboard panel's choices; written directly, not stored, no notification.
    int imageSizeIndex = 0;
    int videoSizeIndex = 0;
    int videoDurationIndex = 1;
    int imageQualityIndex = 0;

    // Start-up: the stored characters; never fails to the caller.
    QCoro::Task<> loadCharacters();

    void addCharacter(Record record);
    void updateCharacter(int index, Record record);
    void removeCharacter(int index);
    void clearCharacters();
    void addScene(Record record);
    void updateScene(int index, Record record);
    void clearScenes();
    void addProp(Record record);
    void updateProp(int index, Record record);
    void clearProps();

    // Runs the character writes still waiting for their turn now; call before quitting, then
    // Preferences::waitForWrites().
    void flushPendingWrites();

Q_SIGNALS:
    void changed();

private:
    void saveCharactersAsync();
    QCoro::Task<> saveCharacters();

    Preferences &m_prefs;
    QString m_script;
    QList<Record> m_characters;
    QList<Record> m_scenes;
    QList<Record> m_props;
    int m_pendingWrites = 0;
};

} // namespace orv
