#include "services/workspace/storyboard_store.h"

#include "platform/async.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/signal_wait.h"
#include "platform/unreadable_store_backup.h"
#include "services/base/settings.h"
#include "services/media/generated_media_manager.h"
#include "services/media/video_task_manager.h"

namespace orv {

namespace {

QByteArray renderShots(const StoryboardEntries &entries)
{
    QList<StoryboardShot> shots;
    shots.reserve(entries.size());
    for (const StoryboardEntry &entry : entries)
        shots.append(entry.record);
    return storyboardShotsText(shots);
}

std::optional<QString> linksText(const QList<StoryboardVideoLink> &links)
{
    if (links.isEmpty())
        return std::nullopt;
    return QString::fromUtf8(storyboardVideoLinksText(links));
}

// Whether the store (its memory: what was last handed to it, or the file after a refusal) holds
// other links than `text`.
bool linksDiffer(const Preferences &prefs, const std::optional<QString> &text)
{
    try {
        return settings::storyboardVideoTasks.stored(prefs) != text;
    } catch (...) {
        return true; // another kind, kept aside when the store was made
    }
}

// Texts of megabytes are let go on the store's writer, where they were made and where their memory
// is reused (freeing them would also hold the loop for milliseconds).
template <class T> void releaseOnWriter(Preferences &prefs, T value)
{
    startDetached(prefs.onWriter([value = std::move(value)]() mutable { T gone = std::move(value); }));
}

// The clip a finished job left in the media list: its local copy once there is one.
std::optional<QString> finishedClip(const GeneratedMediaManager &media, const QString &taskId)
{
    for (const Json &video : media.videos()) {
        if (readOptString(video, "id").value_or(QString()) != taskId)
            continue;
        const std::optional<QString> local = readOptString(video, "localPath");
        if (local && !local->isEmpty())
            return local;
        const std::optional<QString> url = readOptString(video, "url");
        if (url && !url->isEmpty())
            return url;
    }
    return std::nullopt;
}

std::optional<QString> failureReason(const VideoTaskManager &tasks, const QString &taskId)
{
    for (const Json &task : tasks.failedTasks()) {
        if (readOptString(task, "id").value_or(QString()) == taskId)
            return readOptString(task, "errorMessage").value_or(QString()); // "" when none is known
    }
    return std::nullopt;
}

// The status of a job the video tasks still follow.
std::optional<QString> runningStatus(const VideoTaskManager &tasks, const QString &taskId)
{
    for (const Json &task : tasks.activeTasks()) {
        if (readOptString(task, "id").value_or(QString()) == taskId)
            return readOptString(task, "status").value_or(QString());
    }
    return std::nullopt;
}

} // namespace

StoryboardStore::StoryboardStore(Preferences &prefs, QObject *parent)
    : QObject(parent), m_prefs(prefs),
      // The shots' texts are shared, not copied: a list of data-URI previews runs to megabytes. The
      // links are taken with the list, and written with it.
      m_save(
          prefs,
          [this] {
              return FoldedSave::Snapshot{[snapshot = m_board] { return renderShots(snapshot); },
                                          [this, links = currentVideoLinks()](QByteArray text, quint64 version) {
                                              return storeShots(std::move(text), links, version);
                                          }};
          },
          [this](const QString &error, quint64 version) {
              console::print(QStringLiteral("保存分镜数据失败: ") + error);
              Q_EMIT written(version, false, error);
          })
{
    // Links that cannot be read are kept aside before a write could replace them.
    try {
        if (const std::optional<QString> links = settings::storyboardVideoTasks.stored(m_prefs))
            readStoryboardVideoLinks(*links);
    } catch (...) {
        console::print(QStringLiteral("加载分镜视频任务失败: ") + errorText(std::current_exception()));
        UnreadableStoreBackup::preserve(m_prefs, settings::storyboardVideoTasks.name());
    }
}

const StoryboardEntry *StoryboardStore::findShot(quint64 id) const
{
    for (const StoryboardEntry &entry : m_board) {
        if (entry.id == id)
            return &entry;
    }
    return nullptr;
}

void StoryboardStore::read()
{
    // Memory is newer than the store: a change waits, or the store refused the last list. (After a
    // refused write the store's memory is what the file holds, which the user changed since.)
    if (m_save.isBehind())
        return;
    std::optional<Preferences::Value> stored;
    try {
        stored = settings::storyboards.storedText(m_prefs);
    } catch (const std::exception &e) {
        // Another kind: the shots in memory stay, and the value goes aside before a save.
        // Said once per value: every press of the tab reads again.
        const QString copy = UnreadableStoreBackup::preserve(m_prefs, settings::storyboards.name());
        if (std::exchange(m_aside, copy) != copy)
            console::print(QStringLiteral("加载分镜数据失败: ") + errorText(e));
        return;
    }
    const auto same = [](const std::optional<Preferences::Value> &a, const std::optional<Preferences::Value> &b) {
        return a.has_value() == b.has_value() && (!a || Preferences::isSameText(*a, *b));
    };
    if (same(stored, m_text) || (stored && same(stored, m_reading)))
        return;
    if (!stored) {
        releaseOnWriter(m_prefs, std::exchange(m_text, std::nullopt));
        return;
    }
    m_reading = stored;
    startDetached(load(*stored, m_changes));
}

QCoro::Task<> StoryboardStore::load(Preferences::Value stored, quint64 changes)
{
    QPointer<StoryboardStore> self(this);
    std::optional<QList<StoryboardShot>> loaded;
    QString failure;
    try {
        // Megabytes with previews (a 13 MB list took 190 ms on the event loop): read on the writer.
        loaded = co_await m_prefs.onWriter([stored] { return readStoryboardShots(Preferences::utf8Of(stored)); });
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    ORV_GUARD(self);
    // A read of a text stored later has taken over.
    if (!m_reading || !Preferences::isSameText(*m_reading, stored)) {
        releaseOnWriter(m_prefs, std::pair(std::move(stored), std::move(loaded)));
        co_return;
    }
    releaseOnWriter(m_prefs, std::exchange(m_reading, std::nullopt));
    std::optional<Preferences::Value> now;
    try {
        now = settings::storyboards.storedText(m_prefs);
    } catch (...) {
        // Another kind now: the next read says so.
    }
    // The list changed meanwhile (a split answered, a shot added): that is newer than anything
    // stored, so memory counts as newer while the store holds this text, as after a read of it.
    if (m_changes != changes) {
        if (now && !(m_text && Preferences::isSameText(*now, *m_text))) {
            releaseOnWriter(m_prefs, std::exchange(m_text, std::move(now)));
            m_isText = false;
        }
        releaseOnWriter(m_prefs, std::pair(std::move(stored), std::move(loaded)));
        Q_EMIT changed();
        co_return;
    }
    // The store holds another text now: that decides, as a read started now would.
    if (!now || !Preferences::isSameText(*now, stored)) {
        releaseOnWriter(m_prefs, std::pair(std::move(stored), std::move(loaded)));
        read();
        Q_EMIT changed();
        co_return;
    }
    releaseOnWriter(m_prefs, std::exchange(m_text, std::move(stored)));
    m_isText = loaded.has_value();
    if (!loaded) {
        console::print(QStringLiteral("加载分镜数据失败: ") + failure);
        // The next save writes the list in memory; what could not be read is kept aside first.
        UnreadableStoreBackup::preserve(m_prefs, settings::storyboards.name());
        boardChanged();
        co_return;
    }
    releaseOnWriter(m_prefs, std::exchange(m_board, {}));
    for (StoryboardShot &record : *loaded)
        m_board.append({m_nextShot++, std::move(record)});
    adoptVideoLinks();
    boardChanged();
    storeVideoLinks();
}

void StoryboardStore::boardChanged()
{
    ++m_changes;
    Q_EMIT changed();
}

quint64 StoryboardStore::addShot(StoryboardShot shot)
{
    const quint64 id = m_nextShot++;
    m_board.append({id, std::move(shot)});
    boardChanged();
    save();
    return id;
}

bool StoryboardStore::updateShot(quint64 id, const std::function<void(StoryboardShot &)> &change, bool saving)
{
    for (StoryboardEntry &entry : m_board) {
        if (entry.id != id)
            continue;
        change(entry.record);
        boardChanged();
        if (saving)
            save();
        else
            m_isText = false; // memory is ahead of the stored list until the next save
        return true;
    }
    return false;
}

qsizetype StoryboardStore::removeShots(const QList<quint64> &ids)
{
    const qsizetype removed = m_board.removeIf([&ids](const StoryboardEntry &e) { return ids.contains(e.id); });
    if (removed > 0) {
        boardChanged();
        save();
    }
    return removed;
}

QList<quint64> StoryboardStore::replaceShots(const QList<StoryboardShot> &shots)
{
    QList<quint64> ids;
    m_board.clear();
    for (const StoryboardShot &record : shots) {
        ids.append(m_nextShot);
        m_board.append({m_nextShot++, record});
    }
    // Not stored yet: the links stored name places in the list the store still holds.
    m_isText = false;
    boardChanged();
    return ids;
}

void StoryboardStore::save()
{
    m_save.changed();
}

QCoro::Task<std::optional<QString>> StoryboardStore::store()
{
    QPointer<StoryboardStore> self(this);
    save();
    const quint64 mine = m_save.version();
    const auto written = co_await awaitSignal(
        this, &StoryboardStore::written, [mine](quint64 version, bool, const QString &) { return version >= mine; });
    ORV_GUARD(self, std::nullopt);
    const auto &[version, ok, error] = *written;
    co_return ok ? std::nullopt : std::optional<QString>(error);
}

void StoryboardStore::followShotVideos(const GeneratedMediaManager &media, const VideoTaskManager &tasks)
{
    m_media = &media;
    m_tasks = &tasks;
    const auto settle = [this, &media, &tasks] { settleShotVideos(media, tasks); };
    connect(&media, &GeneratedMediaManager::changed, this, settle);
    connect(&tasks, &VideoTaskManager::changed, this, settle);
}

void StoryboardStore::settleShotVideos(const GeneratedMediaManager &media, const VideoTaskManager &tasks)
{
    // Only a clip is a change of the stored list; a job's state is memory's alone, so it never
    // counts against a read under way.
    bool changedState = false;
    QStringList landed;
    for (StoryboardEntry &entry : m_board) {
        StoryboardShot &shot = entry.record;
        if (!shot.videoTaskId || shot.videoTaskId->isEmpty())
            continue;
        const QString &taskId = *shot.videoTaskId;
        const std::optional<QString> clip = finishedClip(media, taskId);
        // A job whose clip is listed has ended, though the tasks drop it a moment later.
        const std::optional<QString> running = clip ? std::nullopt : runningStatus(tasks, taskId);
        if (shot.videoRunning != running) {
            shot.videoRunning = running;
            changedState = true;
        }
        if (clip) {
            if (shot.videoPreview != clip) {
                shot.videoPreview = clip;
                landed.append(taskId);
            } else {
                m_landedClips.insert(taskId); // the stored list read holds it
            }
            if (shot.videoStatus != QLatin1String("completed") || shot.videoError) {
                shot.videoStatus = QStringLiteral("completed");
                shot.videoError.reset();
                changedState = true;
            }
        } else if (const std::optional<QString> reason = failureReason(tasks, taskId)) {
            if (shot.videoError != reason) {
                shot.videoStatus = QStringLiteral("failed");
                shot.videoError = reason;
                changedState = true;
            }
        }
    }
    // Each link goes with the write of the list that holds its clip.
    for (const QString &taskId : std::as_const(landed))
        m_landedClips.insert(taskId);
    if (!landed.isEmpty()) {
        save();
        boardChanged();
    } else if (changedState) {
        Q_EMIT changed();
    }
    storeVideoLinks();
}

void StoryboardStore::adoptVideoLinks()
{
    QList<StoryboardVideoLink> links;
    try {
        if (const std::optional<QString> text = settings::storyboardVideoTasks.stored(m_prefs))
            links = readStoryboardVideoLinks(*text);
    } catch (...) {
        // Kept aside when the store was made; the list loads without them.
    }
    for (const StoryboardVideoLink &link : std::as_const(links)) {
        if (link.shot < 0 || link.shot >= m_board.size())
            continue;
        StoryboardShot &shot = m_board[link.shot].record;
        // Another shot in that place (the list changed under the link): its clip stays in the video
        // list alone.
        if (!shot.videoTaskId && videoLinkCheck(shot) == link.check)
            shot.videoTaskId = link.taskId;
    }
    // A job that ended meanwhile lands now.
    if (m_media && m_tasks)
        settleShotVideos(*m_media, *m_tasks);
}

QList<StoryboardVideoLink> StoryboardStore::currentVideoLinks() const
{
    QList<StoryboardVideoLink> links;
    for (qsizetype i = 0; i < m_board.size(); ++i) {
        const StoryboardShot &shot = m_board[i].record;
        if (shot.videoTaskId && !shot.videoTaskId->isEmpty() && !m_landedClips.contains(*shot.videoTaskId))
            links.append({i, videoLinkCheck(shot), *shot.videoTaskId});
    }
    return links;
}

QCoro::Task<bool> StoryboardStore::storeShots(QByteArray text, QList<StoryboardVideoLink> links, quint64 version)
{
    QPointer<StoryboardStore> self(this);
    Preferences &prefs = m_prefs;
    // The text it replaces is megabytes, freed on the writer.
    releaseOnWriter(prefs, std::exchange(m_text, Preferences::Value(Preferences::Utf8Text{text})));
    m_isText = true;
    QList<Preferences::Write> writes;
    writes.append({settings::storyboards.name(), Preferences::Utf8Text{std::move(text)}});
    // The links name places in this list: they land with it or not at all.
    const std::optional<QString> linked = linksText(links);
    if (linksDiffer(prefs, linked))
        writes.append({settings::storyboardVideoTasks.name(),
                       linked ? std::optional<Preferences::Value>(*linked) : std::nullopt});
    QString error;
    try {
        co_await prefs.writeTogether(std::move(writes));
    } catch (...) {
        error = errorText(std::current_exception());
        console::print(QStringLiteral("保存分镜数据失败: ") + error);
    }
    ORV_GUARD(self, error.isNull());
    Q_EMIT written(version, error.isNull(), error);
    co_return error.isNull();
}

void StoryboardStore::storeVideoLinks()
{
    // Alone only while the store holds the list as memory has it: links name places in that list.
    // Otherwise the next write of the list carries them.
    if (m_save.isSaving() || m_save.isBehind() || m_reading || !m_isText)
        return;
    try {
        const std::optional<Preferences::Value> stored = settings::storyboards.storedText(m_prefs);
        if (!stored || !m_text || !Preferences::isSameText(*stored, *m_text))
            return;
    } catch (...) {
        return;
    }
    const std::optional<QString> text = linksText(currentVideoLinks());
    if (!linksDiffer(m_prefs, text))
        return;
    const auto failed = [](std::exception_ptr e) {
        console::print(QStringLiteral("保存分镜视频任务失败: ") + errorText(e));
    };
    if (text)
        startDetached(settings::storyboardVideoTasks.write(m_prefs, *text), failed);
    else
        startDetached(settings::storyboardVideoTasks.remove(m_prefs), failed);
}

} // namespace orv
