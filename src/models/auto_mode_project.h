#pragma once

#include "models/auto_mode_step.h"
#include "models/character_model.h"
#include "models/scene_model.h"
#include "platform/json.h"

#include <QList>
#include <QString>
#include <optional>

namespace orv {

// One auto-mode production. Mutable: the controller holds one object per project and changes it
// in place; its id and title are fixed at construction.
class AutoModeProject {
public:
    AutoModeProject(QString id, QString title) : m_id(std::move(id)), m_title(std::move(title)) {}

    const QString &id() const { return m_id; }
    const QString &title() const { return m_title; }
    // The same project under another id.
    AutoModeProject withId(QString id) const;

    AutoModeStep currentStep = AutoModeStep::script;
    QString currentScript;
    QString currentLayout;
    QList<CharacterModel> characters;
    QList<SceneModel> scenes;
    bool isProcessing = false;
    std::optional<QString> errorMessage;
    std::optional<QString> finalVideoUrl;
    // Milliseconds since the epoch (a local date-time at whole milliseconds).
    std::optional<qint64> lastModified;
    bool hasUnsavedChanges = false;
    bool isSaving = false;
    std::optional<QString> generationStatus;

    Json toJson() const;
    // Damaged shot or character items are left out with console lines (counted in
    // `unreadableItems` when given); a wrongly typed member of the project itself throws TypeError.
    static AutoModeProject fromJson(const Json &record, int *unreadableItems = nullptr);

private:
    QString m_id;
    QString m_title;
};

} // namespace orv
