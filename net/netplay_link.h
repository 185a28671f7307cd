#pragma once
// The netplay input link as the frame loop sees it.

// Runs the frame check of the registered netplay input link; nothing while none is registered.
void netplay_end_frame();
