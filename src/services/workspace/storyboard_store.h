#pragma once

#include "models/storyboard_shot.h"
#include "platform/folded_save.h"
#include "platform/preferences.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace orv {

class GeneratedMediaManager;
class VideoTaskManager;

// A storyboard shot with the identity it has in memory: cards, late results and deletes find their
// shot by it.
struct StoryboardEntry {
    quint64 id = 0;
    StoryboardShot record;
};
using StoryboardEntries = QList<StoryboardEntry>;

// The storyboard: one list of shots for the whole application, whichever panel shows it, stored
// whole (settings::storyboards) after every change, folded; and the shots' links to their video jobs
// (settings::storyboardVideoTasks), written in one transaction with the list they were taken from.
class StoryboardStore : public QObject {
    Q_OBJECT
public:
    explicit StoryboardStore(Preferences &prefs, QObject *parent = nullptr);

    const StoryboardEntries &shots() const { return m_board; }
    const StoryboardEntry *findShot(quint64 id) const;
    // Takes the stored list, unless this store already holds the latest: a change of its own waits
    // to be stored, the store refused its last write, or the store still holds what it last read or
    // wrote. The list (megabytes with previews) is read on the store's writer: changed() when the
    // read has ended; a change of the list meanwhile is newer, and the read is dropped (memory then
    // counts as newer while the store holds the text that was read). A list that
    // cannot be read is kept aside and leaves the shots as they were.
    void read();
    bool isReading() const { return m_reading.has_value(); }
    // Each change notifies changed() and saves the whole list (folded).
    quint64 addShot(StoryboardShot shot);
    // False when the shot is gone. Without `saving` only memory changes (the video job's own keys).
    bool updateShot(quint64 id, const std::function<void(StoryboardShot &)> &change, bool saving = true);
    // The shots of these identities that are still there; gives how many went.
    qsizetype removeShots(const QList<quint64> &ids);
    // A new list, each shot with a new identity, not saved yet: a generation saves at its end.
    QList<quint64> replaceShots(const QList<StoryboardShot> &shots);
    void save();
    // Saves the list as it is now; completes when it (or a later one) is written, with the failure.
    QCoro::Task<std::optional<QString>> store();
    // Generations are numbered; the one whose split made the list supersedes every older one.
    quint64 startGeneration() { return ++m_generations; }
    void setListGeneration(quint64 generation) { m_listGeneration = generation; }
    bool isSuperseded(quint64 generation) const { return m_listGeneration > generation; }

    // Shots follow their video job: while the video tasks follow it the shot holds its status
    // (`videoRunning`, memory only), a finished clip becomes the shot's "videoPreview" (its local copy
    // once there is one), a failed job gives the shot the service's reason. A shot's link to its job
    // is stored beside the list until a stored list holds the clip, so a job still running at quit
    // reaches its shot in a later run. The links name positions in the list, so they are written in
    // one transaction with the list they were taken from, never ahead of it: a list that did not
    // land leaves the links of the one that did.
    void followShotVideos(const GeneratedMediaManager &media, const VideoTaskManager &tasks);

    // Renders and hands the latest list to the store now, if a save still waits or the last one was
    // refused; call before quitting, then Preferences::waitForWrites().
    void flushPendingWrites() { m_save.flush(); }

Q_SIGNALS:
    void changed();
    // Each write of the list as it ends: its version, and the failure's text when it was refused.
    void written(quint64 version, bool ok, const QString &error);

private:
    QCoro::Task<> load(Preferences::Value stored, quint64 changes);
    // Hands the list to the store together with the links taken with it.
    QCoro::Task<bool> storeShots(QByteArray text, QList<StoryboardVideoLink> links, quint64 version);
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
    StoryboardEntries m_board;
    quint64 m_nextShot = 1;
    // Changes of the list in memory, counted so that a read finds whether the list changed under it.
    quint64 m_changes = 0;
    // The stored text this store last read or wrote: while the store holds it, memory is newer.
    std::optional<Preferences::Value> m_text;
    // The text being read, while a read runs.
    std::optional<Preferences::Value> m_reading;
    // The list in memory is the one m_text holds, as far as the stored members go (not after a
    // stored list could not be read).
    bool m_isText = false;
    // Where a stored list of another kind was kept aside, once it was met.
    QString m_aside;
    FoldedSave m_save;
    quint64 m_generations = 0;
    quint64 m_listGeneration = 0;

    QPointer<const GeneratedMediaManager> m_media;
    QPointer<const VideoTaskManager> m_tasks;
    // Jobs whose clip is on its shot in memory: the next list written holds it, and its link goes.
    QSet<QString> m_landedClips;
};

} // namespace orv
