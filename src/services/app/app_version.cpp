/*
 * Reads a published version from a JSON row and compares it with the running one. Mandatory fields
 * pass through a check that throws when they are absent, so a returned AppVersion has its version,
 * build number and download address.
 */
#include "services/app/app_version.h"

#include <QStringList>

#include <algorithm>

namespace orv {

namespace {

template <typename T> T required(std::optional<T> value, const char *key)
{
    if (!value)
        throw FormatError(QStringLiteral("版本信息缺少字段: ") + QString::fromLatin1(key));
    return std::move(*value);
}

QList<qint64> versionParts(const QString &text)
{
    QList<qint64> parts;
    for (const QString &part : text.split(QLatin1Char('.'))) {
        bool ok = false;
        const qint64 n = part.toLongLong(&ok);
        // A part must be a number as a whole: "1.2-beta" gives 1 and 0, not 1 and 2.
        parts << (ok ? n : 0);
    }
    return parts;
}

} // namespace

AppVersion AppVersion::fromJson(const Json &row)
{
    requireObject(row, "app_versions row");
    AppVersion v;
    v.version = required(readOptString(row, "version"), "version");
    v.buildNumber = required(readOptInt(row, "build_number"), "build_number");
    v.downloadUrl = required(readOptString(row, "download_url"), "download_url");
    v.releaseNotes = readOptString(row, "release_notes");
    v.forceUpdate = readBool(row, "force_update", false);
    return v;
}

bool AppVersion::isNewerThan(const QString &currentVersion, qint64 currentBuildNumber) const
{
    QList<qint64> published = versionParts(version);
    QList<qint64> running = versionParts(currentVersion);
    const qsizetype length = std::max(published.size(), running.size());
    published.resize(length, 0);
    running.resize(length, 0);
    // The first differing part decides: "1.10" against "1.9.3" compares 1, 10, 0 with 1, 9, 3 and
    // is newer, since 10 > 9.
    for (qsizetype i = 0; i < length; ++i) {
        if (published[i] != running[i])
            return published[i] > running[i];
    }
    return buildNumber > currentBuildNumber;
}

} // namespace orv
