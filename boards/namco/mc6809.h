#pragma once
// MC6809 interpreter for the Namco System 1 main, sub and sound CPUs. One plain record per CPU, stepped one
// interrupt, wait cycle or instruction per call; every byte goes through the record's callbacks. It holds no
// state outside the record, so records are independent; a record and its callbacks belong to one thread at a
// time, the one that steps it.
//
// Every step adds at least one cycle to `cycles`, except a step that takes an interrupt while CWAI waits
// (the state is already stacked), which adds none. A loop that steps until `cycles` reaches a target always
// ends, since such a step leaves the wait and the next one adds at least one cycle.
#include <cstdint>

enum class mc6809_fault_code : int {
    illegal_opcode = 2,            // undefined on page 0, or as the second byte after 0x10 or 0x11
    illegal_indexed_postbyte = 3,  // an indexed postbyte outside the published table
    illegal_exchange = 4,          // EXG naming registers of different sizes or an undefined code
    illegal_transfer = 5,          // TFR, by the same rule
};

struct mc6809_state {
    uint16_t pc;
    uint16_t x;
    uint16_t y;
    uint16_t u;
    uint16_t s;
    uint16_t d;  // A is the high byte, B the low byte; there is no other storage for them
    uint8_t dp;
    // Condition codes, each 0 or 1; packed into CC only where CC is stored or combined.
    uint8_t e;
    uint8_t f;
    uint8_t h;
    uint8_t i;
    uint8_t n;
    uint8_t z;
    uint8_t v;
    uint8_t c;
    uint32_t cycles;          // since reset, wrapping; the owner may overwrite it between steps
    uint16_t instruction_pc;  // first byte (prefix included) of the instruction most recently fetched
    uint8_t nmi_armed;        // set once S has been loaded; NMI is taken only then
    // Requests the owner sets between steps; the interpreter clears one when it takes it or ends a SYNC.
    uint8_t nmi_pending;
    uint8_t firq_pending;
    uint8_t irq_pending;
    uint8_t cwai_waiting;  // CWAI has stacked the entire state and waits for an interrupt
    uint8_t sync_waiting;  // SYNC waits for an interrupt request
    // fetch is 1 for every byte read through PC, 0 for operands, pointers, stack pulls and vectors.
    uint8_t (*read_byte)(mc6809_state* state, uint16_t address, uint8_t fetch);
    void (*write_byte)(mc6809_state* state, uint16_t address, uint8_t value);
    // Told a fault's code during the step that ends with it; may record and return, and may be null.
    void (*fault)(mc6809_state* state, int code);
    void* context;  // the owner's
};

// Clears the cycle counter, the requests, the waits and NMI arming, loads PC from 0xFFFE/0xFFFF (two data
// reads), sets DP to 0 and masks FIRQ and IRQ. A, B, X, Y, U, S and instruction_pc keep their values.
// Install the callbacks first.
void mc6809_reset(mc6809_state* state);

// One interrupt (priority NMI, FIRQ, IRQ), one wait cycle or one instruction. Returns 0, or the fault code
// that ended the step; PC is then past every byte fetched and a further step continues from there.
int mc6809_step(mc6809_state* state);

// Steps until a step returns non-zero, and returns that code.
int mc6809_run_until_fault(mc6809_state* state);

// CC in the published layout: E F H I N Z V C from bit 7 down.
uint8_t mc6809_pack_cc(const mc6809_state* state);

// Pieces of a step, called only from inside mc6809_step: they end a faulting step by unwinding to it.
void mc6809_execute_prefix10(mc6809_state* state);
void mc6809_execute_prefix11(mc6809_state* state);
// Fetches an indexed postbyte (and its offset), charges the mode's extra cycles, returns the address.
uint16_t mc6809_indexed_address(mc6809_state* state);
