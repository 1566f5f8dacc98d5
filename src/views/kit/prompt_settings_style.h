#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

namespace orv {

struct AnimeColorScheme;

// The keys in the template map of the prompt settings panel's five categories, in display order.
QStringList promptSettingsCategoryKeys();

// The colour of each category of the prompt settings panel (its key in the template map): some
// follow the theme, some are fixed.
QColor promptSettingsColor(const QString &categoryKey, const AnimeColorScheme &colors);

// Sheet rules of the panel's editor, one set per category (variant = the category's key).
QString promptSettingsSheet(const AnimeColorScheme &colors);

} // namespace orv
