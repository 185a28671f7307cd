/*
 * Gives the interpreter tests a machine whose memory, bus log and reported faults can all be
 * inspected after a step. A test pokes a program, loads registers, steps, and then compares the
 * log and the registers as text. The callbacks recover the harness from the state's context
 * pointer, so the object must stay where it was built. The log and the fault list only grow; a
 * test that wants one step's accesses clears the log first.
 */
#pragma once
// A 64 KiB array behind the MC6809 record's callbacks, logging every access in order with its fetch flag.
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "boards/namco/mc6809.h"

struct mc6809_access {
    char kind;  // 'F' read with fetch flag 1, 'R' read with flag 0, 'W' write
    uint16_t address;
    uint8_t value;
    uint32_t cycles;  // the record's counter when the access happened
};

struct mc6809_harness {
    mc6809_state cpu{};
    std::array<uint8_t, 65536> memory{};
    std::vector<mc6809_access> log;
    std::vector<int> faults;

    mc6809_harness()
    {
        cpu.context = this;
        // The counter is copied at the moment of the access, which is what lets a test see when
        // each cost is charged.
        cpu.read_byte = [](mc6809_state* s, uint16_t address, uint8_t fetch) -> uint8_t {
            auto* h = static_cast<mc6809_harness*>(s->context);
            const uint8_t value = h->memory[address];
            h->log.push_back({fetch ? 'F' : 'R', address, value, s->cycles});
            return value;
        };
        cpu.write_byte = [](mc6809_state* s, uint16_t address, uint8_t value) {
            auto* h = static_cast<mc6809_harness*>(s->context);
            h->memory[address] = value;
            h->log.push_back({'W', address, value, s->cycles});
        };
        cpu.fault = [](mc6809_state* s, int code) { static_cast<mc6809_harness*>(s->context)->faults.push_back(code); };
    }
    // A copied harness would hold a context pointer to the source, and its accesses would land in
    // the source's memory and log.
    mc6809_harness(const mc6809_harness&) = delete;
    mc6809_harness& operator=(const mc6809_harness&) = delete;

    void poke(uint16_t address, std::initializer_list<uint8_t> bytes)
    {
        // The address is 16 bits wide, so a list that runs past 0xFFFF goes on at 0x0000.
        for (uint8_t b : bytes)
            memory[address++] = b;
    }

    // "F4000:86 R1234:55 W1235:00"
    std::string log_text(bool with_cycles = false) const
    {
        std::string text;
        char item[32];
        for (const mc6809_access& a : log) {
            if (with_cycles)
                std::snprintf(item, sizeof item, "%s%c%04X:%02X@%u", text.empty() ? "" : " ", a.kind, a.address,
                              a.value, a.cycles);
            else
                std::snprintf(item, sizeof item, "%s%c%04X:%02X", text.empty() ? "" : " ", a.kind, a.address,
                              a.value);
            text += item;
        }
        return text;
    }
};

// The registers a case sets and checks; cc in the published layout.
struct mc6809_registers {
    uint16_t pc, d, x, y, u, s;
    uint8_t dp, cc;
    bool operator==(const mc6809_registers&) const = default;
};

// Unpacks CC into one field per flag, each 0 or 1.
inline void mc6809_set_cc(mc6809_state& cpu, uint8_t cc)
{
    cpu.e = cc >> 7 & 1;
    cpu.f = cc >> 6 & 1;
    cpu.h = cc >> 5 & 1;
    cpu.i = cc >> 4 & 1;
    cpu.n = cc >> 3 & 1;
    cpu.z = cc >> 2 & 1;
    cpu.v = cc >> 1 & 1;
    cpu.c = cc & 1;
}

// Sets only the listed registers; the cycle counter, interrupt latches and wait states keep their
// values.
inline void mc6809_load(mc6809_state& cpu, const mc6809_registers& r)
{
    cpu.pc = r.pc;
    cpu.d = r.d;
    cpu.x = r.x;
    cpu.y = r.y;
    cpu.u = r.u;
    cpu.s = r.s;
    cpu.dp = r.dp;
    mc6809_set_cc(cpu, r.cc);
}

inline mc6809_registers mc6809_registers_of(const mc6809_state& cpu)
{
    return {cpu.pc, cpu.d, cpu.x, cpu.y, cpu.u, cpu.s, cpu.dp, mc6809_pack_cc(&cpu)};
}

// Comparing these texts makes a failed expectation print every register by name.
inline std::string mc6809_describe(const mc6809_registers& r)
{
    char text[96];
    std::snprintf(text, sizeof text, "pc=%04X d=%04X x=%04X y=%04X u=%04X s=%04X dp=%02X cc=%02X", r.pc, r.d, r.x,
                  r.y, r.u, r.s, r.dp, r.cc);
    return text;
}
