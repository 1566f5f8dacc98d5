#pragma once

#include "platform/json.h"

#include <QString>

#include <optional>

namespace orv {

// One published version: a row of the back end's "app_versions" table.
struct AppVersion {
    QString version;
    qint64 buildNumber = 0;
    QString downloadUrl;
    std::optional<QString> releaseNotes;
    bool forceUpdate = false;

    // FormatError when "version", "build_number" or "download_url" is missing; TypeError when a
    // value has another type.
    static AppVersion fromJson(const Json &row);

    // Dotted parts compared as numbers (a part that is not one counts as 0, the shorter list is
    // padded with zeros); equal versions are decided by the build number.
    bool isNewerThan(const QString &currentVersion, qint64 currentBuildNumber) const;
};

} // namespace orv
