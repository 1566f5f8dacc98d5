/*
 * Mixes each UTF-8 byte into a 64-bit value, XOR before multiply, and zero-pads the result to a
 * fixed length.
 */
#include "platform/stable_hash.h"

namespace orv {

QString stableHash(QStringView text)
{
    constexpr quint64 offsetBasis = 0xcbf29ce484222325ULL;
    constexpr quint64 prime = 0x100000001b3ULL;
    quint64 hash = offsetBasis;
    for (const char byte : text.toUtf8()) {
        hash ^= quint8(byte);
        hash *= prime;
    }
    return QStringLiteral("%1").arg(hash, 16, 16, QLatin1Char('0'));
}

} // namespace orv
