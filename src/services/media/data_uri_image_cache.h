#pragma once

#include "services/media/fitted_image.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QImage>
#include <QObject>

#include <exception>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orv {

class LogService;

// The size a picture is decoded at: fitted to `box` (empty: its own size). A decode that is not
// shared is made for its caller alone and not kept (a picture viewed at full size).
struct DecodeSize {
    QSize box;
    Qt::AspectRatioMode mode = Qt::KeepAspectRatio;
    bool shared = true;
};

// Images decoded from "data:image/...;base64," texts. Each distinct text is decoded once per size
// it is shown at (on a worker, scaled while it is read) and kept under a key made from the whole
// text (its length and two hashes seeded anew in each process) and that size; the cache holds at
// most maxBytes of pixels and lets the least recently used images go first. The key of a long text (a picture of
// megabytes) is made on a worker and remembered for that very text (the same shared string), so the event loop never
// hashes one. A text a stored record holds as UTF-8 is taken as it is: converted on a worker, and remembered by its
// address for as long as its record lives, so a view made again finds it at once.
class DataUriImageCache : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kDefaultMaxBytes = 256LL * 1024 * 1024;
    // A UTF-8 text owned by a record that is never changed in place (an aliasing pointer).
    using Utf8Text = std::shared_ptr<const std::string>;

    explicit DataUriImageCache(LogService &log, qint64 maxBytes = kDefaultMaxBytes, QObject *parent = nullptr);

    static bool isDataImage(const QString &text) { return text.startsWith(QLatin1String("data:image/")); }
    static bool hasBase64(const QString &text) { return text.contains(QLatin1String("base64,")); }
    static bool isDataImage(std::string_view text) { return text.starts_with("data:image/"); }
    static bool hasBase64(std::string_view text) { return text.find("base64,") != std::string_view::npos; }
    static QByteArray keyFor(const QString &text);
    // The bytes after the first "base64,", strictly decoded; FormatError when they are not base64.
    static QByteArray decodeBase64Part(const QString &dataUri);

    // The image for a text already decoded, without waiting. A long text is found only when this
    // very string was loaded or looked up before (its key is not made here).
    std::optional<QImage> cached(const QString &text);
    // Decodes the text once (later and concurrent callers share the result). A failure is logged
    // as "解析base64图片失败" and rethrown; it is not remembered, so a later call tries again.
    QCoro::Task<QImage> load(QString text);
    // The same for a UTF-8 text: found without waiting only when this very string (or one named
    // the same by rememberAs) was loaded before; never converted or hashed on the caller's thread.
    std::optional<QImage> cached(const Utf8Text &text);
    QCoro::Task<QImage> load(Utf8Text text);
    // The same at a size (the picture's own size beside it).
    std::optional<FittedImage> cached(const QString &text, const DecodeSize &size);
    QCoro::Task<FittedImage> load(QString text, DecodeSize size);
    std::optional<FittedImage> cached(const Utf8Text &text, const DecodeSize &size);
    QCoro::Task<FittedImage> load(Utf8Text text, DecodeSize size);
    // `text` has the content of `known` (a record made anew with the same picture): it is found
    // under the same key without a worker round trip.
    void rememberAs(const Utf8Text &text, const Utf8Text &known);

    // Lets every decoded image go (decodes in flight still finish for their callers).
    void clear();
    qint64 bytesHeld() const { return m_bytes; }
    qint64 maxBytes() const { return m_maxBytes; }
    int count() const { return int(m_entries.size()); }
    int decodeCount() const { return m_decodes; }

Q_SIGNALS:
    void settled(const QByteArray &key);

private:
    struct Entry {
        QImage image;
        qint64 bytes = 0;
        std::list<QByteArray>::iterator order;
    };
    struct Flight {
        bool done = false;
        FittedImage decoded;
        std::exception_ptr error;
    };

    std::optional<FittedImage> lookup(const QByteArray &textKey, const DecodeSize &size);
    void insert(const QByteArray &key, const QImage &image);
    // The key when it is cheap or already known; none for a long text not seen yet.
    std::optional<QByteArray> knownKey(const QString &text) const;
    void remember(const QString &text, const QByteArray &key);
    std::optional<QByteArray> knownKey(const Utf8Text &text);
    void remember(const Utf8Text &text, const QByteArray &key);
    QCoro::Task<FittedImage> loadKeyed(QByteArray textKey, QString text, DecodeSize size);

    // Texts longer than this are hashed on a worker.
    static constexpr qsizetype kHashOnLoopChars = 256 * 1024;
    static constexpr qsizetype kRememberedTexts = 64;
    // Own sizes are a few bytes each; past this many they are forgotten at once.
    static constexpr qsizetype kRememberedNaturals = 4096;
    struct Remembered {
        QString text; // held, so that its data (the lookup's key) stays this text's
        QByteArray key;
    };

    LogService &m_log;
    qint64 m_maxBytes;
    qint64 m_bytes = 0;
    int m_decodes = 0;
    QHash<QByteArray, Entry> m_entries;  // by text key and size
    QHash<QByteArray, QSize> m_naturals; // each decoded text's own size, by text key
    std::list<QByteArray> m_order;       // most recently used first
    QHash<QByteArray, std::shared_ptr<Flight>> m_inFlight;
    QHash<const QChar *, Remembered> m_keys;
    std::list<const QChar *> m_keyOrder; // oldest first
    struct RememberedUtf8 {
        std::weak_ptr<const std::string> text; // not held: an address counts only while its record lives
        QByteArray key;
    };
    QHash<const std::string *, RememberedUtf8> m_utf8Keys;
    std::list<const std::string *> m_utf8KeyOrder; // oldest first
};

} // namespace orv
