#pragma once
// The first-run wizard and the link-settings download it offers. Main thread only: the requests and
// the waits for the online client block it.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "launcher/launcher_menu.h"
#include "launcher/network_views.h"

struct link_settings_counts {
    std::uint32_t installed = 0;
    std::uint32_t left_alone = 0;
    std::uint32_t not_written = 0;
    bool operator==(const link_settings_counts&) const = default;
};

// Fetches the settings chips the index at `base` lists into the NVRAM folder, never over a file that
// is already there. Nothing when neither index path answered.
std::optional<link_settings_counts> fetch_link_settings(const std::string& base);
std::string link_settings_report(const link_settings_counts& counts, const std::string& folder);

// Whether an index "path" may be joined to the NVRAM folder: relative, no "..", no control bytes.
bool link_settings_path_allowed(const std::string& path);

using setup_sleep = std::function<void(std::chrono::milliseconds)>;
// run_first_time_setup with the pause between polls of the online client given.
int run_first_time_setup(launcher_menu& menu, online_view* online, const setup_sleep& sleep);
