#include "launcher/launcher_menu.h"

#include <SDL3/SDL_messagebox.h>

launcher_menu::launcher_menu(bool compact_window) : compact(compact_window) {}

launcher_menu::~launcher_menu() = default;

void launcher_menu::show_message(const std::string& title, const std::string& text, const std::string&)
{
    // Without a launcher window the system box carries its own button.
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, title.c_str(), text.c_str(), nullptr);
}
