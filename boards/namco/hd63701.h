#pragma once
// HD63701 microcontroller of the Namco System 1 board: the HD6301 instruction set (6801 plus XGDX,
// SLP, AIM, OIM, EIM, TIM) with this board's own departures, kept deliberately:
//   CPX leaves C unchanged; MUL sets Z from the product; ASLD leaves V unchanged; WAI pushes
//   nothing (the interrupt entry does); opcodes 0x12 and 0x13 add the byte at S + 1 to X; an
//   interrupt entry costs 12 cycles that the timer does not count; an undefined opcode halts.
// One plain record, driven by free functions; every address but the five timer registers
// (0x0008-0x000C) reaches the owner through `read` and `write`. Nothing is allocated.
//
// Every step that is not halted adds cycles, and a halted step returns its non-zero code at once, so
// an owner looping "until cycles reach the target or the step returns non-zero" always ends.
#include <cstdint>

struct hd63701_core;
using hd63701_read_fn = uint8_t (*)(hd63701_core* core, uint16_t address);
using hd63701_write_fn = void (*)(hd63701_core* core, uint16_t address, uint8_t value);

struct hd63701_core {
    // Condition-code bits; 0x80 and 0x40 are carried as data.
    static constexpr uint8_t flag_h = 0x20, flag_i = 0x10, flag_n = 0x08, flag_z = 0x04, flag_v = 0x02,
                             flag_c = 0x01;
    // Timer control and status bits.
    static constexpr uint8_t tcsr_ocf = 0x40, tcsr_tof = 0x20, tcsr_eoci = 0x08, tcsr_etoi = 0x04;

    uint16_t pc;
    uint16_t x;
    uint16_t s;  // a push writes at s and then decrements it; a pull increments it and then reads
    uint8_t a;   // high byte of D
    uint8_t b;   // low byte of D
    uint8_t cc;
    uint32_t cycles;      // MCU cycles, wrapping; the owner may overwrite it
    uint8_t irq_pending;  // IRQ1, written by the owner, cleared when taken
    uint8_t waiting;      // WAI or SLP
    uint8_t halted;       // an undefined opcode; only reset clears it
    uint8_t irq_inhibit;  // written by the owner: no interrupt of any source while set
    uint16_t frc;         // free-running counter
    uint16_t ocr;         // output compare register
    uint8_t tcsr;
    uint8_t tcsr_unread;    // flags raised since the status register was last read
    uint8_t counter_latch;  // the byte last written to the counter's high byte
    uint32_t halt_code;     // 0 while running; else the undefined opcode (0x100 for 0x00)
    uint16_t halt_pc;
    hd63701_read_fn read;
    hd63701_write_fn write;
};

// Start state; pc from the reset vector, read through `read` at 0xFFFE then 0xFFFF. Install the
// callbacks first; they stay.
void hd63701_reset(hd63701_core* core);
// One interrupt entry, one waiting tick or one instruction. Returns halt_code: 0 while running.
uint32_t hd63701_step(hd63701_core* core);

// The pieces of a step, for the owner's diagnostics and the tests.
uint8_t hd63701_read8(hd63701_core* core, uint16_t address);
void hd63701_write8(hd63701_core* core, uint16_t address, uint8_t value);
uint16_t hd63701_read16(hd63701_core* core, uint16_t address);
void hd63701_write_timer(hd63701_core* core, uint16_t address, uint8_t value);
void hd63701_take_interrupt(hd63701_core* core, uint16_t vector);
uint8_t hd63701_add8(hd63701_core* core, uint8_t left, uint8_t right);
uint8_t hd63701_adc8(hd63701_core* core, uint8_t left, uint8_t right);
uint8_t hd63701_sub8(hd63701_core* core, uint8_t left, uint8_t right);
uint8_t hd63701_sbc8(hd63701_core* core, uint8_t left, uint8_t right);
