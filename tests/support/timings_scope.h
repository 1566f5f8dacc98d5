#pragma once

#include "platform/timings.h"

namespace orv::test {

// Saves every timing and puts them back when it goes: also when a failed check returns early.
class TimingsScope {
public:
    TimingsScope() : m_saved(timings()) {}
    ~TimingsScope() { timings() = m_saved; }
    TimingsScope(const TimingsScope &) = delete;
    TimingsScope &operator=(const TimingsScope &) = delete;

private:
    Timings m_saved;
};

} // namespace orv::test
