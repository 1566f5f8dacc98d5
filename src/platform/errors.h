#pragma once

#include <QString>

#include <exception>
#include <string>

namespace orv {

// Base of every failure this application raises. The text form names the kind of failure and is
// what the console keeps; what() gives it in UTF-8 for code that only knows std::exception. The
// screens and the log show plainText(), which never names the kind.
class Error : public std::exception {
public:
    Error();
    const char *what() const noexcept override;
    virtual QString toString() const = 0;
    virtual QString plainText() const = 0;
    // Where the failure was raised, when the platform can tell; may be empty.
    const QString &trace() const { return m_trace; }

private:
    QString m_trace;
    mutable std::string m_what;
};

// A plain failure that carries a message; text form "Exception: " + message, plain text the message.
class Exception : public Error {
public:
    explicit Exception(QString message) : m_message(std::move(message)) {}
    const QString &message() const { return m_message; }
    QString toString() const override { return QStringLiteral("Exception: ") + m_message; }
    QString plainText() const override { return m_message; }

private:
    QString m_message;
};

// A stored or received value of another type than expected.
class TypeError : public Error {
public:
    explicit TypeError(QString message) : m_message(std::move(message)) {}
    const QString &message() const { return m_message; }
    QString toString() const override { return QStringLiteral("TypeError: ") + m_message; }
    QString plainText() const override { return m_message; }

private:
    QString m_message;
};

// A text that is not what its format requires (JSON, base64, ...).
class FormatError : public Error {
public:
    explicit FormatError(QString message) : m_message(std::move(message)) {}
    const QString &message() const { return m_message; }
    QString toString() const override { return QStringLiteral("FormatException: ") + m_message; }
    QString plainText() const override { return m_message; }

private:
    QString m_message;
};

// A wait that ran out of time.
class TimeoutError : public Error {
public:
    // A limit on the whole wait, or a transfer that went silent for too long.
    enum class Kind { Limit, Stall };
    explicit TimeoutError(QString message, Kind kind = Kind::Limit) : m_message(std::move(message)), m_kind(kind) {}
    const QString &message() const { return m_message; }
    Kind kind() const { return m_kind; }
    QString toString() const override { return QStringLiteral("TimeoutException: ") + m_message; }
    QString plainText() const override { return m_message; }

private:
    QString m_message;
    Kind m_kind;
};

// A failed HTTP exchange: the connection itself (refused, reset, host not found, TLS), or an
// exchange the transport cannot use (bad address, unsafe redirect, malformed reply, a download
// refused with a status).
class NetworkError : public Error {
public:
    enum class Cause { Connection, Exchange };
    NetworkError(QString message, QString url = {}, Cause cause = Cause::Connection, int status = 0)
        : m_message(std::move(message)), m_url(std::move(url)), m_cause(cause), m_status(status)
    {
    }
    const QString &message() const { return m_message; }
    const QString &url() const { return m_url; }
    bool isConnectionFailure() const { return m_cause == Cause::Connection; }
    // The HTTP status that made the exchange fail; 0 when no status was received.
    int status() const { return m_status; }
    QString toString() const override;
    // In plain words: the address whose service did not answer, or the exchange that failed there.
    QString plainText() const override;

private:
    QString m_message;
    QString m_url;
    Cause m_cause;
    int m_status;
};

// A file or store operation that failed.
class IoError : public Error {
public:
    explicit IoError(QString message) : m_message(std::move(message)) {}
    const QString &message() const { return m_message; }
    QString toString() const override { return QStringLiteral("FileSystemException: ") + m_message; }
    QString plainText() const override { return m_message; }

private:
    QString m_message;
};

// What a user reads of any failure: Error::plainText(), else what().
QString errorText(const std::exception &e);
QString errorText(const std::exception_ptr &e);
// The text form of any failure, with its kind, for the console: Error::toString(), else what().
QString errorDetails(const std::exception_ptr &e);
// The trace recorded with a failure, or "" when it has none.
QString errorTrace(const std::exception_ptr &e);
// The current call stack as text, one frame a line.
QString currentTrace();

} // namespace orv
