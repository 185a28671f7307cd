#include "net/netplay_link.h"

void netplay_end_frame()
{
    // No input link can be registered yet, so there is nothing to check.
}
