/*
 * Stores job keys in the secret store under generated names and removes them once they are unused.
 * keep hands out a name together with a hold, key turns a name back into its key, and sweep
 * deletes names that have no live hold and that no holder reports. The list of names lives in the
 * preferences, so keys from an earlier run can still be found and swept. The coroutines share the
 * in-memory list and maps, and check after waiting that the object still exists.
 */
#include "services/generation/job_keys.h"

#include "platform/async.h"
#include "platform/console.h"
#include "platform/json.h"
#include "platform/preferences.h"
#include "platform/unreadable_store_backup.h"
#include "services/base/settings.h"
#include "services/generation/secret_store.h"

#include <QTimer>
#include <QUuid>

namespace orv {

namespace {

const Setting<QString> &kList = settings::videoJobKeys;
const QString kPrefix = QStringLiteral("video_job_key_");

} // namespace

JobKeys::JobKeys(SecretStore &secrets, Preferences &prefs, QObject *parent)
    : QObject(parent), m_secrets(secrets), m_prefs(prefs)
{
}

// The preferences are read on the first call only; after that the list in memory counts. It is
// created before the read, so a failure is not retried, and names read before a bad entry stay
// listed.
QStringList JobKeys::listed()
{
    if (!m_listed) {
        m_listed.emplace();
        try {
            if (const auto text = kList.stored(m_prefs)) {
                const Json list = parseJson(text->toUtf8());
                requireArray(list, kList.label());
                for (const Json &name : list)
                    *m_listed << asString(name, kList.label());
            }
        } catch (...) {
            // The names may still matter: kept aside, and the keys they name stay where they are.
            console::printCaught(QStringLiteral("[JobKeys] 读取任务密钥列表失败: "), std::current_exception());
            UnreadableStoreBackup::preserve(m_prefs, kList.name());
        }
    }
    return *m_listed;
}

// Writes the whole list each time. The text is made before the wait, so names added meanwhile need
// a write of their own.
QCoro::Task<> JobKeys::writeList()
{
    Json list = Json::array();
    for (const QString &name : listed())
        list.push_back(toStd(name));
    co_await kList.write(m_prefs, QString::fromUtf8(dumpJson(list)));
}

// The map holds weak pointers, so it does not keep a name in use by itself. Callers asking for the
// same name share one hold, which expires when the last copy is dropped.
std::shared_ptr<const QString> JobKeys::holdOf(const QString &ref)
{
    auto hold = m_holds.value(ref).lock();
    if (!hold) {
        hold = std::make_shared<const QString>(ref);
        m_holds.insert(ref, hold);
    }
    return hold;
}

QCoro::Task<JobKeys::Kept> JobKeys::keep(QString key)
{
    if (key.isEmpty())
        co_return Kept{};
    // A key already known gets its existing name back, and nothing is written.
    if (const auto it = m_refByKey.constFind(key); it != m_refByKey.constEnd())
        co_return Kept{*it, holdOf(*it)};
    const QString ref = kPrefix + QUuid::createUuid().toString(QUuid::Id128);
    // Held from here on: a sweep meanwhile leaves it alone.
    const auto hold = holdOf(ref);
    // Becomes null if this object is destroyed during a wait, so it is checked before members are
    // touched again.
    const QPointer self(this);
    // Listed before the key is written, so that no key stays in the store unlisted.
    m_listed = listed() << ref;
    co_await writeList();
    ORV_GUARD(self, (Kept{ref, hold}));
    co_await m_secrets.write(ref, key);
    ORV_GUARD(self, (Kept{ref, hold}));
    // Skipped if the write throws: the name stays listed but is not reused, and a later sweep can
    // remove it.
    m_refByKey.insert(key, ref);
    co_return Kept{ref, hold};
}

QCoro::Task<std::optional<QString>> JobKeys::key(QString ref)
{
    if (ref.isEmpty())
        co_return std::nullopt;
    // The map runs from key to name, so finding a name means walking it. A hit saves a read of the
    // secret store.
    for (auto it = m_refByKey.constBegin(); it != m_refByKey.constEnd(); ++it) {
        if (it.value() == ref)
            co_return it.key();
    }
    const QPointer self(this);
    const std::optional<QString> key = co_await m_secrets.read(ref);
    ORV_GUARD(self, key);
    // If the key is already mapped to another name, that mapping stays.
    if (key && !key->isEmpty() && !m_refByKey.contains(*key))
        m_refByKey.insert(*key, ref);
    co_return key;
}

// Holders must be added before the first sweep: a name known only to an unregistered holder looks
// unused, and its key would be removed.
void JobKeys::addHolder(Holder holder)
{
    m_holders.push_back(std::move(holder));
}

void JobKeys::forget(const QString &ref)
{
    for (auto it = m_refByKey.begin(); it != m_refByKey.end();) {
        if (it.value() == ref)
            it = m_refByKey.erase(it);
        else
            ++it;
    }
}

QCoro::Task<> JobKeys::sweep()
{
    // Only one sweep runs at a time. A call during it asks for another pass and returns at once,
    // so its end does not mean that the sweeping is done; several such calls lead to one more
    // pass.
    if (m_sweeping) {
        m_sweepAgain = true;
        co_return;
    }
    m_sweeping = true;
    const QPointer self(this);
    do {
        m_sweepAgain = false;
        const auto unused = [this](const QString &ref) -> bool {
            // A name without an entry yields an empty weak pointer, which counts as expired; names
            // loaded from the preferences start out that way.
            if (!m_holds.value(ref).expired())
                return false;
            for (const Holder &holder : m_holders) {
                // A holder that returns no set blocks the removal, since it has not ruled the name
                // out.
                const auto inUse = holder();
                if (!inUse || inUse->contains(ref))
                    return false;
            }
            return true;
        };
        bool changed = false;
        // Walks a copy, so removing from m_listed below does not disturb the loop; names added
        // meanwhile wait for another pass.
        for (const QString &ref : listed()) {
            // Asked again right before each removal: a job may have taken it meanwhile.
            if (!unused(ref))
                continue;
            // No new job may take it from here on.
            forget(ref);
            try {
                co_await m_secrets.remove(ref);
            } catch (...) {
                console::printCaught(QStringLiteral("[JobKeys] 移除任务密钥失败: "), std::current_exception());
                if (!self)
                    co_return;
                // The name is still listed, so a later sweep tries again.
                continue;
            }
            if (!self)
                co_return;
            // Dropped from the list only once the key is gone, so a failed removal cannot leave a
            // stored key unlisted.
            m_holds.remove(ref);
            m_listed->removeAll(ref);
            changed = true;
        }
        // One write covers the whole pass. If it fails, the list in memory is already right and
        // the next write carries it.
        if (changed) {
            try {
                co_await writeList();
            } catch (...) {
                console::printCaught(QStringLiteral("[JobKeys] 保存任务密钥列表失败: "), std::current_exception());
            }
            ORV_GUARD(self);
        }
    } while (m_sweepAgain);
    // The returns inside the loop can leave the flag set because the object that owns it is gone
    // by then.
    m_sweeping = false;
}

// Runs from the event loop after the current call has returned; with this object as context, the
// timer does not fire once it is destroyed.
void JobKeys::sweepSoon()
{
    QTimer::singleShot(0, this, [this] { startDetached(sweep()); });
}

} // namespace orv
