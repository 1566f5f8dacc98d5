/*
 * Both header sets carry the key as UTF-8 bytes; an empty key still yields an Authorization
 * header.
 */
#include "services/generation/api_config.h"

namespace orv {

HttpHeaders ApiConfig::getHeaders() const
{
    return {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + apiKey.toUtf8()}};
}

HttpHeaders ApiConfig::getMultipartHeaders() const
{
    return {{"Authorization", "Bearer " + apiKey.toUtf8()}};
}

} // namespace orv
