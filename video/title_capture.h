#pragma once
// Title captures: one 24-bit BMP per game, written once a while after the game starts.
#include <string>

// $XDG_DATA_HOME, else $HOME/.local/share, else ./.local/share; then "/VELK/titles".
std::string title_capture_dir();
std::string title_capture_path(const std::string& short_name);
// Pixels are R, G, B, A, rows packed. Through the atomic writer, so a failed write leaves no partial
// capture that would block the next one; a failure is told once.
bool write_title_capture(const std::string& short_name, const unsigned char* pixels, int width, int height,
                         bool top_row_first);
// One log line for every 60 presents an armed capture still waits, so a slow renderer's progress shows in the log.
void log_title_capture_countdown(const std::string& short_name, int presents_left);
// The render thread's form: a copy of the picture is handed to the background saver, whose thread runs
// write_title_capture and logs "title captured for <name>" once the file is in place. False when there is no
// picture.
bool save_title_capture(const std::string& short_name, const unsigned char* pixels, int width, int height,
                        bool top_row_first);
