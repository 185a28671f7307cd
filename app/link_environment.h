// The environment through which boards and input learn their cabinet link.
#pragma once

#include <cstdint>

// Writes or removes every link variable, so nothing of an earlier game's link survives.
// Node 0 (or outside 1..count) removes them all. `alone_on_machine`: each cabinet of the link runs on a machine
// of its own (a lobby's game), so its window is sized and placed as a lone game's (VELK_CABINET_ALONE); else the
// cabinets share this machine's display.
void set_cabinet_environment(int32_t node, int32_t count, uint16_t port_base, bool model2_link, bool system22_link,
                             bool network, bool input_link, bool alone_on_machine);
