/*
 * Keeps the script and the three record lists in memory, and writes the characters and the panels'
 * typed texts through Preferences. An edit changes its list, emits changed() and, for characters,
 * goes on to saveCharactersAsync, which hands a shared snapshot to the folded save. While
 * loadCharacters is decoding, that save is held back and runs once the stored and the new records
 * are merged. Typed texts take a separate path: storeTexts holds each one under its key with a
 * serial until its write lands, and flushPendingWrites retries the refused ones.
 */
#include "services/workspace/workspace_state.h"

#include "platform/async.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/preferences.h"
#include "platform/store_work.h"
#include "platform/unreadable_store_backup.h"
#include "services/base/settings.h"

#include <QPointer>

namespace orv {

namespace {

const Setting<QString> &kKey = settings::workspaceCharacters;

// The stored form: a JSON list of the records alone, as dumpJson writes a list (UTF-8).
QByteArray render(const WorkspaceRecords &records)
{
    // An empty list renders as "[]", not as empty text, so loadCharacters decodes it as a list of
    // none.
    QByteArray out("[");
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (i > 0)
            out.append(',');
        out.append(dumpJson(records[i].json()));
    }
    out.append(']');
    return out;
}

// Runs on a worker, so it works from its own text and touches no member of the state. One element
// that is not an object throws and fails the whole list; a partly decoded list is never returned.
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

// The write can outlast the WorkspaceState, so the state comes as a QPointer and is checked before
// the signal, while prefs is used unchecked and must live until the write ends. A failure comes
// back as false, not as an exception.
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

} // namespace

WorkspaceState::WorkspaceState(Preferences &prefs, QObject *parent)
    : QObject(parent), m_prefs(prefs),
      m_characterSave(
          prefs,
          [this] {
              // Shares the records, which never change.
              WorkspaceRecords snapshot = characters();
              // Read before the snapshot is moved into the render closure, since the moved-from
              // list no longer tells the count.
              const qsizetype count = snapshot.size();
              return FoldedSave::Snapshot{[snapshot = std::move(snapshot)] { return render(snapshot); },
                                          [this, count](QByteArray text, quint64) {
                                              return storeCharacters(&m_prefs, std::move(text), count,
                                                                     QPointer<WorkspaceState>(this));
                                          }};
          },
          [](const QString &error, quint64) {
              console::print(QStringLiteral("[WorkspaceState] 保存角色失败: ") + error);
          })
{
    // The script panel's stored script, so that every panel has it from its first frame, whichever
    // panel is opened first. Read only: the script panel stays its one writer.
    QString error;
    m_script = readOrKeepAside(m_prefs, settings::scriptOutput, &error).value_or(QString());
    if (!error.isEmpty())
        console::print(QStringLiteral("[WorkspaceState] 加载剧本失败: ") + error);
}

void WorkspaceState::setScript(const QString &script)
{
    m_script = script;
    Q_EMIT changed();
}

// The pointer goes into the list's own storage, so a later change of that list can leave it
// dangling. Keep the id across changes or awaits, not the pointer.
const WorkspaceRecord *WorkspaceState::find(RecordKind kind, RecordId id) const
{
    const qsizetype at = indexOf(kind, id);
    return at < 0 ? nullptr : &m_lists[int(kind)][at];
}

// Ids start at 1 because nextId increments first, so a default RecordId (0) matches no record and
// gives -1.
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
    const QPointer self(this);
    std::optional<QString> stored;
    try {
        stored = kKey.stored(m_prefs);
    } catch (...) {
        console::print(QStringLiteral("[WorkspaceState] 加载角色失败: ") + errorText(std::current_exception()));
        UnreadableStoreBackup::preserve(m_prefs, kKey.name());
        co_return;
    }
    if (!stored || stored->isEmpty())
        co_return;
    // Records made from here on (an addition, a list answer) join the stored ones; until then
    // nothing is saved, since a list without the stored ones would replace them.
    const quint64 madeBefore = m_lastId;
    // Nothing suspends between reading the store and setting this flag, so no edit can slip in
    // between and save a list that lacks the stored records.
    m_loading = true;
    std::optional<QList<Json>> loaded;
    QString failure;
    try {
        // A list of pictures as data URIs runs to many megabytes.
        loaded = co_await runOnWorker([text = *stored] { return decodeCharacters(text); });
    } catch (...) {
        // Only noted here: the state may be gone after the await, so the members are used only
        // after the guard below.
        failure = errorText(std::current_exception());
    }
    ORV_GUARD(self);
    // Cleared before the held save at the end, which would otherwise be put off again.
    m_loading = false;
    if (loaded) {
        WorkspaceRecords records;
        for (Json &item : *loaded)
            records.append({nextId(), std::make_shared<const Json>(std::move(item))});
        // With m_lastId at 4 when the load began, a record added meanwhile gets id 5 and three
        // stored ones get 6, 7 and 8; the list becomes 6, 7, 8, 5. Ids up to 4 are dropped, so a
        // repeated load does not double the list.
        for (const WorkspaceRecord &made : std::as_const(m_lists[0])) {
            if (made.id.value > madeBefore)
                records.append(made);
        }
        m_lists[0] = std::move(records);
        Q_EMIT changed();
        console::print(QStringLiteral("[WorkspaceState] 已加载 ") + QString::number(loaded->size()) +
                       QStringLiteral(" 个角色"));
    } else {
        console::print(QStringLiteral("[WorkspaceState] 加载角色失败: ") + failure);
        // Must come before the held save below, which overwrites the stored text.
        UnreadableStoreBackup::preserve(m_prefs, kKey.name());
    }
    // The whole list, stored ones and new ones, in one save.
    if (m_heldSave) {
        // The save is requested before the hold is released, so there is no gap in which a quit
        // sees no pending work.
        saveCharactersAsync();
        m_heldSave.reset();
    }
}

// Listeners of changed() see the new record before the caller has its id.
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
    // The id stays and only the pointer is swapped. A snapshot taken earlier keeps the old JSON,
    // because writing to the shared QList detaches it first.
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

// The new ids make a lookup by an old id fail, so a late result for a replaced record cannot land
// on a new one.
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
    if (m_loading) {
        // Saved once the stored ones are in; the quit waits for that.
        if (!m_heldSave)
            m_heldSave.emplace(this);
        return;
    }
    m_characterSave.changed();
}

void WorkspaceState::flushPendingWrites()
{
    m_characterSave.flush();
    // Texts whose write was refused get one more; those still on their way are written anyway.
    QList<std::pair<const Setting<QString> *, QString>> refused;
    for (const HeldText &held : std::as_const(m_heldTexts)) {
        if (held.refused)
            refused.append({held.key, held.text});
    }
    // storeTexts changes m_heldTexts, so it gets a copied list after the loop has ended. The
    // wrapper takes the task as a parameter, which keeps it alive in the coroutine's frame.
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
        // Replaces an earlier entry of the key and clears its refused mark, so a flush does not
        // retry a text that is being written again.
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
        // If a key is held with serial 1 and stored again as serial 3 during the write, the first
        // write finds 3 here and leaves the entry alone. The entry is looked up anew because the
        // hash may have changed during the await.
        const auto held = m_heldTexts.find(key.name());
        // A later store of the key holds a newer text: it is that one's to settle.
        const bool latest = held != m_heldTexts.end() && held->serial == serials[i];
        if (!failure) {
            if (latest)
                m_heldTexts.erase(held);
            continue;
        }
        // Starts at i: the refused text and the later ones, which were not tried, are all marked
        // for the next flush. Entries that a newer store has taken over keep their own state.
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

} // namespace orv
