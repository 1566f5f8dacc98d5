#pragma once

#include "services/generation/http_client.h"

#include <QString>

namespace orv {

// One role's connection to a generation service.
struct ApiConfig {
    QString apiKey;
    QString baseUrl;

    // Content-Type JSON and Authorization "Bearer <key>", for JSON requests and queries.
    HttpHeaders getHeaders() const;
    // Authorization only; the multipart body sets its own content type.
    HttpHeaders getMultipartHeaders() const;
};

} // namespace orv
