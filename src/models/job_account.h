#pragma once

#include "platform/json.h"

#include <QString>

#include <optional>

namespace orv {

// The video account a job was created with, as a record keeps it: the base address, and the name
// under which the key waits in the secret store (JobKeys). The key itself is never in a record.
struct JobAccount {
    QString baseUrl;
    // Empty when the key could not be kept: the job is then asked with the key of the moment.
    QString keyRef;

    bool operator==(const JobAccount &) const = default;

    // {"baseUrl", "keyRef"}; the reference only when there is one.
    Json toJson() const;
    // Lenient-and-strict, as every record: absent or null members read empty, others must be texts.
    static JobAccount fromJson(const Json &record);
};

} // namespace orv
