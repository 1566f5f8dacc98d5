#pragma once

#include "services/base/http_client.h"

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

// The three roles a provider is configured for.
enum class ApiRole { llm, image, video };
inline constexpr ApiRole kApiRoles[] = {ApiRole::llm, ApiRole::image, ApiRole::video};

// Everything configured for one role.
struct RoleConfig {
    QString provider;
    QString apiKey;
    QString baseUrl;
    QString model;

    // The one completeness rule: a role can be called once it has a key and a base address.
    bool isComplete() const { return !apiKey.isEmpty() && !baseUrl.isEmpty(); }
    ApiConfig connection() const { return {apiKey, baseUrl}; }
};

} // namespace orv
