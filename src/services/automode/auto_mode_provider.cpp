/*
 * Keeps the automatic-mode projects in memory, stores them as JSON records and signals changes to
 * the screens. m_projects holds the live objects and m_order their listing order. Initialization
 * purges bad keys, loads and repairs the records, then restores the last active project. Saves go
 * through performSave, which renders a snapshot on a worker and skips the write if the project has
 * been deleted meanwhile. A record read with losses is first copied to a separate box, and saves
 * of that project wait for the copy. Tokens and call marks tie background work to the shots it was
 * started for.
 */
#include "services/automode/auto_mode_provider.h"

#include "platform/async.h"
#include "platform/box_store.h"
#include "platform/console.h"
#include "platform/preferences.h"
#include "platform/store_work.h"
#include "platform/unreadable_store_backup.h"
#include "services/automode/auto_mode_helpers.h"
#include "services/base/settings.h"
#include "services/generation/api_config_manager.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaMethod>
#include <QScopeGuard>

namespace orv {

namespace {

// Store keys are this prefix plus the bare id: project 5 is stored under project_5, while
// m_projects and m_order use 5.
const QString kPrefix = QStringLiteral("project_");
const Setting<QString> &kLastActive = settings::lastActiveProject;

// Takes off one prefix at most: project_5 becomes 5 and 5 stays 5, but project_project_5 becomes
// project_5, so doubled keys need their own handling.
QString stripPrefix(const QString &id)
{
    return id.startsWith(kPrefix) ? id.mid(kPrefix.size()) : id;
}

void log(const QString &line)
{
    console::print(QStringLiteral("[AutoModeProvider] ") + line);
}

QString boolText(bool b)
{
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

// Nothing is loaded here. The projects arrive with initialize, which createNewProject and
// initializeProject run themselves when it has not happened yet.
AutoModeProvider::AutoModeProvider(BoxStore &boxes, Preferences &preferences, ApiConfigManager &config,
                                   HttpClient &http, HeavyTaskRunner &heavy, TemplateLookup templates, QObject *parent)
    : QObject(parent), m_boxes(boxes), m_prefs(preferences), m_config(config), m_http(http), m_heavy(heavy),
      m_templates(std::move(templates))
{
    // The holder may be asked after the provider is gone; the QPointer then reads null and an
    // empty set is reported instead of touching a dead object.
    m_config.jobKeys().addHolder([self = QPointer(this)]() -> std::optional<QSet<QString>> {
        return self ? self->jobKeysInUse() : QSet<QString>();
    });
    // A stored error about the setup can lose its cause when the configuration changes, so a
    // change triggers a recheck of the messages.
    connect(&m_config, &ApiConfigManager::changed, this, &AutoModeProvider::dropSettledSetupFailures);
}

AutoModeProvider::~AutoModeProvider() = default;

// Opens the box, purges doubled keys, remembers the current save folders, loads the projects and
// picks the last active one, in that order. Later calls return at once. A failure is logged and
// still sets m_initialized, so callers go on with whatever was loaded, and code that needs the box
// has to test m_box.
QCoro::Task<> AutoModeProvider::initialize()
{
    if (m_initialized)
        co_return;
    const QPointer self(this);
    // A second caller waits for the run in progress: loading again would replace the project
    // objects that the first caller's screens already hold.
    if (m_initializing) {
        // Polls every 5 ms. The flag is cleared after success and after a caught failure alike, so
        // the wait ends either way.
        while (m_initializing) {
            co_await delay(std::chrono::milliseconds(5));
            ORV_GUARD(self);
        }
        co_return;
    }
    // Set before the first await: a second call made during the load sees it and waits instead of
    // starting a load of its own.
    m_initializing = true;
    try {
        Box *box = co_await m_boxes.openBox(QString::fromLatin1(boxName));
        ORV_GUARD(self);
        m_box = box;
        co_await purgeCorruptedKeys();
        ORV_GUARD(self);
        // Pictures and clips an earlier run saved into today's folders stay usable after a change.
        for (const auto *setting : {&settings::imageSavePath, &settings::videoSavePath}) {
            // A setting of the wrong type is passed over, so the other folder is still remembered
            // and loading goes on.
            try {
                rememberSaveFolder(setting->get(m_prefs));
            } catch (const TypeError &) {
            }
        }
        co_await loadAllProjects();
        ORV_GUARD(self);
        const std::optional<QString> last = readOrKeepAside(m_prefs, kLastActive);
        if (last && !last->isEmpty()) {
            // The stored value may carry the prefix or not, while m_projects is keyed by the bare
            // id.
            const QString id = stripPrefix(*last);
            if (m_projects.contains(id)) {
                m_currentProjectId = id;
                log(QStringLiteral("自动恢复最后活动的项目: ") + id);
            } else {
                // The remembered project did not load, so the preference is dropped rather than
                // tried again at the next start.
                co_await kLastActive.remove(m_prefs);
                ORV_GUARD(self);
            }
        }
        m_initialized = true;
        safeNotifyListeners();
    } catch (...) {
        console::printCaughtDetailed(QStringLiteral("AutoModeProvider 初始化失败"), std::current_exception());
        ORV_GUARD(self);
        m_initialized = true;
    }
    // Cleared after m_initialized is set, so a waiting caller finds the provider ready when its
    // loop ends.
    m_initializing = false;
}

// Removes doubled-prefix keys ahead of loadAllProjects. Errors are logged and swallowed, since
// loading does not depend on the purge: loadAllProjects skips keys that start with the doubled
// prefix and queues them for deletion itself.
QCoro::Task<> AutoModeProvider::purgeCorruptedKeys()
{
    if (!m_box)
        co_return;
    const QPointer self(this);
    try {
        log(QStringLiteral("开始清理损坏的重复键..."));
        // The keys are gathered first and removed in a second pass, so no removal happens while
        // the key list is being walked.
        QStringList bad;
        for (const QString &k : m_box->keys()) {
            if (k.contains(QStringLiteral("project_project_")))
                bad << k;
        }
        if (bad.isEmpty()) {
            log(QStringLiteral("✓ 没有发现损坏的键"));
            co_return;
        }
        log(QStringLiteral("发现 %1 个损坏的键").arg(bad.size()));
        for (const QString &k : bad) {
            // The try sits inside the loop, so one key that cannot be deleted does not keep the
            // others from going.
            try {
                co_await m_box->remove(k);
                ORV_GUARD(self);
                log(QStringLiteral("✓ 已删除损坏的键: ") + k);
            } catch (...) {
                console::printCaughtDetailed(QStringLiteral("删除损坏键失败: ") + k, std::current_exception());
                ORV_GUARD(self);
            }
        }
        co_await m_box->flush();
        ORV_GUARD(self);
        log(QStringLiteral("✓ 清理完成"));
    } catch (...) {
        console::printCaughtDetailed(QStringLiteral("清理损坏键失败"), std::current_exception());
    }
}

// Decodes the records on a worker, then repairs and registers them one by one. A record that
// cannot be decoded is logged and skipped, with its stored text untouched. Keys to drop are
// collected in toDelete and removed after the loop, followed by a single flush.
QCoro::Task<> AutoModeProvider::loadAllProjects()
{
    if (!m_box)
        co_return;
    const QPointer self(this);
    try {
        const QStringList keys = m_box->keys();
        QStringList toDelete;
        log(QStringLiteral("开始加载项目，发现 %1 个存储键").arg(keys.size()));
        // Decoding hundreds of records is heavy; it runs on a worker, the repairs stay here.
        struct Parsed {
            // A slot ends in one of three ways: project set, error set, or empty true. The damaged
            // text accompanies a project that did decode.
            std::optional<AutoModeProject> project;
            std::exception_ptr error;
            bool empty = false;
            // The stored text of a record read with items left out.
            std::optional<QByteArray> damagedText;
        };
        // keys, raws and parsed share one index, so a missing or undecodable record still takes up
        // its slot.
        QList<std::optional<QByteArray>> raws;
        for (const QString &k : keys)
            raws.append(m_box->get(k));
        const std::vector<Parsed> parsed = co_await runOnWorker([raws = std::move(raws)] {
            std::vector<Parsed> out;
            out.reserve(raws.size());
            for (const auto &raw : raws) {
                Parsed p;
                // A stored JSON null counts as no data, just like a missing value.
                if (!raw || raw->trimmed() == "null") {
                    p.empty = true;
                } else {
                    try {
                        int unreadable = 0;
                        p.project.emplace(AutoModeProject::fromJson(parseJson(*raw), &unreadable));
                        if (unreadable > 0)
                            p.damagedText = *raw;
                    } catch (...) {
                        // The exception travels back in the slot, so one bad record does not end
                        // the batch; it is rethrown for its own key in the loop below.
                        p.error = std::current_exception();
                    }
                }
                out.push_back(std::move(p));
            }
            return out;
        });
        ORV_GUARD(self);
        for (qsizetype i = 0; i < keys.size(); ++i) {
            const QString &k = keys[i];
            try {
                if (k.startsWith(QStringLiteral("project_project_"))) {
                    log(QStringLiteral("发现重复前缀键，标记删除: ") + k);
                    toDelete << k;
                    continue;
                }
                if (parsed[i].empty) {
                    log(QStringLiteral("⚠️ 跳过空数据键: ") + k);
                    continue;
                }
                if (parsed[i].error)
                    std::rethrow_exception(parsed[i].error);
                // Copied out of the const result into the shared object that m_projects will hold.
                auto project = std::make_shared<AutoModeProject>(*parsed[i].project);
                // The key names the project (a record without an id takes it from there).
                const QString b = stripPrefix(k);
                // The key project_ gets here, as nothing is left of it once the prefix is off.
                if (b.isEmpty()) {
                    // A key without a name: kept aside whole, and only then taken out of the way.
                    log(QStringLiteral("⚠️ 跳过无效项目（ID为空）: ") + k);
                    if (const auto raw = m_box->get(k)) {
                        co_await keepAsideUnreadable(k, k, *raw);
                        ORV_GUARD(self);
                    }
                    // While the copy has not landed, m_asideDue still lists the key, and the
                    // record stays in the box for a later start. The entry itself is dropped right
                    // after, because no project with this name will be saved to retry it.
                    if (!m_asideDue.contains(k))
                        toDelete << k;
                    m_asideDue.remove(k);
                    continue;
                }
                if (parsed[i].damagedText) {
                    co_await keepAsideUnreadable(b, k, *parsed[i].damagedText);
                    ORV_GUARD(self);
                }
                // While the copy has not landed, the repairs below leave the stored record alone.
                const bool asideDue = m_asideDue.contains(b);
                bool idChanged = false;
                // Key 5 holding id project_5 gives b = 5: the project takes id 5, the key 5 is
                // queued for deletion and the record goes under project_5. Key project_5 holding
                // id 7 also becomes project 5, but there the key is already right and is rewritten
                // in place.
                if (project->id() != b) {
                    log(QStringLiteral("项目 ID 不匹配: 存储键=%1, 项目ID=%2, 标准化为=%3").arg(k, project->id(), b));
                    project = std::make_shared<AutoModeProject>(project->withId(b));
                    idChanged = true;
                    if (k != kPrefix + b && !asideDue)
                        toDelete << k;
                }
                // Only steps that need shots are taken back; a project at its character or storyboard
                // step legitimately has none yet and must reopen where it was.
                const bool needsShots = project->currentStep >= AutoModeStep::image;
                // The script is tested first: a project at the image step with a script, a layout
                // and no shots goes back to the script step, and the layout step is chosen when
                // the script is empty. With neither text the step is kept. The comparison above
                // relies on the step values being declared in working order.
                if (needsShots && project->scenes.isEmpty() && !project->currentScript.isEmpty()) {
                    project->currentStep = AutoModeStep::script;
                    project->isProcessing = false;
                    project->generationStatus.reset();
                    log(QStringLiteral("检测到部分完成的项目 (剧本阶段): ") + b);
                } else if (needsShots && project->scenes.isEmpty() && !project->currentLayout.isEmpty()) {
                    project->currentStep = AutoModeStep::layout;
                    project->isProcessing = false;
                    project->generationStatus.reset();
                    log(QStringLiteral("检测到部分完成的项目 (分镜阶段): ") + b);
                }
                // Nothing runs for a project just loaded: a stored "processing" state would block
                // every input for good. Shots keep the images and clips they already have.
                project->isProcessing = false;
                project->generationStatus.reset();
                for (auto &c : project->characters) {
                    // Progress is rebuilt from what exists, 1.0 with a stored address and 0.0
                    // without, so an interrupted picture does not stay half done.
                    if (c.isGeneratingImage || c.generationStatus)
                        c = c.copyWith({.isGeneratingImage = false,
                                        .imageGenerationProgress = c.imageUrl ? 1.0 : 0.0,
                                        .generationStatus = none});
                }
                bool cleared = false;
                QList<SceneModel> shots = project->scenes;
                for (auto &s : shots) {
                    // A queued shot counts as running too. Shots that match none of these
                    // conditions are left out, because the copy would reset their status to idle.
                    if (s.isGeneratingImage || s.isGeneratingVideo || s.status == SceneStatus::queueing ||
                        s.status == SceneStatus::processing) {
                        s = s.copyWith({.isGeneratingImage = false,
                                        .isGeneratingVideo = false,
                                        .imageGenerationProgress = s.hasImage() ? 1.0 : 0.0,
                                        .videoGenerationProgress = s.hasVideoUrl() ? 1.0 : 0.0,
                                        .generationStatus = none,
                                        .status = SceneStatus::idle});
                    }
                }
                // A stored path whose file is gone is cleared, so later steps do not rely on it;
                // the shot's other fields stay. The cleared flag makes the repaired record get
                // saved once the project is registered.
                for (auto &s : shots) {
                    if (s.localImagePath && !s.localImagePath->isEmpty() && !QFileInfo::exists(*s.localImagePath)) {
                        log(QStringLiteral("项目 %1 场景 %2 本地图片文件不存在").arg(b).arg(s.index));
                        s = s.copyWith({.localImagePath = none});
                        cleared = true;
                    }
                }
                for (auto &s : shots) {
                    if (s.localVideoPath && !s.localVideoPath->isEmpty() && !QFileInfo::exists(*s.localVideoPath)) {
                        log(QStringLiteral("项目 %1 场景 %2 本地视频文件不存在").arg(b).arg(s.index));
                        s = s.copyWith({.localVideoPath = none});
                        cleared = true;
                    }
                }
                project->scenes = std::move(shots);
                // With a copy still due, the corrected id lives in memory alone and the stored
                // record waits for performSave, which lands the copy before it writes.
                if (idChanged && !asideDue) {
                    co_await m_box->put(kPrefix + b, dumpJson(project->toJson()));
                    ORV_GUARD(self);
                }
                // Two keys can name one project, such as 5 and project_5. The id is listed once,
                // and the record read later replaces the earlier one in m_projects.
                if (!m_projects.contains(b))
                    m_order << b;
                m_projects.insert(b, project);
                // The project is registered before its work resumes, because isLive and
                // tokenCurrent look it up in m_projects.
                resumeVideoJobs(project);
                resumeLocalCopies(project);
                if (cleared) {
                    co_await saveImmediately(b);
                    ORV_GUARD(self);
                }
                log(QStringLiteral("✓ 成功恢复项目: ID=%1, 标题=%2, 场景数=%3, 当前步骤=%4")
                        .arg(b, project->title())
                        .arg(project->scenes.size())
                        .arg(autoModeStepText(project->currentStep)));
            } catch (...) {
                const auto error = std::current_exception();
                log(QStringLiteral("⚠️ 跳过损坏的项目 [%1]: ").arg(k) + errorText(error));
                log(QStringLiteral("堆栈: ") + errorTrace(error));
                ORV_GUARD(self);
            }
        }
        if (!toDelete.isEmpty()) {
            log(QStringLiteral("开始清理 %1 个混乱的存储键...").arg(toDelete.size()));
            for (const QString &k : toDelete) {
                try {
                    co_await m_box->remove(k);
                    ORV_GUARD(self);
                    log(QStringLiteral("✓ 已删除混乱键: ") + k);
                } catch (...) {
                    console::printCaughtDetailed(QStringLiteral("删除键失败: ") + k, std::current_exception());
                    ORV_GUARD(self);
                }
            }
            co_await m_box->flush();
            ORV_GUARD(self);
            log(QStringLiteral("✓ 清理完成"));
        }
        log(QStringLiteral("✓ 已加载 %1 个项目").arg(m_projects.size()));
        safeNotifyListeners();
    } catch (...) {
        console::printCaughtDetailed(QStringLiteral("加载所有项目失败"), std::current_exception());
    }
}

// Marks the project as changed and starts a save that nobody awaits; performSave logs its own
// failure and raises the flag again. An unknown id is ignored.
void AutoModeProvider::markDirty(const QString &projectId)
{
    const auto p = m_projects.value(projectId);
    if (!p)
        return;
    p->hasUnsavedChanges = true;
    p->lastModified = QDateTime::currentMSecsSinceEpoch();
    startDetached(saveToDisk(projectId));
}

// Takes the same path as saveImmediately: neither one delays the write, and both end when
// performSave has ended.
QCoro::Task<> AutoModeProvider::saveToDisk(QString projectId)
{
    co_await performSave(projectId);
}

QCoro::Task<> AutoModeProvider::saveImmediately(QString projectId)
{
    co_await performSave(projectId);
}

// Snapshots the project, renders it on a worker, lands a due backup copy, checks that the same
// object is still registered, then puts and flushes. Failures are logged and not thrown, so a
// caller sees them through hasUnsavedChanges. The id is used as given to find the project and
// without its prefix to build the store key.
QCoro::Task<> AutoModeProvider::performSave(QString projectId)
{
    const auto project = m_projects.value(projectId);
    if (!project) {
        log(QStringLiteral("✗ 警告: 项目不存在于内存中，跳过保存: ") + projectId);
        co_return;
    }
    if (!m_box) {
        log(QStringLiteral("⚠️ 存储 Box 未打开，无法保存项目: ") + projectId);
        co_return;
    }
    const QPointer self(this);
    // The record is rendered before it is written: quitting waits for both.
    const PendingStoreWork pending(this);
    ++m_savesInFlight;
    // The count has to fall on every way out, early returns and exceptions included. self is
    // tested because the provider may be gone by the time the coroutine unwinds.
    const auto ended = qScopeGuard([self] {
        if (self)
            --self->m_savesInFlight;
    });
    try {
        project->isSaving = true;
        // Cleared before the snapshot is taken, so a change marked while the worker renders sets
        // it again and is not mistaken for saved.
        project->hasUnsavedChanges = false;
        safeNotifyListeners();
        const QString bare = stripPrefix(projectId);
        if (bare != projectId)
            log(QStringLiteral("清理项目 ID 前缀: %1 -> %2").arg(projectId, bare));
        const QString key = kPrefix + bare;
        // The record is built and rendered on a worker: a 100-shot project is too big to render
        // on the event loop. Of overlapping saves, the one started last is what the box keeps.
        AutoModeProject snapshot = *project;
        // The record has to carry the id its key names, or the next load would treat it as
        // mismatched and rewrite it.
        if (snapshot.id() != bare) {
            log(QStringLiteral("⚠️ 警告: 项目 ID 不匹配! 期望: %1, 实际: %2").arg(bare, snapshot.id()));
            snapshot = snapshot.withId(bare);
        }
        // Drawn before the first await, so the numbers follow the order in which saves began; a
        // small project state saved second may well finish rendering first.
        const quint64 version = m_saveOrders[bare].next();
        struct Rendered {
            QByteArray text;
            qsizetype chars = 0;
        };
        const Rendered rendered = co_await runOnWorker([snapshot = std::move(snapshot)] {
            Rendered r{dumpJson(snapshot.toJson()), 0};
            r.chars = QString::fromUtf8(r.text).size();
            return r;
        });
        ORV_GUARD(self);
        // The stored record still holds the items that could not be read. If landAsideCopy throws,
        // the put below is not reached and the catch block marks the project as unsaved.
        if (m_asideDue.contains(bare)) {
            co_await landAsideCopy(bare);
            ORV_GUARD(self);
        }
        // Deleted (or replaced) meanwhile: nothing may write it back.
        if (m_projects.value(projectId) != project)
            co_return;
        if (m_saveOrders[bare].handOn(version)) {
            co_await m_box->put(key, rendered.text);
            ORV_GUARD(self);
        }
        // Runs even when this save did not put its own text, so awaiting a save still includes a
        // flush.
        co_await m_box->flush();
        ORV_GUARD(self);
        project->lastModified = QDateTime::currentMSecsSinceEpoch();
        log(QStringLiteral("✓ 已保存项目到磁盘: %1 (存储键: %2, ID: %3)").arg(bare, key, bare));
        log(QStringLiteral("项目数据大小: %1 字符").arg(rendered.chars));
    } catch (...) {
        const auto error = std::current_exception();
        log(QStringLiteral("✗ 保存项目 %1 失败: ").arg(projectId) + errorText(error));
        log(QStringLiteral("堆栈: ") + errorTrace(error));
        ORV_GUARD(self);
        // The flag goes back up only on the object that is still registered, not on a successor
        // loaded under the same id.
        if (m_projects.value(projectId) == project)
            project->hasUnsavedChanges = true;
    }
    if (const auto p = m_projects.value(projectId))
        p->isSaving = false;
    safeNotifyListeners();
}

// A failure is logged and swallowed, so creating or opening a project still succeeds when the
// preference cannot be written.
QCoro::Task<> AutoModeProvider::saveLastActiveProject(QString projectId)
{
    try {
        co_await kLastActive.write(m_prefs, projectId);
    } catch (...) {
        console::printCaughtDetailed(QStringLiteral("保存最后活动项目失败"), std::current_exception());
    }
}

// Starts the saves of the listed projects before awaiting the first one, so their renderings
// overlap instead of queueing behind one another. The ids are copied because a save notifies
// listeners while the loop is still running.
QCoro::Task<> AutoModeProvider::saveAllProjects()
{
    log(QStringLiteral("开始保存所有活动项目..."));
    const QPointer self(this);
    std::vector<QCoro::Task<>> writes;
    const QStringList ids = m_order;
    for (const QString &id : ids)
        writes.push_back(performSave(id));
    for (auto &w : writes)
        co_await std::move(w);
    ORV_GUARD(self);
    log(QStringLiteral("已保存 %1 个项目").arg(m_projects.size()));
}

// Registers an empty project, makes it current and awaits its first save before returning the id.
// Initialization comes first so that the id check below sees the loaded projects and the opened
// box.
QCoro::Task<QString> AutoModeProvider::createNewProject(QString title)
{
    const QPointer self(this);
    if (!m_initialized) {
        co_await initialize();
        ORV_GUARD(self, {});
    }
    // Ids come from the clock; two projects made in one millisecond must not share one.
    QString id = QString::number(automode::uniqueMillis());
    // Both places are checked because a record that failed to decode is in the box but not in
    // m_projects; reusing its id would overwrite it.
    while (m_projects.contains(id) || (m_box && m_box->contains(kPrefix + id)))
        id = QString::number(automode::uniqueMillis());
    log(QStringLiteral("创建新项目: %1, 标题: %2").arg(id, title));
    auto project = std::make_shared<AutoModeProject>(id, title);
    m_order << id;
    m_projects.insert(id, project);
    m_currentProjectId = id;
    co_await saveImmediately(id);
    ORV_GUARD(self, {});
    co_await saveLastActiveProject(id);
    ORV_GUARD(self, {});
    safeNotifyListeners();
    log(QStringLiteral("✓ 新项目已创建: ") + id);
    co_return id;
}

// Makes a project current, from memory when it is loaded and from the box otherwise; the id may
// come with its prefix. Unlike loadAllProjects it throws when the box is not open or the record is
// missing, empty or undecodable, and the current project then stays what it was.
QCoro::Task<> AutoModeProvider::initializeProject(QString projectId)
{
    const QPointer self(this);
    if (!m_initialized) {
        co_await initialize();
        ORV_GUARD(self);
    }
    if (projectId.isEmpty())
        throw std::invalid_argument("projectId 不能为空");
    const QString id = stripPrefix(projectId);
    if (id != projectId)
        log(QStringLiteral("清理项目 ID: %1 -> %2").arg(projectId, id));
    log(QStringLiteral("加载项目: ") + id);
    auto has = [](const QString &s) { return s.isEmpty() ? QStringLiteral("无") : QStringLiteral("有"); };
    // The live object wins over the stored record: decoding the record again would replace an
    // object that screens and running steps hold, along with its unsaved changes.
    if (const auto p = m_projects.value(id)) {
        log(QStringLiteral("✓ 项目已存在于内存中: ") + id);
        log(QStringLiteral("项目详情: 标题=%1, 剧本=%2, 分镜=%3, 场景数=%4")
                .arg(p->title(), has(p->currentScript), has(p->currentLayout))
                .arg(p->scenes.size()));
        m_currentProjectId = id;
        co_await saveLastActiveProject(id);
        ORV_GUARD(self);
        safeNotifyListeners();
        co_return;
    }
    if (!m_box)
        throw Exception(QStringLiteral("存储 Box 未打开"));
    const QString key = kPrefix + id;
    if (!m_box->contains(key))
        throw Exception(QStringLiteral("项目不存在: ") + key);
    const auto raw = m_box->get(key);
    if (!raw || raw->trimmed() == "null")
        throw Exception(QStringLiteral("项目数据为空: ") + key);
    ProjectPtr project;
    int unreadable = 0;
    try {
        project = std::make_shared<AutoModeProject>(AutoModeProject::fromJson(parseJson(*raw), &unreadable));
    } catch (...) {
        const auto error = std::current_exception();
        log(QStringLiteral("✗ 加载已存在项目失败: ") + errorText(error));
        log(QStringLiteral("堆栈: ") + errorTrace(error));
        throw Exception(QStringLiteral("加载项目失败: ") + errorText(error));
    }
    // Done before the project is registered, so a copy that could not land is already listed in
    // m_asideDue when the first save comes.
    if (unreadable > 0) {
        co_await keepAsideUnreadable(id, key, *raw);
        ORV_GUARD(self);
    }
    auto len = [](const QString &s) {
        return s.isEmpty() ? QStringLiteral("无") : QStringLiteral("有(%1字符)").arg(s.size());
    };
    log(QStringLiteral("✓ 从 Box 加载项目: ") + id);
    log(QStringLiteral("项目详情: 标题=%1, 剧本=%2, 分镜=%3, 场景数=%4")
            .arg(project->title(), len(project->currentScript), len(project->currentLayout))
            .arg(project->scenes.size()));
    m_order << id;
    m_projects.insert(id, project);
    m_currentProjectId = id;
    co_await saveLastActiveProject(id);
    ORV_GUARD(self);
    safeNotifyListeners();
}

// Removes the project from memory, then from the box, then from the current and last active ids.
// An error is logged and rethrown; memory has been cleared by then, so a record that could not be
// removed may come back at the next load.
QCoro::Task<> AutoModeProvider::deleteProject(QString projectId)
{
    const QPointer self(this);
    try {
        log(QStringLiteral("开始永久删除项目: ") + projectId);
        const QString bare = stripPrefix(projectId);
        // Out of memory and stopped first, so no running batch or pending save writes it back.
        for (const QString &id : {projectId, bare}) {
            // The id may arrive with or without its prefix, so both spellings are stopped and
            // cleared; when they are equal the second pass changes nothing.
            m_stopFlags.insert(id, true);
            m_order.removeAll(id);
            m_projects.remove(id);
            m_asideDue.remove(id);
        }
        if (m_box) {
            const QString key = kPrefix + bare;
            // A save that resumes during this await no longer finds its project in m_projects and
            // returns before its put.
            co_await m_box->remove(key);
            ORV_GUARD(self);
            log(QStringLiteral("✓ 已从 Box 删除键: ") + key);
            if (bare != projectId) {
                co_await m_box->remove(projectId);
                ORV_GUARD(self);
                log(QStringLiteral("✓ 已删除备用键: ") + projectId);
            }
            co_await m_box->flush();
            ORV_GUARD(self);
            log(QStringLiteral("✓ 已刷新到磁盘"));
        }
        log(QStringLiteral("✓ 已从内存删除"));
        if (m_currentProjectId && (*m_currentProjectId == projectId || *m_currentProjectId == bare)) {
            m_currentProjectId.reset();
            log(QStringLiteral("✓ 已重置当前项目"));
        }
        // The preference is compared in each spelling: deleting project 5 clears a stored 5 as
        // well as a stored project_5.
        const std::optional<QString> last = readOrKeepAside(m_prefs, kLastActive);
        if (last && (*last == projectId || *last == kPrefix + projectId || *last == bare)) {
            co_await kLastActive.remove(m_prefs);
            ORV_GUARD(self);
            log(QStringLiteral("✓ 已清除最后活动项目记录"));
        }
        safeNotifyListeners();
        log(QStringLiteral("✓ 项目 %1 已永久删除").arg(projectId));
    } catch (...) {
        const auto error = std::current_exception();
        log(QStringLiteral("✗ 删除项目失败: ") + errorText(error));
        log(QStringLiteral("堆栈: ") + errorTrace(error));
        throw;
    }
}

// Empties the memory, the box and the last active preference. An error is logged and rethrown,
// with memory already empty at that point.
QCoro::Task<> AutoModeProvider::forceClearAllData()
{
    const QPointer self(this);
    try {
        log(QStringLiteral("⚠️ 开始核清理所有自动模式项目数据..."));
        // Memory first and every batch stopped, so nothing writes a project back afterwards.
        for (const QString &id : std::as_const(m_order))
            m_stopFlags.insert(id, true);
        // From here on isLive is false for projects that running work still holds, so its
        // token-checked updates no longer apply.
        m_projects.clear();
        m_order.clear();
        // Pending backup copies are given up along with the records they belong to.
        m_asideDue.clear();
        m_currentProjectId.reset();
        if (m_box) {
            co_await m_box->clear();
            ORV_GUARD(self);
            log(QStringLiteral("✓ 已清空 Box"));
            co_await m_box->flush();
            ORV_GUARD(self);
            log(QStringLiteral("✓ 已刷新到磁盘"));
        }
        log(QStringLiteral("✓ 已清空内存"));
        co_await kLastActive.remove(m_prefs);
        ORV_GUARD(self);
        log(QStringLiteral("✓ 已删除最后活动项目偏好"));
        safeNotifyListeners();
        log(QStringLiteral("✓ 核清理完成，所有数据已彻底删除"));
    } catch (...) {
        const auto error = std::current_exception();
        log(QStringLiteral("✗ 核清理失败: ") + errorText(error));
        log(QStringLiteral("堆栈: ") + errorTrace(error));
        throw;
    }
}

// Takes the project back to an empty script step under the same id and title. The object is
// changed in place, so pointers held elsewhere stay live. An unknown id is ignored.
void AutoModeProvider::resetProject(const QString &projectId)
{
    const auto p = m_projects.value(projectId);
    if (!p)
        return;
    p->currentStep = AutoModeStep::script;
    p->currentScript.clear();
    p->currentLayout.clear();
    // Goes through replaceScenes so that late results of jobs for the old shots are refused by
    // their tokens.
    replaceScenes(p, {});
    p->isProcessing = false;
    p->errorMessage.reset();
    p->finalVideoUrl.reset();
    p->generationStatus.reset();
    markDirty(projectId);
    safeNotifyListeners();
}

// Looks the id up as given, then in the other spelling: project_5 is tried again as 5, and 5 as
// project_5. Null means that neither is loaded; the box is not consulted.
ProjectPtr AutoModeProvider::getProjectById(const QString &projectId) const
{
    if (const auto p = m_projects.value(projectId))
        return p;
    return m_projects.value(projectId.startsWith(kPrefix) ? projectId.mid(kPrefix.size()) : kPrefix + projectId);
}

// Follows m_order, which lists projects in the order they were loaded or created, so the result
// does not depend on how m_projects is arranged.
QList<QPair<QString, ProjectPtr>> AutoModeProvider::allProjects() const
{
    QList<QPair<QString, ProjectPtr>> out;
    for (const QString &id : m_order)
        out.append({id, m_projects.value(id)});
    return out;
}

// Null both when nothing is selected and when the selected id is no longer loaded.
ProjectPtr AutoModeProvider::currentProject() const
{
    return m_currentProjectId ? m_projects.value(*m_currentProjectId) : nullptr;
}

// Clears the stored errors that the configuration now reports as settled, and saves the projects
// concerned. A project in the middle of a step is passed over, so its message stays with the run.
void AutoModeProvider::dropSettledSetupFailures()
{
    bool dropped = false;
    for (auto it = m_projects.cbegin(); it != m_projects.cend(); ++it) {
        const ProjectPtr &p = it.value();
        if (p->isProcessing || !p->errorMessage || !m_config.isSettledSetupFailure(*p->errorMessage))
            continue;
        p->errorMessage.reset();
        markDirty(it.key());
        dropped = true;
    }
    if (dropped)
        safeNotifyListeners();
}

// Logs a summary of the current project and emits changed. Without a connected receiver it logs
// the skip and emits nothing. The current project may be null, in which case the summary shows
// zero lengths.
void AutoModeProvider::safeNotifyListeners()
{
    static const QMetaMethod signal = QMetaMethod::fromSignal(&AutoModeProvider::changed);
    if (!isSignalConnected(signal)) {
        console::print(QStringLiteral("⚠️ [UI Update] Skipped notification - disposed: %1, hasListeners: false")
                           .arg(boolText(m_disposed)));
        return;
    }
    const auto p = currentProject();
    console::print(QStringLiteral("📢 [UI Update] Notifying listeners"));
    console::print(
        QStringLiteral("📢 [UI State] Current Step: %1, isProcessing: %2")
            .arg(p ? autoModeStepText(p->currentStep) : QStringLiteral("无项目"), boolText(p && p->isProcessing)));
    console::print(QStringLiteral("📢 [UI State] Script length: %1, Scenes: %2")
                       .arg(p ? p->currentScript.size() : 0)
                       .arg(p ? p->scenes.size() : 0));
    console::print(QStringLiteral("📢 [UI State] Has listeners: true, Is disposed: %1").arg(boolText(m_disposed)));
    Q_EMIT changed();
}

// The key joins project, kind of call and position, so one shot can have calls of different kinds
// under way at the same time.
bool AutoModeProvider::isCalling(const QString &projectId, PaidCall call, int position) const
{
    return m_calls.contains({projectId, call, position});
}

// Claims the key for the lifetime of this object. A key already held is left to its owner: the
// mark then takes no serial and makes no entry. A successful claim notifies listeners, since the
// answer of isCalling has changed.
AutoModeProvider::CallMark::CallMark(AutoModeProvider &provider, CallKey key) : m_provider(&provider), m_key(key)
{
    if (provider.m_calls.contains(m_key))
        return;
    // The serial tells successive calls under one key apart; endCall compares it before erasing.
    m_serial = ++provider.m_callSerial;
    provider.m_calls.insert(m_key, {m_serial, 0});
    provider.safeNotifyListeners();
}

// Being a destructor, this ends the call after a normal return and after an exception alike. The
// provider is tested because it may have gone first.
AutoModeProvider::CallMark::~CallMark()
{
    if (m_provider && taken())
        m_provider->endCall(m_key, m_serial);
}

// Ties the entry to a video job, so that videoJobStored can end the call while the mark still
// exists. The serial check keeps an old mark from altering the entry of a newer call.
void AutoModeProvider::CallMark::followVideoJob(quint64 token)
{
    if (!m_provider || !taken())
        return;
    const auto it = m_provider->m_calls.find(m_key);
    if (it != m_provider->m_calls.end() && it->serial == m_serial)
        it->videoToken = token;
}

// Either videoJobStored or the mark's destructor may come first; the later one finds no entry or a
// different serial. If call 7 ended early and call 8 took the key, the mark of 7 compares 8 with 7
// and leaves the entry alone.
void AutoModeProvider::endCall(const CallKey &key, quint64 serial)
{
    const auto it = m_calls.constFind(key);
    if (it == m_calls.cend() || it->serial != serial)
        return;
    m_calls.erase(it);
    safeNotifyListeners();
}

// Ends the call once its job is stored. A token that does not match the one set by followVideoJob
// changes nothing, so an older job cannot end a newer call.
void AutoModeProvider::videoJobStored(const ProjectPtr &project, int position, quint64 token)
{
    const CallKey key{project->id(), PaidCall::shotVideo, position};
    const auto it = m_calls.constFind(key);
    if (it != m_calls.cend() && it->videoToken == token)
        endCall(key, it->serial);
}

// Lists a damaged record's text in m_asideDue and tries to copy it at once. A failed copy is
// logged and not thrown: the entry stays due, and performSave tries again before it writes over
// the record.
QCoro::Task<> AutoModeProvider::keepAsideUnreadable(QString bareId, QString storeKey, QByteArray text)
{
    const QPointer self(this);
    // Copies of project_5 are named project_5_unreadable_ plus a millisecond stamp, so the prefix
    // finds the earlier copies of the same record.
    const QString prefix = storeKey + QStringLiteral("_unreadable_");
    try {
        Box *box = co_await asideBox();
        ORV_GUARD(self);
        // The same record met again (a later start before anything wrote over it) is kept once.
        for (const QString &k : box->keys()) {
            if (k.startsWith(prefix) && box->get(k) == text)
                co_return;
        }
    } catch (...) {
        // Without the box no earlier copy can be looked for. The text is still registered below,
        // which holds back saves until it lands.
        console::printCaughtDetailed(QStringLiteral("打开备份存储失败"), std::current_exception());
        ORV_GUARD(self);
    }
    qint64 stamp = QDateTime::currentMSecsSinceEpoch();
    // Moves on from a stamp already in use: if 1000 is taken, 1001 is tried, so an earlier copy is
    // not overwritten.
    while (m_asideBox && m_asideBox->contains(prefix + QString::number(stamp)))
        ++stamp;
    // Registered before the first attempt, so a save that runs during the await sees that a copy
    // is due.
    m_asideDue.insert(bareId, {storeKey, prefix + QString::number(stamp), std::move(text)});
    try {
        co_await landAsideCopy(bareId);
    } catch (...) {
        log(errorText(std::current_exception()));
    }
}

// Opens the box on first use and keeps the pointer. If opening throws, the pointer stays null and
// the next call tries again.
QCoro::Task<Box *> AutoModeProvider::asideBox()
{
    if (!m_asideBox) {
        const QPointer self(this);
        Box *box = co_await m_boxes.openBox(QString::fromLatin1(unreadableBoxName));
        ORV_GUARD(self, nullptr);
        m_asideBox = box;
    }
    co_return m_asideBox;
}

// Writes the due copy of one project and strikes it from m_asideDue; with nothing due it returns
// at once. A failure throws and leaves the entry, which is what stops performSave from overwriting
// the record.
QCoro::Task<> AutoModeProvider::landAsideCopy(QString bareId)
{
    const auto it = m_asideDue.constFind(bareId);
    if (it == m_asideDue.constEnd())
        co_return;
    // Taken by value, because the entry may be erased or replaced during the awaits and the
    // iterator would no longer be valid.
    const AsideCopy due = *it;
    const QPointer self(this);
    try {
        Box *box = co_await asideBox();
        ORV_GUARD(self);
        co_await box->put(due.copyKey, due.text);
    } catch (...) {
        throw Exception(QStringLiteral("无法完整读取的 %1 未能备份，未覆盖: %2")
                            .arg(due.storeKey, errorText(std::current_exception())));
    }
    ORV_GUARD(self);
    // Two saves may land the same copy; one says so.
    const auto now = m_asideDue.constFind(bareId);
    // The copy key is compared because another copy may have been registered under this id during
    // the write; that one has to stay due.
    if (now != m_asideDue.constEnd() && now->copyKey == due.copyKey) {
        m_asideDue.erase(now);
        log(QStringLiteral("无法完整读取的 %1 已备份到 %2 (%3)")
                .arg(due.storeKey, due.copyKey, QString::fromLatin1(unreadableBoxName)));
    }
}

// Compares the object and not just the id: after a deletion and a reload, a pointer to the old
// object has the same id but is no longer live.
bool AutoModeProvider::isLive(const ProjectPtr &project) const
{
    return project && m_projects.value(project->id()) == project;
}

void AutoModeProvider::replaceScenes(const ProjectPtr &project, QList<SceneModel> scenes)
{
    project->scenes = std::move(scenes);
    // Jobs of the old shots must not touch the new ones at the same positions.
    const QString prefix = project->id() + QLatin1Char('#');
    // The # closes the id, so 17# matches the tokens of project 17 and not those of project 170.
    for (auto it = m_tokens.begin(); it != m_tokens.end();) {
        if (it.key().startsWith(prefix))
            it = m_tokens.erase(it);
        else
            ++it;
    }
}

// Replaces the token of an earlier job of the same kind at this position, so tokenCurrent turns
// false for that job. The key is the id, a #, the kind and the position.
quint64 AutoModeProvider::newToken(const ProjectPtr &project, const QString &kind, int position)
{
    const quint64 token = m_nextToken++;
    m_tokens.insert(project->id() + QLatin1Char('#') + kind + QString::number(position), token);
    return token;
}

// Turns false when the project is deleted, its shots are replaced or a newer job of the same kind
// starts at the position.
bool AutoModeProvider::tokenCurrent(const ProjectPtr &project, const QString &kind, int position, quint64 token) const
{
    return isLive(project) &&
           m_tokens.value(project->id() + QLatin1Char('#') + kind + QString::number(position)) == token;
}

// The position is the place in the scenes list, not the shot's own index field. Out of range gives
// false and changes nothing. Saving and notifying are left to the caller.
bool AutoModeProvider::updateScene(const ProjectPtr &project, int position, const SceneModel::Changes &changes)
{
    if (!project || position < 0 || position >= project->scenes.size())
        return false;
    project->scenes[position] = project->scenes[position].copyWith(changes);
    return true;
}

// Meant for results that arrive after an await: the token and the bounds are checked and the shot
// written without a suspension in between, so the shots cannot be replaced halfway.
bool AutoModeProvider::updateSceneIf(const ProjectPtr &project, const QString &kind, int position, quint64 token,
                                     const SceneModel::Changes &changes)
{
    if (!tokenCurrent(project, kind, position, token))
        return false;
    return updateScene(project, position, changes);
}

// Gives a folder only when the switch is on and a folder is set. A stored value of the wrong type
// counts as switched off instead of failing the caller.
std::optional<QString> AutoModeProvider::saveFolder(const Setting<bool> &enabled,
                                                    const Setting<QString> &folderSetting) const
{
    try {
        const bool on = enabled.get(m_prefs);
        const QString folder = folderSetting.get(m_prefs);
        if (!on || folder.isEmpty())
            return std::nullopt;
        return folder;
    } catch (const TypeError &) {
        return std::nullopt;
    }
}

// Composes the path without creating the folder. isOwnFile relies on the same function, so moving
// the folder makes files in the old place fail that check.
QString AutoModeProvider::characterFolder()
{
    return QDir::tempPath() + QStringLiteral("/lumora_characters");
}

namespace {

// Gives an empty list when nothing is stored and lets a malformed value throw. The callers differ
// there: savedFolders reads it as none, while rememberSaveFolder backs the value up before writing
// a new list.
QStringList readSavedFolders(const Preferences &prefs)
{
    QStringList folders;
    if (const auto text = settings::savedMediaFolders.stored(prefs)) {
        const Json list = parseJson(text->toUtf8());
        requireArray(list, settings::savedMediaFolders.label());
        for (const Json &f : list)
            folders << asString(f, settings::savedMediaFolders.label());
    }
    return folders;
}

} // namespace

QStringList AutoModeProvider::savedFolders() const
{
    try {
        return readSavedFolders(m_prefs);
    } catch (...) {
        // Read as none: the current save folders still count.
        return {};
    }
}

// Adds a folder to the stored list, so that files saved there still pass isOwnFile after the
// setting points elsewhere. An empty folder, or one already listed, changes nothing.
void AutoModeProvider::rememberSaveFolder(const QString &folder)
{
    if (folder.isEmpty())
        return;
    QStringList folders;
    try {
        folders = readSavedFolders(m_prefs);
    } catch (...) {
        // Kept aside before the list is written anew.
        UnreadableStoreBackup::preserve(m_prefs, settings::savedMediaFolders.name());
    }
    // Made absolute and cleaned, so /a/b/../c and /a/c count as the same entry in the duplicate
    // test.
    const QString clean = QDir::cleanPath(QDir(folder).absolutePath());
    if (folders.contains(clean))
        return;
    folders << clean;
    // Bounded: the oldest go first.
    constexpr qsizetype kMaxFolders = 100;
    // With 100 folders stored a new one makes 101, and mid(1) drops the first.
    if (folders.size() > kMaxFolders)
        folders = folders.mid(folders.size() - kMaxFolders);
    Json list = Json::array();
    for (const QString &f : std::as_const(folders))
        list.push_back(toStd(f));
    // Written through the preferences' memory at once; its durable write is queued (and waited for
    // at quit). A refused one leaves its files usable through their pictures' addresses.
    startDetached(settings::savedMediaFolders.write(m_prefs, QString::fromUtf8(dumpJson(list))),
                  [](std::exception_ptr e) { log(QStringLiteral("保存已用的保存文件夹失败: ") + errorText(e)); });
}

// True for an existing regular file inside the character folder, a current save folder or a
// remembered one. An empty path, a directory or a missing file gives false before the folders are
// looked at. finalizeVideo uses this to decide which local files may be joined.
bool AutoModeProvider::isOwnFile(const QString &path) const
{
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return false;
    // The folders this application saves into or saved into before; the shared temporary folder
    // as a whole is not one.
    QStringList folders{characterFolder()};
    for (const Setting<QString> *setting : {&settings::imageSavePath, &settings::videoSavePath}) {
        // The try is inside the loop, so a setting of the wrong type costs its own folder and the
        // others still count.
        try {
            const QString f = setting->get(m_prefs);
            if (!f.isEmpty())
                folders << f;
        } catch (const TypeError &) {
        }
    }
    folders << savedFolders();
    for (const QString &f : folders) {
        if (automode::isInsideFolder(path, f))
            return true;
    }
    return false;
}

} // namespace orv
