/*
 * Turns JSON text into values and back, and reads typed members out of those values, with failures
 * thrown as this application's own error types. Parsing runs through a builder that counts open
 * containers as it assembles the tree. Large UTF-16 texts bypass the tree: one encoder template
 * runs over a counter to learn the exact size, then over a writer that fills memory of that size,
 * so both must agree byte for byte. The member readers share one lookup and one failure function,
 * and those returning pointers lend out parts of the object they were given.
 */
#include "platform/json.h"

namespace orv {

namespace {

// Builds the value as the parser reads it, refusing a container nested deeper than the bound
// before it is opened: the parser itself keeps its own stack, but dumping, copying and comparing a
// value recurse once per level, so a deeper text could exhaust the thread's stack. (The parser's
// callback form, which could check the same, takes about three times as long.)
class BoundedDomBuilder : public nlohmann::detail::json_sax_dom_parser<Json> {
    using Builder = nlohmann::detail::json_sax_dom_parser<Json>;

public:
    using Builder::Builder;
    bool start_object(std::size_t size)
    {
        // Counting comes first, so a refused container never reaches the base class. The parser
        // calls these hiding, non-virtual methods because sax_parse is a template on the handler's
        // type.
        enter();
        return Builder::start_object(size);
    }
    bool end_object()
    {
        --m_depth;
        return Builder::end_object();
    }
    bool start_array(std::size_t size)
    {
        enter();
        return Builder::start_array(size);
    }
    bool end_array()
    {
        --m_depth;
        return Builder::end_array();
    }

private:
    void enter()
    {
        // The depth counts containers already open, so with a bound of 512 the 512th nested one
        // still opens and the 513th throws.
        if (m_depth >= kMaxJsonDepth)
            throw FormatError(QStringLiteral("JSON nested deeper than %1 levels").arg(kMaxJsonDepth));
        ++m_depth;
    }
    int m_depth = 0; // containers open
};

} // namespace

Json parseJson(std::string_view text)
{
    Json value;
    // A fresh builder for each parse: after a throw its depth stays above zero, so it could not
    // serve a second text.
    BoundedDomBuilder builder(value);
    try {
        // The pointer must keep the derived type; passed as the base builder, the depth bound
        // would be skipped. A FormatError from enter() is no parse_error and passes the catch
        // below unchanged.
        Json::sax_parse(text.begin(), text.end(), &builder);
    } catch (const Json::parse_error &e) {
        throw FormatError(QString::fromUtf8(e.what()));
    }
    return value;
}

Json parseJson(const QByteArray &text)
{
    return parseJson(std::string_view(text.constData(), size_t(text.size())));
}

// Compact output, with characters beyond ASCII left as UTF-8 rather than escaped; encodeUtf8<true>
// follows the same form.
QByteArray dumpJson(const Json &value)
{
    // Replace keeps a lone surrogate or a broken byte from throwing while writing.
    const std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    return QByteArray(text.data(), qsizetype(text.size()));
}

namespace {

// The two-character escape of a character JSON does not let stand; 0 for those written in hex.
char shortEscape(char16_t c)
{
    switch (c) {
    case u'"':
        return '"';
    case u'\\':
        return '\\';
    case u'\b':
        return 'b';
    case u'\f':
        return 'f';
    case u'\n':
        return 'n';
    case u'\r':
        return 'r';
    case u'\t':
        return 't';
    // Zero can serve as "none" because no short escape uses that character.
    default:
        return 0;
    }
}

// UTF-16 to UTF-8 through `out`, which counts or writes; as a JSON string's contents when `json`.
template <bool json, class Out> void encodeUtf8(QStringView text, Out &out)
{
    const char16_t *p = text.utf16();
    const char16_t *const end = p + text.size();
    while (p < end) {
        const char16_t c = *p++;
        if (c < 0x80) {
            if constexpr (json) {
                // Only control characters, the quote and the backslash are escaped; the slash and
                // 0x7F stand as they are.
                if (c < 0x20 || c == u'"' || c == u'\\') {
                    out.escape(c);
                    continue;
                }
            }
            out.put(char(c));
        } else if (c < 0x800) {
            // Two bytes, for example U+00E9: 0xE9 >> 6 is 3, giving C3, and the low six bits 0x29
            // give A9.
            out.put(char(0xC0 | (c >> 6)));
            out.put(char(0x80 | (c & 0x3F)));
        } else if (QChar::isHighSurrogate(c) && p < end && QChar::isLowSurrogate(*p)) {
            // Takes the low half as well, so the pair D83D DE00 becomes the one code point
            // U+1F600, written as F0 9F 98 80.
            const char32_t u = QChar::surrogateToUcs4(c, *p++);
            out.put(char(0xF0 | (u >> 18)));
            out.put(char(0x80 | ((u >> 12) & 0x3F)));
            out.put(char(0x80 | ((u >> 6) & 0x3F)));
            out.put(char(0x80 | (u & 0x3F)));
        } else if (QChar::isSurrogate(c)) {
            // A high surrogate at the very end of the text lands here too, since the pair test
            // needs a next unit.
            out.put('?');
        } else {
            out.put(char(0xE0 | (c >> 12)));
            out.put(char(0x80 | ((c >> 6) & 0x3F)));
            out.put(char(0x80 | (c & 0x3F)));
        }
    }
}

struct Counter {
    qsizetype size = 0;
    void put(char) { ++size; }
    void escape(char16_t c) { size += shortEscape(c) ? 2 : 6; }
};

// Checks no bounds: the room behind the pointer must have been sized by a Counter run over the
// same text in the same mode.
struct Writer {
    char *at;
    void put(char c) { *at++ = c; }
    void escape(char16_t c)
    {
        *at++ = '\\';
        if (const char e = shortEscape(c)) {
            *at++ = e;
            return;
        }
        static constexpr char hex[] = "0123456789abcdef";
        *at++ = 'u';
        *at++ = '0';
        *at++ = '0';
        *at++ = hex[c >> 4];
        *at++ = hex[c & 0xF];
    }
};

} // namespace

QByteArray toUtf8Exact(QStringView text)
{
    Counter count;
    encodeUtf8<false>(text, count);
    // Left uninitialized because the second pass overwrites every counted byte.
    QByteArray out(count.size, Qt::Uninitialized);
    Writer writer{out.data()};
    encodeUtf8<false>(text, writer);
    return out;
}

qsizetype jsonStringSize(QStringView text)
{
    Counter count;
    encodeUtf8<true>(text, count);
    // Two more for the quotes: a text of a, quote, b counts 1 + 2 + 1, so 6 in all.
    return count.size + 2;
}

char *writeJsonString(char *out, QStringView text)
{
    Writer writer{out};
    writer.put('"');
    encodeUtf8<true>(text, writer);
    writer.put('"');
    // One past the closing quote, where the caller can go on writing; no terminating zero is
    // added.
    return writer.at;
}

QString jsonTypeName(const Json &value)
{
    switch (value.type()) {
    case Json::value_t::null:
        return QStringLiteral("null");
    case Json::value_t::object:
        return QStringLiteral("object");
    case Json::value_t::array:
        return QStringLiteral("array");
    case Json::value_t::string:
        return QStringLiteral("string");
    case Json::value_t::boolean:
        return QStringLiteral("bool");
    // The parser stores 1 as unsigned and -1 as signed; both are reported under one name.
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return QStringLiteral("int");
    case Json::value_t::number_float:
        return QStringLiteral("double");
    case Json::value_t::binary:
        return QStringLiteral("binary");
    case Json::value_t::discarded:
        return QStringLiteral("discarded");
    }
    return QStringLiteral("unknown");
}

namespace {

[[noreturn]] void typeFailure(std::string_view key, const char *expected, const Json &found)
{
    // The three-argument arg() substitutes in one go, so a "%1" inside a key stays literal.
    // Reading a text member "n" as an integer gives: type 'string' is not a subtype of type 'int'
    // of 'n'.
    throw TypeError(
        QStringLiteral("type '%1' is not a subtype of type '%2' of '%3'")
            .arg(jsonTypeName(found), QLatin1String(expected), QString::fromUtf8(key.data(), qsizetype(key.size()))));
}

// The member, or nullptr when absent or null.
const Json *member(const Json &obj, std::string_view key)
{
    // The object itself has no key to report, so a placeholder stands in its place.
    if (!obj.is_object())
        typeFailure("<record>", "object", obj);
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null())
        return nullptr;
    // Points into obj, so it holds only while obj lives and the member is neither removed nor
    // moved.
    return &*it;
}

} // namespace

