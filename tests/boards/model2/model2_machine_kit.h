// A Model 2 machine on a synthetic image set: a program ROM with a boot record and hand-assembled i960
// words at the code address (every other region empty), its own environment, and the saved memory
// under a temporary home. Installed as initialize installs a loaded set.
#pragma once

#include "boards/model2/model2_machine.h"
#include "tests/boards/model2/model2_environment_kit.h"
#include "tests/catalog/rom_fixture.h"
#include "tests/cpu/i960/i960_encoder.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace model2_kit {

struct test_machine {
    static constexpr uint32_t sat = 0x100, prcb = 0x200, code = 0x1000;
    // In work RAM: the core keeps pending interrupts in its table.
    static constexpr uint32_t interrupt_table = 0x210000, interrupt_stack = 0x208000;

    rom_fixture::temp_home home;  // first: the board saves into it as it goes
    fake_environment env;
    std::unique_ptr<model2_machine> machine = std::make_unique<model2_machine>();

    // An idle loop (b .) when no words are given.
    explicit test_machine(model2_set set = model2_set::srallyc, const std::vector<uint32_t>& words = {},
                          fake_environment environment = {})
        : env(std::move(environment))
    {
        model2_rom_load_result loaded;
        loaded.set_id = set;
        loaded.images.set_id = set;
        std::vector<uint8_t>& rom = loaded.images.program_rom;
        rom.assign(0x200000, 0);
        put(rom, 0, sat);
        put(rom, 4, prcb);
        put(rom, 12, code);
        put(rom, prcb + 20, interrupt_table);
        put(rom, prcb + 24, interrupt_stack);
        uint32_t at = code;
        for (uint32_t w : words.empty() ? std::vector<uint32_t>{i960_test::ctrl(0x08, 0)} : words) {
            put(rom, at, w);
            at += 4;
        }
        machine->board().set_environment(env.lookup());
        machine->install(std::move(loaded));
    }

    model2_board& board() { return machine->board(); }
    // The handler of an interrupt vector, in the table in work RAM (a reset clears it).
    void set_handler(uint32_t vector, uint32_t address)
    {
        board().write32(interrupt_table + 36 + (vector - 8) * 4, address);
    }

    static void put(std::vector<uint8_t>& bytes, uint32_t at, uint32_t word)
    {
        for (uint32_t k = 0; k < 4; ++k)
            bytes[at + k] = static_cast<uint8_t>(word >> (8 * k));
    }
};

}  // namespace model2_kit
