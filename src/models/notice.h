#pragma once

#include <QString>

#include <chrono>
#include <optional>

namespace orv {

// The colour of a message a service hands on: the theme's primary or accent colour, or a fixed one.
enum class NoticeTone { plain, primary, accent, green, red, orange };

// What a service tells the user of an outcome. The screen open for it shows it; the log has it anyway.
struct Notice {
    QString text;
    NoticeTone tone = NoticeTone::plain;
    // Empty: the default time.
    std::optional<std::chrono::milliseconds> shown;
    bool operator==(const Notice &) const = default;
};

} // namespace orv
