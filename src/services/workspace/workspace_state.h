#pragma once

#include "platform/folded_save.h"
#include "platform/json.h"
#include "platform/preferences.h"
#include "platform/setting.h"
#include "platform/store_work.h"

#include <QCoroTask>
#include <QHash>
#include <QHashFunctions>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace orv {

// An identity a workspace record has in memory only: editors, busy marks and late results find
// their record by it, whatever moved around it. Never stored.
struct RecordId {
    quint64 value = 0;
    explicit operator bool() const { return value != 0; }
    friend bool operator==(RecordId a, RecordId b) { return a.value == b.value; }
    friend bool operator!=(RecordId a, RecordId b) { return a.value != b.value; }
    QString key() const { return QString::number(value); }
};
inline size_t qHash(RecordId id, size_t seed = 0)
{
    return ::qHash(id.value, seed);
}

// One record with its identity. The JSON is never changed in place: a change makes a new one, so a
// save can render a snapshot on a worker while the user goes on, and a view can tell an unchanged
// record by its pointer.
struct WorkspaceRecord {
    RecordId id;
    std::shared_ptr<const Json> data;
    const Json &json() const { return *data; }
};
using WorkspaceRecords = QList<WorkspaceRecord>;

enum class RecordKind { character, scene, prop };

// The manual workspace's shared state: the script, the character, scene and prop records the
// panels produce, and the storyboard's generation choices (its shots are StoryboardStore's). The
// characters are stored (settings::workspaceCharacters, a JSON list of the records alone, folded:
// FoldedSave); the script starts as the script panel stored it (settings::scriptOutput). Records
// are JSON objects with text keys.
class WorkspaceState : public QObject {
    Q_OBJECT
public:
    using Record = Json;

    explicit WorkspaceState(Preferences &prefs, QObject *parent = nullptr);

    const QString &script() const { return m_script; }
    // A script to generate from: not only blanks.
    bool hasScript() const { return !m_script.trimmed().isEmpty(); }
    void setScript(const QString &script);

    const WorkspaceRecords &characters() const { return m_lists[0]; }
    const WorkspaceRecords &scenes() const { return m_lists[1]; }
    const WorkspaceRecords &props() const { return m_lists[2]; }
    const WorkspaceRecords &records(RecordKind kind) const { return m_lists[int(kind)]; }
    // The record of that identity, or nullptr when it is gone.
    const WorkspaceRecord *find(RecordKind kind, RecordId id) const;
    // Its position, -1 when it is gone.
    qsizetype indexOf(RecordKind kind, RecordId id) const;

    // The storyboard panel's choices; written directly, not stored, no notification.
    int imageSizeIndex = 0;
    int videoSizeIndex = 0;
    int videoDurationIndex = 1;
    int imageQualityIndex = 0;

    // Start-up: the stored characters, decoded on a worker; never fails to the caller. Records made
    // meanwhile follow them, and the whole list is saved then.
    QCoro::Task<> loadCharacters();

    // Each change notifies; a change of the characters also stores them (folded).
    RecordId add(RecordKind kind, Record record);
    // False when the record is gone.
    bool update(RecordKind kind, RecordId id, Record record);
    bool remove(RecordKind kind, RecordId id);
    // The whole list at once, each record with a new identity: one notification, one save.
    void replace(RecordKind kind, QList<Record> records);
    void clear(RecordKind kind);

    // By position, as the panels' first design addressed them; out of range does nothing.
    RecordId addCharacter(Record record) { return add(RecordKind::character, std::move(record)); }
    void updateCharacter(int index, Record record);
    void removeCharacter(int index);
    void clearCharacters() { clear(RecordKind::character); }
    RecordId addScene(Record record) { return add(RecordKind::scene, std::move(record)); }
    void updateScene(int index, Record record);
    void clearScenes() { clear(RecordKind::scene); }
    RecordId addProp(Record record) { return add(RecordKind::prop, std::move(record)); }
    void updateProp(int index, Record record);
    void clearProps() { clear(RecordKind::prop); }

    // Texts the panels save as the user types (the story's and the script's input and result): held
    // here from the moment they are handed on until a write of them lands, so that a refused write
    // loses nothing and a panel made next shows them. The held text; none when the store has it.
    std::optional<QString> heldText(const Setting<QString> &key) const;
    bool holdsText(const Setting<QString> &key) const { return m_heldTexts.contains(key.name()); }
    // Writes the texts in order; the first refused write ends it (its failure, also announced by
    // textWriteFailed) and leaves that text and the ones after it held for the next save.
    QCoro::Task<std::optional<QString>> storeTexts(QList<std::pair<const Setting<QString> *, QString>> texts);

    // Renders and hands the latest characters to the store now, if a save still waits or the last
    // one was refused, and tries the refused texts once more; call before quitting, then
    // Preferences::waitForWrites().
    void flushPendingWrites();

Q_SIGNALS:
    void changed();
    // A save of the characters the store refused; the records stay as they are in memory.
    void saveFailed(const QString &error);
    // A held text the store refused (the key's name); it stays held.
    void textWriteFailed(const QString &key, const QString &error);

private:
    struct HeldText {
        const Setting<QString> *key = nullptr;
        QString text;
        quint64 serial = 0;
        bool refused = false;
    };

    void updateAt(RecordKind kind, int index, Record record);
    RecordId nextId() { return RecordId{++m_lastId}; }
    void saveCharactersAsync();

    Preferences &m_prefs;
    QString m_script;
    WorkspaceRecords m_lists[3];
    quint64 m_lastId = 0;
    FoldedSave m_characterSave;
    // The stored characters are being read: changes wait for them (m_heldSave) before a save.
    bool m_loading = false;
    std::optional<PendingStoreWork> m_heldSave;

    // By the key's name.
    QHash<QString, HeldText> m_heldTexts;
    quint64 m_textSerial = 0;
};

} // namespace orv
