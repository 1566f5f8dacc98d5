#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;
class QDeadlineTimer;

namespace orv {

// One running instance per home (its data folder): two would each write back what they read at
// start, and the one closed last would undo the other's work. The first start takes a lock file
// in the folder (one left by a killed instance is found stale by its process and host, whatever
// its age) and answers on a local socket named after the folder; a later start asks that one to
// show its window and ends.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Claim {
        first,      // the lock is ours: go on and open the stores
        raised,     // the running instance answered and shows its window
        unanswered, // the lock is held and nobody answered within timings().instanceReplyLimit
        failed,     // the folder allows no lock file (failure() says why)
    };

    explicit SingleInstance(QString folder, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock, or asks its holder to show its window; runs the event loop (user input
    // aside) while it waits, at most timings().instanceReplyLimit.
    Claim claim();
    const QString &failure() const { return m_failure; }
    const QString &folder() const { return m_folder; }
    // Stops answering (the quit has begun); the lock stays until this object ends.
    void stopListening();

    // The socket's name for a folder: per user, short, the same in every run.
    static QString serverName(const QString &folder);

Q_SIGNALS:
    // Another start asked for the window.
    void raiseRequested();

private:
    void listen();
    bool askToRaise(const QDeadlineTimer &deadline);
    void answer(QLocalSocket *socket);

    QString m_folder;
    QString m_name;
    QString m_failure;
    QLockFile m_lock;
    QLocalServer *m_server = nullptr;
};

} // namespace orv
