#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace orv {

// Edits that save as the user types: one waiting text and one restartable delay
// (timings().textSaveDebounce) per key; each new edit of a key replaces its waiting text and
// restarts its delay. The save function receives the key and the last text. It should call the
// service, not the screen: what still waits is passed on when the holder goes.
class DebouncedSaves : public QObject {
    Q_OBJECT
public:
    using Save = std::function<void(const QString &key, const QString &text)>;

    explicit DebouncedSaves(Save save, QObject *parent = nullptr);
    ~DebouncedSaves() override;

    void schedule(const QString &key, const QString &text);
    bool isPending(const QString &key) const;
    // The text still waiting for its delay, if any.
    std::optional<QString> waitingText(const QString &key) const;
    // Passes a waiting edit on at once (nothing happens when none waits).
    void flush(const QString &key);
    void flushAll();
    // Drops a waiting edit without passing it on.
    void cancel(const QString &key);

private:
    struct Waiting {
        QString text;
        bool pending = false;
        std::unique_ptr<QTimer> timer;
    };

    Save m_save;
    QHash<QString, std::shared_ptr<Waiting>> m_waiting;
};

} // namespace orv
