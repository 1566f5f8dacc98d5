/*
 * Converts between microseconds since the epoch and ISO 8601 text in local time. Formatting splits
 * a count into whole milliseconds, which QDateTime can hold, and a remainder of 0 to 999
 * microseconds; parsing takes whole seconds through QDateTime and adds the fraction by hand, so no
 * digit up to the sixth is lost.
 */
#include "platform/time_util.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

#include <chrono>

namespace orv {

qint64 nowMicros()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

QString formatIsoLocal(qint64 micros, QChar separator)
{
    // Rounds down rather than toward zero, so the remainder stays non-negative before 1970: -1
    // gives millis = -1 and extra = 999.
    const qint64 millis = micros >= 0 ? micros / 1000 : (micros - 999) / 1000;
    const int extra = int(micros - millis * 1000);
    const QDateTime dt = QDateTime::fromMSecsSinceEpoch(millis);
    QString text = dt.toString(QStringLiteral("yyyy-MM-dd")) + separator + dt.toString(QStringLiteral("HH:mm:ss.zzz"));
    if (extra != 0)
        text += QStringLiteral("%1").arg(extra, 3, 10, QLatin1Char('0'));
    return text;
}

std::optional<qint64> parseIsoLocal(const QString &text)
{
    static const QRegularExpression re(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d{1,6})\d*)?)?\s*(Z|[+-]\d{2}:?\d{2})?$)"));
    const auto m = re.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).isEmpty() ? 0 : m.captured(6).toInt());
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    QDateTime dt;
    const QString zone = m.captured(8);
    if (zone.isEmpty()) {
        dt = QDateTime(date, time);
    } else if (zone == QStringLiteral("Z")) {
        dt = QDateTime(date, time, QTimeZone::utc());
    } else {
        // Sign and colon are dropped first: "+05:30" becomes "0530", hence 5 * 3600 + 30 * 60 =
        // 19800 seconds; without minutes, mid(2) is empty and counts as 0.
        QString digits = zone.mid(1).remove(QLatin1Char(':'));
        const int offset =
            (digits.left(2).toInt() * 3600 + digits.mid(2).toInt() * 60) * (zone[0] == QLatin1Char('-') ? -1 : 1);
        dt = QDateTime(date, time, QTimeZone(offset));
    }
    QString fraction = m.captured(7);
    qint64 micros = 0;
    // Padding on the right gives the digits their place value: "5" becomes "500000", half a
    // second.
    if (!fraction.isEmpty())
        micros = fraction.leftJustified(6, QLatin1Char('0')).toLongLong();
    return dt.toMSecsSinceEpoch() * 1000 + micros;
}

} // namespace orv
