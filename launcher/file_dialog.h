#pragma once
// The desktop's own open dialog for one folder, one file or several files.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class launcher_menu;

// Blocks until the dialog closes, or until leave (looked at every few milliseconds) says the launcher must go
// (a quit, SIGTERM, the host's game), which closes it. No value when no dialog could be shown, or none that
// could take keys here; empty on cancel or leave. The paths are those chosen, absolute, in UTF-8 whatever the
// locale; empty entries are dropped, and so are those that cannot be used (not valid UTF-8, or zenity's "(null)"
// for a name it could not convert), which unusable, when given, counts. On a bare X server the dialog gets the
// keyboard when it comes up; presses that reached the launcher meanwhile are dropped.
std::optional<std::vector<std::string>> show_native_open_dialog(bool folders, bool multiple, const std::string& title,
                                                                const std::function<bool()>& leave = {},
                                                                std::size_t* unusable = nullptr);

// UTF-8 paths, empty on cancel or failure, and when the launcher's screens must end (see
// launcher_menu::leave_requested), which closes the dialog. A chosen name that cannot be used is told (on ask's
// screen when given, and in the log) and left out. Without a dialog, ask (when given) shows the launcher's own
// browser, moved through by keys alone: a folder's rows (and files, in file mode), its parent, and a row
// to type a path, which must name an existing folder (folder mode) or regular file, made absolute and normal.
std::vector<std::string> pick_files_dialog(bool folders, bool multiple, const std::string& title,
                                           launcher_menu* ask = nullptr);
