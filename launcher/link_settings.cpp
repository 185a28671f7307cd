/*
 * Downloads an index of settings files and then each file it names, and writes those the NVRAM
 * folder does not have yet. fetch_link_settings gets the index, read_link_settings_index turns it
 * into a bounded list, and install_link_settings passes each entry to install_one, which checks
 * the path, looks at the folder, downloads and stores. A stop flag is shared by all of these and
 * is read before each entry and again after its download. link_settings_download runs the whole on
 * its own thread; its outcome is read only after that thread has been joined.
 */
#include "launcher/link_settings.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "net/firestore_values.h"
#include "platform/atomic_file.h"
#include "romset/rom_archive.h"
#include "saves/saved_data.h"

namespace fs = std::filesystem;

namespace {

// The caller's too_slow is only ever set, never cleared, so one flag can cover the index and all
// the files after it. A body_limit of zero is the default here, used for the index.
http_response get(const std::string& url, const std::atomic<bool>* stop, bool* too_slow, bool path_as_is = false,
                  std::size_t body_limit = 0)
{
    http_request_options options;
    options.url = url;
    options.connect_timeout_seconds = 5;
    // A limit shorter than the page's bound would end a slow website early and call it unreachable.
    options.timeout_seconds = static_cast<uint32_t>(link_settings_time_bound.count());
    options.cancel_flag = stop;
    options.path_as_is = path_as_is;
    options.body_limit = body_limit;
    http_response response = http_request(options);
    if (response.too_slow && too_slow) *too_slow = true;
    return response;
}

bool stopped(const std::atomic<bool>* stop) { return stop && stop->load(); }

// Only the 2xx range counts, so a body that came with an error status is never taken for an index
// or a settings file.
bool answered(const http_response& response) { return response.status >= 200 && response.status <= 299; }

// Written beside the destination, then linked into place: a file that appeared meanwhile stays, and a link
// planted at the part file's name is replaced, never written through.
bool store_new_file(const fs::path& destination, const std::string& bytes)
{
    platform::atomic_write_options options;
    options.temporary_suffix = ".part";
    options.replace_existing = false;
    return platform::write_file_atomically(destination, bytes, options);
}

// Whether the entry was refused for the file's size.
bool install_one(const link_settings_entry& entry, const fs::path& nvram, const link_settings_get& get_file,
                 link_settings_counts& counts, const std::atomic<bool>* stop)
{
    // The url is joined to the base address without a separator, so it must bring its own slash;
    // otherwise its text would run on from the host name.
    if (!link_settings_path_allowed(entry.path) || entry.url.empty() || entry.url.front() != '/') {
        ++counts.not_written;
        return false;
    }
    const fs::path destination = nvram / rom_archive::from_utf8(entry.path);
    std::error_code error;
    // symlink_status does not follow links, so a link to nowhere still counts as something there.
    // A status that cannot be read is not "not_found" either, so the entry is left alone when in
    // doubt. All this comes before the request, so nothing is downloaded in vain.
    if (fs::symlink_status(destination, error).type() != fs::file_type::not_found) {
        ++counts.left_alone;
        return false;
    }
    const http_response file = get_file(entry.url);
    // A cancelled request comes back like a failed one. Without this second look at the flag it
    // would be counted as not written.
    if (stopped(stop)) return false;
    // A body of exactly 16384 bytes is still accepted; 16385, or a transfer cut off at the limit,
    // is refused.
    const bool oversized = file.cut_off || file.body.size() > link_settings_file_bound;
    if (!answered(file) || file.body.empty() || oversized || !store_new_file(destination, file.body))
        ++counts.not_written;
    else
        ++counts.installed;
    return oversized;
}

}  // namespace

