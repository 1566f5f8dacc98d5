/*
 * Keeps three material lists in memory beside copies of what the store holds, and registers single
 * materials through the API service. open() reads the store into m_stored and m_lists; edits touch
 * m_lists alone until save() writes a list and copies it to m_stored. The last close() goes back
 * to m_stored, dropping unsaved edits except materials still being registered. A material carries
 * a uid, by which upload() and remove() find it again after a co_await, when pointers and
 * positions may no longer hold.
 */
#include "services/media/materials_library.h"

#include "platform/async.h"
#include "platform/errors.h"
#include "platform/preferences.h"
#include "platform/store_work.h"
#include "platform/unreadable_store_backup.h"
#include "services/app/log_service.h"
#include "services/base/settings.h"
#include "services/generation/api_config_manager.h"
#include "services/generation/api_service.h"

#include <QPointer>

using namespace Qt::Literals::StringLiterals;

namespace orv {

namespace {

constexpr std::chrono::milliseconds kUploadedNotice{3000};
constexpr std::chrono::milliseconds kFailureNotice{5000};
constexpr std::array<bool, 3> kEveryList{true, true, true};

// The index is also the value of Kind cast to int, so the order here (characters, scenes, props)
// must agree with that enum and with the special handling of list 0.
const Setting<QString> &settingOf(int list)
{
    static const Setting<QString> *const settings[] = {&settings::characterMaterials, &settings::sceneMaterials,
                                                       &settings::propMaterials};
    return *settings[list];
}

void setRegistration(MaterialRecord &record, const QString &id, const QString &name)
{
    // "name" keeps its place; "characterId" follows the members there are.
    record["characterId"] = toStd(id);
    record["name"] = toStd(name);
}

} // namespace

// A list that save() was not asked to write has an empty text and does not count as failed.
bool MaterialsLibrary::SaveReport::complete() const
{
    return std::all_of(failures.begin(), failures.end(), [](const QString &f) { return f.isEmpty(); });
}

// Names the setting of each failed list: if lists 0 and 2 failed, the text is "<name 0>: <cause>;
// <name 2>: <cause>".
QString MaterialsLibrary::SaveReport::failureText() const
{
    QStringList parts;
    for (int list = 0; list < 3; ++list)
        if (!failures[size_t(list)].isEmpty())
            parts << settingOf(list).name() + u": "_s + failures[size_t(list)];
    return parts.join(u"; "_s);
}

MaterialsLibrary::MaterialsLibrary(Preferences &prefs, LogService &log, ApiConfigManager &api, QObject *parent)
    : QObject(parent), m_prefs(prefs), m_log(log), m_api(api)
{
    // Scenes and props live in one group without a style, the shape open() gives them too. List 0
    // starts empty and gains a group per style as materials arrive.
    for (int list = 1; list < 3; ++list)
        m_lists[size_t(list)] = m_stored[size_t(list)] = Groups{Group{}};
}

// Has three outcomes: with nothing stored, groups and failure both stay empty; readable text fills
// groups; an error fills failure, and keptAside then tells whether preserve() returned a non-empty
// result. open() decides from keptAside whether the list may be overwritten.
MaterialsLibrary::Read MaterialsLibrary::read(int list)
{
    const Setting<QString> &setting = settingOf(list);
    Read read;
    try {
        const std::optional<QString> text = setting.stored(m_prefs);
        if (!text)
            return read;
        if (list == 0)
            read.groups = parseCharacterMaterials(*text);
        else
            read.groups = QList<StyleMaterials>{{QString(), parseMaterialList(*text)}};
    } catch (...) {
        read.failure = errorText(std::current_exception());
        read.keptAside = !UnreadableStoreBackup::preserve(m_prefs, setting.name()).isEmpty();
    }
    return read;
}

// Reads the store afresh and leaves m_lists alone, so unsaved edits do not show up. Character
// styles are joined into one list in stored order. An unreadable list comes back empty; `failure`,
// when given, tells that apart from an empty store and is cleared on success.
QList<MaterialRecord> MaterialsLibrary::stored(Kind kind, QString *failure)
{
    const Read stored = read(int(kind));
    if (failure)
        *failure = stored.failure;
    QList<MaterialRecord> all;
    for (const StyleMaterials &group : stored.groups.value_or(QList<StyleMaterials>()))
        all += group.materials;
    return all;
}

// Gives freshly read groups their uids. When styles, order and records all equal a candidate's,
// that candidate is returned with its uids, so an upload under way still finds its material. The
// match is all or nothing: one changed record among ten gives all ten new uids.
MaterialsLibrary::Groups MaterialsLibrary::withIdentities(const QList<StyleMaterials> &groups,
                                                          std::initializer_list<const Groups *> candidates)
{
    // As last read or written: the materials keep their identities.
    const auto same = [&groups](const Groups &known) {
        if (groups.size() != known.size())
            return false;
        for (qsizetype g = 0; g < groups.size(); ++g) {
            if (groups[g].styleId != known[g].styleId || groups[g].materials.size() != known[g].materials.size())
                return false;
            for (qsizetype i = 0; i < groups[g].materials.size(); ++i)
                if (groups[g].materials[i] != known[g].materials[i].record)
                    return false;
        }
        return true;
    };
    for (const Groups *known : candidates)
        if (same(*known))
            return *known;
    Groups out;
    for (const StyleMaterials &group : groups) {
        Group made{group.styleId, {}};
        for (const MaterialRecord &record : group.materials)
            made.materials.append({m_nextUid++, record});
        out.append(std::move(made));
    }
    return out;
}

void MaterialsLibrary::open()
{
    // Pages are counted, and each open() reads all three lists again, even when another page is
    // open.
    ++m_openPages;
    bool complete = true;
    for (int list = 0; list < 3; ++list) {
        const Read stored = read(list);
        Groups next = list == 0 ? Groups() : Groups{Group{}};
        if (!stored.failure.isEmpty()) {
            complete = false;
            // Without a copy kept aside, save() refuses this list; otherwise the empty list shown
            // now would replace text that could not be read.
            m_writable[size_t(list)] = stored.keptAside;
            m_log.error(u"加载素材库失败"_s, stored.failure);
        } else {
            m_writable[size_t(list)] = true;
            // m_writing is a candidate because a write under way may have reached the store before
            // save() has updated m_stored.
            if (stored.groups)
                next = withIdentities(*stored.groups, {&m_stored[size_t(list)], &m_writing[size_t(list)]});
        }
        // Copied before replace(), which may put back materials still being registered; those
        // belong to the library but not to the stored state.
        m_stored[size_t(list)] = next;
        replace(list, std::move(next));
    }
    Q_EMIT changed();
    if (complete)
        m_log.info(u"素材库加载完成"_s);
}

void MaterialsLibrary::close()
{
    // After two open() calls only the second close() goes on; a close() without an open page does
    // nothing.
    if (m_openPages == 0 || --m_openPages > 0)
        return;
    for (int list = 0; list < 3; ++list)
        replace(list, m_stored[size_t(list)]);
    Q_EMIT changed();
}

void MaterialsLibrary::replace(int list, Groups groups)
{
    // The old groups are kept because the put-back below takes style and index from them. It
    // changes m_lists, not m_uploading, so the loop's iterators stay valid.
    const Groups before = std::exchange(m_lists[size_t(list)], std::move(groups));
    // A material under registration that the list no longer holds (an addition not yet saved)
    // stays where it was: its answer is on its way and is stored on it.
    for (auto it = m_uploading.cbegin(); it != m_uploading.cend(); ++it) {
        if (findIn(it.key()))
            continue;
        for (const Group &group : before)
            for (qsizetype i = 0; i < group.materials.size(); ++i)
                if (group.materials[i].uid == it.key())
                    insert(Place{list, group.styleId, i}, group.materials[i]);
    }
}

// With `create` the result is never null. The pointer leads into m_lists, so use it before the
// groups change again.
MaterialsLibrary::Group *MaterialsLibrary::groupOf(int list, const QString &styleId, bool create)
{
    Groups &groups = m_lists[size_t(list)];
    for (Group &group : groups)
        if (group.styleId == styleId)
            return &group;
    if (!create)
        return nullptr;
    groups.append(Group{styleId, {}});
    return &groups.last();
}

// Searches all three lists and writes `place` only on a hit. The pointer is good until the lists
// next change, so look the uid up again after a co_await.
MaterialsLibrary::Material *MaterialsLibrary::findIn(quint64 uid, Place *place)
{
    for (int list = 0; list < 3; ++list) {
        for (Group &group : m_lists[size_t(list)]) {
            for (qsizetype i = 0; i < group.materials.size(); ++i) {
                if (group.materials[i].uid != uid)
                    continue;
                if (place)
                    *place = Place{list, group.styleId, i};
                return &group.materials[i];
            }
        }
    }
    return nullptr;
}

const MaterialsLibrary::Material *MaterialsLibrary::find(quint64 uid) const
{
    // The cast is sound because findIn() alters no material and the result is handed out as const.
    return const_cast<MaterialsLibrary *>(this)->findIn(uid);
}

void MaterialsLibrary::insert(const Place &place, Material material)
{
    QList<Material> &list = groupOf(place.list, place.styleId, true)->materials;
    // The list may have shrunk since the place was noted: index 5 in a list of 3 inserts at 3, the
    // end.
    list.insert(std::min(place.index, list.size()), std::move(material));
}

QList<MaterialsLibrary::Material> MaterialsLibrary::materials(Kind kind, const QString &styleId) const
{
    const Groups &groups = m_lists[size_t(kind)];
    // For scenes and props the style is ignored and the first group is taken.
    for (const Group &group : groups)
        if (kind != Kind::character || group.styleId == styleId)
            return group.materials;
    return {};
}

// Changes only the list in memory; the store follows with the next save().
void MaterialsLibrary::add(Kind kind, const QString &styleId, MaterialRecord record)
{
    // Read before the record is moved into the list.
    const QString name = textMember(record, "name").value_or(QString());
    groupOf(int(kind), kind == Kind::character ? styleId : QString(), true)
        ->materials.append({m_nextUid++, std::move(record)});
    Q_EMIT changed();
    m_log.action(u"添加素材"_s, name);
}

bool MaterialsLibrary::isUploading(const MaterialRecord &record) const
{
    // Two materials of one image share the registration's mark, as they share its key.
    const QString key = materialUploadKey(record);
    return std::any_of(m_uploading.cbegin(), m_uploading.cend(), [&key](const QString &k) { return k == key; });
}

QCoro::Task<MaterialsLibrary::SaveReport> MaterialsLibrary::save(bool announce)
{
    return save(kEveryList, announce);
}

// Writes the chosen lists one after another from a snapshot. A failed list keeps its edits in
// m_lists and its old m_stored, so a later save() can try again.
QCoro::Task<MaterialsLibrary::SaveReport> MaterialsLibrary::save(std::array<bool, 3> lists, bool announce)
{
    const QPointer self(this);
    // The writes follow each other: the quit waits for the whole save.
    const PendingStoreWork pending(this);
    // Rendered now: the lists may change while the writes run.
    const std::array<Groups, 3> written = m_lists;
    // Builds a list's text when its turn comes, yet from the snapshot, so edits made during an
    // earlier write are not included.
    const auto textOf = [&written](int list) {
        if (list > 0) {
            QList<MaterialRecord> records;
            for (const Material &m : written[size_t(list)].value(0).materials)
                records.append(m.record);
            return dumpMaterialList(records);
        }
        QList<StyleMaterials> styles;
        for (const Group &group : written[0]) {
            StyleMaterials out{group.styleId, {}};
            for (const Material &m : group.materials)
                out.materials.append(m.record);
            styles.append(std::move(out));
        }
        return dumpCharacterMaterials(styles);
    };
    // Each list on its own: one that fails neither stops nor spoils the others.
    SaveReport report;
    for (int list = 0; list < 3; ++list) {
        if (!lists[size_t(list)])
            continue;
        QString &failure = report.failures[size_t(list)];
        if (!m_writable[size_t(list)]) {
            failure = u"无法读取，未写入"_s;
            continue;
        }
        // Set before the write starts, so that an open() during it can recognise the new content
        // and keep its uids.
        m_writing[size_t(list)] = written[size_t(list)];
        try {
            co_await settingOf(list).write(m_prefs, textOf(list));
        } catch (...) {
            failure = errorText(std::current_exception());
        }
        // The library may have been destroyed during the wait; members are used only past this
        // guard.
        ORV_GUARD(self, report);
        if (!failure.isEmpty())
            continue;
        m_stored[size_t(list)] = written[size_t(list)];
        // Without a page nothing unsaved is kept: the copy is what is stored.
        if (m_openPages == 0)
            replace(list, m_stored[size_t(list)]);
    }
    if (report.complete()) {
        m_log.info(u"素材库保存成功"_s);
        if (announce)
            Q_EMIT notice({u"素材保存成功!"_s, NoticeTone::primary, {}});
    } else {
        m_log.error(u"保存素材库失败"_s, report.failureText());
        if (announce)
            Q_EMIT notice({u"保存素材库失败: "_s + report.failureText(), NoticeTone::accent, {}});
    }
    co_return report;
}

// Takes the material out at once, then saves all three lists, which also writes other unsaved
// edits. If the write fails, the material returns with its old uid and record.
QCoro::Task<> MaterialsLibrary::remove(quint64 uid)
{
    Place place;
    Material *found = findIn(uid, &place);
    if (!found)
        co_return;
    const QString name = textMember(found->record, "name").value_or(QString());
    // Not null, since findIn() has just found the material in this group.
    QList<Material> &list = groupOf(place.list, place.styleId, false)->materials;
    Material taken = list.takeAt(place.index);
    Q_EMIT changed();
    const QPointer self(this);
    const SaveReport report = co_await save(false);
    ORV_GUARD(self);
    // Only the material's own list decides. On failure, an open() or close() during the wait may
    // already have brought the material back from m_stored, hence the lookup before the insert.
    const QString failure = report.failures[size_t(place.list)];
    if (failure.isEmpty()) {
        m_log.action(u"删除素材"_s, name.isEmpty() ? u"未命名"_s : name);
        Q_EMIT notice({u"素材已删除"_s, NoticeTone::primary, {}});
        co_return;
    }
    // The store still holds it: so does the library.
    if (!findIn(uid))
        insert(place, std::move(taken));
    Q_EMIT changed();
    Q_EMIT notice({u"删除失败: "_s + failure, NoticeTone::accent, kFailureNotice});
}

// Registers the material's file and stores the returned id and name on its record. The steps are:
// mark it in m_uploading, await the answer, find the material again by uid, save, remove the mark.
// Each way out after the guard clears the mark.
QCoro::Task<> MaterialsLibrary::upload(quint64 uid)
{
    const Material *material = findIn(uid);
    if (!material)
        co_return;
    const std::optional<QString> path = textMember(material->record, "path");
    if (!path || path->isEmpty()) {
        Q_EMIT notice({u"素材文件不存在"_s, NoticeTone::accent, {}});
        co_return;
    }
    if (isUploading(material->record))
        co_return;
    const QString name = materialName(material->record);
    // Marked before the first co_await, so a second call for this material, or for one with the
    // same key, returns at the check above.
    m_uploading.insert(uid, materialUploadKey(material->record));
    Q_EMIT changed();
    const QPointer self(this);
    // A paid registration: the quit waits until its answer is stored (within its limit).
    const PendingPaidAnswer paid(this, u"素材角色创建"_s);
    m_log.action(u"开始上传素材"_s, name);
    ApiService api = m_api.createApiService();

    QString failure;
    QString id;
    QString newName;
    bool withdrawn = false;
    try {
        // A material deleted meanwhile buys no registration.
        const UploadCharacterResponse answer =
            co_await api.uploadCharacter(*path, name, [self, uid] { return self && self->findIn(uid); });
        id = answer.id;
        newName = registeredMaterialName(answer.username);
    } catch (...) {
        // A handler cannot co_await, and the library may be gone here, so only locals are set; the
        // outcome is dealt with after the guard.
        withdrawn = RegistrationWithdrawn::is(std::current_exception());
        failure = errorText(std::current_exception());
    }
    ORV_GUARD(self);
    if (withdrawn) {
        m_uploading.remove(uid);
        Q_EMIT changed();
        m_log.warn(u"素材已删除，未创建角色"_s, name);
        Q_EMIT notice({u"素材已删除，未创建角色"_s, NoticeTone::accent, kFailureNotice});
        co_return;
    }
    if (failure.isEmpty()) {
        Place place;
        // Looked up anew: the pointer from the start may be stale after the wait.
        if (Material *held = findIn(uid, &place)) {
            setRegistration(held->record, id, newName);
            Q_EMIT changed();
            // A page that is open saves its additions with it, as its save would; without one the
            // material's own list is written.
            std::array<bool, 3> lists{};
            // For a prop, list 2, this gives {false, false, true}.
            lists[size_t(place.list)] = true;
            const SaveReport report = co_await save(m_openPages > 0 ? kEveryList : lists, false);
            ORV_GUARD(self);
            // A failure of another list does not fail this upload; save() has logged it.
            if (!report.failures[size_t(place.list)].isEmpty())
                failure = u"素材保存失败: "_s + report.failures[size_t(place.list)];
        } else {
            // The registration exists although its material is gone, so the id goes into the log
            // and the notice.
            failure = u"素材已删除，角色ID: "_s + id;
        }
    }
    // Cleared only after the save: until then the mark makes replace() keep a material that is not
    // stored yet.
    m_uploading.remove(uid);
    Q_EMIT changed();
    if (!failure.isEmpty()) {
        m_log.error(u"上传素材失败"_s, failure);
        Q_EMIT notice({u"上传失败: "_s + failure, NoticeTone::accent, kFailureNotice});
        co_return;
    }
    m_log.info(u"素材上传成功"_s, u"角色ID: "_s + id + u", 名称: "_s + newName);
    Q_EMIT notice({u"上传成功！角色名称已更新为: "_s + newName, NoticeTone::primary, kUploadedNotice});
}

} // namespace orv
