#include "launcher/file_dialog.h"

#include <SDL3/SDL.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "launcher/launcher_menu.h"
#include "platform/bare_x_server.h"

namespace {

bool valid_utf8(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        std::uint32_t code = 0;
        if (c < 0x80) { ++i; continue; }
        if ((c & 0xe0) == 0xc0) { extra = 1; code = c & 0x1f; }
        else if ((c & 0xf0) == 0xe0) { extra = 2; code = c & 0x0f; }
        else if ((c & 0xf8) == 0xf0) { extra = 3; code = c & 0x07; }
        else return false;
        if (i + extra >= text.size()) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto d = static_cast<unsigned char>(text[i + k]);
            if ((d & 0xc0) != 0x80) return false;
            code = (code << 6) | (d & 0x3f);
        }
        static constexpr std::uint32_t least[] = {0, 0x80, 0x800, 0x10000};
        if (code < least[extra] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return false;
        i += extra + 1;
    }
    return true;
}

// The callback may come on any thread; it copies the list before the dialog frees it.
struct dialog_wait {
    std::mutex lock;
    std::atomic<bool> done{false};
    bool shown = false;
    std::vector<std::string> paths;
};

void SDLCALL dialog_done(void* userdata, const char* const* filelist, int)
{
    auto* wait = static_cast<dialog_wait*>(userdata);
    {
        std::lock_guard<std::mutex> hold(wait->lock);
        wait->shown = filelist != nullptr;
        for (const char* const* p = filelist; p && *p; ++p) {
            std::string path(*p);
            if (!path.empty() && valid_utf8(path)) wait->paths.push_back(std::move(path));
        }
    }
    wait->done = true;
}

}  // namespace

std::optional<std::vector<std::string>> show_native_open_dialog(bool folders, bool multiple, const std::string& title)
{
    static const SDL_DialogFileFilter filters[] = {{"MAME ROM archives (*.zip)", "zip"}, {"All files", "*"}};
    dialog_wait wait;
    // The desktop's dialog is a window of another program: nobody hands the keyboard back without a
    // window manager.
    const platform::keyboard_return keyboard_back;
    const SDL_PropertiesID props = SDL_CreateProperties();
    if (!title.empty()) SDL_SetStringProperty(props, SDL_PROP_FILE_DIALOG_TITLE_STRING, title.c_str());
    SDL_SetBooleanProperty(props, SDL_PROP_FILE_DIALOG_MANY_BOOLEAN, multiple && !folders);
    if (!folders && multiple) {
        SDL_SetPointerProperty(props, SDL_PROP_FILE_DIALOG_FILTERS_POINTER, const_cast<SDL_DialogFileFilter*>(filters));
        SDL_SetNumberProperty(props, SDL_PROP_FILE_DIALOG_NFILTERS_NUMBER, 2);
    }
    SDL_ShowFileDialogWithProperties(folders ? SDL_FILEDIALOG_OPENFOLDER : SDL_FILEDIALOG_OPENFILE, dialog_done, &wait,
                                     props);
    while (!wait.done) {
        SDL_PumpEvents();
        SDL_Delay(10);
    }
    SDL_DestroyProperties(props);
    std::lock_guard<std::mutex> hold(wait.lock);
    if (!wait.shown) return std::nullopt;
    return std::move(wait.paths);
}

std::vector<std::string> pick_files_dialog(bool folders, bool multiple, const std::string& title, launcher_menu* ask)
{
    if (auto paths = show_native_open_dialog(folders, multiple, title)) return std::move(*paths);
    if (!ask) return {};
    const std::optional<std::string> typed = ask->input_text(title, folders ? "Folder path" : "File path", "", false, 4096);
    if (!typed || typed->empty()) return {};
    std::error_code error;
    const std::filesystem::path path(*typed);
    const bool fits = folders ? std::filesystem::is_directory(path, error)
                              : std::filesystem::is_regular_file(path, error);
    if (!fits || error) return {};
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error) return {};
    return {absolute.lexically_normal().string()};
}
