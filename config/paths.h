// Per-user folders, per-cabinet file names and the process-wide log file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

// $XDG_CONFIG_HOME, else $LOCALAPPDATA, else $HOME/.config, else empty. Callers append "VELK".
std::filesystem::path config_directory();
// $XDG_DATA_HOME, else $LOCALAPPDATA, else $HOME/.local/share, else empty.
std::filesystem::path data_directory();

// The stem plus "-cab<node>" when VELK_CABINET_NODE reads 2..8, else the stem unchanged.
std::string cabinet_file_suffix(std::string stem);

// Candidate TrueType files for launcher and overlay text, best first.
std::vector<std::filesystem::path> find_ui_font();
// Why no text font opened, for the line that says so: each candidate tried with the font library's reason, or
// with none tried, every place find_ui_font looked in.
std::string ui_font_failure(const std::vector<std::pair<std::filesystem::path, std::string>>& tried);

// data_directory() + "/VELK", beside the ROMs and play statistics; "/tmp/.local/share/VELK" when
// there is no data folder at all.
std::string log_directory();
std::string wall_column_log_path(int32_t column);
std::string cabinet_log_path(uint32_t node);
std::string session_log_path();

// Openers do nothing when a log is already open; the first one to succeed owns the sink. The folder
// is made when the first line goes in.
void open_cabinet_log(uint32_t node);
bool open_wall_column_log(int32_t column, int32_t count);
bool open_session_log();
bool log_is_open();

// One formatted line plus a newline, flushed at once; nothing without an open log.
void log_line(const char* format, ...) __attribute__((format(printf, 1, 2)));

// $XDG_RUNTIME_DIR (or /tmp) + "/velk-wall-focus": the focused wall column.
std::string wall_focus_path();
