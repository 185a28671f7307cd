// One word for one state in what a failed start says: a file the boards' readers call missing because it did
// not read is damaged. Every board's start failure passes here, so no board needs to tell the two apart.
#pragma once

#include <string>
#include <vector>

// The lines a board said as its start failed, with each member of the set's zip archives (the archive itself,
// and its parent archive beside it for a clone) that is there but does not read whole (its data fails the CRC
// its directory records, or does not inflate) named damaged: a line naming it says "damaged" for "missing", and
// one is added for a member no line names. Only members that a line names, or all of a small archive, are read.
std::vector<std::string> name_damaged_members(std::vector<std::string> lines, const std::string& archive_path);