// Any ".." is refused, even inside a name such as "a..b.bin". A leading backslash counts as a root
// on every platform, because the index is not bound to the one this runs on.
bool link_settings_path_allowed(const std::string& path)
{
    if (path.empty() || path.find("..") != std::string::npos) return false;
    if (path.front() == '/' || path.front() == '\\') return false;
    for (const char c : path)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
    // A drive letter is a root wherever the index was written for.
    const auto letter = static_cast<unsigned char>(path[0]);
    // "c:chip.bin" is refused although it has no slash, while "1:chip.bin" passes, since a digit
    // is no drive letter.
    const bool is_letter = (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
    return !(path.size() >= 2 && is_letter && path[1] == ':');
}

link_settings_index read_link_settings_index(const std::string& body)
{
    link_settings_index index;
    // With exceptions switched off, malformed text gives a discarded value, which is not an
    // object, so it ends in the same empty index as a wrong shape.
    const nlohmann::json document = nlohmann::json::parse(body, nullptr, false);
    if (!document.is_object()) return index;
    const auto groups = document.find("settings");
    if (groups == document.end() || !groups->is_object()) return index;
    // nlohmann's object keeps its members in byte order of their names.
    for (const auto& [group_name, group] : groups->items()) {
        (void)group_name;
        if (!group.is_object()) continue;
        const auto files = group.find("files");
        if (files == group.end() || !files->is_array()) continue;
        for (const nlohmann::json& entry : *files) {
            std::string path = json_string_member(entry, "path");
            std::string url = json_string_member(entry, "url");
            // Incomplete entries are skipped before the bound is applied: 40 complete ones give 32
            // entries and a beyond_bound of 8, however many incomplete ones lie between.
            if (path.empty() || url.empty()) continue;
            if (index.entries.size() < link_settings_entry_bound)
                index.entries.push_back({std::move(path), std::move(url)});
            else
                ++index.beyond_bound;
        }
    }
    return index;
}

// After a stop the counts cover the entries finished until then. not_fetched is filled in all the
// same, as it comes from the index and not from the loop.
link_settings_counts install_link_settings(const link_settings_index& index, const fs::path& nvram,
                                           const link_settings_get& get_file, const std::atomic<bool>* stop)
{
    link_settings_counts counts;
    std::uint32_t oversized = 0;
    for (const link_settings_entry& entry : index.entries) {
        if (stopped(stop)) break;
        if (install_one(entry, nvram, get_file, counts, stop)) ++oversized;
    }
    counts.not_fetched = index.beyond_bound;
    // Refusals are gathered and reported in one line at the end, so a bad index cannot fill the
    // log with a line per file.
    if (index.beyond_bound != 0 || oversized != 0) {
        std::string line = "Link settings:";
        if (index.beyond_bound != 0)
            line += " the index names " + std::to_string(index.entries.size() + index.beyond_bound) +
                    " files, more than the " + std::to_string(link_settings_entry_bound) +
                    " the linked boards use; the rest were not fetched";
        if (oversized != 0)
            line += std::string(index.beyond_bound != 0 ? ";" : "") + " " + std::to_string(oversized) +
                    " file(s) larger than " + std::to_string(link_settings_file_bound) + " bytes were refused";
        std::fprintf(stderr, "%s.\n", line.c_str());
    }
    return counts;
}

std::optional<link_settings_counts> fetch_link_settings(const std::string& base, const std::atomic<bool>* stop,
                                                        bool* too_slow)
{
    // The first path goes out as written; some hosts serve the index only through it.
    http_response index = get(base + "/api/../nvram/index.json", stop, too_slow, true);
    // The plain path is tried only when the first one failed by itself. After a time-out a second
    // request could take the full limit again, and after a stop nothing more may be sent.
    if (!answered(index) && !index.too_slow && !stopped(stop)) index = get(base + "/nvram/index.json", stop, too_slow);
    if (!answered(index) || stopped(stop)) return std::nullopt;
    // A file over the bound ends its transfer there instead of being read whole.
    return install_link_settings(
        read_link_settings_index(index.body), nvram_directory(),
        [&](const std::string& url) { return get(base + url, stop, too_slow, false, link_settings_file_bound); },
        stop);
}

// The installed count is named even when it is zero; the others appear only when they have
// something to tell.
std::string link_settings_report(const link_settings_counts& counts, const std::string& folder)
{
    std::string text = std::to_string(counts.installed) + " settings file(s) installed";
    if (counts.left_alone != 0)
        text += ", " + std::to_string(counts.left_alone) + " left alone because this machine already had them";
    if (counts.not_written != 0) text += ", " + std::to_string(counts.not_written) + " could not be written";
    if (counts.not_fetched != 0)
        text += ", " + std::to_string(counts.not_fetched) + " not fetched because the index names more than the " +
                std::to_string(link_settings_entry_bound) + " files the linked boards use";
    return text + ".\n\nThey went into:\n" + folder;
}

// thread_ is declared last in the class, so the flags and the outcome exist before the thread
// starts to use them. finished_ is set last for the same reason in reverse: whoever sees it true
// finds the outcome complete.
link_settings_download::link_settings_download(std::string base)
    : thread_([this, base = std::move(base)] {
          outcome_.counts = fetch_link_settings(base, &stop_, &outcome_.too_slow);
          outcome_.stopped = stop_;
          finished_ = true;
      })
{
}

// The flag goes up before the join, so that closing the page does not wait for the downloads still
// to come.
link_settings_download::~link_settings_download()
{
    stop();
    if (thread_.joinable()) thread_.join();
}

// Joining first means the worker no longer writes the outcome when it is copied. A later call
// finds nothing to join and returns the same outcome again.
link_settings_download::outcome link_settings_download::result()
{
    if (thread_.joinable()) thread_.join();
    return outcome_;
}
