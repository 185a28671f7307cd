// The library page on which the player picks a game: one group of tiles at a time in the cover
// flow, a banner per page, and the View menu for cover style, order and grouping.
#pragma once

#include "launcher/launcher_menu.h"
#include "media/banner_library.h"
#include "romset/rom_choice.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The chosen game's index in games, -1 backed out, -2 the poll fired, -7 quit from the View menu.
int32_t browse_library_grid(launcher_menu& menu, const std::vector<rom_choice>& games, banner::library& banners,
                            std::map<std::string, banner::banner_image>& banner_images, const std::string& title,
                            const std::function<bool(const rom_choice&)>& filter, const int* play_mode,
                            const std::function<bool()>& poll, const std::string& back_label,
                            const std::function<void()>& tick);

// The main screen's way into the browser: no play-mode filter, no poll, "Back", no tick.
class pick_library_game {
public:
    pick_library_game(launcher_menu& menu, const std::vector<rom_choice>& games, banner::library& banners,
                      std::map<std::string, banner::banner_image>& banner_images, bool& quit_requested)
        : menu_(menu), games_(games), banners_(banners), banner_images_(banner_images), quit_(quit_requested)
    {
    }

    // A quit sets the caller's flag and gives no index.
    std::optional<std::size_t> operator()(const std::string& title,
                                          const std::function<bool(const rom_choice&)>& filter) const;

private:
    launcher_menu& menu_;
    const std::vector<rom_choice>& games_;
    banner::library& banners_;
    std::map<std::string, banner::banner_image>& banner_images_;
    bool& quit_;
};
