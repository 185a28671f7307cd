// Keeps what the process writes to standard error over a stretch of code (a loader's reasons for not
// starting a game, what one emulated frame said), and passes it on to standard error when the stretch
// ends. Main thread only: while it records, descriptor 2 points at its file.
#pragma once

#include "platform/stderr_hold.h"

#include <cstdio>
#include <string>

class stderr_record {
public:
    // Records from here on; records nothing when no temporary file can be made.
    stderr_record();
    ~stderr_record();
    stderr_record(const stderr_record&) = delete;
    stderr_record& operator=(const stderr_record&) = delete;

    // Gives descriptor 2 back, writes the recorded text to it and returns that text. Later calls return "".
    std::string finish();

private:
    platform::stderr_hold hold_;
};

// The same for many short stretches in a row (every frame of a game) on one temporary file, cheap
// when a stretch writes nothing.
class stderr_tap {
public:
    stderr_tap();
    ~stderr_tap();
    stderr_tap(const stderr_tap&) = delete;
    stderr_tap& operator=(const stderr_tap&) = delete;

    void begin();
    // Gives descriptor 2 back and passes the stretch's text on; that text ("" when it wrote nothing).
    std::string end();

private:
    std::FILE* file_ = nullptr;
    int saved_ = -1;
};
