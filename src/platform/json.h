#pragma once

#include "platform/errors.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

namespace orv {

// Every JSON text, on the wire and in stores: keeps member order, tells whole numbers from reals.
using Json = nlohmann::ordered_json;

inline std::string toStd(const QString &s)
{
    return s.toStdString();
}
inline QString toQ(const std::string &s)
{
    return QString::fromStdString(s);
}

// Deepest nesting of objects and arrays a parsed text may have.
inline constexpr int kMaxJsonDepth = 512;

// Parses a JSON text; FormatError (with the parser's message) when it is not JSON or nests
// deeper than kMaxJsonDepth. Every text from outside or from a store goes through here.
Json parseJson(std::string_view text);
Json parseJson(const QByteArray &text);
QByteArray dumpJson(const Json &value);

// Writers of texts of megabytes (a list of data URIs), which QString::toUtf8 would give a buffer of
// three bytes a character and dumpJson a tree of copies and a text grown by doubling.
// The UTF-8 form of a text at its exact size; a lone surrogate becomes "?", as in toUtf8.
QByteArray toUtf8Exact(QStringView text);
// A text as a JSON string, quotes included, as dumpJson writes it: its size, so that the whole
// output is reserved once, and the writing into room of that size, which gives the end.
qsizetype jsonStringSize(QStringView text);
char *writeJsonString(char *out, QStringView text);

// The JSON type name used in type failures ("string", "number", "object", ...).
QString jsonTypeName(const Json &value);

// Lenient-and-strict reading of a member of an object: absent or null gives the default (or none),
// a present member of another type throws TypeError naming the key and both types.
// A non-object `obj` is itself a type failure.
QString readString(const Json &obj, std::string_view key, const QString &fallback = {});
std::optional<QString> readOptString(const Json &obj, std::string_view key);
// Lenient only: none when `obj` is no object or the member is absent, null or not text.
std::optional<QString> textMember(const Json &obj, std::string_view key);
qint64 readInt(const Json &obj, std::string_view key, qint64 fallback = 0);
std::optional<qint64> readOptInt(const Json &obj, std::string_view key);
// Whole numbers and reals alike.
double readNumber(const Json &obj, std::string_view key, double fallback = 0);
std::optional<double> readOptNumber(const Json &obj, std::string_view key);
bool readBool(const Json &obj, std::string_view key, bool fallback = false);
std::optional<bool> readOptBool(const Json &obj, std::string_view key);
// A member that must be an object or an array; absent or null gives nullptr.
const Json *readObject(const Json &obj, std::string_view key);
const Json *readArray(const Json &obj, std::string_view key);

// Checks a whole value rather than a member.
void requireObject(const Json &value, std::string_view what);
void requireArray(const Json &value, std::string_view what);
QString asString(const Json &value, std::string_view what);

} // namespace orv
