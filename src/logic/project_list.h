#pragma once

#include "logic/project_list_rules.h"
#include "platform/save_outcome.h"

#include <QCoroTask>
#include <QList>
#include <QObject>

namespace orv {

class AutoModeProvider;
class LogService;
class Preferences;

// The gallery's list of productions: the auto-mode controller's projects, then the manual ones
// kept in the preference "projects". Loads, saves, creates and deletes; emits changed() after
// every change of the list or of the loading mark.
class ProjectList : public QObject {
    Q_OBJECT
public:
    ProjectList(AutoModeProvider &autoMode, Preferences &prefs, LogService &log, QObject *parent = nullptr);

    const QList<projects::ProjectEntry> &entries() const { return m_projects; }
    // True until the first load has ended.
    bool isLoading() const { return m_isLoading; }

    // Rebuilds the list from both sources; never fails. Of overlapping loads, the one started
    // last decides what the list holds.
    QCoro::Task<> _loadProjects();
    // Writes the manual entries; a failure is printed and reported, never thrown.
    QCoro::Task<SaveOutcome> _saveProjects();
    // Appends the new project; throws when the controller or the store failed (the list is then
    // as it was stored).
    QCoro::Task<> _createProject(QString title, QString mode);
    // Deletes a confirmed entry (shown at `position` when asked); throws when the controller or
    // the store failed, leaving the list as stored.
    QCoro::Task<> deleteProject(projects::ProjectEntry entry, qsizetype position);

Q_SIGNALS:
    void changed();

private:
    AutoModeProvider &m_autoMode;
    Preferences &m_prefs;
    LogService &m_log;
    QList<projects::ProjectEntry> m_projects;
    bool m_isLoading = true;
    quint64 m_loadSeq = 0;
    // Counts the changes made to the list by hand, so a load can tell it read from before one.
    quint64 m_edits = 0;
};

} // namespace orv
