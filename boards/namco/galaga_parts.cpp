/*
 * Passes on the netplay link's connected state unchanged, keeping none itself.
 */
#include "boards/namco/galaga_parts.h"

#include "net/netplay_link.h"

bool galaga_peer_heard() { return netplay_peer_connected(); }
