#pragma once

#include <QObject>
#include <QSet>
#include <QString>

namespace orv {

// Registrations of materials as characters that are under way in this process. An upload goes on
// when its page closes; a page opened meanwhile shows it as running and learns its answer.
class MaterialUploads : public QObject {
    Q_OBJECT
public:
    static MaterialUploads &instance();

    bool isUploading(const QString &key) const { return m_running.contains(key); }
    // False when that key is uploading already.
    bool begin(const QString &key);
    void end(const QString &key);
    // The service answered: the record found by its path and its name at the upload's start is
    // now named `name` and registered under `characterId`.
    void announce(const QString &path, const QString &nameAtUpload, const QString &characterId, const QString &name);

Q_SIGNALS:
    void changed();
    void registered(const QString &path, const QString &nameAtUpload, const QString &characterId, const QString &name);

private:
    MaterialUploads() = default;
    QSet<QString> m_running;
};

} // namespace orv
