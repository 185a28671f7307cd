/*
 * Looks a set's saved score table up on disk and turns it into a decoded table or finished text.
 * Both ways take the same path: find the decoder, load the bytes, decode them, and leave at the
 * first step that fails with a message of its own. The search order lives in one candidate list,
 * which the score store also goes through when it restores a table.
 */
#include "saves/high_score_text.h"

#include "saves/high_score_store.h"
#include "saves/saved_data.h"

#include <cstdlib>
#include <system_error>

namespace fs = std::filesystem;

namespace {

const char* env_value(const char* name)
{
    // An empty variable counts as unset, so an empty USERPROFILE still falls through to HOME.
    const char* value = std::getenv(name);
    return (value && *value) ? value : nullptr;
}

std::string right_aligned(std::string text, size_t width)
{
    // The guard keeps the unsigned subtraction from wrapping; text already wider than the column
    // is returned whole, never cut.
    if (text.size() < width) text.insert(0, width - text.size(), ' ');
    return text;
}

constexpr const char* no_decoder_summary = "No verified high-score decoder is available for this game yet.";

} // namespace

std::vector<fs::path> find_mame_high_score_file(const std::string& set_name)
{
    // The order is the priority, since the loader takes the first regular file. Without a home
    // folder our own path is the sole candidate.
    std::vector<fs::path> candidates{high_score_path(set_name)};
    const char* home = env_value("USERPROFILE");
    if (!home) home = env_value("HOME");
    if (!home) return candidates;
    std::vector<std::string> names{set_name};
    if (set_name == "shinobi4") names.push_back("shinobi");
    for (const std::string& name : names) {
        candidates.push_back(fs::path(home) / ".mame" / "hi" / (name + ".hi"));
        candidates.push_back(fs::path(home) / ".local" / "share" / "mame" / "hi" / (name + ".hi"));
    }
    return candidates;
}

bool load_high_score_bytes(const std::string& set_name, fs::path& source, std::vector<uint8_t>& bytes)
{
    for (const fs::path& candidate : find_mame_high_score_file(set_name)) {
        // With an error code, a path that cannot be examined is skipped like a missing one instead
        // of throwing.
        std::error_code ec;
        if (!fs::is_regular_file(candidate, ec)) continue;
        source = candidate;
        // The first regular file settles the search: if reading it fails, the result is false and
        // later candidates are not tried.
        return read_high_score_file(candidate, bytes);
    }
    return false;
}

bool high_score_summary(const std::string& set_name, high_score_table& table, std::string& message)
{
    const high_score_decoder* decoder = find_high_score_decoder(set_name);
    if (!decoder) {
        message = no_decoder_summary;
        return false;
    }
    fs::path source;
    std::vector<uint8_t> bytes;
    if (!load_high_score_bytes(set_name, source, bytes)) {
        message = std::string("No saved score table yet. Play ") + decoder->display_name +
                  " once and the board's own table appears here; existing MAME .hi files are picked up "
                  "automatically.";
        return false;
    }
    std::string reason;
    if (!decode_high_scores(set_name, bytes, table, &reason)) {
        message = "The saved score file could not be decoded safely.\n" + reason;
        return false;
    }
    return true;
}

std::string format_high_scores(const std::string& set_name)
{
    const high_score_decoder* decoder = find_high_score_decoder(set_name);
    if (!decoder)
        return std::string(no_decoder_summary) +
               "\n\nIts operator EEPROM/NVRAM remains available in the data manager; VELK will not display "
               "guessed values.";
    fs::path source;
    std::vector<uint8_t> bytes;
    if (!load_high_score_bytes(set_name, source, bytes))
        return std::string("No saved high-score table exists yet.\n\nPlay ") + decoder->display_name +
               " once and VELK will create one after the game's score table is initialized. Existing MAME .hi "
               "files are detected automatically.";
    high_score_table table;
    std::string reason;
    // Both byte counts go into the text, so a file of the wrong length can be told from one with
    // bad contents.
    if (!decode_high_scores(set_name, bytes, table, &reason))
        return "The saved score file could not be decoded safely.\n\n" + reason + "\nExpected " +
               to_decimal_string(decoder->total_bytes()) + " bytes; found " + to_decimal_string(bytes.size()) +
               ".\n\nSource: " + path_to_utf8(source);

    std::string text = table.title + " high scores\n\n";
    // At most ten rows, fewer for a shorter table. Rank 0 with score 5000 gives " 1", then ".  "
    // and six spaces before 5000.
    for (size_t rank = 0; rank < table.entries.size() && rank < 10; ++rank) {
        const high_score_entry& entry = table.entries[rank];
        text += right_aligned(to_decimal_string(rank + 1), 2) + ".  " +
                right_aligned(to_decimal_string(entry.score), 10);
        if (!entry.name.empty()) text += "   " + entry.name;
        text += "\n";
    }
    for (const high_score_value& value : table.values)
        text += value.label + ": " + to_decimal_string(value.value) + "\n";
    text += "\nSource: " + path_to_utf8(source);
    return text;
}

std::string to_decimal_string(uint64_t value) { return std::to_string(value); }
