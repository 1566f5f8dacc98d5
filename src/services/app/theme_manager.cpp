/*
 * Maps a theme id to its fixed colours and keeps the current id in step with settings::appTheme.
 * The palettes sit in one table that both forTheme() and themeIds() read, so a new row appears in
 * both. ThemeManager stores only the id, and colours are looked up on each colors() call.
 */
#include "services/app/theme_manager.h"

#include "platform/console.h"
#include "platform/errors.h"
#include "platform/preferences.h"
#include "platform/unreadable_store_backup.h"
#include "services/base/settings.h"

namespace orv {

namespace {
struct ThemeRow {
    const char *id;
    // Packed as 0xAARRGGBB. In the table only glassBg is translucent: its alpha 0x1A is 26 of 255,
    // about a tenth.
    QRgb primary, secondary, accent, background, cardBg, glassBg;
};

// The row order is the order themeIds() gives, and the first row serves unknown ids, so "default"
// has to stay first.
constexpr ThemeRow kThemes[] = {
    {"default", 0xFF39C5BB, 0xFF9D7FEA, 0xFFFFB7C5, 0xFF0A0A14, 0xFF12121F, 0x1AFFFFFF},
    {"sakura", 0xFFFFB7C5, 0xFFFF69B4, 0xFFFFD1DC, 0xFF1A0F14, 0xFF2A1A1F, 0x1AFFB7C5},
    {"ocean", 0xFF1E90FF, 0xFF00CED1, 0xFF4FC3F7, 0xFF0A1420, 0xFF0F1F2F, 0x1A1E90FF},
    {"sunset", 0xFFFF8C00, 0xFFFFD700, 0xFFFFB347, 0xFF1A1008, 0xFF2A1A10, 0x1AFFD700},
    {"forest", 0xFF228B22, 0xFF32CD32, 0xFF90EE90, 0xFF0A140A, 0xFF0F1F0F, 0x1A32CD32},
    {"cyberpunk", 0xFFFF1493, 0xFF00FFFF, 0xFFFF00FF, 0xFF0D0A14, 0xFF1A0F1F, 0x1AFF1493},
};

QColor argb(QRgb v)
{
    // fromRgba() keeps the alpha byte. QColor's constructor from a QRgb ignores it and would make
    // glassBg opaque.
    return QColor::fromRgba(v);
}

// The same in every theme.
const StatusColors &statusColors()
{
    static const StatusColors colors{
        .failure = argb(0xFFF44336),
        .failureText = argb(0xFFEF9A9A),
        .failureDetail = argb(0xFFE57373),
        .warning = argb(0xFFFF9800),
        .warningSoft = argb(0xFFFFB74D),
        .warningText = argb(0xFFFFE0B2),
        .success = argb(0xFF4CAF50),
        .complete = argb(0xFF00E676),
        .neutral = argb(0xFF323232),
    };
    return colors;
}
} // namespace

AnimeColorScheme AnimeColorScheme::forTheme(const QString &themeId)
{
    // Stays in place when no id matches. The comparison is case-sensitive, so "Ocean" gets the
    // default colours.
    const ThemeRow *row = &kThemes[0];
    for (const auto &t : kThemes) {
        if (themeId == QLatin1String(t.id))
            row = &t;
    }
    return {argb(row->primary), argb(row->secondary), argb(row->accent), argb(row->background),
            argb(row->cardBg),  argb(row->glassBg),   statusColors()};
}

ThemeManager::ThemeManager(Preferences &prefs, QObject *parent) : QObject(parent), m_prefs(prefs) {}

QStringList ThemeManager::themeIds()
{
    QStringList ids;
    for (const auto &t : kThemes)
        ids << QLatin1String(t.id);
    return ids;
}

QCoro::Task<> ThemeManager::loadTheme()
{
    QString error;
    // The id is not compared with the table: an unknown stored one stays in m_themeId and is shown
    // with the default colours.
    m_themeId = readOrKeepAside(m_prefs, settings::appTheme, &error).value_or(settings::appTheme.fallback);
    if (!error.isEmpty())
        console::print(QStringLiteral("加载主题失败: ") + error);
    Q_EMIT changed();
    co_return;
}

QCoro::Task<SaveOutcome> ThemeManager::setTheme(QString id)
{
    // Set before the signal, since listeners read it through colors(). A failed write does not
    // undo it, so the new theme lasts for this run.
    m_themeId = id;
    Q_EMIT changed();
    // Nothing after this wait touches a member, so no guard on the manager is needed.
    const SaveOutcome outcome = co_await settings::appTheme.set(m_prefs, id);
    if (!outcome.ok)
        console::print(QStringLiteral("保存主题失败: ") + outcome.error);
    co_return outcome;
}

} // namespace orv
