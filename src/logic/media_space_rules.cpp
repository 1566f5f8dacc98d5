/*
 * Holds the decisions behind the media screens: button texts, how many reference images still fit,
 * the merged video list, task progress, which files count as playable videos, and log formatting.
 * The largest part is the video list. placeOf gives each record a time text and a sortable number
 * from orderKey, videoListOrder sorts these places and then gives them keys, and videoListEntries
 * adds copies of the records. A place holds only a kind and an index, so it is meaningful only
 * together with the same three lists, unchanged since it was made.
 */
#include "logic/media_space_rules.h"

#include "platform/time_util.h"

#include <QDateTime>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace orv::spaces {

QString drawingButtonText(int batchCount)
{
    if (batchCount <= 1)
        return QStringLiteral("生成图片");
    return QStringLiteral("批量生成 ") + QString::number(batchCount) + QStringLiteral(" 张");
}

QString drawingBusyText(int current, int batchTotal)
{
    return QStringLiteral("生成中 ") + QString::number(current) + QLatin1Char('/') + QString::number(batchTotal) +
           QStringLiteral("...");
}

QStringList referencesToAdd(qsizetype present, const QStringList &chosen)
{
    // With 7 present and 4 chosen, room is 2 and the first 2 are taken. The floor at 0 matters:
    // with 10 present the difference is -1, and mid(0, -1) would return the whole list.
    const qsizetype room = std::max<qsizetype>(0, kMaxReferenceImages - present);
    return chosen.mid(0, room);
}

std::optional<QString> textOf(const Json &record, std::string_view key)
{
    return textMember(record, key);
}

namespace {

// A local date-time as one number that orders like the time itself: no time-zone lookup, so a
// list of 500 sorts in well under a millisecond. Texts with a zone are turned into local time.
std::optional<qint64> orderKey(const QString &text)
{
    // Reads n ASCII digits from a fixed position, or gives -1 if the text is too short or holds
    // something else. The length test lets it be called before the shape of the text has been
    // checked.
    const auto digits = [&](qsizetype at, qsizetype n) -> int {
        if (at + n > text.size())
            return -1;
        int v = 0;
        for (qsizetype i = at; i < at + n; ++i) {
            const char16_t c = text[i].unicode();
            if (c < u'0' || c > u'9')
                return -1;
            v = v * 10 + (c - u'0');
        }
        return v;
    };
    // Each factor is larger than the highest value of the field it makes room for (13 for months,
    // 32 for days), so a later date-time always gives a larger number. The result is for comparing
    // only: months of unequal length leave gaps, so differences are not durations.
    const auto packed = [](int y, int mo, int d, int h, int mi, int sec, qint64 micros) -> qint64 {
        return ((((qint64(y) * 13 + mo) * 32 + d) * 24 + h) * 60 + mi) * 60 * 1000000 + qint64(sec) * 1000000 + micros;
    };
    const int y = digits(0, 4), mo = digits(5, 2), d = digits(8, 2), h = digits(11, 2), mi = digits(14, 2);
    // The size test comes first and guards the indexing after it. The shortest text accepted is 16
    // characters, as in "2024-05-01T08:30".
    const bool shape = text.size() >= 16 && text[4] == u'-' && text[7] == u'-' &&
                       (text[10] == u'T' || text[10] == u' ') && text[13] == u':';
    if (!shape || y < 0 || mo < 0 || d < 0 || h < 0 || mi < 0)
        return std::nullopt;
    int sec = 0;
    qint64 micros = 0;
    qsizetype at = 16;
    if (at < text.size() && text[at] == u':') {
        sec = digits(at + 1, 2);
        if (sec < 0)
            return std::nullopt;
        at += 3;
        if (at < text.size() && (text[at] == u'.' || text[at] == u',')) {
            ++at;
            int n = 0;
            while (at < text.size() && text[at].isDigit()) {
                // Digits after the sixth are skipped, not rounded, so ".1234567" keeps 123456.
                // They still have to be passed over, or the rest would be taken for a zone.
                if (n < 6) {
                    micros = micros * 10 + text[at].digitValue();
                    ++n;
                }
                ++at;
            }
            if (n == 0)
                return std::nullopt;
            // Scales a short fraction up to microseconds: ".5" is read as 5 and becomes 500000.
            for (; n < 6; ++n)
                micros *= 10;
        }
    }
    if (at != text.size()) {
        // A zone or anything else: the general reader decides, in local time.
        const auto epoch = parseIsoLocal(text);
        if (!epoch)
            return std::nullopt;
        // Packed from local date and time fields, the result compares directly with texts that had
        // no zone. The fraction comes from the epoch value itself, because QDateTime holds only
        // milliseconds.
        const QDateTime local = QDateTime::fromMSecsSinceEpoch(*epoch / 1000);
        const QDate ld = local.date();
        const QTime lt = local.time();
        return packed(ld.year(), ld.month(), ld.day(), lt.hour(), lt.minute(), lt.second(),
                      (*epoch % 1000000 + 1000000) % 1000000);
    }
    // Digits in the right places may still be no real date: "2024-02-30 10:00" is refused here and
    // sorts with the unreadable times.
    if (!QDate(y, mo, d).isValid() || h > 23 || mi > 59 || sec > 59)
        return std::nullopt;
    return packed(y, mo, d, h, mi, sec, micros);
}

bool hasMember(const Json &record, std::string_view key)
{
    if (!record.is_object())
        return false;
    const auto it = record.find(key);
    // A member stored as null counts as absent, so it gets the fallback and is not treated as an
    // unreadable time.
    return it != record.end() && !it->is_null();
}

VideoListPlace placeOf(VideoEntryKind kind, qsizetype index, const Json &record, std::string_view timeKey,
                       qint64 nowMicros)
{
    VideoListPlace e;
    e.kind = kind;
    e.index = index;
    if (hasMember(record, timeKey)) {
        const Json &t = *record.find(timeKey);
        // A time of another kind than text cannot be read; it sorts last.
        e.time = t.is_string() ? toQ(t.get<std::string>()) : QString();
        if (t.is_string())
            e.when = orderKey(e.time);
    } else {
        // A record without a time takes the current one, which puts it near the top. It goes
        // through text and orderKey like a stored time, so both numbers are on the same scale.
        e.time = formatIsoLocal(nowMicros);
        e.when = orderKey(e.time);
    }
    return e;
}

const Json &recordAt(const QList<Json> &active, const QList<Json> &failed, const QList<Json> &videos,
                     const VideoListPlace &place)
{
    switch (place.kind) {
    case VideoEntryKind::active:
        return active.at(place.index);
    case VideoEntryKind::failed:
        return failed.at(place.index);
    case VideoEntryKind::completed:
        break;
    }
    // Completed entries leave the switch and are answered here, which gives every path a return.
    // The reference points into the caller's list and lasts only as long as that list is
    // unchanged.
    return videos.at(place.index);
}

} // namespace

