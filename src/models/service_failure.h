#pragma once

#include <QString>

namespace orv {

// Why a generation service failed, in the terms a user acts on.
enum class ServiceCause { unknown, key, balance, rate, serviceDown, refusedContent, badAnswer };

// The service's own words in a refused reply's body: the message and code of {"error": {...}},
// {"error": "..."}, {"message": ...} or {"detail": ...}, or a short plain body as it is. Nothing for
// a page of markup or a body without words.
struct ServiceWords {
    QString message;
    QString code; // "code" or "type", e.g. "insufficient_quota"
};
ServiceWords serviceWordsOf(const QString &body);

// The cause a refused reply names by its status and the service's code: 401/403 the key, 402 the
// balance, 429 the rate (or the balance when the code says the quota is spent), 5xx the service,
// a content-policy code refused content.
ServiceCause serviceCauseOf(int status, const QString &code = {});

// What the user does about a cause, in their words; empty for an unknown cause.
QString serviceCauseText(ServiceCause cause);

// What a user reads of a failed request: what failed, why in their words, and what the service
// said itself ("<headline>，<cause>。服务返回: <message>"), each part only when known.
QString serviceFailureText(const QString &headline, ServiceCause cause, const QString &serviceMessage);

} // namespace orv
