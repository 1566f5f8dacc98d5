#include "support/test_env.h"

#include "platform/console.h"
#include "support/await.h"

#include <QDir>
#include <QHostAddress>
#include <QNetworkProxyFactory>
#include <QStandardPaths>
#include <QStringList>

namespace orv::test {

namespace {

// Tests talk to this machine only: a request for any other host goes to a closed loopback port and
// fails at once, with no name lookup and nothing leaving the machine.
class LoopbackOnlyProxyFactory : public QNetworkProxyFactory {
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override
    {
        const QString host = query.peerHostName();
        const QHostAddress address(host);
        if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || address.isLoopback())
            return {QNetworkProxy(QNetworkProxy::NoProxy)};
        return {QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), 1)};
    }
};

} // namespace

TestEnv::TestEnv() : m_dir(QDir::tempPath() + QStringLiteral("/orvane-test-XXXXXX"))
{
    QStandardPaths::setTestModeEnabled(true);
    const QString r = m_dir.path();
    qputenv("HOME", r.toUtf8());
    qputenv("XDG_DATA_HOME", (r + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (r + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_CACHE_HOME", (r + QStringLiteral("/cache")).toUtf8());
    qputenv("XDG_DOCUMENTS_DIR", documents().toUtf8());
    for (const QString &d : {documents(), appData(), temp()})
        QDir().mkpath(d);
    // The program's temporary files and work folders too: test programs run side by side, and one
    // must never count or clean up another's.
    qputenv("TMPDIR", temp().toUtf8());
    QNetworkProxyFactory::setApplicationProxyFactory(new LoopbackOnlyProxyFactory);
}

TestEnv::~TestEnv()
{
    // What the program left on its way (a write not awaited, a worker's answer) ends before its
    // home goes and before the process does: no coroutine is still waiting at exit.
    if (QCoreApplication::instance())
        settle();
}

QString TestEnv::documents() const
{
    return m_dir.path() + QStringLiteral("/Documents");
}
QString TestEnv::appData() const
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}
QString TestEnv::temp() const
{
    return m_dir.path() + QStringLiteral("/tmp");
}

QString TestEnv::makeDir(const QString &name) const
{
    const QString path = m_dir.path() + QLatin1Char('/') + name;
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path;
}

ConsoleCapture::ConsoleCapture() : m_lines(std::make_shared<QStringList>())
{
    auto lines = m_lines;
    console::setSink([lines](const QString &line) { lines->append(line); });
}

ConsoleCapture::~ConsoleCapture()
{
    console::setSink({});
}

bool ConsoleCapture::contains(const QString &fragment) const
{
    for (const auto &l : *m_lines) {
        if (l.contains(fragment))
            return true;
    }
    return false;
}

} // namespace orv::test
