/*
 * Gives log_line an empty body, so callers link and messages vanish.
 */
#include "video/shell_stand_in.h"

void log_line(const char*, ...) {}
