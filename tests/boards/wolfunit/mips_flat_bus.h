#pragma once
// A flat-memory owner for the MIPS interpreter that logs every callback: 1 MiB of RAM at physical 0
// and 64 KiB of boot memory at physical 0x1FC00000; anything else reads 0 and keeps no writes.
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "boards/wolfunit/mips_cpu.h"

struct mips_bus_access {
    char kind;  // 'r' or 'w'
    int width;  // 8, 16 or 32
    uint32_t address;
    uint32_t value;
    bool operator==(const mips_bus_access&) const = default;
};

struct mips_flat_bus {
    static constexpr uint32_t ram_bytes = 1u << 20;
    static constexpr uint32_t boot_base = 0x1FC00000u;
    static constexpr uint32_t boot_bytes = 1u << 16;

    std::vector<uint8_t> ram = std::vector<uint8_t>(ram_bytes);
    std::vector<uint8_t> boot = std::vector<uint8_t>(boot_bytes);
    std::vector<mips_bus_access> log;
    bool logging = true;
    mips_cpu* cpu = nullptr;

    mips_flat_bus() {
        cpu = mips_create(this, read32, write32, read16, write16, read8, write8);
    }
    ~mips_flat_bus() { mips_destroy(cpu); }
    mips_flat_bus(const mips_flat_bus&) = delete;
    mips_flat_bus& operator=(const mips_flat_bus&) = delete;

    uint8_t* byte(uint32_t physical) {
        if (physical < ram_bytes) return &ram[physical];
        if (physical - boot_base < boot_bytes) return &boot[physical - boot_base];
        return nullptr;
    }
    uint32_t get(uint32_t physical, int width) {
        uint32_t v = 0;
        for (int i = 0; i < width / 8; ++i)
            if (uint8_t* b = byte(physical + i)) v |= uint32_t(*b) << (8 * i);
        return v;
    }
    void put(uint32_t physical, uint32_t value, int width = 32) {
        for (int i = 0; i < width / 8; ++i)
            if (uint8_t* b = byte(physical + i)) *b = uint8_t(value >> (8 * i));
    }
    // Words at a virtual address (kernel addresses fold onto physical memory).
    void program(uint32_t address, std::initializer_list<uint32_t> words) {
        uint32_t p = mips_physical_address(address);
        for (uint32_t w : words) {
            put(p, w);
            p += 4;
        }
    }
    // Runs steps until pc reaches `address` or `limit` steps pass; returns the cycles charged.
    uint64_t run_to(uint32_t address, int limit = 10000) {
        uint64_t cycles = 0;
        for (int i = 0; i < limit && cpu->pc != address; ++i) cycles += mips_step(cpu);
        return cycles;
    }
    // Starts execution at `address` with no branch pending.
    void start_at(uint32_t address) {
        cpu->pc = address;
        cpu->next_pc = address + 4;
    }

    uint32_t access(char kind, int width, uint32_t physical, uint32_t value) {
        if (logging) log.push_back({kind, width, physical, value});
        return value;
    }
    static uint32_t read32(void* c, uint32_t a) {
        auto* b = static_cast<mips_flat_bus*>(c);
        return b->access('r', 32, a, b->get(a, 32));
    }
    static uint16_t read16(void* c, uint32_t a) {
        auto* b = static_cast<mips_flat_bus*>(c);
        return uint16_t(b->access('r', 16, a, b->get(a, 16)));
    }
    static uint8_t read8(void* c, uint32_t a) {
        auto* b = static_cast<mips_flat_bus*>(c);
        return uint8_t(b->access('r', 8, a, b->get(a, 8)));
    }
    static void write32(void* c, uint32_t a, uint32_t v) {
        auto* b = static_cast<mips_flat_bus*>(c);
        b->put(a, b->access('w', 32, a, v), 32);
    }
    static void write16(void* c, uint32_t a, uint16_t v) {
        auto* b = static_cast<mips_flat_bus*>(c);
        b->put(a, b->access('w', 16, a, v), 16);
    }
    static void write8(void* c, uint32_t a, uint8_t v) {
        auto* b = static_cast<mips_flat_bus*>(c);
        b->put(a, b->access('w', 8, a, v), 8);
    }
};
