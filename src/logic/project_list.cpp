#include "logic/project_list.h"

#include "platform/async.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/preferences.h"
#include "platform/unreadable_store_backup.h"
#include "services/app/log_service.h"
#include "services/automode/auto_mode_provider.h"
#include "services/base/settings.h"

#include <QPointer>

namespace orv {

using projects::ProjectEntry;

namespace {

QString countOf(const QList<ProjectEntry> &list, const QString &mode)
{
    return QString::number(
        std::count_if(list.begin(), list.end(), [&mode](const ProjectEntry &e) { return e.mode == mode; }));
}

// A text getText gave.
bool isEmptyText(const Preferences::Value &text)
{
    if (const auto *s = std::get_if<QString>(&text))
        return s->isEmpty();
    return Preferences::utf8Of(text).isEmpty();
}

// An auto-mode project as its entry needs it.
struct AutoModeRow {
    QString id;
    QString title;
    std::optional<qint64> lastModified;
};

struct LoadedEntries {
    QList<ProjectEntry> entries;
    std::optional<qsizetype> manualCount; // when manual entries were stored and read
    std::exception_ptr failure;           // of reading them
};

} // namespace

ProjectList::ProjectList(AutoModeProvider &autoMode, Preferences &prefs, LogService &log, QObject *parent)
    : QObject(parent), m_autoMode(autoMode), m_prefs(prefs), m_log(log)
{
}

QCoro::Task<> ProjectList::_loadProjects()
{
    const QPointer self(this);
    const quint64 seq = ++m_loadSeq;
    const quint64 edits = m_edits;
    try {
        // What the entries of the controller's projects are made of, copied here: it changes its
        // projects in place on this thread.
        QList<AutoModeRow> autoRows;
        try {
            co_await m_autoMode.initialize();
            ORV_GUARD(self);
            const auto all = m_autoMode.allProjects();
            autoRows.reserve(all.size());
            for (const auto &[id, project] : all)
                autoRows.append({project->id(), project->title(), project->lastModified});
            console::print(QStringLiteral("[HomePage] 已加载 %1 个自动模式项目").arg(all.size()));
        } catch (...) {
            console::print(QStringLiteral("[HomePage] 加载自动模式项目失败: ") + errorText(std::current_exception()));
        }
        ORV_GUARD(self);

        // What is stored now is read. Thousands of entries take tens of milliseconds to parse and
        // to date (each date a local-time conversion): the list is built on the preferences' writer.
        std::optional<Preferences::Value> stored;
        std::exception_ptr failure;
        try {
            stored = settings::projects.storedText(m_prefs);
        } catch (...) {
            failure = std::current_exception();
        }
        auto build = [rows = std::move(autoRows), stored = std::move(stored)] {
            LoadedEntries out;
            const QString today = projects::today();
            const projects::LocalDates dates;
            out.entries.reserve(rows.size());
            for (const AutoModeRow &row : rows)
                out.entries.append(projects::autoModeEntry(row.id, row.title, row.lastModified, today, dates));
            if (stored && !isEmptyText(*stored)) {
                try {
                    const QList<ProjectEntry> manual = projects::readManualEntries(Preferences::utf8Of(*stored));
                    out.entries.append(manual);
                    out.manualCount = manual.size();
                } catch (...) {
                    out.failure = std::current_exception();
                }
            }
            return out;
        };
        LoadedEntries loaded = co_await m_prefs.onWriter(std::move(build));
        ORV_GUARD(self);
        if (loaded.manualCount)
            console::print(QStringLiteral("[HomePage] 已加载 %1 个手动模式项目").arg(*loaded.manualCount));
        if (!failure)
            failure = loaded.failure;
        if (failure) {
            console::print(QStringLiteral("[HomePage] 加载手动模式项目失败: ") + errorText(failure));
            // The next save writes the list without them: keep what is stored where it can be recovered.
            UnreadableStoreBackup::preserve(m_prefs, settings::projects.name());
        }

        // A load started after this one has the newer picture; this one only stops the indicator.
        if (seq != m_loadSeq)
            co_return;
        // A project made or deleted while this load read is newer than what it read, and stored
        // now: read again rather than show the list without it.
        if (m_edits != edits) {
            co_await _loadProjects();
            co_return;
        }
        m_projects = std::move(loaded.entries);
        m_isLoading = false;
        Q_EMIT changed();
        console::print(QStringLiteral("[HomePage] ✓ 总共加载 %1 个项目（自动: %2, 手动: %3）")
                           .arg(m_projects.size())
                           .arg(countOf(m_projects, projects::autoMode), countOf(m_projects, projects::manualMode)));
    } catch (...) {
        console::print(QStringLiteral("[HomePage] ✗ 加载作品失败: ") + errorText(std::current_exception()));
        ORV_GUARD(self);
        if (seq == m_loadSeq) {
            m_isLoading = false;
            Q_EMIT changed();
        }
    }
}

QCoro::Task<SaveOutcome> ProjectList::_saveProjects()
{
    const QList<ProjectEntry> manual = projects::filterEntries(m_projects, projects::manualMode);
    const SaveOutcome outcome = co_await settings::projects.set(m_prefs, projects::renderManualEntries(manual));
    if (outcome.ok)
        console::print(QStringLiteral("[HomePage] ✓ 已保存 %1 个手动模式项目到偏好设置").arg(manual.size()));
    else
        console::print(QStringLiteral("[HomePage] ✗ 保存作品失败: ") + outcome.error);
    co_return outcome;
}

QCoro::Task<> ProjectList::_createProject(QString title, QString mode)
{
    const QPointer self(this);
    m_log.action(QStringLiteral("创建新作品"), QStringLiteral("名称: ") + title + QStringLiteral(", 模式: ") + mode);
    if (mode == projects::autoMode) {
        co_await m_autoMode.initialize();
        ORV_GUARD(self);
        const QString id = co_await m_autoMode.createNewProject(title);
        ORV_GUARD(self);
        m_projects.append(projects::newAutoModeEntry(id, title, projects::today()));
        ++m_edits;
        Q_EMIT changed();
        console::print(QStringLiteral("[HomePage] 创建自动模式项目: ") + id + QStringLiteral(", 标题: ") + title);
    } else {
        const ProjectEntry entry = projects::newManualEntry(title, mode, projects::today());
        m_projects.append(entry);
        ++m_edits;
        Q_EMIT changed();
        const SaveOutcome saved = co_await _saveProjects();
        ORV_GUARD(self);
        if (!saved.ok) {
            // The store refused: the list shows what is stored (the last entry of that identity
            // is the one just added, whatever a load did meanwhile).
            for (qsizetype i = m_projects.size() - 1; i >= 0; --i) {
                if (m_projects.at(i) == entry) {
                    m_projects.removeAt(i);
                    ++m_edits;
                    break;
                }
            }
            Q_EMIT changed();
            throw Exception(saved.error);
        }
        console::print(QStringLiteral("[HomePage] ✓ 手动模式项目已保存到偏好设置: ") + title);
    }
    m_log.info(QStringLiteral("作品创建成功"), title);
}

QCoro::Task<> ProjectList::deleteProject(ProjectEntry entry, qsizetype position)
{
    const QPointer self(this);
    console::print(QStringLiteral("[HomePage] 🗑️ 开始删除项目: ") + entry.title + QStringLiteral(" (索引: ") +
                   QString::number(position) + QLatin1Char(')'));
    m_log.action(QStringLiteral("删除作品"), entry.title);
    const bool autoMode = entry.isAutoMode() && !entry.id.isEmpty();
    if (autoMode) {
        co_await m_autoMode.initialize();
        ORV_GUARD(self);
        co_await m_autoMode.deleteProject(entry.id);
        ORV_GUARD(self);
        console::print(QStringLiteral("[HomePage] ✓ 已从 AutoModeProvider 删除项目: ") + entry.id);
    } else {
        console::print(QStringLiteral("[HomePage] 准备从偏好设置中删除手动模式项目"));
    }

    // A reload may have ended during the waits: the entry is found again, not taken by position.
    const std::optional<qsizetype> at = projects::findEntry(m_projects, entry);
    if (at) {
        console::print(QStringLiteral("[HomePage] 删除前列表长度: %1").arg(m_projects.size()));
        m_projects.removeAt(*at);
        ++m_edits;
        console::print(QStringLiteral("[HomePage] 删除后列表长度: %1").arg(m_projects.size()));
        console::print(QStringLiteral("[HomePage] ✓ 已从本地列表删除项目（索引: %1）").arg(*at));
        Q_EMIT changed();
    }

    const SaveOutcome saved = co_await _saveProjects();
    ORV_GUARD(self);
    if (!saved.ok && !autoMode) {
        // The manual entry is still stored: the list shows it again.
        if (at)
            m_projects.insert(std::min(*at, m_projects.size()), entry);
        ++m_edits;
        Q_EMIT changed();
        throw Exception(saved.error);
    }
    console::print(QStringLiteral("[HomePage] ✓ 项目列表已保存到偏好设置"));

    if (autoMode) {
        co_await _loadProjects();
        ORV_GUARD(self);
        console::print(QStringLiteral("[HomePage] ✓ 已重新加载项目列表（自动模式）"));
    }
    m_log.info(QStringLiteral("作品已删除"), entry.title);
    console::print(QStringLiteral("[HomePage] ✅ 删除操作完成，最终项目数: %1").arg(m_projects.size()));
}

} // namespace orv
