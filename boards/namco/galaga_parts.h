#pragma once
// Whether the Galaga session's link partner is heard: the netplay link's word in the program, in an object of
// its own (galaga_parts.cpp) that a test program replaces with a partner it steers.

// Asked every frame of linked play on the first cabinet. Main thread.
bool galaga_peer_heard();
