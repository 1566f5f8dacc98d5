/*
 * Checks addresses that come from replies, decodes image data URIs and encodes path segments. A
 * data URI passes its prefix and marker checks first, then its payload goes through the strict
 * base64 decoder.
 */
#include "models/media_reference.h"

#include "platform/errors.h"

#include <QUrl>

namespace orv {

bool isUsableReplyAddress(const QString &address)
{
    // The data prefix is matched case-sensitively, unlike the web scheme.
    return address.startsWith(QLatin1String("data:image/")) || isWebAddress(address);
}

bool isWebAddress(const QString &address)
{
    const QUrl url(address);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

QByteArray decodeBase64Strict(QByteArrayView text)
{
    // Padding may only close the text, and a padded text comes in whole groups of four.
    const auto result = QByteArray::fromBase64Encoding(text.toByteArray(), QByteArray::AbortOnBase64DecodingErrors);
    if (result.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        throw FormatError(QStringLiteral("Invalid base64 data"));
    qsizetype significant = text.size();
    while (significant > 0 && text[significant - 1] == '=')
        --significant;
    // One character left over after groups of four holds only 6 bits, too few for a byte. "QUI="
    // (3 significant, 4 in all) and "QUI" pass, while "QQ=" fails because a padded text of 3 is no
    // whole group.
    if (significant % 4 == 1 || (significant != text.size() && text.size() % 4 != 0))
        throw FormatError(QStringLiteral("Invalid base64 data"));
    return result.decoded;
}

QByteArray decodeDataImageUri(const QString &uri)
{
    if (!uri.startsWith(QLatin1String("data:image/")))
        throw FormatError(QStringLiteral("Not an image data URI"));
    const qsizetype marker = uri.indexOf(QLatin1String(";base64,"));
    const qsizetype comma = uri.indexOf(QLatin1Char(','));
    // The marker's own comma, 7 places in, must be the first one in the URI. In
    // "data:image/png;base64,QUI=" the marker is at 14 and the comma at 21, so the payload starts
    // at 22.
    if (marker < 0 || marker + 7 != comma)
        throw FormatError(QStringLiteral("Image data URI without base64 data"));
    return decodeBase64Strict(QStringView(uri).mid(marker + 8).toLatin1());
}

QString pathSegment(const QString &value)
{
    // "." and ".." are unreserved, so left as they are they would be read as path steps.
    if (value == QLatin1String(".") || value == QLatin1String(".."))
        return QStringLiteral("%2E").repeated(value.size());
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

} // namespace orv
