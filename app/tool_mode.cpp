#include "app/tool_mode.h"

// No tool is built in yet: every command line goes on to normal start-up.
tool_mode_result run_tool_mode(int, char**) { return {}; }
