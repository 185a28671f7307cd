#include <gtest/gtest.h>
#include "cpu/m68k/float/fp.h"
TEST(FpTables, Placeholder) {}
