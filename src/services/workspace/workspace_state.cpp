#include "services/workspace/workspace_state.h"

#include "platform/async.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/preferences.h"
#include "platform/signal_wait.h"
#include "platform/store_work.h"
#include "platform/unreadable_store_backup.h"
#include "services/app/settings.h"
#include "services/media/generated_media_manager.h"
#include "services/media/video_task_manager.h"

#include <QPointer>
#include <QTimer>

namespace orv {

namespace {

const Setting<QString> &kKey = settings::workspaceCharacters;

// The stored form: a JSON list of the records alone, as dumpJson writes a list (UTF-8).
QByteArray render(const WorkspaceRecords &records)
{
    QByteArray out("[");
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (i > 0)
            out.append(',');
        out.append(dumpJson(records[i].json()));
    }
    out.append(']');
    return out;
}

QList<Json> decodeCharacters(const QString &stored)
{
    const Json list = parseJson(stored.toUtf8());
    requireArray(list, kKey.label());
    QList<Json> out;
    for (const Json &item : list) {
        requireObject(item, "character");
        out.append(item);
    }
    return out;
}

QCoro::Task<bool> storeCharacters(Preferences *prefs, QByteArray text, qsizetype count, QPointer<WorkspaceState> state)
{
    try {
        co_await kKey.writeUtf8(*prefs, std::move(text));
        console::print(QStringLiteral("[WorkspaceState] 已保存 ") + QString::number(count) + QStringLiteral(" 个角色"));
        co_return true;
    } catch (...) {
        const QString error = errorText(std::current_exception());
        console::print(QStringLiteral("[WorkspaceState] 保存角色失败: ") + error);
        if (state)
            Q_EMIT state->saveFailed(error);
    }
    co_return false;
}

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
        return true; // another kind, kept aside when the state was made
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

} // namespace

WorkspaceState::WorkspaceState(Preferences &prefs, QObject *parent) : QObject(parent), m_prefs(prefs)
{
    // The script panel's stored script, so that every panel has it from its first frame, whichever
    // panel is opened first. Read only: the script panel stays its one writer.
    QString error;
    m_script = readOrKeepAside(m_prefs, settings::scriptOutput, &error).value_or(QString());
    if (!error.isEmpty())
        console::print(QStringLiteral("[WorkspaceState] 加载剧本失败: ") + error);

    m_characterSave.snapshot = [this] {
        WorkspaceRecords snapshot = characters(); // shares the records, which never change
        const qsizetype count = snapshot.size();
        return FoldedSave::Snapshot{[snapshot = std::move(snapshot)] { return render(snapshot); },
                                    [this, count](QByteArray text, quint64) {
                                        return storeCharacters(&m_prefs, std::move(text), count,
                                                               QPointer<WorkspaceState>(this));
                                    }};
    };
    m_characterSave.failed = [](const QString &error, quint64) {
        console::print(QStringLiteral("[WorkspaceState] 保存角色失败: ") + error);
    };

    // The shots' texts are shared, not copied: a list of data-URI previews runs to megabytes. The
    // links are taken with the list, and written with it.
    m_boardSave.snapshot = [this] {
        return FoldedSave::Snapshot{[snapshot = m_board] { return renderShots(snapshot); },
                                    [this, links = currentVideoLinks()](QByteArray text, quint64 serial) {
                                        return storeShots(std::move(text), links, serial);
                                    }};
    };
    m_boardSave.failed = [this](const QString &error, quint64 serial) {
        console::print(QStringLiteral("保存分镜数据失败: ") + error);
        Q_EMIT storyboardWritten(serial, false, error);
    };

    // Links that cannot be read are kept aside before a write could replace them.
    try {
        if (const std::optional<QString> links = settings::storyboardVideoTasks.stored(m_prefs))
            readStoryboardVideoLinks(*links);
    } catch (...) {
        console::print(QStringLiteral("加载分镜视频任务失败: ") + errorText(std::current_exception()));
        UnreadableStoreBackup::preserve(m_prefs, settings::storyboardVideoTasks.name());
    }
}

void WorkspaceState::setScript(const QString &script)
{
    m_script = script;
    Q_EMIT changed();
}

const WorkspaceRecord *WorkspaceState::find(RecordKind kind, RecordId id) const
{
    const qsizetype at = indexOf(kind, id);
    return at < 0 ? nullptr : &m_lists[int(kind)][at];
}

