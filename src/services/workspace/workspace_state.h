#pragma once

#include "models/storyboard_shot.h"
#include "platform/json.h"
#include "platform/preferences.h"
#include "platform/setting.h"

#include <QCoroTask>
#include <QHash>
#include <QHashFunctions>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace orv {

class GeneratedMediaManager;
class VideoTaskManager;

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

// A storyboard shot with the identity it has in memory: cards, late results and deletes find their
// shot by it.
struct StoryboardEntry {
    quint64 id = 0;
    StoryboardShot record;
};
using StoryboardEntries = QList<StoryboardEntry>;

// The manual workspace's shared state: the script, the character, scene and prop records the
// panels produce, the storyboard's shots and its generation choices. The characters are stored
// (settings::workspaceCharacters, a JSON list of the records alone) and the shots
// (settings::storyboards); the script starts as the script panel stored it (settings::scriptOutput).
// Records are JSON objects with text keys.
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

    // Start-up: the stored characters, decoded on a worker; never fails to the caller.
    QCoro::Task<> loadCharacters();

    // Each change notifies; a change of the characters also stores them (folded, see below).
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

    // The storyboard: one list of shots for the whole application, whichever panel shows it.
    const StoryboardEntries &storyboard() const { return m_board; }
    const StoryboardEntry *findShot(quint64 id) const;
    // Takes the stored list, unless this state already holds the latest: a change of its own waits
    // to be stored, the store refused its last write, or the store still holds what it last read or
    // wrote. The list (megabytes with previews) is read on the store's writer: storyboardChanged
    // when the read has ended; a change of the list meanwhile is newer, and the read is dropped. A
    // list that cannot be read is kept aside and leaves the shots as they were.
    void readStoryboard();
    bool isReadingStoryboard() const { return m_boardReading.has_value(); }
    // Each change notifies storyboardChanged and saves the whole list (folded, as the characters).
    quint64 addShot(StoryboardShot shot);
    // False when the shot is gone. Without `save` only memory changes (the video job's own keys).
    bool updateShot(quint64 id, const std::function<void(StoryboardShot &)> &change, bool save = true);
    // The shots of these identities that are still there; gives how many went.
    qsizetype removeShots(const QList<quint64> &ids);
    // A new list, each shot with a new identity, not saved yet: a generation saves at its end.
    QList<quint64> replaceStoryboard(const QList<StoryboardShot> &shots);
    void saveStoryboard();
    // Saves the list as it is now; completes when it (or a later one) is written, with the failure.
    QCoro::Task<std::optional<QString>> storeStoryboard();
    // Generations are numbered; the one whose split made the list supersedes every older one.
    quint64 startStoryboardGeneration() { return ++m_generations; }
    void setStoryboardGeneration(quint64 generation) { m_listGeneration = generation; }
    bool isSuperseded(quint64 generation) const { return m_listGeneration > generation; }

    // Shots follow their video job: a finished clip becomes the shot's "videoPreview" (its local copy
    // once there is one), a failed job gives the shot the service's reason. A shot's link to its job
    // is stored beside the list (settings::storyboardVideoTasks) until a stored list holds the clip,
    // so a job still running at quit reaches its shot in a later run. The links name positions in
    // the list, so they are written in one transaction with the list they were taken from, never
    // ahead of it: a list that did not land leaves the links of the one that did.
    void followShotVideos(const GeneratedMediaManager &media, const VideoTaskManager &tasks);

    // Texts the panels save as the user types (the story's and the script's input and result): held
    // here from the moment they are handed on until a write of them lands, so that a refused write
    // loses nothing and a panel made next shows them. The held text; none when the store has it.
    std::optional<QString> heldText(const Setting<QString> &key) const;
    bool holdsText(const Setting<QString> &key) const { return m_heldTexts.contains(key.name()); }
    // Writes the texts in order; the first refused write ends it (its failure, also announced by
    // textWriteFailed) and leaves that text and the ones after it held for the next save.
    QCoro::Task<std::optional<QString>> storeTexts(QList<std::pair<const Setting<QString> *, QString>> texts);

    // Renders and hands the latest characters and shots to the store now, if a save still waits or
    // the last one was refused, and tries the refused texts once more; call before quitting, then
    // Preferences::waitForWrites().
    void flushPendingWrites();

