#pragma once

#include "models/prompt_template.h"

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QObject>

#include <functional>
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

    // Each writes the changed templates, and once they are stored changes memory and notifies;
    // a failed write fails the call and leaves memory as stored, notifying nobody. Changes run one
    // after the other.
    QCoro::Task<> addTemplate(PromptTemplate promptTemplate);
    // Replaces the first template with the same id in its category, stamped with the current
    // time; nothing at all when there is none.
    QCoro::Task<> updateTemplate(PromptTemplate promptTemplate);
    QCoro::Task<> deleteTemplate(QString id, PromptCategory category);

Q_SIGNALS:
    void changed();
    // A change has ended (stored or not); the next one may start.
    void committed();

private:
    using Templates = QMap<PromptCategory, QList<PromptTemplate>>;

    QCoro::Task<> loadTemplates();
    QCoro::Task<> migrateFromOldFormat();
    void installDefaultTemplates();
    QCoro::Task<> saveTemplates(Templates templates);
    // Applies `change` to a copy (false: nothing to store) and writes it.
    QCoro::Task<> commit(std::function<bool(Templates &)> change);

    Preferences &m_prefs;
    Templates m_templates;
    bool m_initialized = false;
    bool m_defaultsUnwritten = false;
    bool m_committing = false;
};

} // namespace orv
