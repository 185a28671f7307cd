// Table-driven MC6809 at instruction level: one step runs one whole instruction and adds its cycles.
// Reads index the owner's 64 KiB image directly; every write goes through write_byte (stored below
// write_limit, then the hook). The owner raises irq_pending between steps and stops stepping on a fault.
// A core runs on its owner's thread; only the opcode tables are shared, built once by the first reset.
#pragma once

#include <cstdint>
#include <type_traits>

namespace m6809_fault_codes {
// Unscoped so the owner can test `fault != 0`; reached as m6809_fault::illegal_opcode and so on.
enum m6809_fault : uint8_t {
  none = 0,
  illegal_opcode = 2,        // undefined opcode, also an undefined byte after a 0x10 or 0x11 prefix
  bad_indexed_postbyte = 3,  // the instruction still completes, with effective address 0
  bad_register_pair = 4,     // TFR or EXG of mismatched or unknown registers; nothing transferred
};
}  // namespace m6809_fault_codes
using m6809_fault_codes::m6809_fault;

struct m6809_core;
using m6809_handler = void (*)(m6809_core&);

struct m6809_core {
  // Condition-code bits, bit 7 to bit 0.
  static constexpr uint8_t flag_e = 0x80, flag_f = 0x40, flag_h = 0x20, flag_i = 0x10;
  static constexpr uint8_t flag_n = 0x08, flag_z = 0x04, flag_v = 0x02, flag_c = 0x01;

  uint8_t a;  // high byte of D
  uint8_t b;  // low byte of D
  uint8_t dp;
  uint8_t cc;
  uint16_t x;
  uint16_t y;
  uint16_t u;
  uint16_t s;
  uint16_t pc;
  uint32_t cycles;  // only ever grows, wrapping; the core never clears it
  bool irq_pending;  // set by the owner, cleared when the request is taken or ends a SYNC
  bool cwai_wait;
  bool sync_wait;
  m6809_fault fault;  // the last fault since reset
  uint8_t* memory;    // 65,536 bytes, owned by the owner
  void* context;      // the owner's; never read by the core
  uint16_t write_limit;  // bytes below it are stored in memory; every byte reaches the hook
  void (*write_hook)(m6809_core*, uint16_t address, uint8_t value);  // may be null

  // Builds the tables on the first call in the process, then: fault, dp, waits and IRQ cleared, cc 0x50,
  // pc from the word at 0xFFFE. Registers A to S, cycles and the owner fields stay as they were.
  static void reset(m6809_core& core);
  // One instruction, or 4 cycles and nothing else while in a CWAI or SYNC wait. Ignores fault.
  static void step(m6809_core& core);
  // Takes a pending unmasked IRQ (19 cycles, vector 0xFFF8) or ends a SYNC wait; nothing without a request.
  static void service_irq(m6809_core& core);
  // The only way the CPU writes memory.
  static void write_byte(m6809_core& core, uint16_t address, uint8_t value);
  // Decodes the indexed postbyte at pc and its offset bytes, applies the register's auto step and adds
  // the mode's extra cycles. An undefined postbyte sets the fault, adds nothing and yields address 0.
  static uint16_t indexed_address(m6809_core& core);
};

static_assert(std::is_trivially_copyable_v<m6809_core>);
static_assert(std::is_standard_layout_v<m6809_core>);
static_assert(sizeof(m6809_fault) == 1);

// Shared by every core; filled by the first reset and only read afterwards.
extern m6809_handler m6809_page0_handlers[256];
extern m6809_handler m6809_page10_handlers[256];
extern m6809_handler m6809_page11_handlers[256];
extern bool m6809_tables_built;
