/*
 * Cuts a reply into titled shots in one pass over its lines. parseShots() collects content lines
 * in a buffer and closes a shot when the next header or the end of the text comes; isHeader()
 * judges each line after trimmed() has stripped it.
 */
#include "services/workspace/storyboard_parser.h"

namespace orv::storyboard {

namespace {

bool isTrimmedAway(QChar c)
{
    // QChar::isSpace covers the White_Space property (separators, tab to carriage return, U+0085).
    return c.isSpace() || c == QChar(0xFEFF);
}

bool isHeader(const QString &t)
{
    if (t.contains(QStringLiteral("【分镜")) || t.contains(QStringLiteral("[分镜")))
        return true;
    // The short form needs no colon: "分镜 3" has 4 code units and counts, while a long sentence
    // that merely begins with the word stays content. 0xFF1A is the full-width colon.
    return t.startsWith(QStringLiteral("分镜")) &&
           (t.contains(QChar(0xFF1A)) || t.contains(QLatin1Char(':')) || t.size() < 20);
}

} // namespace

QString trimmed(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimmedAway(text.at(begin)))
        ++begin;
    while (end > begin && isTrimmedAway(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

QList<StoryboardShot> parseShots(const QString &reply)
{
    // White space alone says nothing: no shot, not one empty one.
    if (trimmed(reply).isEmpty())
        return {};
    QList<StoryboardShot> shots;
    QString buffer;
    QString title;
    const auto emitShot = [&] {
        StoryboardShot shot;
        // Counts the shots emitted so far, so content ahead of the first header becomes "分镜 1".
        shot.title = title.isEmpty() ? QStringLiteral("分镜 ") + QString::number(shots.size() + 1) : title;
        shot.content = trimmed(buffer);
        shots.append(shot);
    };
    for (const QString &line : reply.split(QLatin1Char('\n'))) {
        const QString t = trimmed(line);
        if (isHeader(t)) {
            // Of two headers in a row, the first has no content yet; it gives no shot and its
            // title is replaced.
            if (!buffer.isEmpty())
                emitShot();
            buffer.clear();
            title = t;
            continue;
        }
        // Tests the buffer, not the line count, so empty lines ahead of the first content add
        // nothing.
        if (!buffer.isEmpty())
            buffer += QLatin1Char('\n');
        buffer += line;
    }
    if (!buffer.isEmpty())
        emitShot();
    // Reached when the reply has headers but no content under them; its whole text is then kept as
    // one shot rather than lost.
    if (shots.isEmpty()) {
        const QString whole = trimmed(reply);
        if (!whole.isEmpty()) {
            StoryboardShot shot;
            shot.title = QStringLiteral("分镜 1");
            shot.content = whole;
            shots.append(shot);
        }
    }
    return shots;
}

} // namespace orv::storyboard