QList<VideoListPlace> videoListOrder(const QList<Json> &active, const QList<Json> &failed, const QList<Json> &videos,
                                     qint64 nowMicros)
{
    QList<VideoListPlace> entries;
    entries.reserve(active.size() + failed.size() + videos.size());
    for (qsizetype i = 0; i < active.size(); ++i)
        entries.append(placeOf(VideoEntryKind::active, i, active[i], "createdAt", nowMicros));
    // The fallback to createdAt applies when failedAt is absent or null. A failedAt that is
    // present but unreadable is still the one used, and the entry sorts last.
    for (qsizetype i = 0; i < failed.size(); ++i)
        entries.append(placeOf(VideoEntryKind::failed, i, failed[i],
                               hasMember(failed[i], "failedAt") ? "failedAt" : "createdAt", nowMicros));
    for (qsizetype i = 0; i < videos.size(); ++i)
        entries.append(placeOf(VideoEntryKind::completed, i, videos[i], "createdAt", nowMicros));

    // A strict ordering: a readable time before an unreadable one, a later time before an earlier.
    std::stable_sort(entries.begin(), entries.end(), [](const VideoListPlace &a, const VideoListPlace &b) {
        // Two unreadable times compare as equal, which a strict ordering requires, and the stable
        // sort then keeps them in the order they were appended. Past this test both values exist
        // and can be dereferenced.
        if (!a.when || !b.when)
            return a.when.has_value() && !b.when.has_value();
        return *a.when > *b.when;
    });

    // Keys are made after sorting because the last fallback uses the position in the finished
    // list, counted over all kinds. The kind in front keeps a job and a video with the same id
    // apart.
    for (qsizetype i = 0; i < entries.size(); ++i) {
        VideoListPlace &e = entries[i];
        const Json &record = recordAt(active, failed, videos, e);
        const QString id = textOf(record, "id").value_or(QString());
        switch (e.kind) {
        case VideoEntryKind::active:
            e.key = QStringLiteral("active:") + id;
            break;
        case VideoEntryKind::failed:
            e.key = QStringLiteral("failed:") + id;
            break;
        case VideoEntryKind::completed: {
            QString identity = id;
            if (identity.isEmpty())
                identity = textOf(record, "url").value_or(QString());
            // A video with neither id nor url in third place becomes "video:video_2". Such a key
            // belongs to the place, so it can change when the list does.
            if (identity.isEmpty())
                identity = QStringLiteral("video_") + QString::number(i);
            e.key = QStringLiteral("video:") + identity;
            break;
        }
        }
    }
    return entries;
}

