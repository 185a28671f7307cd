/*
 * Keeps one tally of picture lookups behind a mutex: start empties it and turns counting on, each
 * wrapped lookup then adds one under its request, and counted returns a copy. Nothing here turns
 * counting off again.
 */
#include "tests/launcher/picture_asks.h"

#include <mutex>

namespace {
std::mutex lock;
bool counting = false;
std::map<picture::request, std::size_t> asks;
} // namespace

void picture_asks::start()
{
    const std::lock_guard<std::mutex> hold(lock);
    counting = true;
    asks.clear();
}

std::map<picture::request, std::size_t> picture_asks::counted()
{
    const std::lock_guard<std::mutex> hold(lock);
    return asks;
}

// picture::library::find(const request&, urgency), with the object as the first argument.
extern "C" const picture::image* __real__ZN7picture7library4findERKNS_7requestENS_7urgencyE(
    picture::library* self, const picture::request& wanted, picture::urgency when);

extern "C" const picture::image* __wrap__ZN7picture7library4findERKNS_7requestENS_7urgencyE(
    picture::library* self, const picture::request& wanted, picture::urgency when)
{
    {
        // The inner block releases the lock before the real lookup, which therefore never runs
        // under it.
        const std::lock_guard<std::mutex> hold(lock);
        if (counting) ++asks[wanted];
    }
    return __real__ZN7picture7library4findERKNS_7requestENS_7urgencyE(self, wanted, when);
}
