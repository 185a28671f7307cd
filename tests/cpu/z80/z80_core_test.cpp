#include <gtest/gtest.h>

#include "tests/cpu/z80/z80_harness.h"
