#pragma once

#include <QString>

#include <exception>
#include <functional>

namespace orv::console {

// Writes one line, UTF-8, to standard output (or to the sink a test installed).
void print(const QString &line);

// Replaces where lines go; an empty function restores standard output. Tests capture with it.
using Sink = std::function<void(const QString &line)>;
void setSink(Sink sink);

// "❌ [CRITICAL ERROR CAUGHT] " + headline + the error text, then "📍 [Stack Trace]: " + trace.
void printCaught(const QString &headline, const std::exception_ptr &error);
// "❌ [CRITICAL ERROR CAUGHT] " + headline, "❌ [Error Details]: " + error, "📍 [Stack Trace]: " + trace.
void printCaughtDetailed(const QString &headline, const std::exception_ptr &error);

} // namespace orv::console
