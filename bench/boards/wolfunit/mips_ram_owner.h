/*
 * Gives an interpreter its own RAM: the constructor passes this object as the callback context,
 * and each static callback casts it back and goes through at(). load() stores a program by the
 * same route, then aims the CPU at it.
 */
#pragma once
// The interpreter benchmarks' flat owner: 8 MiB of RAM that every address folds onto, through
// plain callbacks (the regions, when a benchmark names them, bypass these).
#include <cstdint>
#include <cstring>
#include <vector>

#include "boards/wolfunit/mips_cpu.h"

struct ram_owner {
    std::vector<uint8_t> ram = std::vector<uint8_t>(8u << 20);
    mips_cpu* cpu;
    ram_owner() { cpu = mips_create(this, r32, w32, r16, w16, r8, w8); }
    ~ram_owner() { mips_destroy(cpu); }
    // The mask works because the size is a power of two: 0x80001000 lands on 0x1000. Only the
    // first byte is folded, so wider accesses must be aligned.
    uint8_t* at(uint32_t a) { return &ram[a & (ram.size() - 1)]; }
    static uint32_t r32(void* c, uint32_t a) {
        uint32_t v;
        std::memcpy(&v, static_cast<ram_owner*>(c)->at(a), 4);
        return v;
    }
    static uint16_t r16(void* c, uint32_t a) {
        uint16_t v;
        std::memcpy(&v, static_cast<ram_owner*>(c)->at(a), 2);
        return v;
    }
    static uint8_t r8(void* c, uint32_t a) { return *static_cast<ram_owner*>(c)->at(a); }
    static void w32(void* c, uint32_t a, uint32_t v) { std::memcpy(static_cast<ram_owner*>(c)->at(a), &v, 4); }
    static void w16(void* c, uint32_t a, uint16_t v) { std::memcpy(static_cast<ram_owner*>(c)->at(a), &v, 2); }
    static void w8(void* c, uint32_t a, uint8_t v) { *static_cast<ram_owner*>(c)->at(a) = v; }
    void load(uint32_t address, const std::vector<uint32_t>& words) {
        for (size_t i = 0; i < words.size(); ++i) w32(this, (address & 0x1FFFFFFF) + 4 * uint32_t(i), words[i]);
        cpu->pc = address;
        // Both counters move together, since the interpreter tracks the following instruction
        // separately for delay slots.
        cpu->next_pc = address + 4;
    }
};