QList<VideoListEntry> videoListEntries(const QList<Json> &active, const QList<Json> &failed, const QList<Json> &videos,
                                       qint64 nowMicros)
{
    QList<VideoListEntry> entries;
    // The places are a temporary list, so their texts can be moved out. recordAt needs only kind
    // and index, which the moves leave alone.
    for (VideoListPlace &p : videoListOrder(active, failed, videos, nowMicros))
        entries.append({p.kind, recordAt(active, failed, videos, p), std::move(p.time), p.when, std::move(p.key)});
    return entries;
}

int taskProgress(const Json &record)
{
    if (!record.is_object())
        return 0;
    const auto it = record.find("progress");
    if (it == record.end() || !it->is_number())
        return 0;
    // A stored number may lie far outside an int: clamped as a real before it is cut.
    const double progress = it->get<double>();
    // std::clamp passes NaN through, and casting that to int is undefined, so values that are not
    // finite are reported as 0 first.
    if (!std::isfinite(progress))
        return 0;
    // The stored value is already a percentage, unlike the fraction percentOf takes. 250 gives
    // 100, -3 gives 0 and 99.9 is cut to 99.
    return int(std::clamp(progress, 0.0, 100.0));
}

QString taskStatus(const Json &record)
{
    return textOf(record, "status").value_or(QStringLiteral("准备中"));
}

bool isPlayableVideoFile(const std::optional<QString> &path)
{
    if (!path || path->isEmpty())
        return false;
    static const QStringList kinds{QStringLiteral("mp4"), QStringLiteral("mov"), QStringLiteral("webm"),
                                   QStringLiteral("mkv")};
    const QFileInfo info(*path);
    // suffix() is the part after the last dot, so "clip.mp4.exe" is judged as "exe" and refused.
    // Lower-casing lets "CLIP.MP4" through.
    if (!info.exists() || !info.isFile() || !kinds.contains(info.suffix().toLower()))
        return false;
    // A link named like a video may lead anywhere: what it leads to must be one too.
    const QFileInfo target(info.canonicalFilePath());
    // canonicalFilePath resolves links and is empty when the file no longer exists, in which case
    // isFile is false.
    return target.isFile() && kinds.contains(target.suffix().toLower());
}

QString styleIdFor(const QString &name)
{
    // Names that differ only in letter case, or in a space against "_", get the same id: "Ink
    // Wash" and "ink_wash" both give "ink_wash".
    return name.toLower().replace(QLatin1Char(' '), QLatin1Char('_'));
}

QString logTimeText(qint64 micros)
{
    // Division truncates toward zero, so times before the epoch are shifted first to round down:
    // -1 gives -1 millisecond and not 0.
    const qint64 millis = micros >= 0 ? micros / 1000 : (micros - 999) / 1000;
    return QDateTime::fromMSecsSinceEpoch(millis).toString(QStringLiteral("HH:mm:ss"));
}

QColor logLevelColor(const QString &level, const QColor &primary)
{
    // Levels are matched exactly, so "info" in lower case falls through to the last colour.
    if (level == QLatin1String("INFO"))
        return QColor(0xFF4CAF50);
    if (level == QLatin1String("WARN"))
        return QColor(0xFFFF9800);
    if (level == QLatin1String("ERROR"))
        return QColor(0xFFF44336);
    if (level == QLatin1String("ACTION"))
        return primary;
    // Uses the four-value constructor because QColor ignores the alpha of a single packed number.
    // 138 of 255 is about 54 %.
    return QColor(255, 255, 255, 138);
}

} // namespace orv::spaces
