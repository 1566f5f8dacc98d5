#pragma once

#include <QHash>
#include <QString>

namespace orv {

// Reads a ".env" file: name=value lines; blank lines and lines starting with "#" are skipped;
// an optional "export " prefix; values may be quoted with ' or " (a double-quoted value knows
// \n, \" and \\); an unquoted value ends at " #".
class EnvFile {
public:
    // IoError when the file cannot be read.
    static EnvFile load(const QString &path);
    static EnvFile parse(const QByteArray &text);

    bool contains(const QString &name) const { return m_entries.contains(name); }
    // The value, or an empty text when absent.
    QString value(const QString &name) const { return m_entries.value(name); }
    const QHash<QString, QString> &entries() const { return m_entries; }

private:
    QHash<QString, QString> m_entries;
};

} // namespace orv
