#include "support/refusing_preferences.h"

#include "platform/preferences.h"
#include "platform/sqlite_db.h"

namespace orv::test {

void makeRefusingPreferences(const QString &path, const char *reason)
{
    {
        Preferences schema(path);
    } // the store makes its own table
    refuseWrites(path, reason);
}

void refuseWrites(const QString &path, const char *reason)
{
    SqliteDb db;
    db.open(path);
    const QByteArray raise = "BEGIN SELECT RAISE(ABORT, '" + QByteArray(reason) + "'); END";
    for (const QByteArray event : {"INSERT", "UPDATE", "DELETE"}) {
        const QByteArray sql = "CREATE TRIGGER refuse_" + event.toLower() + " BEFORE " + event + " ON prefs " + raise;
        db.exec(sql.constData());
    }
}

} // namespace orv::test
