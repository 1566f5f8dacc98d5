/*
 * Decodes base64 data URIs to images on a worker thread and keeps the results up to a byte limit,
 * dropping the least recently used first. A text is first reduced to a short key; long texts are
 * recognised again by address, so a view need not hash megabytes on the UI thread. cached()
 * answers at once from what is known and never decodes, while load() hashes, converts and decodes
 * off the thread and lets simultaneous requests for the same text and size share one decode. The
 * tables have no lock: they are touched only outside the worker lambdas, on the cache's own
 * thread.
 */
#include "services/media/data_uri_image_cache.h"

#include "platform/async.h"
#include "platform/errors.h"
#include "platform/signal_wait.h"
#include "services/app/log_service.h"

#include <QBuffer>
#include <QImageReader>
#include <QRandomGenerator64>

#include <array>
#include <utility>

namespace orv {

namespace {

// A text key and the size (or the box) its picture was decoded for.
QByteArray sizedKey(QByteArray textKey, QSize size, Qt::AspectRatioMode mode = Qt::KeepAspectRatio, bool shared = true)
{
    // Appends 16 bytes of fixed layout. Stored pictures use their pixel size with the default mode
    // and flag; running decodes use the box, mode and flag asked for. Lookup and insertion must
    // build the key alike, or a stored picture is never found.
    const std::array<qint32, 4> parts{size.width(), size.height(), qint32(mode), shared ? 1 : 0};
    textKey.append(reinterpret_cast<const char *>(parts.data()), qsizetype(sizeof parts));
    return textKey;
}

} // namespace

DataUriImageCache::DataUriImageCache(LogService &log, qint64 maxBytes, QObject *parent)
    : QObject(parent), m_log(log), m_maxBytes(maxBytes)
{
}

QByteArray DataUriImageCache::keyFor(const QString &text)
{
    // Looked up on the UI thread for every view of a text of megabytes: a digest of it took over
    // 10 ms. Two seeded hashes and the length take well under one, and the seeds are new in each
    // process, so no reply can be made to meet another image's key.
    static const std::array<size_t, 2> seeds = [] {
        QRandomGenerator64 *random = QRandomGenerator64::system();
        return std::array<size_t, 2>{size_t(random->generate()), size_t(random->generate())};
    }();
    const std::array<quint64, 3> parts{quint64(text.size()), quint64(qHash(QStringView(text), seeds[0])),
                                       quint64(qHash(QStringView(text), seeds[1]))};
    // 24 raw bytes: the length and both hashes. Since the seeds differ per process, a key must not
    // be saved or compared across runs.
    return QByteArray(reinterpret_cast<const char *>(parts.data()), qsizetype(sizeof parts));
}

QByteArray DataUriImageCache::decodeBase64Part(const QString &dataUri)
{
    // Only the first marker counts, and the payload starts 7 characters on, the length of
    // "base64,". In "data:image/png;base64,iVBO" the marker is at 15 and the payload at 22. White
    // space around the payload is dropped; inside it, it is a decoding error.
    const qsizetype at = dataUri.indexOf(QLatin1String("base64,"));
    if (at < 0)
        throw FormatError(QStringLiteral("无效的Base64数据URI"));
    const QByteArray encoded = QStringView(dataUri).mid(at + 7).trimmed().toLatin1();
    auto result = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        throw FormatError(QStringLiteral("Invalid base64 data"));
    return std::move(*result);
}

std::optional<QByteArray> DataUriImageCache::knownKey(const QString &text) const
{
    // Short texts are cheap enough to hash on the spot. A longer one is looked up by the address
    // of its characters, which copies of a QString share; an equal text in another buffer gives
    // none, and load() then hashes it on a worker.
    if (text.size() <= kHashOnLoopChars)
        return keyFor(text);
    const auto it = m_keys.constFind(text.constData());
    if (it == m_keys.constEnd() || it->text.size() != text.size())
        return std::nullopt;
    return it->key;
}

void DataUriImageCache::remember(const QString &text, const QByteArray &key)
{
    if (text.size() <= kHashOnLoopChars || m_keys.contains(text.constData()))
        return;
    // Forgets the text remembered first, whether or not it was used since. The map and the order
    // list must change together, and the check above keeps an address from being listed twice.
    while (m_keyOrder.size() >= size_t(kRememberedTexts)) {
        m_keys.remove(m_keyOrder.front());
        m_keyOrder.pop_front();
    }
    m_keys.insert(text.constData(), Remembered{text, key});
    m_keyOrder.push_back(text.constData());
}

std::optional<QByteArray> DataUriImageCache::knownKey(const Utf8Text &text)
{
    const auto it = m_utf8Keys.constFind(text.get());
    // Another string at a freed address is not the one remembered.
    if (it == m_utf8Keys.constEnd() || it->text.lock() != text)
        return std::nullopt;
    return it->key;
}

void DataUriImageCache::remember(const Utf8Text &text, const QByteArray &key)
{
    // An address already listed belongs to this text or to a dead one whose memory was reused. Its
    // entry is replaced in place, so the order list still names it once.
    if (const auto it = m_utf8Keys.find(text.get()); it != m_utf8Keys.end()) {
        *it = RememberedUtf8{text, key};
        return;
    }
    while (m_utf8KeyOrder.size() >= size_t(kRememberedTexts)) {
        m_utf8Keys.remove(m_utf8KeyOrder.front());
        m_utf8KeyOrder.pop_front();
    }
    m_utf8Keys.insert(text.get(), RememberedUtf8{text, key});
    m_utf8KeyOrder.push_back(text.get());
}

// Lets `text` find the pictures of `known` without being hashed. The contents are not compared, so
// the caller must know that both stand for the same picture. Nothing happens when the key of
// `known` is not remembered.
void DataUriImageCache::rememberAs(const Utf8Text &text, const Utf8Text &known)
{
    if (!text || !known || text == known)
        return;
    if (const std::optional<QByteArray> key = knownKey(known))
        remember(text, *key);
}

std::optional<QImage> DataUriImageCache::cached(const Utf8Text &text)
{
    std::optional<FittedImage> hit = cached(text, DecodeSize{});
    return hit ? std::optional(std::move(hit->image)) : std::nullopt;
}

std::optional<QImage> DataUriImageCache::cached(const QString &text)
{
    std::optional<FittedImage> hit = cached(text, DecodeSize{});
    return hit ? std::optional(std::move(hit->image)) : std::nullopt;
}

std::optional<FittedImage> DataUriImageCache::cached(const Utf8Text &text, const DecodeSize &size)
{
    if (!text)
        return std::nullopt;
    // UTF-8 never takes fewer bytes than UTF-16 takes units, so a text within the limit here is
    // within it after conversion too, and the other overload hashes it directly.
    if (qsizetype(text->size()) <= kHashOnLoopChars)
        return cached(QString::fromStdString(*text), size);
    const std::optional<QByteArray> key = knownKey(text);
    return key ? lookup(*key, size) : std::nullopt;
}

std::optional<FittedImage> DataUriImageCache::cached(const QString &text, const DecodeSize &size)
{
    const std::optional<QByteArray> key = knownKey(text);
    return key ? lookup(*key, size) : std::nullopt;
}

std::optional<FittedImage> DataUriImageCache::lookup(const QByteArray &textKey, const DecodeSize &size)
{
    // The size wanted follows from the picture's own, known once it was decoded at any size.
    const QSize natural = m_naturals.value(textKey);
    if (!natural.isValid())
        return std::nullopt;
    // Boxes that come to the same fitted size share one stored picture. `size.shared` plays no
    // part here, so a request that will not store its own result can still be served from the
    // cache.
    auto it = m_entries.find(sizedKey(textKey, fittedSize(natural, size.box, size.mode)));
    if (it == m_entries.end())
        return std::nullopt;
    // Marks the picture as the latest used. splice() relinks the list node without invalidating
    // iterators, so the entry's `order` stays right.
    m_order.splice(m_order.begin(), m_order, it->order);
    return FittedImage{it->image, natural};
}

void DataUriImageCache::insert(const QByteArray &key, const QImage &image)
{
    const qint64 bytes = image.sizeInBytes();
    // A picture larger than the whole limit is not stored; making room for it would empty the
    // cache in vain.
    if (bytes > m_maxBytes || m_entries.contains(key))
        return;
    // With a limit of 100, 90 in use and 30 to add, entries go from the old end until at most 70
    // remain. The key is copied before pop_back() destroys its node.
    while (m_bytes + bytes > m_maxBytes && !m_order.empty()) {
        const QByteArray oldest = m_order.back();
        m_order.pop_back();
        m_bytes -= m_entries.take(oldest).bytes;
    }
    m_order.push_front(key);
    m_entries.insert(key, Entry{image, bytes, m_order.begin()});
    m_bytes += bytes;
}

// Running decodes are left alone: their waiters still get an answer, and a shared result is stored
// in the emptied cache when it arrives.
void DataUriImageCache::clear()
{
    m_entries.clear();
    m_naturals.clear();
    m_order.clear();
    m_bytes = 0;
    m_keys.clear();
    m_keyOrder.clear();
    m_utf8Keys.clear();
    m_utf8KeyOrder.clear();
}

QCoro::Task<QImage> DataUriImageCache::load(QString text)
{
    FittedImage decoded = co_await load(std::move(text), DecodeSize{});
    co_return std::move(decoded.image);
}

QCoro::Task<QImage> DataUriImageCache::load(Utf8Text text)
{
    FittedImage decoded = co_await load(std::move(text), DecodeSize{});
    co_return std::move(decoded.image);
}

QCoro::Task<FittedImage> DataUriImageCache::load(QString text, DecodeSize size)
{
    std::optional<QByteArray> known = knownKey(text);
    if (!known) {
        const QPointer self(this);
        known = co_await runOnWorker([text] { return keyFor(text); });
        ORV_GUARD(self, {});
        remember(text, *known);
    }
    co_return co_await loadKeyed(*known, std::move(text), size);
}

QCoro::Task<FittedImage> DataUriImageCache::load(Utf8Text text, DecodeSize size)
{
    // `text` must not be null here, unlike in cached(). A known key whose picture is not stored
    // does not shorten the path, as the conversion below is needed for the decode.
    if (const std::optional<QByteArray> known = knownKey(text)) {
        if (auto hit = lookup(*known, size))
            co_return std::move(*hit);
    }
    const QPointer self(this);
    // The decode needs the UTF-16 form anyway, and its key is the one every view of the text shares.
    std::pair<QByteArray, QString> keyed = co_await runOnWorker([text] {
        QString converted = QString::fromStdString(*text);
        QByteArray key = keyFor(converted);
        return std::pair{std::move(key), std::move(converted)};
    });
    ORV_GUARD(self, {});
    remember(text, keyed.first);
    co_return co_await loadKeyed(std::move(keyed.first), std::move(keyed.second), size);
}

QCoro::Task<FittedImage> DataUriImageCache::loadKeyed(QByteArray textKey, QString text, DecodeSize size)
{
    // Asked again, because another load may have stored the picture while this one's text was
    // being hashed.
    if (auto hit = lookup(textKey, size))
        co_return std::move(*hit);

    // Uses the box, since the fitted size is unknown before the first decode.
    const QByteArray flightKey = sizedKey(textKey, size.box, size.mode, size.shared);
    std::shared_ptr<Flight> flight = m_inFlight.value(flightKey);
    if (!flight) {
        flight = std::make_shared<Flight>();
        // Entered before the first suspension, so a second request arriving during the decode
        // finds this flight and waits for it.
        m_inFlight.insert(flightKey, flight);
        ++m_decodes;
        const QPointer self(this);
        try {
            flight->decoded = co_await runOnWorker([text = std::move(text), size] {
                QByteArray bytes = decodeBase64Part(text);
                QBuffer buffer(&bytes);
                buffer.open(QIODevice::ReadOnly);
                QImageReader reader(&buffer);
                FittedImage decoded = readFitted(reader, size.box, size.mode);
                if (decoded.image.isNull())
                    throw FormatError(QStringLiteral("无法识别的图片数据"));
                return decoded;
            });
            ORV_GUARD(self, {});
            // Emptied as a whole at the limit. Stored pictures whose natural size is lost cannot
            // be found by lookup() until their text is decoded again.
            if (m_naturals.size() >= kRememberedNaturals)
                m_naturals.clear();
            m_naturals.insert(textKey, flight->decoded.natural);
            if (size.shared)
                insert(sizedKey(textKey, flight->decoded.image.size()), flight->decoded.image);
        } catch (...) {
            ORV_GUARD(self, {});
            // Kept for the waiters, so each caller gets the same failure while it is logged once.
            // Failures are not cached: the next load tries again.
            flight->error = std::current_exception();
            m_log.error(QStringLiteral("解析base64图片失败"), errorText(flight->error));
        }
        // The order matters: waiters test `done` when the signal comes, and the flight has left
        // the table by then, so a load started from a slot does not join a finished one. Waiters
        // hold their own pointer to it.
        flight->done = true;
        m_inFlight.remove(flightKey);
        Q_EMIT settled(flightKey);
    } else if (!co_await awaitSignal(this, &DataUriImageCache::settled,
                                     [flight](const QByteArray &) { return flight->done; })) {
        co_return {}; // the cache is gone
    }
    if (flight->error)
        std::rethrow_exception(flight->error);
    // A copy: QCoro's co_return of a non-const lvalue moves from it, and the flight's waiters
    // read its image after this caller.
    const FittedImage decoded = flight->decoded;
    co_return decoded;
}

} // namespace orv
