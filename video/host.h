#pragma once
// What the video worker needs of the shell: the settings record and the process log.
// Kept in one include so the worker has a single point of contact with app/.
#include "config/paths.h"
#include "config/settings.h"
