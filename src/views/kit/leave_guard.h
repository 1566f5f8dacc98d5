#pragma once

#include <QCoroTask>

namespace orv {

// A page that may hold back the user's request to leave it (to save first, or to ask). The
// PageNavigator awaits mayLeave() before it closes such a page on Escape, the mouse's back button
// or requestPop(); closing it from code (pop, close) does not ask.
class LeaveGuard {
public:
    virtual ~LeaveGuard() = default;
    // True when the page may close now.
    virtual QCoro::Task<bool> mayLeave() = 0;
};

} // namespace orv