qsizetype WorkspaceState::indexOf(RecordKind kind, RecordId id) const
{
    const WorkspaceRecords &list = m_lists[int(kind)];
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list[i].id == id)
            return i;
    }
    return -1;
}

QCoro::Task<> WorkspaceState::loadCharacters()
{
    QPointer<WorkspaceState> self(this);
    try {
        const auto stored = kKey.stored(m_prefs);
        if (stored && !stored->isEmpty()) {
            // A list of pictures as data URIs runs to many megabytes.
            QList<Json> loaded = co_await runOnWorker([text = *stored] { return decodeCharacters(text); });
            if (!self)
                co_return;
            WorkspaceRecords records;
            for (Json &item : loaded)
                records.append({nextId(), std::make_shared<const Json>(std::move(item))});
            m_lists[0] = std::move(records);
            Q_EMIT changed();
            console::print(QStringLiteral("[WorkspaceState] 已加载 ") + QString::number(characters().size()) +
                           QStringLiteral(" 个角色"));
        }
    } catch (...) {
        if (!self)
            co_return;
        console::print(QStringLiteral("[WorkspaceState] 加载角色失败: ") + errorText(std::current_exception()));
        UnreadableStoreBackup::preserve(m_prefs, kKey.name());
    }
}

RecordId WorkspaceState::add(RecordKind kind, Record record)
{
    const RecordId id = nextId();
    m_lists[int(kind)].append({id, std::make_shared<const Json>(std::move(record))});
    Q_EMIT changed();
    if (kind == RecordKind::character)
        saveCharactersAsync();
    return id;
}

bool WorkspaceState::update(RecordKind kind, RecordId id, Record record)
{
    const qsizetype at = indexOf(kind, id);
    if (at < 0)
        return false;
    updateAt(kind, int(at), std::move(record));
    return true;
}

void WorkspaceState::updateAt(RecordKind kind, int index, Record record)
{
    WorkspaceRecords &list = m_lists[int(kind)];
    if (index < 0 || index >= list.size())
        return;
    list[index].data = std::make_shared<const Json>(std::move(record));
    Q_EMIT changed();
    if (kind == RecordKind::character)
        saveCharactersAsync();
}

bool WorkspaceState::remove(RecordKind kind, RecordId id)
{
    const qsizetype at = indexOf(kind, id);
    if (at < 0)
        return false;
    m_lists[int(kind)].removeAt(at);
    Q_EMIT changed();
    if (kind == RecordKind::character)
        saveCharactersAsync();
    return true;
}

void WorkspaceState::replace(RecordKind kind, QList<Record> records)
{
    WorkspaceRecords list;
    list.reserve(records.size());
    for (Record &record : records)
        list.append({nextId(), std::make_shared<const Json>(std::move(record))});
    m_lists[int(kind)] = std::move(list);
    Q_EMIT changed();
    if (kind == RecordKind::character)
        saveCharactersAsync();
}

void WorkspaceState::clear(RecordKind kind)
{
    m_lists[int(kind)].clear();
    Q_EMIT changed();
    if (kind == RecordKind::character)
        saveCharactersAsync();
}

void WorkspaceState::updateCharacter(int index, Record record)
{
    updateAt(RecordKind::character, index, std::move(record));
}

void WorkspaceState::removeCharacter(int index)
{
    WorkspaceRecords &list = m_lists[0];
    if (index < 0 || index >= list.size())
        return;
    remove(RecordKind::character, list[index].id);
}

void WorkspaceState::updateScene(int index, Record record)
{
    updateAt(RecordKind::scene, index, std::move(record));
}

void WorkspaceState::updateProp(int index, Record record)
{
    updateAt(RecordKind::prop, index, std::move(record));
}

void WorkspaceState::saveCharactersAsync()
{
    schedule(m_characterSave);
}

void WorkspaceState::schedule(FoldedSave &save)
{
    ++save.serial;
    if (save.saving)
        return; // the running save looks again when it has handed its list on
    save.saving = true;
    // After the current synchronous work, so that a burst of changes is one save; quitting
    // waits for it from here on.
    QTimer::singleShot(0, this, [this, &save, pending = PendingStoreWork(this)] { startDetached(saveLoop(&save)); });
}

