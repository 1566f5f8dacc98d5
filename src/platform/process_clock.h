#pragma once

#include <QtGlobal>

class QFileInfo;

namespace orv {

// Milliseconds since this process was started, by the operating system's record of the start
// (to its clock-tick resolution); since the first call where the system keeps no such record.
double millisSinceProcessStart();

// Whether `entry` was last changed before this process started.
bool olderThanThisProcess(const QFileInfo &entry);

// Whether `entry`, whose name gives the id of the process that made it, is left over: that
// process has ended, or the id is this process's own on something older than this process (an
// earlier process with the same id: containers start every run under the same few ids). Where
// processes cannot be asked, what is untouched for a day.
bool isLeftoverOfProcess(qint64 pid, const QFileInfo &entry);

} // namespace orv
