#include "saves/high_score_store.h"

#include "config/paths.h"
#include "platform/atomic_file.h"
#include "saves/bad_file.h"
#include "saves/high_score_text.h"
#include "saves/saved_data.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

std::function<void(const fs::path&, high_score_file_access)>& file_hook()
{
    static std::function<void(const fs::path&, high_score_file_access)> hook;
    return hook;
}

void notify(const fs::path& path, high_score_file_access access)
{
    if (file_hook()) file_hook()(path, access);
}

bool table_ready(const high_score_decoder& decoder, score_byte_reader reader)
{
    for (const score_ram_range& range : decoder.range_list()) {
        if (reader(static_cast<uint32_t>(range.address)) != range.first_byte) return false;
        if (reader(static_cast<uint32_t>(range.address + range.length - 1)) != range.last_byte) return false;
    }
    return true;
}

} // namespace

void set_high_score_file_hook(std::function<void(const fs::path&, high_score_file_access)> hook)
{
    file_hook() = std::move(hook);
}

high_score_store::high_score_store(std::string set_name) : game_name_(std::move(set_name)) {}

void high_score_store::reset()
{
    loaded_ = false;
    disabled_ = false;
    tick_count_ = 0;
    saved_bytes_.clear();
}

void high_score_store::save_if_changed(const high_score_decoder& decoder, score_byte_reader reader)
{
    std::vector<uint8_t> captured = capture_high_score_bytes(decoder, reader);
    if (captured == saved_bytes_) return;
    // The saver retries a failed write itself, so the table handed over is the reference.
    if (save_table(captured)) saved_bytes_ = std::move(captured);
}

// A failing save is told once by the saver, not on every retry, and again only after a save has gone through.
bool high_score_store::save_table(const std::vector<uint8_t>& bytes)
{
    const fs::path path = high_score_path(game_name_);
    if (!file_ || file_->path() != path) {
        file_.reset();
        file_ = std::make_unique<platform::background_file>(path, "Could not save high scores for " + game_name_);
    }
    notify(path, high_score_file_access::write);
    file_->save(bytes);
    return true;
}

void high_score_store::service(score_byte_reader reader, score_byte_writer writer)
{
    const high_score_decoder* decoder = find_high_score_decoder(game_name_);
    if (!decoder || disabled_) return;

    if (loaded_) {
        if (++tick_count_ <= 59) return;
        tick_count_ = 0;
        save_if_changed(*decoder, reader);
        return;
    }

    if (!table_ready(*decoder, reader)) return;

    fs::path source;
    std::vector<uint8_t> bytes;
    if (file_) file_->finish();  // a table handed over before a reset is on the disk before it is read again
    bool found = load_high_score_bytes(game_name_, source, bytes);
    const fs::path own = high_score_path(game_name_);
    if (found) {
        high_score_table table;
        std::string message;
        if (bytes.size() != decoder->total_bytes()) {
            message = "expected " + std::to_string(decoder->total_bytes()) + " bytes, found " +
                      std::to_string(bytes.size());
        } else if (decoder->decode(bytes, table, message)) {
            message.clear();
        } else if (message.empty()) {
            message = "not a score table";
        }
        if (!message.empty()) {
            // Kept for the player, never written over; the game goes on as on its first play.
            if (!set_aside_bad_file(source, own, message)) {
                disabled_ = true;
                return;
            }
            found = false;
        }
    }
    if (found) {
        size_t j = 0;
        for (const score_ram_range& range : decoder->range_list())
            for (uint64_t k = 0; k < range.length; ++k) writer(static_cast<uint32_t>(range.address + k), bytes[j++]);
    }

    saved_bytes_ = capture_high_score_bytes(*decoder, reader);
    loaded_ = true;
    // First play writes the default table; a MAME file is copied into our own folder.
    if (!found || source != own) save_table(saved_bytes_);
}

// Our own file moves to the first free "<name>.bad" ("<name>.bad.2", ...); another program's file (MAME's) stays
// where it is, since the new table goes to our own folder. False when our own file could not be moved: the store
// then stays off rather than write over it.
bool high_score_store::set_aside_bad_file(const fs::path& source, const fs::path& own, const std::string& reason)
{
    std::string kept = "left in place";
    bool moved = true;
    if (source == own) {
        const std::optional<fs::path> target = move_bad_file_aside(own);
        moved = target.has_value();
        if (moved) kept = "kept as " + path_to_utf8(*target);
    }
    if (!told_) {
        told_ = true;
        const std::string outcome =
            moved ? kept + ", a new table starts." : "it could not be moved aside, so no scores are saved this run.";
        const std::string line =
            "High scores: the saved table " + path_to_utf8(source) + " could not be read (" + reason + "); " + outcome;
        std::fprintf(stderr, "%s\n", line.c_str());
        log_line("%s", line.c_str());
    }
    return moved;
}

void high_score_store::flush(score_byte_reader reader)
{
    const high_score_decoder* decoder = find_high_score_decoder(game_name_);
    if (!decoder || !loaded_ || disabled_) return;
    save_if_changed(*decoder, reader);
    if (file_) file_->finish();
}

std::vector<uint8_t> capture_high_score_bytes(const high_score_decoder& decoder, score_byte_reader reader)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(decoder.total_bytes());
    for (const score_ram_range& range : decoder.range_list())
        for (uint64_t k = 0; k < range.length; ++k) bytes.push_back(reader(static_cast<uint32_t>(range.address + k)));
    return bytes;
}

fs::path high_score_directory()
{
    if (const char* custom = std::getenv("VELK_HISCORE_PATH")) return fs::path(custom);
    return or_working_directory(config_directory()) / "VELK" / "hi";
}

std::string high_score_directory_utf8() { return path_to_utf8(high_score_directory()); }

fs::path high_score_path(const std::string& set_name)
{
    return high_score_directory() / (cabinet_file_suffix(set_name) + ".hi");
}

bool write_high_score_file(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    notify(path, high_score_file_access::write);
    return platform::write_file_atomically(path, bytes.data(), bytes.size());
}

bool read_high_score_file(const fs::path& path, std::vector<uint8_t>& bytes)
{
    notify(path, high_score_file_access::read);
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    in.seekg(0, std::ios::end);
    const std::streamoff length = in.tellg();
    if (length < 0) return false;
    in.seekg(0, std::ios::beg);
    bytes.resize(static_cast<size_t>(length));
    if (length == 0) return true;
    in.read(reinterpret_cast<char*>(bytes.data()), length);
    return in.gcount() == length;
}
