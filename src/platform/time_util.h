#pragma once

#include <QString>

#include <optional>

namespace orv {

// Microseconds since the epoch, now.
qint64 nowMicros();
inline qint64 nowMillis()
{
    return nowMicros() / 1000;
}

// ISO 8601 local date-time without a zone: "2026-01-31T09:05:07.123", followed by three more
// digits when the microseconds are not zero. `separator` replaces the "T" where a record wants a blank.
QString formatIsoLocal(qint64 micros, QChar separator = QLatin1Char('T'));
// Reads that form back (with "T" or a blank, with 0 to 6 fraction digits, an optional trailing "Z"
// or offset is honoured); none when it is not a date-time.
std::optional<qint64> parseIsoLocal(const QString &text);

} // namespace orv
