// Test-only runner: boots a Model 1 set headless for a number of frames and prints one summary line
// (frame count, FNV-1a hash of the last picture, pictures drawn and changed, V60 program counter),
// then each peeked range as hex bytes. On a load or V60 failure it prints the text and exits 1.
#include "boards/model1/model1_machine.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct peek {
    uint32_t address;
    uint32_t count;
};

int usage()
{
    std::fprintf(stderr, "usage: model1_run <set> <frames> [--peek ADDR:N]...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return usage();
    const long frames = std::strtol(argv[2], nullptr, 10);
    std::vector<peek> peeks;
    for (int i = 3; i < argc; ++i) {
        if (std::string(argv[i]) != "--peek" || i + 1 >= argc)
            return usage();
        char* end = nullptr;
        const unsigned long address = std::strtoul(argv[++i], &end, 16);
        if (*end != ':')
            return usage();
        peeks.push_back({static_cast<uint32_t>(address), static_cast<uint32_t>(std::strtoul(end + 1, nullptr, 10))});
    }

    model1_machine machine;
    std::string error;
    if (!machine.initialize(argv[1], &error)) {
        std::fputs(error.c_str(), stdout);
        return 1;
    }
    try {
        for (long frame = 0; frame < frames; ++frame) {
            machine.set_inputs(neutral_cabinet_input_state);
            machine.run_frame();
        }
    } catch (const std::runtime_error& e) {
        std::fputs(e.what(), stdout);
        return 1;
    }
    machine.wait_for_video();
    const uint64_t hash = model1_machine::frame_hash(machine.framebuffer());
    std::printf("frames=%ld hash=%016llx rendered=%llu changed=%llu pc=%08x\n", frames,
                static_cast<unsigned long long>(hash), static_cast<unsigned long long>(machine.rendered_count()),
                static_cast<unsigned long long>(machine.changed_count()), machine.v60_pc());
    for (const peek& p : peeks) {
        std::printf("%06x:", p.address);
        for (uint32_t i = 0; i < p.count; ++i)
            std::printf(" %02x", machine.read_byte(p.address + i) & 0xFF);
        std::printf("\n");
    }
    return 0;
}
