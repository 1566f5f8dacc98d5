#pragma once

#include <QtGlobal>

namespace orv {

// Makes SIGINT, SIGTERM and SIGHUP (a terminal's Ctrl+C, a logout, `kill`, the terminal closed)
// quit the application the way closing its window does: the event loop ends and the quit path
// after it awaits every pending write. A signal that the starting process left ignored stays
// ignored. The handler only writes to a socket pair; the event loop reads it. Call once, after the
// application object exists.
void quitOnTerminationSignals();
// How many termination signals the event loop has read: a quit that waits looks for one more.
quint64 terminationSignalsReceived();

} // namespace orv