QCoro::Task<> WorkspaceState::saveLoop(FoldedSave *save)
{
    const PendingStoreWork pending(this);
    QPointer<WorkspaceState> self(this);
    Preferences &prefs = m_prefs;
    while (save->queued < save->serial) {
        const quint64 serial = save->serial;
        FoldedSave::Snapshot snapshot = save->snapshot();
        QByteArray text;
        try {
            // On the store's writer, as the write itself and the freeing of the text it replaces:
            // texts of the list's size made and freed on several threads each stay in that
            // thread's memory pool.
            text = co_await prefs.onWriter(std::move(snapshot.render));
        } catch (...) {
            ORV_GUARD(self);
            save->queued = serial;
            save->failed(errorText(std::current_exception()), serial);
            continue;
        }
        ORV_GUARD(self);
        // flushPendingWrites may have handed a newer list on meanwhile.
        if (serial > save->queued) {
            save->queued = serial;
            // Changes meanwhile only mark the list: the newest is rendered once this write ended.
            co_await writeFolded(save, std::move(snapshot.write), std::move(text), serial);
            ORV_GUARD(self);
        }
    }
    save->saving = false;
}

QCoro::Task<> WorkspaceState::writeFolded(FoldedSave *save, std::function<QCoro::Task<bool>(QByteArray, quint64)> write,
                                          QByteArray text, quint64 serial)
{
    QPointer<WorkspaceState> self(this);
    const bool ok = co_await write(std::move(text), serial);
    ORV_GUARD(self);
    // The store writes in order: the outcome of the newest write that ended tells what it holds.
    if (serial >= save->ended) {
        save->ended = serial;
        save->refused = !ok;
    }
}

void WorkspaceState::flush(FoldedSave &save)
{
    if (save.queued >= save.serial && !save.refused)
        return;
    FoldedSave::Snapshot snapshot = save.snapshot();
    save.queued = save.serial;
    startDetached(writeFolded(&save, std::move(snapshot.write), snapshot.render(), save.serial));
}

void WorkspaceState::flushPendingWrites()
{
    flush(m_characterSave);
    flush(m_boardSave);
    // Texts whose write was refused get one more; those still on their way are written anyway.
    QList<std::pair<const Setting<QString> *, QString>> refused;
    for (const HeldText &held : std::as_const(m_heldTexts)) {
        if (held.refused)
            refused.append({held.key, held.text});
    }
    if (!refused.isEmpty())
        startDetached([](QCoro::Task<std::optional<QString>> store) -> QCoro::Task<> {
            co_await std::move(store);
        }(storeTexts(std::move(refused))));
}

std::optional<QString> WorkspaceState::heldText(const Setting<QString> &key) const
{
    const auto held = m_heldTexts.constFind(key.name());
    return held != m_heldTexts.cend() ? std::optional(held->text) : std::nullopt;
}

QCoro::Task<std::optional<QString>>
WorkspaceState::storeTexts(QList<std::pair<const Setting<QString> *, QString>> texts)
{
    // A chain of writes: quitting waits for the last of them.
    const PendingStoreWork pending(this);
    QPointer<WorkspaceState> self(this);
    QList<quint64> serials;
    // All held before the first write: a panel made meanwhile shows them.
    for (const auto &[key, text] : texts) {
        serials.append(++m_textSerial);
        m_heldTexts.insert(key->name(), {key, text, serials.last(), false});
    }
    for (qsizetype i = 0; i < texts.size(); ++i) {
        const Setting<QString> &key = *texts[i].first;
        std::optional<QString> failure;
        try {
            co_await key.write(m_prefs, texts[i].second);
        } catch (...) {
            failure = errorText(std::current_exception());
        }
        ORV_GUARD(self, failure);
        const auto held = m_heldTexts.find(key.name());
        // A later store of the key holds a newer text: it is that one's to settle.
        const bool latest = held != m_heldTexts.end() && held->serial == serials[i];
        if (!failure) {
            if (latest)
                m_heldTexts.erase(held);
            continue;
        }
        for (qsizetype j = i; j < texts.size(); ++j) {
            const auto rest = m_heldTexts.find(texts[j].first->name());
            if (rest != m_heldTexts.end() && rest->serial == serials[j])
                rest->refused = true;
        }
        Q_EMIT textWriteFailed(key.name(), *failure);
        co_return failure;
    }
    co_return std::nullopt;
}

