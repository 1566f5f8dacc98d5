#pragma once

namespace orv {

// Makes SIGINT, SIGTERM and SIGHUP (a terminal's Ctrl+C, a logout, `kill`, the terminal closed)
// quit the application the way closing its window does: the event loop ends and the quit path
// after it awaits every pending write. A signal that the starting process left ignored stays
// ignored. The handler only writes to a socket pair; the event loop reads it. Call once, after the
// application object exists.
void quitOnTerminationSignals();

} // namespace orv
