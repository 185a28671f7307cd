#pragma once
// The process-wide mute that every board's sound output reads.

void set_global_mute(bool muted);
bool global_mute();
