#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <vector>

class QLocalServer;
class QLocalSocket;
class QDeadlineTimer;

namespace orv {

// One running instance per home: every folder that holds a store (the data folder and the
// documents folder) is used by one instance at a time, or two would each write back what they
// read at start and the one closed last would undo the other's work.
//
// Each folder has a lock file that the instance keeps open with the system's own lock on it: the
// kernel frees that lock when the process ends, however it ends, so what the file says never keeps
// anyone out (an empty or damaged file, one copied from another computer, a pid now used by another
// process). The file names the holder and its socket, in a folder private to the user; a later
// start asks the holder there to show its window and ends. A holder that does not answer is
// quitting (or hangs): the start waits for its lock as long as a quit may take.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Claim {
        first,      // every lock is ours: go on and open the stores
        raised,     // the running instance answered and shows its window
        unanswered, // a lock stayed held and nobody answered (holder() says who holds it)
        failed,     // a folder allows no lock file (failure() says why)
    };

    // `folders`: every folder that holds a store; the first names the socket.
    explicit SingleInstance(QStringList folders, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Takes the locks, or asks their holder to show its window. Needs no application object: a
    // start that only raises the running window ends before the toolkit is set up. Waits at
    // most timings().instanceReplyLimit plus timings().quitWriteLimit, counted from the holder's
    // last answer while it says it is quitting (running the event loop, user input aside, when
    // there is one).
    Claim claim();
    const QString &failure() const { return m_failure; }
    // The folder whose lock was held (by the instance raised, or by one that did not answer), and
    // for an unanswered claim who holds it, as the refusal names it.
    const QString &heldFolder() const { return m_heldFolder; }
    const QString &holder() const { return m_holder; }
    // Why an unanswered or failed claim keeps this start from opening, in the user's words.
    QString refusal(Claim claim) const;
    // Answers later starts (once the application object exists). A socket that cannot listen
    // only keeps them from bringing this window forward: the locks still keep them out.
    void listen();
    // The quit has begun and waits for paid answers: a later start is shown the window, told it
    // is quitting, and waits for it to end (asking again while it answers) instead of being told a
    // window is there.
    void setQuitting();
    // Stops answering (the writes of the quit have begun); the locks stay until this object ends.
    void stopListening();

    // Where the instance holding `folder` first answers: in $XDG_RUNTIME_DIR, else in a folder
    // of the user's own (mode 0700) under the temporary folder or /tmp, whichever gives a path
    // a socket can have; empty when none does.
    static QString socketPath(const QString &folder);

Q_SIGNALS:
    // Another start asked for the window.
    void raiseRequested();

private:
    struct Lock {
        QString folder;
        int fd = -1;
    };
    enum class Take { taken, held, raised, failed };
    // Every lock, or none: `held` names the folder whose lock another process holds.
    // `quitting`: the holder said it is quitting; it is asked whether it still is, not raised.
    Take takeLocks(QString *held, bool *quitting);
    void releaseLocks();
    void answer(QLocalSocket *socket);

    QStringList m_folders;
    QString m_socket;
    QString m_failure;
    QString m_heldFolder;
    QString m_holder;
    std::vector<Lock> m_locks;
    QLocalServer *m_server = nullptr;
    bool m_quitting = false;
};

} // namespace orv
