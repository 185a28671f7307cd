#pragma once
// A saved file that fails its check is moved aside rather than overwritten, so the player can still recover it.

#include <filesystem>
#include <optional>
#include <string>

// Renames `file` to the first free "<file>.bad" ("<file>.bad.2", ...). The new path, or nothing when no name was
// free or the rename failed (the file is then left where it is).
std::optional<std::filesystem::path> move_bad_file_aside(const std::filesystem::path& file);

// Moves `file` aside and prints one line (standard error and the session log) naming it, why it was refused and
// where it went: "<what>: <file> could not be read (<reason>); kept as <file>.bad, <outcome>". True when it moved.
bool set_aside_bad_file(const std::filesystem::path& file, const std::string& what, const std::string& reason,
                        const std::string& outcome = "starting from the defaults");
