#pragma once

namespace orv {

// Milliseconds since this process was started, by the operating system's record of the start
// (to its clock-tick resolution); since the first call where the system keeps no such record.
double millisSinceProcessStart();

} // namespace orv