const StoryboardEntry *WorkspaceState::findShot(quint64 id) const
{
    for (const StoryboardEntry &entry : m_board) {
        if (entry.id == id)
            return &entry;
    }
    return nullptr;
}

void WorkspaceState::readStoryboard()
{
    // Memory is newer than the store: a change waits, or the store refused the last list. (After a
    // refused write the store's memory is what the file holds, which the user changed since.)
    if (m_boardSave.queued < m_boardSave.serial || m_boardSave.refused)
        return;
    std::optional<Preferences::Value> stored;
    try {
        stored = settings::storyboards.storedText(m_prefs);
    } catch (const std::exception &e) {
        // Another kind: the shots in memory stay, and the value goes aside before a save.
        // Said once per value: every press of the tab reads again.
        const QString copy = UnreadableStoreBackup::preserve(m_prefs, settings::storyboards.name());
        if (std::exchange(m_boardAside, copy) != copy)
            console::print(QStringLiteral("加载分镜数据失败: ") + errorText(e));
        return;
    }
    const auto same = [](const std::optional<Preferences::Value> &a, const std::optional<Preferences::Value> &b) {
        return a.has_value() == b.has_value() && (!a || Preferences::isSameText(*a, *b));
    };
    if (same(stored, m_boardText) || (stored && same(stored, m_boardReading)))
        return;
    if (!stored) {
        releaseOnWriter(m_prefs, std::exchange(m_boardText, std::nullopt));
        return;
    }
    m_boardReading = stored;
    startDetached(loadStoryboard(*stored, m_boardChanges));
}