Q_SIGNALS:
    void changed();
    // A save of the characters the store refused; the records stay as they are in memory.
    void saveFailed(const QString &error);
    void storyboardChanged();
    // Each write of the shots as it ends: its version, and the failure's text when it was refused.
    void storyboardWritten(quint64 serial, bool ok, const QString &error);
    // A held text the store refused (the key's name); it stays held.
    void textWriteFailed(const QString &key, const QString &error);

private:
    // A list saved folded: changes only mark it; one save at a time renders the latest list on the
    // store's writer, hands it to the store and waits until it is written, then looks again. So at
    // most one write runs, and of the changes meanwhile only the newest list is rendered and written.
    struct FoldedSave {
        // Version of the list, the version last handed to the store, and the last whose write ended.
        quint64 serial = 0;
        quint64 queued = 0;
        quint64 ended = 0;
        bool saving = false;
        // The write that ended last was refused: memory is newer than the store until one lands.
        bool refused = false;
        // One write of the list as it is when taken (on the event loop): what renders it (UTF-8), and
        // what hands that text to the store and ends when it is written, with whether it landed.
        struct Snapshot {
            std::function<QByteArray()> render;
            std::function<QCoro::Task<bool>(QByteArray text, quint64 serial)> write;
        };
        std::function<Snapshot()> snapshot;
        std::function<void(const QString &error, quint64 serial)> failed;
    };
    struct HeldText {
        const Setting<QString> *key = nullptr;
        QString text;
        quint64 serial = 0;
        bool refused = false;
    };

    void updateAt(RecordKind kind, int index, Record record);
    RecordId nextId() { return RecordId{++m_lastId}; }
    void saveCharactersAsync();
    void schedule(FoldedSave &save);
    QCoro::Task<> saveLoop(FoldedSave *save);
    QCoro::Task<> writeFolded(FoldedSave *save, std::function<QCoro::Task<bool>(QByteArray, quint64)> write,
                              QByteArray text, quint64 serial);
    void flush(FoldedSave &save);
    QCoro::Task<> loadStoryboard(Preferences::Value stored, quint64 changes);
    // Hands the list to the store together with the links taken with it.
    QCoro::Task<bool> storeShots(QByteArray text, QList<StoryboardVideoLink> links, quint64 serial);
    // Counts a change of the list in memory and announces it.
    void boardChanged();
    void settleShotVideos(const GeneratedMediaManager &media, const VideoTaskManager &tasks);
    // Gives the shots of a list just read the jobs their stored links name.
    void adoptVideoLinks();
    // The links of the shots as they are now: each job whose clip is not on its shot yet.
    QList<StoryboardVideoLink> currentVideoLinks() const;
    // Writes the links alone, when they changed while the store holds the list as memory has it.
    void storeVideoLinks();

    Preferences &m_prefs;
    QString m_script;
    WorkspaceRecords m_lists[3];
    quint64 m_lastId = 0;
    FoldedSave m_characterSave;

    StoryboardEntries m_board;
    quint64 m_nextShot = 1;
    // Changes of the list in memory, counted so that a read finds whether the list changed under it.
    quint64 m_boardChanges = 0;
    // The stored text this state last read or wrote: while the store holds it, memory is newer.
    std::optional<Preferences::Value> m_boardText;
    // The text being read, while a read runs.
    std::optional<Preferences::Value> m_boardReading;
    // The list in memory is the one m_boardText holds, as far as the stored members go (not after a
    // stored list could not be read).
    bool m_boardIsText = false;
    // Where a stored list of another kind was kept aside, once it was met.
    QString m_boardAside;
    FoldedSave m_boardSave;
    quint64 m_generations = 0;
    quint64 m_listGeneration = 0;

    QPointer<const GeneratedMediaManager> m_media;
    QPointer<const VideoTaskManager> m_tasks;
    // Jobs whose clip is on its shot in memory: the next list written holds it, and its link goes.
    QSet<QString> m_landedClips;

    // By the key's name.
    QHash<QString, HeldText> m_heldTexts;
    quint64 m_textSerial = 0;
};

} // namespace orv
