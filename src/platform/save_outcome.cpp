/*
 * Catches what an awaited write throws and carries its text in a plain value.
 */
#include "platform/save_outcome.h"

#include "platform/errors.h"

namespace orv {

SaveOutcome SaveOutcome::failure(const std::exception_ptr &error)
{
    return failure(errorText(error));
}

QCoro::Task<SaveOutcome> outcomeOf(QCoro::Task<> write)
{
    std::exception_ptr error;
    try {
        co_await std::move(write);
    } catch (...) {
        error = std::current_exception();
    }
    // The pointer is still null when the write ended without throwing.
    co_return error ? SaveOutcome::failure(error) : SaveOutcome::success();
}

} // namespace orv
