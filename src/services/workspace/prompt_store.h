#pragma once

#include "models/prompt_template.h"

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QObject>

#include <optional>

namespace orv {

class Preferences;

// The auto mode's prompt templates by category, stored in settings::promptTemplates. Converts the
// workspace's older map (settings::workspaceTemplates) once and installs built-in templates when it has none.
class PromptStore : public QObject {
    Q_OBJECT
public:
    explicit PromptStore(Preferences &prefs, QObject *parent = nullptr);

    // Runs once per process; later calls return at once. Never fails to the caller; when the
    // built-in templates cannot be written it stays uninitialised, and the next call writes them.
    QCoro::Task<> initialize();
    bool isInitialized() const { return m_initialized; }

    // The category's templates in order (empty when it has none).
    QList<PromptTemplate> getTemplates(PromptCategory category) const;
    std::optional<PromptTemplate> getTemplateById(const QString &id, PromptCategory category) const;

    // Each changes memory, waits for the write, then notifies; a failed write fails the call
    // (memory keeps the change, nobody is notified).
    QCoro::Task<> addTemplate(PromptTemplate promptTemplate);
    // Replaces the first template with the same id in its category, stamped with the current
    // time; nothing at all when there is none.
    QCoro::Task<> updateTemplate(PromptTemplate promptTemplate);
    QCoro::Task<> deleteTemplate(QString id, PromptCategory category);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> loadTemplates();
    QCoro::Task<> migrateFromOldFormat();
    void installDefaultTemplates();
    QCoro::Task<> saveTemplates();

    Preferences &m_prefs;
    QMap<PromptCategory, QList<PromptTemplate>> m_templates;
    bool m_initialized = false;
    bool m_defaultsUnwritten = false;
};

} // namespace orv
