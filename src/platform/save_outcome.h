#pragma once

#include <QCoroTask>
#include <QString>

#include <exception>

namespace orv {

// What a save a screen reports back came to: ok, or the failure's text. A failed write never
// passes as success and never reaches the caller as an exception.
struct SaveOutcome {
    bool ok = true;
    QString error;

    static SaveOutcome success() { return {}; }
    static SaveOutcome failure(QString text) { return {false, std::move(text)}; }
    static SaveOutcome failure(const std::exception_ptr &error);
};

// Awaits `write` and reports how it ended.
QCoro::Task<SaveOutcome> outcomeOf(QCoro::Task<> write);

} // namespace orv
