#include "services/workspace/workspace_state.h"

#include "platform/async.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/preferences.h"
#include "platform/unreadable_store_backup.h"
#include "services/app/settings.h"

#include <QPointer>
#include <QTimer>

namespace orv {

namespace {

const Setting<QString> &kKey = settings::workspaceCharacters;

// The stored form: a JSON list of the records alone, as dumpJson writes a list.
QString render(const WorkspaceRecords &records)
{
    QByteArray out("[");
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (i > 0)
            out.append(',');
        out.append(dumpJson(records[i].json()));
    }
    out.append(']');
    return QString::fromUtf8(out);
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

QCoro::Task<> storeCharacters(Preferences *prefs, QString text, qsizetype count, QPointer<WorkspaceState> state)
{
    try {
        co_await kKey.write(*prefs, std::move(text));
        console::print(QStringLiteral("[WorkspaceState] 已保存 ") + QString::number(count) + QStringLiteral(" 个角色"));
    } catch (...) {
        const QString error = errorText(std::current_exception());
        console::print(QStringLiteral("[WorkspaceState] 保存角色失败: ") + error);
        if (state)
            Q_EMIT state->saveFailed(error);
    }
}

} // namespace

WorkspaceState::WorkspaceState(Preferences &prefs, QObject *parent) : QObject(parent), m_prefs(prefs)
{
    // The script panel's stored script, so that every panel has it from its first frame, whichever
    // panel is opened first. Read only: the script panel stays its one writer.
    try {
        m_script = settings::scriptOutput.get(m_prefs);
    } catch (...) {
        console::print(QStringLiteral("[WorkspaceState] 加载剧本失败: ") + errorText(std::current_exception()));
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
    ++m_serial;
    if (m_saving)
        return; // the running save looks again when it has handed its list on
    m_saving = true;
    // After the current synchronous work, so that a burst of changes is one save.
    QTimer::singleShot(0, this, [this] { startDetached(saveLoop()); });
}

QCoro::Task<> WorkspaceState::saveLoop()
{
    QPointer<WorkspaceState> self(this);
    while (m_queued < m_serial) {
        const quint64 serial = m_serial;
        WorkspaceRecords snapshot = characters(); // shares the records, which never change
        const qsizetype count = snapshot.size();
        QString text;
        try {
            text = co_await runOnWorker([snapshot = std::move(snapshot)] { return render(snapshot); });
        } catch (...) {
            if (!self)
                co_return;
            console::print(QStringLiteral("[WorkspaceState] 保存角色失败: ") + errorText(std::current_exception()));
            m_queued = serial;
            continue;
        }
        if (!self)
            co_return;
        // flushPendingWrites may have handed a newer list on meanwhile.
        if (serial > m_queued)
            write(std::move(text), count, serial);
    }
    m_saving = false;
}

void WorkspaceState::write(QString text, qsizetype count, quint64 serial)
{
    m_queued = serial;
    startDetached(storeCharacters(&m_prefs, std::move(text), count, QPointer<WorkspaceState>(this)));
}

void WorkspaceState::flushPendingWrites()
{
    if (m_queued >= m_serial)
        return;
    write(render(characters()), characters().size(), m_serial);
}

} // namespace orv
