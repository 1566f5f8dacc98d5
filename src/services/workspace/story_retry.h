#pragma once

#include <QString>

#include <chrono>
#include <exception>

// How the story panel retries a service that says it is unavailable, and what it says when it
// gives up: pure rules, kept out of the widget.
namespace orv::workspace {

// Attempts in all, the first one included.
inline constexpr int kStoryAttempts = 3;

// Whether a failed attempt (numbered from 1) is followed by another: a 503 before the last one.
bool storyRetries(const std::exception_ptr &failure, int attempt);
// The wait after a failed attempt before the next: the attempt's number times `base`.
std::chrono::milliseconds storyRetryDelay(int attempt, std::chrono::milliseconds base);
// "服务器暂时不可用，正在重试... (n/3)".
QString storyRetryMessage(int attempt);
// The message of the last failure: by the status of an ApiException (with the service's own
// message), else what a user reads of it.
QString storyFailureMessage(const std::exception_ptr &failure);

} // namespace orv::workspace