std::optional<QString> readOptString(const Json &obj, std::string_view key)
{
    const Json *v = member(obj, key);
    if (!v)
        return std::nullopt;
    // Checked before get_ref, which would otherwise throw the library's own exception instead of a
    // TypeError.
    if (!v->is_string())
        typeFailure(key, "String", *v);
    return toQ(v->get_ref<const std::string &>());
}

std::optional<QString> textMember(const Json &obj, std::string_view key)
{
    if (!obj.is_object())
        return std::nullopt;
    const auto it = obj.find(key);
    if (it == obj.end() || !it->is_string())
        return std::nullopt;
    return toQ(it->get_ref<const std::string &>());
}

QString readString(const Json &obj, std::string_view key, const QString &fallback)
{
    // The fallback covers only absent and null: an empty string is returned as it is, and another
    // type still throws.
    return readOptString(obj, key).value_or(fallback);
}

std::optional<qint64> readOptInt(const Json &obj, std::string_view key)
{
    const Json *v = member(obj, key);
    if (!v)
        return std::nullopt;
    // True for signed and unsigned alike, but not for reals: 1.0 is refused even though its value
    // is whole.
    if (!v->is_number_integer())
        typeFailure(key, "int", *v);
    return v->get<qint64>();
}

qint64 readInt(const Json &obj, std::string_view key, qint64 fallback)
{
    return readOptInt(obj, key).value_or(fallback);
}

