#pragma once
// The Wolf unit's MIPS III interpreter (little-endian, kernel mode, no TLB, no FPU): a plain record
// driven by free functions. Every access goes through the owner's six callbacks, except plain RAM and
// ROM that the owner names with mips_set_memory, which is read and written directly. mips_step runs one
// instruction; mips_run runs straight-line blocks of decoded words in those memories, with the same
// cycles, timer and interrupts at the same instruction boundaries.
// Everything here runs on the owner's emulation thread; the trace switches are process-wide and unlocked.
#include <cstdint>

using mips_read32_fn = uint32_t (*)(void* context, uint32_t physical);
using mips_write32_fn = void (*)(void* context, uint32_t physical, uint32_t value);
using mips_read16_fn = uint16_t (*)(void* context, uint32_t physical);
using mips_write16_fn = void (*)(void* context, uint32_t physical, uint16_t value);
using mips_read8_fn = uint8_t (*)(void* context, uint32_t physical);
using mips_write8_fn = void (*)(void* context, uint32_t physical, uint8_t value);

// Plain memory at a physical base, bytes in the CPU's (little-endian) order. Base and size must be
// multiples of 8. Stores to a region that is not writable go to the callbacks, as they would without it.
struct mips_memory_region {
    uint32_t base = 0;
    uint32_t size = 0;
    uint8_t* data = nullptr;
    bool writable = false;
};

constexpr int mips_max_regions = 8;

struct mips_decoded;     // the interpreter's decoded form of one instruction word
struct mips_fetch_memo;  // decoded words recently fetched through the callbacks

struct mips_cpu {
    uint64_t gpr[32];
    uint64_t hi;
    uint64_t lo;
    uint32_t pc;       // next instruction to execute
    uint32_t next_pc;  // the one after it: a branch writes its target here, so the slot at pc runs first
    uint32_t status;
    uint32_t cause;
    uint32_t epc;
    uint32_t count;
    uint32_t count_half;  // the charged cycle left over: Count runs at half the cycle rate
    uint32_t compare;
    uint8_t compare_armed;
    uint32_t config;
    void* context;
    mips_read32_fn read32;
    mips_write32_fn write32;
    mips_read16_fn read16;
    mips_write16_fn write16;
    mips_read8_fn read8;
    mips_write8_fn write8;
    uint32_t current_pc;  // the instruction being (or last) executed; 0 before the first step

    // Direct memory named by mips_set_memory, with each region's words decoded as they first run.
    int region_count;
    mips_memory_region regions[mips_max_regions];
    mips_decoded* region_code[mips_max_regions];
    // The region of the last fetch, by virtual address: fetch_bytes from fetch_base.
    uint32_t fetch_base;
    uint32_t fetch_bytes;
    mips_decoded* fetch_code;
    const uint8_t* fetch_data;
    uintptr_t fetch_bias;  // fetch_code less 4 x fetch_base: a word's entry is at this plus 4 x its address
    mips_fetch_memo* fetch_memo;
    int fetch_region;   // the region of the window
    bool fetch_blocks;  // its words may run as blocks (it lies wholly below 512 MiB)
    // Charged cycles not yet added to count (0 between calls), and the amount at which the timer is due.
    uint64_t lazy_cycles;
    uint64_t timer_due;
    // 4 KiB pages of the regions by virtual address: the host address of the page less its own, or 0
    // where the access goes the long way (callbacks, a page two regions share, a page not writable, and
    // for stores a page that holds decoded words). mips_pages entries each.
    uintptr_t* read_pages;
    uintptr_t* write_pages;
    uint8_t* code_pages[mips_max_regions];  // per region page: 1 once a word in it was decoded
    uint32_t memory_epoch;                  // counts mips_set_memory calls, for a run a callback remaps under
};

constexpr uint32_t mips_page_shift = 12;
constexpr uint32_t mips_pages = 1u << (32 - mips_page_shift);

// A new CPU in its reset state, or null when memory runs out.
mips_cpu* mips_create(void* context, mips_read32_fn read32, mips_write32_fn write32, mips_read16_fn read16,
                      mips_write16_fn write16, mips_read8_fn read8, mips_write8_fn write8);
void mips_destroy(mips_cpu* cpu);
// Back to the reset state; context, callbacks and regions are kept.
void mips_reset(mips_cpu* cpu);

// One instruction, then the timer and a pending interrupt; returns the cycles charged (never 0).
uint32_t mips_step(mips_cpu* cpu);
// Steps until at least `cycles` are charged; returns the cycles charged in total.
uint64_t mips_run(mips_cpu* cpu, uint64_t cycles);

// Names up to mips_max_regions plain memories (n 0 removes them). The owner keeps them alive.
void mips_set_memory(mips_cpu* cpu, const mips_memory_region* regions, int n);
// For an owner that writes region memory behind the CPU's back (loading code, DMA): the CPU's
// own stores need no call. It may be called from a callback in the middle of a run.
void mips_invalidate(mips_cpu* cpu, uint32_t physical, uint32_t bytes);

uint32_t mips_current_pc(const mips_cpu* cpu);
bool mips_in_delay_slot(const mips_cpu* cpu);
void mips_set_irq(mips_cpu* cpu, uint8_t mask);
void mips_clear_irq(mips_cpu* cpu, uint8_t mask);
uint32_t mips_read_cop0(const mips_cpu* cpu, uint32_t reg);
void mips_write_cop0(mips_cpu* cpu, uint32_t reg, uint32_t value);
void mips_exception(mips_cpu* cpu, uint32_t code);

// Kernel segments fold onto the low 512 MiB; anything else passes unchanged.
inline uint32_t mips_physical_address(uint32_t address) {
    return (address & 0x80000000u) ? (address & 0x1FFFFFFFu) : address;
}
