#include "services/workspace/workspace_state.h"

#include "platform/async.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/preferences.h"
#include "platform/unreadable_store_backup.h"
#include "services/app/settings.h"

#include <QTimer>

namespace orv {

namespace {
const Setting<QString> &kKey = settings::workspaceCharacters;
}

WorkspaceState::WorkspaceState(Preferences &prefs, QObject *parent) : QObject(parent), m_prefs(prefs) {}

void WorkspaceState::setScript(const QString &script)
{
    m_script = script;
    Q_EMIT changed();
}

QCoro::Task<> WorkspaceState::loadCharacters()
{
    try {
        const auto stored = kKey.stored(m_prefs);
        if (stored && !stored->isEmpty()) {
            const Json list = parseJson(stored->toUtf8());
            requireArray(list, kKey.label());
            QList<Record> loaded;
            for (const Json &item : list) {
                requireObject(item, "character");
                loaded.append(item);
            }
            m_characters = loaded;
            Q_EMIT changed();
            console::print(QStringLiteral("[WorkspaceState] 已加载 ") + QString::number(m_characters.size()) +
                           QStringLiteral(" 个角色"));
        }
    } catch (...) {
        console::print(QStringLiteral("[WorkspaceState] 加载角色失败: ") + errorText(std::current_exception()));
        UnreadableStoreBackup::preserve(m_prefs, kKey.name());
    }
    co_return;
}

void WorkspaceState::addCharacter(Record record)
{
    m_characters.append(std::move(record));
    Q_EMIT changed();
    saveCharactersAsync();
}

void WorkspaceState::updateCharacter(int index, Record record)
{
    if (index < 0 || index >= m_characters.size())
        return;
    m_characters[index] = std::move(record);
    Q_EMIT changed();
    saveCharactersAsync();
}

void WorkspaceState::removeCharacter(int index)
{
    if (index < 0 || index >= m_characters.size())
        return;
    m_characters.removeAt(index);
    Q_EMIT changed();
    saveCharactersAsync();
}

void WorkspaceState::clearCharacters()
{
    m_characters.clear();
    Q_EMIT changed();
    saveCharactersAsync();
}

void WorkspaceState::addScene(Record record)
{
    m_scenes.append(std::move(record));
    Q_EMIT changed();
}

void WorkspaceState::updateScene(int index, Record record)
{
    if (index < 0 || index >= m_scenes.size())
        return;
    m_scenes[index] = std::move(record);
    Q_EMIT changed();
}

void WorkspaceState::clearScenes()
{
    m_scenes.clear();
    Q_EMIT changed();
}

void WorkspaceState::addProp(Record record)
{
    m_props.append(std::move(record));
    Q_EMIT changed();
}

void WorkspaceState::updateProp(int index, Record record)
{
    if (index < 0 || index >= m_props.size())
        return;
    m_props[index] = std::move(record);
    Q_EMIT changed();
}

void WorkspaceState::clearProps()
{
    m_props.clear();
    Q_EMIT changed();
}

void WorkspaceState::saveCharactersAsync()
{
    // After the current synchronous work, one write per change.
    ++m_pendingWrites;
    QTimer::singleShot(0, this, [this] {
        if (m_pendingWrites == 0)
            return; // already written by flushPendingWrites
        --m_pendingWrites;
        startDetached(saveCharacters());
    });
}

void WorkspaceState::flushPendingWrites()
{
    if (m_pendingWrites == 0)
        return;
    m_pendingWrites = 0;
    startDetached(saveCharacters());
}

QCoro::Task<> WorkspaceState::saveCharacters()
{
    try {
        Json list = Json::array();
        for (const Record &r : m_characters)
            list.push_back(r);
        const auto count = list.size();
        // Memory changes and the durable write is queued before the first suspension.
        co_await kKey.write(m_prefs, QString::fromUtf8(dumpJson(list)));
        console::print(QStringLiteral("[WorkspaceState] 已保存 ") + QString::number(count) + QStringLiteral(" 个角色"));
    } catch (...) {
        console::print(QStringLiteral("[WorkspaceState] 保存角色失败: ") + errorText(std::current_exception()));
    }
}

} // namespace orv
