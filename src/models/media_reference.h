#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace orv {

// An address from a reply may be used only when it is http(s) with a host, or a "data:image/" URI.
bool isUsableReplyAddress(const QString &address);
// An http(s) address with a host (what a video address from a reply must be).
bool isWebAddress(const QString &address);

// Standard base64 (RFC 4648, padding optional only at the very end); anything else is corrupt and
// throws FormatError instead of giving a shortened result. Whitespace is not allowed.
QByteArray decodeBase64Strict(QByteArrayView text);

// The bytes of a "data:image/...;base64," URI, strictly decoded; FormatError otherwise.
QByteArray decodeDataImageUri(const QString &uri);

// A value percent-encoded as one path segment ("/", "?", "#" and "%" included; "." and ".." as
// "%2E" and "%2E%2E").
QString pathSegment(const QString &value);

} // namespace orv
