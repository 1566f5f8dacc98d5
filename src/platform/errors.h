#pragma once

#include <QString>

#include <exception>
#include <string>

namespace orv {

// Base of every failure this application raises. The text form is what the console and the
// screens show; what() gives the same text in UTF-8 for code that only knows std::exception.
class Error : public std::exception {
public:
    Error();
    const char *what() const noexcept override;
    virtual QString toString() const = 0;
    // Where the failure was raised, when the platform can tell; may be empty.
    const QString &trace() const { return m_trace; }

private:
    QString m_trace;
    mutable std::string m_what;
};

// A plain failure that carries a message; text form "Exception: " + message.
class Exception : public Error {
public:
    explicit Exception(QString message) : m_message(std::move(message)) {}
    const QString &message() const { return m_message; }
    QString toString() const override { return QStringLiteral("Exception: ") + m_message; }

private:
    QString m_message;
};

// A stored or received value of another type than expected.
class TypeError : public Error {
public:
    explicit TypeError(QString message) : m_message(std::move(message)) {}
    const QString &message() const { return m_message; }
    QString toString() const override { return QStringLiteral("TypeError: ") + m_message; }

private:
    QString m_message;
};

// A text that is not what its format requires (JSON, base64, ...).
class FormatError : public Error {
public:
    explicit FormatError(QString message) : m_message(std::move(message)) {}
    const QString &message() const { return m_message; }
    QString toString() const override { return QStringLiteral("FormatException: ") + m_message; }

private:
    QString m_message;
};

// A wait that ran out of time.
class TimeoutError : public Error {
public:
    explicit TimeoutError(QString message) : m_message(std::move(message)) {}
    const QString &message() const { return m_message; }
    QString toString() const override { return QStringLiteral("TimeoutException: ") + m_message; }

private:
    QString m_message;
};

// A failure of the connection itself (refused, reset, host not found, TLS).
class NetworkError : public Error {
public:
    NetworkError(QString message, QString url = {}) : m_message(std::move(message)), m_url(std::move(url)) {}
    const QString &message() const { return m_message; }
    const QString &url() const { return m_url; }
    QString toString() const override;

private:
    QString m_message;
    QString m_url;
};

// A file or store operation that failed.
class IoError : public Error {
public:
    explicit IoError(QString message) : m_message(std::move(message)) {}
    const QString &message() const { return m_message; }
    QString toString() const override { return QStringLiteral("FileSystemException: ") + m_message; }

private:
    QString m_message;
};

// Text form of any failure: Error::toString(), else what().
QString errorText(const std::exception &e);
QString errorText(const std::exception_ptr &e);
// The trace recorded with a failure, or "" when it has none.
QString errorTrace(const std::exception_ptr &e);
// The current call stack as text, one frame a line.
QString currentTrace();

} // namespace orv
