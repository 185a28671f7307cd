// Command-line tools selected by the first argument (reports and self-tests).
#pragma once

#include <cstdio>

struct tool_mode_result {
    int exit_code = 0;
    bool handled = false;  // false: the exit code means nothing and start-up goes on
};

tool_mode_result run_tool_mode(int argc, char** argv);

// The "--catalogue-json" document: every working catalogue row, plugins included.
void write_catalogue_json(std::FILE* out);
