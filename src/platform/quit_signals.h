#pragma once

namespace orv {

// Makes SIGINT and SIGTERM (a terminal's Ctrl+C, a logout, `kill`) quit the application the way
// closing its window does: the event loop ends and the quit path after it awaits every pending
// write. The handler only writes to a socket pair; the event loop reads it. Call once, after the
// application object exists.
void quitOnTerminationSignals();

} // namespace orv
