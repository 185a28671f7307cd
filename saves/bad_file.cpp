/*
 * Gets a save that failed its check out of the way by renaming it beside the original, then
 * reports the outcome in one line to standard error and the session log.
 */
#include "saves/bad_file.h"

#include "config/paths.h"
#include "saves/saved_data.h"

#include <cstdio>
#include <system_error>

namespace fs = std::filesystem;

std::optional<fs::path> move_bad_file_aside(const fs::path& file)
{
    for (int n = 1; n <= 100; ++n) {
        fs::path target = file;
        target += n == 1 ? ".bad" : ".bad." + std::to_string(n);
        std::error_code ec;
        // rename can replace an existing file on some platforms, so a taken name is passed over. A
        // name that cannot be checked counts as taken too.
        if (fs::exists(target, ec) || ec) continue;
        fs::rename(file, target, ec);
        if (ec) return std::nullopt;
        return target;
    }
    // All 100 names, ".bad" to ".bad.100", were taken or could not be checked.
    return std::nullopt;
}

bool set_aside_bad_file(const fs::path& file, const std::string& what, const std::string& reason,
                        const std::string& outcome)
{
    const std::optional<fs::path> kept = move_bad_file_aside(file);
    const std::string line = what + ": " + path_to_utf8(file) + " could not be read (" + reason + "); " +
                             (kept ? "kept as " + path_to_utf8(*kept) + ", " + outcome + "."
                                   : "it could not be moved aside, so it is left in place and not written this run.");
    std::fprintf(stderr, "%s\n", line.c_str());
    log_line("%s", line.c_str());
    return kept.has_value();
}
