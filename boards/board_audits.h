#pragma once
// The ROM audit's row of every board that has a loader in this build: the loader run on a path
// without a session, and whether the set it loaded is complete. The program installs them into
// the audit once at start-up, before any tool mode runs.
#include <functional>
#include <string>

#include "romset/board_registry.h"

#include <vector>

// How the audit begins its line for a set that a board runs although files of it are missing or do not read,
// followed by one line per file (joined by "; ").
inline constexpr const char* board_incomplete_text = "Incomplete set, the game runs without:";

struct board_audit_outcome {
    std::string error;  // the loader's text; empty when it loaded
    bool complete = false;
};

using board_audit_row = std::function<board_audit_outcome(const std::string& path, const std::string& chd_folder)>;

// Calls install once per board row.
void install_board_audits(const std::function<void(::board_type, board_audit_row)>& install);
