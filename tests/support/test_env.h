#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace orv::test {

// A private home for one test program: documents, data, config and temp folders inside one
// temporary directory, and Qt's standard paths in test mode. Create it before anything touches
// a store; the directory is removed when it goes.
class TestEnv {
public:
    TestEnv();
    ~TestEnv();

    QString root() const { return m_dir.path(); }
    QString documents() const;
    QString appData() const;
    QString temp() const;
    // A fresh empty folder under the root.
    QString makeDir(const QString &name) const;

private:
    QTemporaryDir m_dir;
};

// Installs itself as the console sink while it lives and keeps every line.
class ConsoleCapture {
public:
    ConsoleCapture();
    ~ConsoleCapture();
    const QStringList &lines() const { return *m_lines; }
    QString text() const { return m_lines->join(QLatin1Char('\n')); }
    bool contains(const QString &fragment) const;
    void clear() { m_lines->clear(); }

private:
    std::shared_ptr<QStringList> m_lines;
};

} // namespace orv::test
