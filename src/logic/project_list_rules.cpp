/*
 * Builds project cards from auto-mode projects, newly entered names and the stored "projects"
 * text, and writes the manual cards back to that text. The dates on the cards are local text made
 * by the functions at the top; the caller passes in today's date, so the entry builders never read
 * the clock. readManualEntries and renderManualEntries are a pair: both skip every mode but the
 * manual one, so auto-mode cards are neither stored here nor read back.
 */
#include "logic/project_list_rules.h"

#include "models/auto_mode_project.h"
#include "platform/json.h"
#include "platform/time_util.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <ctime>

namespace orv::projects {

QString dateOf(qint64 millis)
{
    return QDateTime::fromMSecsSinceEpoch(millis).toString(QStringLiteral("yyyy-MM-dd"));
}

QString today()
{
    return dateOf(nowMillis());
}

LocalDates::LocalDates()
{
    tzset();
}

QString LocalDates::operator()(qint64 millis) const
{
    // From 1970 on, the toolkit's local date of a moment is the C library's of its whole second,
    // after a tzset at every call; here the one of the constructor serves them all.
    constexpr qint64 kUntil = 4102444800000; // 2100-01-01 UTC
    // The division truncates towards zero: -1 ms would become second 0 and, in UTC, 1970-01-01
    // instead of 1969-12-31. Moments before 1970 therefore take the slower path below, as do those
    // a failed localtime_r leaves over.
    if (millis >= 0 && millis < kUntil) {
        const time_t seconds = time_t(millis / 1000);
        tm local{};
        // tm counts years from 1900 and months from 0, so 124 and 1 mean February 2024.
        if (localtime_r(&seconds, &local))
            return QDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday).toString(QStringLiteral("yyyy-MM-dd"));
    }
    return dateOf(millis);
}

ProjectEntry autoModeEntry(const QString &id, const QString &title, std::optional<qint64> lastModified,
                           const QString &today, const LocalDates &dates)
{
    return {id, title, lastModified ? dates(*lastModified) : today, Thumbnail::book, QStringLiteral("video"), autoMode};
}

// The default argument builds a new LocalDates, and so runs tzset, at each call. A loop over many
// projects should share one through the other overload.
ProjectEntry autoModeEntry(const AutoModeProject &project, const QString &today)
{
    return autoModeEntry(project.id(), project.title(), project.lastModified, today);
}

// The id joins name and date: "Film" made on 2024-05-01 gets "Film_2024-05-01", the form
// readManualEntries rebuilds for an entry stored without an id. Keep the two alike.
ProjectEntry newManualEntry(const QString &name, const QString &mode, const QString &today)
{
    return {name + QLatin1Char('_') + today, name, today, Thumbnail::film, QStringLiteral("video"), mode};
}

ProjectEntry newAutoModeEntry(const QString &id, const QString &name, const QString &today)
{
    return {id, name, today, Thumbnail::book, QStringLiteral("video"), autoMode};
}

QList<ProjectEntry> readManualEntries(const QByteArray &storedUtf8)
{
    const Json array = parseJson(storedUtf8);
    requireArray(array, "projects");
    QList<ProjectEntry> out;
    for (const Json &item : array) {
        requireObject(item, "projects item");
        // An absent key is handed on as a null value, so absent and null get the same treatment.
        const auto required = [&item](const char *key) {
            const auto it = item.find(key);
            return asString(it == item.end() ? Json() : *it, key);
        };
        ProjectEntry e;
        e.title = required("title");
        e.date = required("date");
        e.type = required("type");
        e.mode = readOptString(item, "mode").value_or(manualMode);
        // Needs title and date, so it comes after both are read.
        e.id = readOptString(item, "id").value_or(e.title + QLatin1Char('_') + e.date);
        e.thumbnail = e.type == QLatin1String("video") ? Thumbnail::film : Thumbnail::picture;
        // Tested last, so a damaged entry of another mode still makes the whole read throw.
        if (e.mode == manualMode)
            out.append(std::move(e));
    }
    return out;
}

// The thumbnail is not written, since the reader derives it from the type.
QString renderManualEntries(const QList<ProjectEntry> &entries)
{
    Json array = Json::array();
    for (const ProjectEntry &e : entries) {
        if (e.mode != manualMode)
            continue;
        array.push_back(Json{{"title", toStd(e.title)},
                             {"date", toStd(e.date)},
                             {"type", toStd(e.type)},
                             {"mode", toStd(e.mode)},
                             {"id", toStd(e.id)}});
    }
    return QString::fromUtf8(dumpJson(array));
}

QList<ProjectEntry> filterEntries(const QList<ProjectEntry> &entries, const std::optional<QString> &mode)
{
    if (!mode)
        return entries;
    QList<ProjectEntry> out;
    std::copy_if(entries.begin(), entries.end(), std::back_inserter(out),
                 [&mode](const ProjectEntry &e) { return e.mode == *mode; });
    return out;
}

// Date, type and thumbnail are not compared, so an entry is still found after its date has moved
// on.
std::optional<qsizetype> findEntry(const QList<ProjectEntry> &entries, const ProjectEntry &which)
{
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const ProjectEntry &e = entries.at(i);
        if (e.id == which.id && e.title == which.title && e.mode == which.mode)
            return i;
    }
    return std::nullopt;
}

QString modeLabel(const QString &mode)
{
    return mode == autoMode ? QStringLiteral("自动模式") : QStringLiteral("手动模式");
}

QString modeBadge(const QString &mode)
{
    return mode == autoMode ? QStringLiteral("自动") : QStringLiteral("手动");
}

// Width 340 gives 340 / 166 = 2.05, rounded up to 3 columns; a width of 0 still gives 1.
int gridColumns(int width)
{
    return std::max(1, int(std::ceil(double(width) / (kGridMaxCell + kGridSpacing))));
}

} // namespace orv::projects
