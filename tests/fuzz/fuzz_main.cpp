// libFuzzer's entry for one harness, chosen at build time by VELK_FUZZ_ENTRY.
#include "tests/fuzz/fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    return VELK_FUZZ_ENTRY(data, size);
}
