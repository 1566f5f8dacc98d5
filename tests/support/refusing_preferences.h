#pragma once

#include "platform/sqlite_db.h"

#include <QString>

namespace orv::test {

// Prepares a preference file whose every write fails with `reason`, as on a full disk, while its
// reads keep working. Open Preferences on `path` afterwards.
void makeRefusingPreferences(const QString &path, const char *reason = "disk is full");

// Makes every later write of the preference file at `path` fail, also while a Preferences has it
// open (a context's store, for screen tests).
void refuseWrites(const QString &path, const char *reason = "disk is full");

// The same for the writes of one key alone; the other keys are still written.
void refuseWritesOf(const QString &path, const QString &key, const char *reason = "disk is full");

// Lifts every refusal above: the file takes writes again, as a disk given room.
void acceptWrites(const QString &path);

// Holds every write of the preference file at `path` while it lives, or until release(): another
// connection keeps the file's write lock, and the store's writer waits for it (at most its busy
// time-out of 5 s, after which the write fails).
class HeldWrites {
public:
    explicit HeldWrites(const QString &path);
    ~HeldWrites() { release(); }
    void release();

private:
    SqliteDb m_db;
};

// Makes later writes of a value longer than `maxLength` characters fail, as on a disk that still
// takes a short write; dropLongWriteRefusal takes that back.
void refuseLongWrites(const QString &path, int maxLength, const char *reason = "disk is full");
void dropLongWriteRefusal(const QString &path);

} // namespace orv::test
