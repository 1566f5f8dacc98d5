#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace orv {

// Texts from outside (service replies, program output, stored failures) can be megabytes, and a
// label lays out every character it holds: a label shows at most this much of one.
inline constexpr qsizetype kShownTextChars = 4000;
inline constexpr qsizetype kShownTextLines = 40;

// The text as a label shows it: whole when within the bound, else its start and its end (half the
// bound each) around a line that says how many characters were left out.
QString shownText(const QString &text);

// A failure text as a message shows it: at most 100 characters, a longer one cut there and
// followed by "...".
QString cutForMessage(const QString &text);

// The end of a program's output, kept while the program writes: only the last `capacity` bytes
// stay in memory, the bytes before them are only counted.
class OutputTail {
public:
    // The most of an output a failure carries: its last lines, each cut to a line's length.
    static constexpr int kLines = 8;
    static constexpr qsizetype kLineChars = 300;

    explicit OutputTail(qsizetype capacity = 64 * 1024);

    void append(QByteArrayView bytes);
    // Every byte appended so far.
    qint64 total() const { return m_total; }
    bool isEmpty() const { return m_total == 0; }

    // The last kLines lines with text (where a program says why it failed), each cut to
    // kLineChars characters, after "…（省略了前 N 字节）" when output before them is left out.
    QString text() const;

private:
    QByteArray m_ring;
    qsizetype m_capacity;
    qsizetype m_start = 0; // where the oldest kept byte is in m_ring once it is full
    qint64 m_total = 0;
};

} // namespace orv
