#pragma once

#include "models/prompt_template.h"

#include <QColor>
#include <QString>

namespace orv {

// Each template category's accent: the auto-mode step colour of the same position.
QColor promptCategoryColor(PromptCategory category);

// Sheet rules of the prompt template page, one set per category (variant = the category's id).
QString promptCategorySheet();

} // namespace orv
