/*
 * Reads just enough of an MP4 file to tell whether several clips carry streams of the same form.
 * The path goes from the file's top-level boxes to its "moov" payload, then box by box down each
 * track to its time scale, sample description and, for video, frame duration. These bytes are
 * joined into one layout value, and clips match when their values are equal. Malformed or
 * incomplete data on that path gives no layout, which the comparison treats as a mismatch.
 */
#include "services/media/media_probe.h"

#include <QFile>
#include <QtEndian>

namespace orv {

namespace {

// The moov payload is read into memory whole, so a larger declared size is refused before the
// read.
constexpr qint64 kMaxMoov = 64 * 1024 * 1024;

quint32 be32(const char *p)
{
    return qFromBigEndian<quint32>(p);
}

// The payload is its own byte array, so a box can be passed back to children() to go one level
// deeper.
struct Box {
    QByteArray type;
    QByteArray payload; // without the header
};

// The child boxes of a container payload; none on a malformed size.
std::optional<QList<Box>> children(const QByteArray &data, int offset = 0)
{
    QList<Box> boxes;
    // The offset skips fixed fields that stand before the first child box.
    int pos = offset;
    while (pos + 8 <= data.size()) {
        qint64 size = be32(data.constData() + pos);
        int header = 8;
        // In MP4 a size of 1 means that the real size follows the type as 64 bits, and 0 means
        // that the box runs to the end of its container.
        if (size == 1) {
            if (pos + 16 > data.size())
                return std::nullopt;
            size = qint64(qFromBigEndian<quint64>(data.constData() + pos + 8));
            header = 16;
        } else if (size == 0) {
            size = data.size() - pos;
        }
        // The size counts the header too: a size of 24 with an 8-byte header leaves 16 payload
        // bytes, and the next box starts 24 bytes on. Requiring at least the header also makes
        // every round advance, so the loop ends.
        if (size < header || pos + size > data.size())
            return std::nullopt;
        boxes.append({data.mid(pos + 4, 4), data.mid(pos + header, int(size - header))});
        pos += int(size);
    }
    return boxes;
}

// Gives the first match as a pointer into the list, so the list must outlive its use; callers
// therefore keep each level in a named variable.
const Box *find(const QList<Box> &boxes, const char *type)
{
    for (const Box &b : boxes) {
        if (b.type == type)
            return &b;
    }
    return nullptr;
}

// Hops from header to header by seeking, so large media data before the moov box is never loaded.
std::optional<QByteArray> readMoov(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const qint64 length = file.size();
    qint64 pos = 0;
    while (pos + 8 <= length) {
        if (!file.seek(pos))
            return std::nullopt;
        // Sixteen bytes cover the long header form; near the end of the file fewer may come, and
        // eight are enough for a box with a 32-bit size.
        const QByteArray head = file.read(16);
        if (head.size() < 8)
            return std::nullopt;
        qint64 size = be32(head.constData());
        int header = 8;
        if (size == 1) {
            if (head.size() < 16)
                return std::nullopt;
            size = qint64(qFromBigEndian<quint64>(head.constData() + 8));
            header = 16;
        } else if (size == 0) {
            size = length - pos;
        }
        if (size < header || pos + size > length)
            return std::nullopt;
        if (head.mid(4, 4) == "moov") {
            if (size - header > kMaxMoov || !file.seek(pos + header))
                return std::nullopt;
            const QByteArray moov = file.read(size - header);
            // A short read would leave a truncated box tree, so it counts as a failure.
            if (moov.size() != size - header)
                return std::nullopt;
            return moov;
        }
        pos += size;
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
    const auto entries = children(stsd, 8);
    if (!entries || entries->isEmpty())
        return std::nullopt;
    // Only the first entry describes the track here; further entries are not looked at.
    const Box &entry = entries->front();
    QByteArray out = entry.type;
    int fixed = 0;
    if (handler == "vide")
        fixed = 78; // SampleEntry (8) + VisualSampleEntry fields (70)
    else if (handler == "soun")
        fixed = 28; // SampleEntry (8) + AudioSampleEntry fields (20)
    else
        return out;
    // Checked before slicing, because mid() would quietly return fewer bytes and a cut entry could
    // then pass as a layout.
    if (entry.payload.size() < fixed)
        return std::nullopt;
    out += entry.payload.mid(8, fixed - 8); // skip reserved bytes and the data reference index
    // For pictures the child boxes hold the codec's configuration, so they belong to the layout.
    if (handler == "vide") {
        const auto inner = children(entry.payload, fixed);
        if (!inner)
            return std::nullopt;
        for (const Box &b : *inner) {
            if (b.type != "btrt")
                out += b.type + b.payload;
        }
    }
    return out;
}

} // namespace

// Tracks enter the layout in file order, so the same tracks in another order give another value.
std::optional<QByteArray> MediaProbe::mp4StreamLayout(const QString &path)
{
    const auto moov = readMoov(path);
    if (!moov)
        return std::nullopt;
    const auto top = children(*moov);
    if (!top)
        return std::nullopt;
    QByteArray layout;
    bool video = false;
    for (const Box &trak : *top) {
        if (trak.type != "trak")
            continue;
        const auto t = children(trak.payload);
        // A missing level leaves the later pointers null, so one check after the chain covers
        // them.
        const Box *mdia = t ? find(*t, "mdia") : nullptr;
        const auto m = mdia ? children(mdia->payload) : std::nullopt;
        const Box *mdhd = m ? find(*m, "mdhd") : nullptr;
        const Box *hdlr = m ? find(*m, "hdlr") : nullptr;
        const Box *minf = m ? find(*m, "minf") : nullptr;
        if (!mdhd || !hdlr || !minf || hdlr->payload.size() < 12 || mdhd->payload.size() < 24)
            return std::nullopt;
        const QByteArray handler = hdlr->payload.mid(8, 4);
        // Version 1 has 64-bit times before the time scale.
        const int scaleAt = mdhd->payload.at(0) == 1 ? 20 : 12;
        if (mdhd->payload.size() < scaleAt + 4)
            return std::nullopt;
        const auto mi = children(minf->payload);
        const Box *stbl = mi ? find(*mi, "stbl") : nullptr;
        const auto s = stbl ? children(stbl->payload) : std::nullopt;
        const Box *stsd = s ? find(*s, "stsd") : nullptr;
        const Box *stts = s ? find(*s, "stts") : nullptr;
        if (!stsd)
            return std::nullopt;
        const auto description = sampleDescription(stsd->payload, handler);
        if (!description)
            return std::nullopt;
        // The time scale stays as raw big-endian bytes, since it is only compared.
        layout += handler + mdhd->payload.mid(scaleAt, 4) + *description;
        if (handler == "vide") {
            video = true;
            // The first run's frame duration stands for the frame rate.
            if (!stts || stts->payload.size() < 16 || be32(stts->payload.constData() + 4) < 1)
                return std::nullopt;
            // After version and flags, entry count and the run's sample count, the duration is at
            // byte 12. With a time scale of 30000, a duration of 1001 means about 29.97 frames per
            // second.
            layout += stts->payload.mid(12, 4);
        }
        layout += '|';
    }
    if (!video)
        return std::nullopt;
    return layout;
}

// Each file is compared with the first one, which suffices because equality carries over. One
// unreadable file makes the result false; an empty list gives true.
bool MediaProbe::sameMp4StreamLayout(const QStringList &paths)
{
    std::optional<QByteArray> first;
    for (const QString &path : paths) {
        const auto layout = mp4StreamLayout(path);
        if (!layout)
            return false;
        if (!first)
            first = layout;
        else if (*first != *layout)
            return false;
    }
    return true;
}

} // namespace orv