std::optional<double> readOptNumber(const Json &obj, std::string_view key)
{
    const Json *v = member(obj, key);
    if (!v)
        return std::nullopt;
    if (!v->is_number())
        typeFailure(key, "num", *v);
    return v->get<double>();
}

double readNumber(const Json &obj, std::string_view key, double fallback)
{
    return readOptNumber(obj, key).value_or(fallback);
}

std::optional<bool> readOptBool(const Json &obj, std::string_view key)
{
    const Json *v = member(obj, key);
    if (!v)
        return std::nullopt;
    if (!v->is_boolean())
        typeFailure(key, "bool", *v);
    return v->get<bool>();
}

bool readBool(const Json &obj, std::string_view key, bool fallback)
{
    return readOptBool(obj, key).value_or(fallback);
}

const Json *readObject(const Json &obj, std::string_view key)
{
    const Json *v = member(obj, key);
    if (v && !v->is_object())
        typeFailure(key, "Map<String, dynamic>", *v);
    // Null here means absent or null, so callers must test it before use; an empty object gives a
    // valid pointer.
    return v;
}

const Json *readArray(const Json &obj, std::string_view key)
{
    const Json *v = member(obj, key);
    if (v && !v->is_array())
        typeFailure(key, "List<dynamic>", *v);
    return v;
}

void requireObject(const Json &value, std::string_view what)
{
    // Unlike the member readers, null is refused here as well; `what` fills the key's place in the
    // message.
    if (!value.is_object())
        typeFailure(what, "Map<String, dynamic>", value);
}

void requireArray(const Json &value, std::string_view what)
{
    if (!value.is_array())
        typeFailure(what, "List<dynamic>", value);
}

QString asString(const Json &value, std::string_view what)
{
    if (!value.is_string())
        typeFailure(what, "String", value);
    return toQ(value.get_ref<const std::string &>());
}

} // namespace orv
