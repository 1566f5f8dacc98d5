/*
 * Stores a job's account as JSON and reads it back; an empty keyRef is left out and reads back
 * empty.
 */
#include "models/job_account.h"

namespace orv {

Json JobAccount::toJson() const
{
    Json j = Json::object();
    j["baseUrl"] = toStd(baseUrl);
    if (!keyRef.isEmpty())
        j["keyRef"] = toStd(keyRef);
    return j;
}

JobAccount JobAccount::fromJson(const Json &record)
{
    requireObject(record, "job account");
    return {readString(record, "baseUrl"), readString(record, "keyRef")};
}

} // namespace orv
