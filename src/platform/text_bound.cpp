#include "platform/text_bound.h"

#include <QList>

namespace orv {

namespace {

bool isLineBreak(char c)
{
    return c == '\n' || c == '\r';
}

bool hasText(QByteArrayView line)
{
    for (const char c : line) {
        if (c != ' ' && c != '\t')
            return true;
    }
    return false;
}

// One line of output as shown: its start, cut with an ellipsis when longer than a line may be.
QString shownLine(QByteArrayView bytes)
{
    QString line = QString::fromUtf8(bytes);
    while (!line.isEmpty() && line.back().isSpace())
        line.chop(1);
    if (line.size() > OutputTail::kLineChars) {
        qsizetype cut = OutputTail::kLineChars;
        if (line.at(cut - 1).isHighSurrogate())
            --cut;
        line = line.left(cut) + QChar(0x2026);
    }
    return line;
}

} // namespace

QString shownText(const QString &text)
{
    constexpr qsizetype half = kShownTextChars / 2;
    constexpr qsizetype halfLines = kShownTextLines / 2;
    if (text.size() <= kShownTextChars && text.count(QLatin1Char('\n')) < kShownTextLines)
        return text;
    // The start: at most half the characters and half the lines.
    qsizetype headEnd = qMin(half, text.size());
    for (qsizetype at = 0, n = 0; (at = text.indexOf(QLatin1Char('\n'), at)) >= 0 && at < headEnd; ++at) {
        if (++n == halfLines) {
            headEnd = at;
            break;
        }
    }
    if (headEnd > 0 && text.at(headEnd - 1).isHighSurrogate())
        --headEnd;
    // The end, the same way from the other side.
    qsizetype tailStart = qMax(text.size() - half, headEnd);
    for (qsizetype at = text.size() - 1, n = 0; at >= tailStart; --at) {
        if (text.at(at) == QLatin1Char('\n') && ++n == halfLines) {
            tailStart = at + 1;
            break;
        }
    }
    if (tailStart < text.size() && text.at(tailStart).isLowSurrogate())
        ++tailStart;
    const qsizetype omitted = tailStart - headEnd;
    return text.left(headEnd) + QStringLiteral("\n…（省略了 %1 个字符）…\n").arg(omitted) + text.mid(tailStart);
}

QString cutForMessage(const QString &text)
{
    constexpr qsizetype limit = 100;
    if (text.size() <= limit)
        return text;
    return text.left(limit) + QStringLiteral("...");
}

OutputTail::OutputTail(qsizetype capacity) : m_capacity(qMax<qsizetype>(capacity, 1024)) {}

void OutputTail::append(QByteArrayView bytes)
{
    m_total += bytes.size();
    if (bytes.size() >= m_capacity) {
        m_ring = bytes.last(m_capacity).toByteArray();
        m_start = 0;
        return;
    }
    m_ring.append(bytes);
    // Twice the capacity at most: the oldest bytes go in one move now and then.
    if (m_ring.size() > 2 * m_capacity)
        m_ring.remove(0, m_ring.size() - m_capacity);
    m_start = qMax<qsizetype>(0, m_ring.size() - m_capacity);
}

QString OutputTail::text() const
{
    QByteArrayView kept(m_ring.constData() + m_start, m_ring.size() - m_start);
    const qint64 dropped = m_total - kept.size();
    // A character cut by the start of the kept bytes is left out whole.
    qsizetype skip = 0;
    while (dropped > 0 && skip < kept.size() && (uchar(kept[skip]) & 0xC0) == 0x80)
        ++skip;
    kept = kept.sliced(skip);

    // The last lines with text, found from the end; "\r" ends a line too (progress lines).
    QList<QByteArrayView> lines;
    qsizetype firstStart = kept.size();
    qsizetype end = kept.size();
    while (end > 0 && lines.size() < kLines) {
        qsizetype start = end;
        while (start > 0 && !isLineBreak(kept[start - 1]))
            --start;
        const QByteArrayView line = kept.sliced(start, end - start);
        if (hasText(line)) {
            lines.prepend(line);
            firstStart = start;
        }
        end = start > 0 ? start - 1 : 0;
    }
    if (lines.isEmpty())
        return {};
    QStringList shown;
    const qint64 before = dropped + skip + firstStart;
    if (before > 0)
        shown << QStringLiteral("…（省略了前 %1 字节）").arg(before);
    for (const QByteArrayView line : std::as_const(lines))
        shown << shownLine(line);
    return shown.join(QLatin1Char('\n'));
}

} // namespace orv
