#pragma once
// The link-settings download the first-run setup offers: the website's index of settings files and the
// files it names, written into the NVRAM folder. The reading of the index and the writing of its entries
// take no network of their own, so they can be driven without one.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "net/http.h"

struct link_settings_counts {
    std::uint32_t installed = 0;
    std::uint32_t left_alone = 0;
    std::uint32_t not_written = 0;
    std::uint32_t not_fetched = 0;  // named by the index beyond the entry bound
    bool operator==(const link_settings_counts&) const = default;
};

// What the six linked boards read from the NVRAM folder: per cabinet role a settings chip of 128 bytes, an
// I/O board chip, a Model 2 backup RAM of 16 KiB or a System 22 EEPROM of 8 KiB. An index that names more
// entries, or a file larger than the largest of them, is not what the boards need.
inline constexpr std::size_t link_settings_entry_bound = 32;
inline constexpr std::size_t link_settings_file_bound = 16 * 1024;
// The whole link-settings download, however slowly the website answers. No request of it has a shorter
// limit of its own, so this bound, kept by the page that waits, decides.
inline constexpr std::chrono::seconds link_settings_time_bound{60};

struct link_settings_entry {
    std::string path;  // under the NVRAM folder
    std::string url;   // appended to the website's address
};

struct link_settings_index {
    std::vector<link_settings_entry> entries;  // at most link_settings_entry_bound, in the order they are fetched
    std::uint32_t beyond_bound = 0;            // entries the index names after those
};

// The entries of an index answer that name both a path and a url, groups in byte order of their names.
// None for an answer that does not have the index's shape.
link_settings_index read_link_settings_index(const std::string& body);

// One GET of the website's address followed by the url.
using link_settings_get = std::function<http_response(const std::string& url)>;

// Writes the entries into the folder, never over anything already there. Files over the size bound count
// as not written, entries beyond the bound as not fetched, and one line says so. Once `stop` is set no
// entry is tried and the one under way counts nowhere.
link_settings_counts install_link_settings(const link_settings_index& index, const std::filesystem::path& nvram,
                                           const link_settings_get& get, const std::atomic<bool>* stop = nullptr);

// Fetches the settings files the index at `base` lists into the NVRAM folder. Nothing when neither index
// path answered. Setting `stop` drops the request under way within milliseconds and fetches nothing more.
// `too_slow`, when given, is set when a request ended at its time limit on a connection the website took.
std::optional<link_settings_counts> fetch_link_settings(const std::string& base,
                                                        const std::atomic<bool>* stop = nullptr,
                                                        bool* too_slow = nullptr);
std::string link_settings_report(const link_settings_counts& counts, const std::string& folder);

// fetch_link_settings on a thread of its own, so that the page waiting for it answers and can end it.
class link_settings_download {
public:
    explicit link_settings_download(std::string base);
    ~link_settings_download();  // stops and waits
    link_settings_download(const link_settings_download&) = delete;
    link_settings_download& operator=(const link_settings_download&) = delete;

    bool finished() const { return finished_; }
    void stop() { stop_ = true; }
    struct outcome {
        std::optional<link_settings_counts> counts;  // what was done; none when no index answered
        bool stopped = false;                        // the stop came before the end
        bool too_slow = false;                       // a request ran into its time limit
    };
    // Waits for the thread.
    outcome result();

private:
    std::atomic<bool> stop_{false};
    std::atomic<bool> finished_{false};
    outcome outcome_;
    std::thread thread_;
};

// Whether an index "path" may be joined to the NVRAM folder: relative, no "..", no control bytes.
bool link_settings_path_allowed(const std::string& path);
