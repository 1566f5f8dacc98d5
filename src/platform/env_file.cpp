/*
 * Turns the text of an environment file into a hash of names and values. load() reads the whole
 * file for parse(), which takes it line by line and passes over unusable lines without an error. A
 * name given twice keeps its last value.
 */
#include "platform/env_file.h"

#include "platform/errors.h"

#include <QFile>

namespace orv {

EnvFile EnvFile::load(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw IoError(QStringLiteral("无法读取环境文件 ") + path + QStringLiteral(": ") + file.errorString());
    return parse(file.readAll());
}

EnvFile EnvFile::parse(const QByteArray &text)
{
    EnvFile env;
    const QString all = QString::fromUtf8(text);
    for (QString line : all.split(QLatin1Char('\n'))) {
        // Also removes the "\r" of Windows line ends.
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QStringLiteral("export ")))
            line = line.mid(7).trimmed();
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Skips lines without "=" and those with no name before it, such as "=x".
        if (eq <= 0)
            continue;
        const QString name = line.left(eq).trimmed();
        QString value = line.mid(eq + 1).trimmed();
        if (value.startsWith(QLatin1Char('"'))) {
            QString out;
            // Stops at the first unescaped quote and ignores what follows; without one the value
            // runs to the end of the line. A backslash before any character but "n" just yields
            // that character.
            for (qsizetype i = 1; i < value.size(); ++i) {
                const QChar c = value[i];
                if (c == QLatin1Char('"'))
                    break;
                if (c == QLatin1Char('\\') && i + 1 < value.size()) {
                    const QChar n = value[++i];
                    out += n == QLatin1Char('n') ? QChar(QLatin1Char('\n')) : n;
                } else {
                    out += c;
                }
            }
            value = out;
        } else if (value.startsWith(QLatin1Char('\''))) {
            const qsizetype end = value.indexOf(QLatin1Char('\''), 1);
            // No escapes here: 'a b' has its closing quote at 4, so 3 characters from 1 are kept.
            // A length of -1 takes the rest.
            value = value.mid(1, end < 0 ? -1 : end - 1);
        } else {
            // The space is part of the mark: "a#b # c" gives "a#b".
            const qsizetype hash = value.indexOf(QStringLiteral(" #"));
            if (hash >= 0)
                value = value.left(hash).trimmed();
        }
        env.m_entries.insert(name, value);
    }
    return env;
}

} // namespace orv
