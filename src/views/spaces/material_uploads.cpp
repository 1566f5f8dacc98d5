/*
 * Holds the keys of running uploads in one process-wide set: begin() claims a key, end() frees it,
 * and changed() is sent when the set really changes.
 */
#include "views/spaces/material_uploads.h"

namespace orv {

MaterialUploads &MaterialUploads::instance()
{
    static MaterialUploads uploads;
    return uploads;
}

bool MaterialUploads::begin(const QString &key)
{
    if (m_running.contains(key))
        return false;
    m_running.insert(key);
    Q_EMIT changed();
    return true;
}

void MaterialUploads::end(const QString &key)
{
    if (m_running.remove(key))
        Q_EMIT changed();
}

void MaterialUploads::announce(const QString &path, const QString &nameAtUpload, const QString &characterId,
                               const QString &name)
{
    // Leaves the key running; end() is still needed.
    Q_EMIT registered(path, nameAtUpload, characterId, name);
}

} // namespace orv
