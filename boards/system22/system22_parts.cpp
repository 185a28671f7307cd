/*
 * Gives the slice hook an empty body; a call does nothing.
 */
#include "boards/system22/system22_parts.h"

void system22_slice_starts(int, int, const system22_frame_budget&) {}
