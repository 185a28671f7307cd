// Holds what the process writes to standard error over a stretch of code (the words a library prints
// straight to descriptor 2 while it starts), for the caller to take or to pass on. Main thread only:
// while it holds, descriptor 2 points at its file and every thread's words go there.
#pragma once

#include <cstdio>
#include <string>

namespace platform {

class stderr_hold {
public:
    // Holds from here on; holds nothing when no temporary file can be made.
    stderr_hold();
    // Passes on what was not taken.
    ~stderr_hold();
    stderr_hold(const stderr_hold&) = delete;
    stderr_hold& operator=(const stderr_hold&) = delete;

    // Gives descriptor 2 back and returns what was written meanwhile, writing none of it. Later calls return "".
    std::string take();
    // Gives descriptor 2 back and writes what was held to it, as if it had never been held.
    void pass_on();

private:
    std::FILE* file_ = nullptr;
    int saved_ = -1;
};

} // namespace platform
