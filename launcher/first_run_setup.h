#pragma once
// The first-run wizard and the link-settings download it offers. Main thread only: the waits for the
// online client block it; the download runs on a thread of its own while a page waits for it.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "launcher/launcher_menu.h"
#include "launcher/link_settings.h"
#include "launcher/network_views.h"

using setup_sleep = std::function<void(std::chrono::milliseconds)>;
// A monotonic clock; the link-settings download is bounded on it.
using setup_clock = std::function<std::chrono::milliseconds()>;
// run_first_time_setup with the pause between polls of the online client and the clock given.
int run_first_time_setup(launcher_menu& menu, online_view* online, const setup_sleep& sleep, const setup_clock& clock);
