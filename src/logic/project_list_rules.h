#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace orv {

class AutoModeProject;

namespace projects {

// The stored mode values. "autonomous" is the manual mode and "script" the auto mode: the names
// are those older stores hold, so they stay.
inline const QString manualMode = QStringLiteral("autonomous");
inline const QString autoMode = QStringLiteral("script");

enum class Thumbnail { book, film, picture };

// One card of the project list.
struct ProjectEntry {
    QString id;
    QString title;
    QString date; // YYYY-MM-DD, local
    Thumbnail thumbnail = Thumbnail::film;
    QString type;
    QString mode;

    bool isAutoMode() const { return mode == autoMode; }
    bool operator==(const ProjectEntry &) const = default;
};

// The local calendar date of a moment (milliseconds since the epoch), as YYYY-MM-DD.
QString dateOf(qint64 millis);
QString today();

// The local dates of many moments, each as dateOf gives it: the zone's rules are read once here,
// not again for every moment (those reads took most of the time of dating thousands).
class LocalDates {
public:
    LocalDates();
    QString operator()(qint64 millis) const;
};

// An auto-mode project's entry: dated by its last change, or today when it has none.
ProjectEntry autoModeEntry(const QString &id, const QString &title, std::optional<qint64> lastModified,
                           const QString &today, const LocalDates &dates = {});
ProjectEntry autoModeEntry(const AutoModeProject &project, const QString &today);
ProjectEntry newManualEntry(const QString &name, const QString &mode, const QString &today);
ProjectEntry newAutoModeEntry(const QString &id, const QString &name, const QString &today);

// The manual entries of a stored "projects" text (its UTF-8), in stored order; entries of another
// mode are left out. Throws (FormatError, TypeError) when the text is not an array of valid entries.
QList<ProjectEntry> readManualEntries(const QByteArray &storedUtf8);
// The compact JSON array of the manual entries, each as title, date, type, mode, id.
QString renderManualEntries(const QList<ProjectEntry> &entries);

// With no mode, every entry; else those of that mode, in order.
QList<ProjectEntry> filterEntries(const QList<ProjectEntry> &entries, const std::optional<QString> &mode);
// The first entry with the id, title and mode of `which`.
std::optional<qsizetype> findEntry(const QList<ProjectEntry> &entries, const ProjectEntry &which);

// The mode's label in the dialog and the filter chips, and its card badge.
QString modeLabel(const QString &mode);
QString modeBadge(const QString &mode);

// The grid: cells at most 150 wide with 16 between them; `width` is inside the margins.
inline constexpr int kGridSpacing = 16;
inline constexpr int kGridMaxCell = 150;
inline constexpr double kGridCellRatio = 0.78; // width to height
int gridColumns(int width);

} // namespace projects
} // namespace orv
