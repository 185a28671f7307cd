/*
 * Creates no session: callers get null after a message on standard error.
 */
#include "boards/system22/system246_session.h"

#include <cstdio>

std::unique_ptr<emulator_session> make_system246_session()
{
    std::fputs("System 246/256 (Ridge Racer V, MotoGP) is not supported: this build has no System 246 core.\n", stderr);
    return nullptr;
}
