#include "services/base/media_probe.h"

#include "platform/errors.h"

#include <QByteArrayView>
#include <QFile>
#include <QtEndian>

namespace orv {

namespace {

constexpr qint64 kMaxMoov = 64 * 1024 * 1024;

quint32 be32(const char *p)
{
    return qFromBigEndian<quint32>(p);
}

struct Box {
    QByteArray type;
    QByteArray payload; // without the header
};

// A box's size and header length.
struct BoxHeader {
    qint64 size = 0;
    int header = 8;
};

// The header at the start of `head` (8 bytes, 16 for a 64-bit size) of a box with `room` bytes
// from its start to the end of what holds it; none when its size does not fit there. Sizes are
// compared with the room, never added to a position: a damaged 64-bit size is near 2^64.
std::optional<BoxHeader> boxHeader(QByteArrayView head, qint64 room)
{
    if (head.size() < 8 || room < 8)
        return std::nullopt;
    BoxHeader h{be32(head.data()), 8};
    if (h.size == 1) {
        if (head.size() < 16)
            return std::nullopt;
        const quint64 large = qFromBigEndian<quint64>(head.data() + 8);
        if (large > quint64(room))
            return std::nullopt;
        h = {qint64(large), 16};
    } else if (h.size == 0) {
        h.size = room;
    }
    if (h.size < h.header || h.size > room)
        return std::nullopt;
    return h;
}

// A box that does not fit its container: the file is damaged.
struct Misfit {};

// The child boxes of a container payload; throws Misfit on a size that does not fit.
QList<Box> children(const QByteArray &data, int offset = 0)
{
    QList<Box> boxes;
    qsizetype pos = offset;
    while (pos + 8 <= data.size()) {
        const auto h = boxHeader(QByteArrayView(data).sliced(pos), data.size() - pos);
        if (!h)
            throw Misfit{};
        boxes.append({data.mid(pos + 4, 4), data.mid(pos + h->header, h->size - h->header)});
        pos += h->size;
    }
    return boxes;
}

const Box *find(const QList<Box> &boxes, const char *type)
{
    for (const Box &b : boxes) {
        if (b.type == type)
            return &b;
    }
    return nullptr;
}

// The movie box of the file: its payload, or none with `damage` saying why when the file is an
// MP4/MOV whose boxes do not fit it (a damaged or cut-off download). Anything else gives none and
// no damage: another kind of file, or a movie box too large to read here.
std::optional<QByteArray> readMoov(const QString &path, QString &damage)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const qint64 length = file.size();
    qint64 pos = 0;
    bool isMovie = false;
    while (length - pos >= 8) {
        if (!file.seek(pos))
            return std::nullopt;
        const QByteArray head = file.read(16);
        const auto h = boxHeader(head, length - pos);
        if (!h) {
            // Only a file that began as one is a damaged MP4/MOV.
            if (isMovie)
                damage = QStringLiteral("第 %1 字节处的数据块大小超出文件（文件共 %2 字节）").arg(pos).arg(length);
            return std::nullopt;
        }
        const QByteArray type = head.mid(4, 4);
        if (pos == 0)
            isMovie = type == "ftyp" || type == "moov" || type == "mdat" || type == "free" || type == "wide";
        if (type == "moov") {
            if (h->size - h->header > kMaxMoov || !file.seek(pos + h->header))
                return std::nullopt;
            const QByteArray moov = file.read(h->size - h->header);
            if (moov.size() != h->size - h->header)
                return std::nullopt;
            return moov;
        }
        pos += h->size;
    }
    return std::nullopt;
}

// The sample description with the parts that vary from clip to clip without changing the
// streams (bit-rate boxes) left out.
std::optional<QByteArray> sampleDescription(const QByteArray &stsd, const QByteArray &handler)
{
    // Full box: version/flags (4), entry count (4), then the entries.
    if (stsd.size() < 8 || be32(stsd.constData() + 4) < 1)
        return std::nullopt;
    const QList<Box> entries = children(stsd, 8);
    if (entries.isEmpty())
        return std::nullopt;
    const Box &entry = entries.front();
    QByteArray out = entry.type;
    int fixed = 0;
    if (handler == "vide")
        fixed = 78; // SampleEntry (8) + VisualSampleEntry fields (70)
    else if (handler == "soun")
        fixed = 28; // SampleEntry (8) + AudioSampleEntry fields (20)
    else
        return out;
    if (entry.payload.size() < fixed)
        return std::nullopt;
    out += entry.payload.mid(8, fixed - 8); // skip reserved bytes and the data reference index
    if (handler == "vide") {
        for (const Box &b : children(entry.payload, fixed)) {
            if (b.type != "btrt")
                out += b.type + b.payload;
        }
    }
    return out;
}

// What a stream-copy join needs equal, from the movie box's tracks; throws Misfit.
std::optional<QByteArray> movieLayout(const QByteArray &moov)
{
    QByteArray layout;
    bool video = false;
    for (const Box &trak : children(moov)) {
        if (trak.type != "trak")
            continue;
        const QList<Box> t = children(trak.payload);
        const Box *mdia = find(t, "mdia");
        const QList<Box> m = mdia ? children(mdia->payload) : QList<Box>();
        const Box *mdhd = find(m, "mdhd");
        const Box *hdlr = find(m, "hdlr");
        const Box *minf = find(m, "minf");
        if (!mdhd || !hdlr || !minf || hdlr->payload.size() < 12 || mdhd->payload.size() < 24)
            return std::nullopt;
        const QByteArray handler = hdlr->payload.mid(8, 4);
        // Version 1 has 64-bit times before the time scale.
        const int scaleAt = mdhd->payload.at(0) == 1 ? 20 : 12;
        if (mdhd->payload.size() < scaleAt + 4)
            return std::nullopt;
        const QList<Box> mi = children(minf->payload);
        const Box *stbl = find(mi, "stbl");
        const QList<Box> st = stbl ? children(stbl->payload) : QList<Box>();
        const Box *stsd = find(st, "stsd");
        const Box *stts = find(st, "stts");
        if (!stsd)
            return std::nullopt;
        const auto description = sampleDescription(stsd->payload, handler);
        if (!description)
            return std::nullopt;
        layout += handler + mdhd->payload.mid(scaleAt, 4) + *description;
        if (handler == "vide") {
            video = true;
            // The first run's frame duration stands for the frame rate.
            if (!stts || stts->payload.size() < 16 || be32(stts->payload.constData() + 4) < 1)
                return std::nullopt;
            layout += stts->payload.mid(12, 4);
        }
        layout += '|';
    }
    if (!video)
        return std::nullopt;
    return layout;
}

} // namespace

std::optional<QByteArray> MediaProbe::mp4StreamLayout(const QString &path, QString *damage)
{
    QString why;
    std::optional<QByteArray> layout;
    if (const auto moov = readMoov(path, why)) {
        try {
            layout = movieLayout(*moov);
        } catch (const Misfit &) {
            why = QStringLiteral("影片信息中的数据块大小超出范围");
        }
    }
    if (damage)
        *damage = why;
    return layout;
}

bool MediaProbe::sameMp4StreamLayout(const QStringList &paths)
{
    // Every clip is read, so a damaged one is refused wherever it stands.
    std::optional<QByteArray> first;
    bool same = true;
    for (const QString &path : paths) {
        QString damage;
        const auto layout = mp4StreamLayout(path, &damage);
        if (!damage.isEmpty())
            throw Exception(QStringLiteral("视频文件已损坏: ") + path + QStringLiteral("（") + damage +
                            QStringLiteral("）"));
        if (!layout)
            same = false;
        else if (!first)
            first = layout;
        else if (*first != *layout)
            same = false;
    }
    return same;
}

} // namespace orv
