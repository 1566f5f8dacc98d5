/*
 * Holds the process-wide delays and scales request time-outs by them, never returning less than 1
 * ms.
 */
#include "platform/timings.h"

namespace orv {

Timings &timings()
{
    static Timings instance;
    return instance;
}

milliseconds scaledTimeout(milliseconds nominal)
{
    const auto scaled = milliseconds(static_cast<long long>(double(nominal.count()) * timings().requestTimeoutScale));
    return scaled.count() < 1 ? milliseconds(1) : scaled;
}

} // namespace orv