QCoro::Task<> WorkspaceState::loadStoryboard(Preferences::Value stored, quint64 changes)
{
    QPointer<WorkspaceState> self(this);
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
    if (!m_boardReading || !Preferences::isSameText(*m_boardReading, stored)) {
        releaseOnWriter(m_prefs, std::pair(std::move(stored), std::move(loaded)));
        co_return;
    }
    releaseOnWriter(m_prefs, std::exchange(m_boardReading, std::nullopt));
    std::optional<Preferences::Value> now;
    try {
        now = settings::storyboards.storedText(m_prefs);
    } catch (...) {
        // Another kind now: the next read says so.
    }
    // The list changed meanwhile, which is newer than any stored one, or the store holds another text
    // now: that decides, as a read started now would.
    if (m_boardChanges != changes || !now || !Preferences::isSameText(*now, stored)) {
        releaseOnWriter(m_prefs, std::pair(std::move(stored), std::move(loaded)));
        readStoryboard();
        Q_EMIT storyboardChanged();
        co_return;
    }
    releaseOnWriter(m_prefs, std::exchange(m_boardText, std::move(stored)));
    m_boardIsText = loaded.has_value();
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

void WorkspaceState::boardChanged()
{
    ++m_boardChanges;
    Q_EMIT storyboardChanged();
}

quint64 WorkspaceState::addShot(StoryboardShot shot)
{
    const quint64 id = m_nextShot++;
    m_board.append({id, std::move(shot)});
    boardChanged();
    saveStoryboard();
    return id;
}

bool WorkspaceState::updateShot(quint64 id, const std::function<void(StoryboardShot &)> &change, bool save)
{
    for (StoryboardEntry &entry : m_board) {
        if (entry.id != id)
            continue;
        change(entry.record);
        boardChanged();
        if (save)
            saveStoryboard();
        return true;
    }
    return false;
}

qsizetype WorkspaceState::removeShots(const QList<quint64> &ids)
{
    const qsizetype removed = m_board.removeIf([&ids](const StoryboardEntry &e) { return ids.contains(e.id); });
    if (removed > 0) {
        boardChanged();
        saveStoryboard();
    }
    return removed;
}

QList<quint64> WorkspaceState::replaceStoryboard(const QList<StoryboardShot> &shots)
{
    QList<quint64> ids;
    m_board.clear();
    for (const StoryboardShot &record : shots) {
        ids.append(m_nextShot);
        m_board.append({m_nextShot++, record});
    }
    boardChanged();
    return ids;
}

void WorkspaceState::saveStoryboard()
{
    schedule(m_boardSave);
}

QCoro::Task<std::optional<QString>> WorkspaceState::storeStoryboard()
{
    QPointer<WorkspaceState> self(this);
    saveStoryboard();
    const quint64 mine = m_boardSave.serial;
    const auto written = co_await awaitSignal(this, &WorkspaceState::storyboardWritten,
                                              [mine](quint64 serial, bool, const QString &) { return serial >= mine; });
    ORV_GUARD(self, std::nullopt);
    const auto &[serial, ok, error] = *written;
    co_return ok ? std::nullopt : std::optional<QString>(error);
}

void WorkspaceState::followShotVideos(const GeneratedMediaManager &media, const VideoTaskManager &tasks)
{
    m_media = &media;
    m_tasks = &tasks;
    const auto settle = [this, &media, &tasks] { settleShotVideos(media, tasks); };
    connect(&media, &GeneratedMediaManager::changed, this, settle);
    connect(&tasks, &VideoTaskManager::changed, this, settle);
}

void WorkspaceState::settleShotVideos(const GeneratedMediaManager &media, const VideoTaskManager &tasks)
{
    bool changedAny = false;
    QStringList landed;
    for (StoryboardEntry &entry : m_board) {
        StoryboardShot &shot = entry.record;
        if (!shot.videoTaskId || shot.videoTaskId->isEmpty())
            continue;
        const QString &taskId = *shot.videoTaskId;
        if (const std::optional<QString> clip = finishedClip(media, taskId)) {
            if (shot.videoPreview != clip) {
                shot.videoPreview = clip;
                landed.append(taskId);
                changedAny = true;
            } else {
                m_landedClips.insert(taskId); // the stored list read holds it
            }
            if (shot.videoStatus != QLatin1String("completed") || shot.videoError) {
                shot.videoStatus = QStringLiteral("completed");
                shot.videoError.reset();
                changedAny = true;
            }
        } else if (const std::optional<QString> reason = failureReason(tasks, taskId)) {
            if (shot.videoError != reason) {
                shot.videoStatus = QStringLiteral("failed");
                shot.videoError = reason;
                changedAny = true;
            }
        }
    }
    // Each link goes with the write of the list that holds its clip.
    for (const QString &taskId : std::as_const(landed))
        m_landedClips.insert(taskId);
    if (!landed.isEmpty())
        saveStoryboard();
    if (changedAny)
        boardChanged();
    storeVideoLinks();
}

void WorkspaceState::adoptVideoLinks()
{
    QList<StoryboardVideoLink> links;
    try {
        if (const std::optional<QString> text = settings::storyboardVideoTasks.stored(m_prefs))
            links = readStoryboardVideoLinks(*text);
    } catch (...) {
        // Kept aside when the state was made; the list loads without them.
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

QList<StoryboardVideoLink> WorkspaceState::currentVideoLinks() const
{
    QList<StoryboardVideoLink> links;
    for (qsizetype i = 0; i < m_board.size(); ++i) {
        const StoryboardShot &shot = m_board[i].record;
        if (shot.videoTaskId && !shot.videoTaskId->isEmpty() && !m_landedClips.contains(*shot.videoTaskId))
            links.append({i, videoLinkCheck(shot), *shot.videoTaskId});
    }
    return links;
}

QCoro::Task<bool> WorkspaceState::storeShots(QByteArray text, QList<StoryboardVideoLink> links, quint64 serial)
{
    QPointer<WorkspaceState> self(this);
    Preferences &prefs = m_prefs;
    // The text it replaces is megabytes, freed on the writer.
    releaseOnWriter(prefs, std::exchange(m_boardText, Preferences::Value(Preferences::Utf8Text{text})));
    m_boardIsText = true;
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
    Q_EMIT storyboardWritten(serial, error.isNull(), error);
    co_return error.isNull();
}

void WorkspaceState::storeVideoLinks()
{
    // Alone only while the store holds the list as memory has it: links name places in that list.
    // Otherwise the next write of the list carries them.
    if (m_boardSave.saving || m_boardSave.queued < m_boardSave.serial || m_boardSave.refused || m_boardReading ||
        !m_boardIsText)
        return;
    try {
        const std::optional<Preferences::Value> stored = settings::storyboards.storedText(m_prefs);
        if (!stored || !m_boardText || !Preferences::isSameText(*stored, *m_boardText))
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
