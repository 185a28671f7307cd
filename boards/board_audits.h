#pragma once
// The ROM audit's row of every board that has a loader in this build: the loader run on a path
// without a session, and whether the set it loaded is complete. The program installs them into
// the audit once at start-up, before any tool mode runs.
#include <functional>
#include <string>
#include <vector>

#include "romset/board_registry.h"

// How the audit begins its line for a set that a board runs although files of it are missing or do not read,
// followed by one line per file (the audit joins them by "; ").
inline constexpr const char* board_incomplete_text = "Incomplete set, the game runs without:";

// The audit's text for a board that keeps the files it cannot run without (its error, one line a file) apart from
// the ones it runs without: every one of them when it did not load, else the incomplete line of those it goes
// without.
inline std::string board_files_text(const std::string& error, const std::vector<std::string>& left_out)
{
    std::string text = error;
    for (const std::string& line : left_out)
        text += (text.empty() ? "" : "\n") + line;
    return error.empty() ? board_incomplete_text + (" " + text) : text;
}

struct board_audit_outcome {
    std::string error;  // the loader's text; empty when it loaded
    bool complete = false;
};

using board_audit_row = std::function<board_audit_outcome(const std::string& path, const std::string& chd_folder)>;

// Calls install once per board row.
void install_board_audits(const std::function<void(::board_type, board_audit_row)>& install);
