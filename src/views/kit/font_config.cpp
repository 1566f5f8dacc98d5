#include "views/kit/font_config.h"

#include <fontconfig/fontconfig.h>

#include <thread>

namespace orv {

namespace {

// Joined at the latest when the process ends: the reading is bounded.
std::jthread &reader()
{
    static std::jthread thread;
    return thread;
}

} // namespace

void startReadingFontConfig()
{
    if (!reader().joinable())
        reader() = std::jthread([] { FcInit(); });
}

void waitForFontConfig()
{
    if (reader().joinable())
        reader().join();
}

} // namespace orv
