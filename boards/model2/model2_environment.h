// How the Model 2 board reads its environment switches: through a lookup the owner may replace,
// so several boards in one process (tests) each see their own link and cabinet settings.
#pragma once

#include <functional>

// Returns the value of a variable or null when it is not set; the text lives until the next call.
using model2_environment = std::function<const char*(const char*)>;

// getenv.
const char* process_environment(const char* name);

// atoi of the variable, 0 when unset.
int environment_number(const model2_environment& environment, const char* name);
// The node of a linked cabinet (MODEL2_COMM_NODE 1..8), else 0.
unsigned environment_link_node(const model2_environment& environment);
