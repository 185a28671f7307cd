// Construction, start and reset, the run loop, the store rules, interrupt lines and entry, the pending scan,
// IAC messages, and the local-register frames with their four-set cache.
#include "cpu/i960/i960_device.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <sstream>
#include <utility>

#include "cpu/fatal_error.h"
#include "cpu/i960/i960_disassembler.h"

namespace {

// Shared by every core of the process.
std::atomic<uint32_t> irq_trace_count{0};

// Hands out the numbers 1 to i960_irq_trace_limit, each once across all cores. A failed exchange
// reloads `seen`, so the limit is tested again before the next try.
bool claim_trace_slot(uint32_t& number) {
  uint32_t seen = irq_trace_count.load(std::memory_order_relaxed);
  do {
    if (seen >= i960_irq_trace_limit) return false;
  } while (!irq_trace_count.compare_exchange_weak(seen, seen + 1, std::memory_order_relaxed));
  number = seen + 1;
  return true;
}

// 0x1010 gives 0x1040; 0x1040 stays.
constexpr uint32_t align_up_64(uint32_t a) { return (a + 63) & ~63u; }

}  // namespace

i960_cpu_device::i960_cpu_device(const void* /*configuration*/, int device_type_, const char* tag_,
                                 const void* /*owner*/, uint32_t clock_)
    : device_type(device_type_), tag(tag_), clock(clock_) {}

// Install the hooks before start(), whose reset already fetches from memory.
void i960_cpu_device::set_memory_hooks(memory_space::read_hook_type read8, memory_space::write_hook_type write8,
                                       std::function<bool(uint32_t)> sequential_,
                                       std::function<uint32_t(uint32_t)> read32,
                                       std::function<void(uint32_t, uint32_t)> write32,
                                       std::function<void(uint32_t, uint16_t)> write16) {
  program.read_hook = std::move(read8);
  program.write_hook = std::move(write8);
  program.sequential_hook = std::move(sequential_);
  program.read32_hook = std::move(read32);
  program.write32_hook = std::move(write32);
  program.write16_hook = std::move(write16);
}

// line_state is cleared here and not on reset, so a line held through a reset is not taken for a
// new change by set_input_line.
void i960_cpu_device::device_start() {
  frame_cache_addr = {};
  fp_regs = {};
  pip = 0;
  immediate_vector = 0;
  immediate_level = 0;
  line_state = {};
  fetch_space = &program;
  program_space = &program;
}

// prcb is read before the frame pointer, which comes from prcb + 24. A frame_depth of zero drops
// the cached frames without writing them to memory.
void i960_cpu_device::device_reset() {
  sat = fetch_dword(0);
  prcb = fetch_dword(4);
  ip = fetch_dword(12);
  pc = 0x001F2002;
  ac = 0;
  icr = 0xFF000000;
  immediate_pending = 0;
  regs = {};
  for (auto& set : frame_cache) set = {};
  regs[reg_fp] = fetch_dword(prcb + 24);
  regs[reg_sp] = regs[reg_fp] + 64;
  frame_depth = 0;
  burst = {};
  yield_requested = false;
}

// Whole pages are mapped, so `address` should start a page and the buffers must reach the end of
// the last one. They stay the caller's and must outlive the mapping. A null `write` also removes
// an earlier write mapping of those pages.
void i960_cpu_device::map_direct(uint32_t address, uint32_t bytes, const uint8_t* read, uint8_t* write) {
  if (read_pages_.empty()) {
    read_pages_.assign(direct_space >> direct_page_bits, nullptr);
    write_pages_.assign(direct_space >> direct_page_bits, nullptr);
  }
  direct_limit_ = direct_space;
  for (uint32_t done = 0; done < bytes && address + done < direct_space; done += direct_page_size) {
    const uint32_t page = (address + done) >> direct_page_bits;
    read_pages_[page] = read + done;
    write_pages_[page] = write ? write + done : nullptr;
  }
}

void i960_cpu_device::clear_direct() {
  read_pages_.clear();
  write_pages_.clear();
  direct_limit_ = 0;
}

// Tries the direct page first, then the widest hook installed; when split, the low half goes
// first.
void i960_cpu_device::store_dword(uint32_t a, uint32_t v) const {
  if (uint8_t* p = direct_write(a, 4)) {
    store_le32(p, v);
    return;
  }
  if (program_space->write32_hook) {
    program_space->write32_hook(a, v);
  } else if (program_space->write16_hook) {
    program_space->write16_hook(a, static_cast<uint16_t>(v));
    program_space->write16_hook(a + 2, static_cast<uint16_t>(v >> 16));
  } else {
    program_space->write32(a, v);
  }
}

void i960_cpu_device::write_word(uint32_t a, uint16_t v) const {
  if (uint8_t* p = direct_write(a, 2)) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    return;
  }
  // An odd address is never given to the 16-bit hook; it is split into two byte writes.
  if ((a & 1) == 0 && program_space->write16_hook)
    program_space->write16_hook(a, v);
  else
    program_space->write16(a, v);
}

// Takes the request set_input_line left in the single immediate slot once the priority has dropped
// below its level; level 31 is taken at any priority.
void i960_cpu_device::take_immediate_if_allowed() {
  if (immediate_pending && (static_cast<int32_t>(priority()) < immediate_level || immediate_level == 31)) {
    take_interrupt(static_cast<uint32_t>(immediate_vector), static_cast<uint32_t>(immediate_level));
    immediate_pending = 0;
  }
}

template <typename... Args>
void i960_cpu_device::report(i960_report kind, const char* format, Args... args) {
  uint32_t& seen = report_counts[static_cast<int>(kind)];
  // The count stops at its maximum, since wrapping to zero would start the printing again.
  if (seen < UINT32_MAX) ++seen;
  if (seen <= i960_report_limit) print_error(format, args...);
}

void i960_cpu_device::set_input_line(int line, int state) {
  if (line < 0 || line > 3) {
    report(i960_report::line_without_vector, "i960: interrupt line %d in IAC mode, unsupported!\n", line);
    return;
  }
  const auto stored = static_cast<int8_t>(state);
  // Repeating the same state does nothing, so a line held active raises one request.
  if (stored == line_state[line]) return;
  line_state[line] = stored;
  const uint32_t table = fetch_dword(prcb + 20);
  const uint32_t vector = (icr >> (8 * line)) & 0xFF;
  if (vector == 0) {
    report(i960_report::line_without_vector, "i960: interrupt line %d in IAC mode, unsupported!\n", line);
    return;
  }
  if (stored == 0) return;
  const uint32_t level = vector / 8;
  if ((priority() < level || level == 31) && !immediate_pending) {
    immediate_pending = 1;
    immediate_vector = static_cast<int32_t>(vector);
    immediate_level = static_cast<int32_t>(level);
  } else {
    // With the slot taken or the priority too high, the request is posted in memory for
    // check_pending_interrupts: a level bit in the first word and a vector bit after it. Vector
    // 155 sets level bit 19 and bit 27 of the word at table + 20.
    store_dword(table, fetch_dword(table) | (1u << level));
    const uint32_t word = table + 4 + (vector / 32) * 4;
    store_dword(word, fetch_dword(word) | (1u << (vector % 32)));
  }
  // Reached for immediate and posted requests alike, but not on release; the returned offset is
  // not used here.
  if (irq_acknowledge) irq_acknowledge();
}

void i960_cpu_device::take_interrupt(uint32_t vector, uint32_t level) {
  uint32_t number = 0;
  if (std::getenv("I960_IRQ_TRACE") && claim_trace_slot(number))
    print_error("I960 IRQ vector=%d lvl=%d ip=%08x icr=%08x n=%d\n", static_cast<int>(vector),
                static_cast<int>(level), ip, icr, static_cast<int>(number));
  const uint32_t table = fetch_dword(prcb + 20);
  const uint32_t handler = fetch_dword(table + 36 + (vector - 8) * 4);
  // A nested interrupt continues on the current stack; the first one switches to the stack named
  // at prcb + 24.
  const uint32_t stack = (pc & pc_interrupted) ? regs[reg_sp] : fetch_dword(prcb + 24);
  const uint32_t old_pc = pc;
  push_frame(handler, 7, align_up_64(stack) + 64);
  const uint32_t fp = regs[reg_fp];
  // The record sits just below the new frame, in the 64 bytes left free above the aligned stack: a
  // stack of 0x1010 gives a frame at 0x1080 and a record from 0x1070. return_from_procedure reads
  // the first two words back.
  store_dword(fp - 16, old_pc);
  store_dword(fp - 12, ac);
  store_dword(fp - 8, vector - 8);
  pc = (pc & ~pc_priority_mask) | (level << pc_priority_shift) | pc_interrupted | pc_supervisor;
}

// Takes at most one posted interrupt, highest level first and highest vector within it. Level 31
// passes even at priority 31.
void i960_cpu_device::check_pending_interrupts() {
  const uint32_t table = fetch_dword(prcb + 20);
  uint32_t levels = fetch_dword(table);
  const uint32_t current = priority();
  for (int n = 31; n >= 0; --n) {
    const auto level = static_cast<uint32_t>(n);
    if (!(levels & (1u << level)) || (level <= current && level != 31)) continue;
    // Each level owns eight vector bits, four levels to a word: level 19 uses bits 24 to 31 at
    // table + 20, where bit 27 is vector 155.
    const uint32_t address = table + 4 + (level / 4) * 4;
    uint32_t vectors = fetch_dword(address);
    const uint32_t shift = (level % 4) * 8;
    for (int bit = 7; bit >= 0; --bit) {
      const uint32_t mask = 1u << (shift + static_cast<uint32_t>(bit));
      if (!(vectors & mask)) continue;
      vectors &= ~mask;
      store_dword(address, vectors);
      // The level bit goes only with its last vector, so others posted at that level are still
      // found later.
      if (((vectors >> shift) & 0xFF) == 0) store_dword(table, levels & ~(1u << level));
      take_interrupt(level * 8 + static_cast<uint32_t>(bit), level);
      return;
    }
    // A level bit without a vector is cleared so it cannot stop every later scan; lower levels
    // wait for the next one.
    report(i960_report::no_vector_found, "i960: ERROR! no vector found for pending level %d\n", n);
    levels &= ~(1u << level);
    store_dword(table, levels);
    return;
  }
}

// The message is four words with its type in the top byte of the first. Types 0x80 and 0x93 act
// and return unreported, an unknown type throws, and the rest are reported, after which 0x41 runs
// the pending scan.
void i960_cpu_device::execute_iac(uint32_t address) {
  uint32_t w[4];
  for (uint32_t i = 0; i < 4; ++i) w[i] = fetch_dword(address + 4 * i);
  const char* text = nullptr;
  switch (w[0] >> 24) {
    case 0x40: text = " (generate IRQ)\n"; break;
    case 0x41: text = " (test for pending interrupts)\n"; break;
    case 0x80:
      store_dword(w[1], sat);
      store_dword(w[1] + 4, prcb);
      return;
    case 0x89: text = " (invalidate internal instruction cache)\n"; break;
    case 0x8F: text = " (enable/disable breakpoints)\n"; break;
    case 0x91: text = " (stop processor)\n"; break;
    case 0x92: text = " (continue initialization)\n"; break;
    case 0x93:
      sat = w[1];
      prcb = w[2];
      ip = w[3];
      return;
    default:
      throw_fatal_error("I960: %x: IAC %08x %08x %08x %08x\n", pip, w[0], w[1], w[2], w[3]);
  }
  report(i960_report::iac_message, "I960: %x: IAC %08x %08x %08x %08x%s", pip, w[0], w[1], w[2], w[3], text);
  if ((w[0] >> 24) == 0x41) check_pending_interrupts();
}

// Frames at depth 0 to 3 go to the cache and deeper ones straight to memory. `stack` counts only
// for return type 7; other calls build the new frame from the current sp.
void i960_cpu_device::push_frame(uint32_t target, uint32_t return_type, uint32_t stack) {
  cycles_left -= 9;
  // Has to precede the copy, because pop_frame takes the return address from the saved set.
  regs[reg_rip] = ip;
  const uint32_t frame = regs[reg_fp] & ~63u;
  if (frame_depth <= 3) {
    std::copy(regs.begin(), regs.begin() + 16, frame_cache[frame_depth].begin());
    frame_cache_addr[frame_depth] = frame;
  } else {
    for (uint32_t i = 0; i < 16; ++i) store_dword(frame + 4 * i, regs[i]);
  }
  ++frame_depth;
  ip = target;
  // The low three bits carry the return type that return_from_procedure tests.
  regs[reg_pfp] = (regs[reg_fp] & ~7u) | return_type;
  const uint32_t base = return_type == 7 ? stack : regs[reg_sp];
  regs[reg_fp] = align_up_64(base);
  regs[reg_sp] = regs[reg_fp] + 64;
}

// Mirrors push_frame: depth 2 restores cache set 1, depth 5 reloads from memory. The frame pointer
// is set first, since restoring the locals replaces pfp.
void i960_cpu_device::pop_frame() {
  const int32_t k = frame_depth;
  regs[reg_fp] = regs[reg_pfp] & ~63u;
  frame_depth = k - 1;
  if (k >= 1 && k <= 4) {
    std::copy(frame_cache[k - 1].begin(), frame_cache[k - 1].end(), regs.begin());
  } else {
    const uint32_t frame = regs[reg_fp];
    for (uint32_t i = 0; i < 16; ++i) regs[i] = fetch_dword(frame + 4 * i);
    // After flush_registers the depth is already zero while frames remain in memory, so it is held
    // at zero.
    if (frame_depth < 0) frame_depth = 0;
  }
  ip = regs[reg_rip];
}

void i960_cpu_device::return_from_procedure() {
  cycles_left -= 7;
  const uint32_t type = regs[reg_pfp] & 7;
  if (type == 0) {
    pop_frame();
  } else if (type == 7) {
    // Both words are read before pop_frame moves the frame pointer they are found from.
    const uint32_t fp = regs[reg_fp];
    const uint32_t saved_pc = fetch_dword(fp - 16);
    const uint32_t saved_ac = fetch_dword(fp - 12);
    pop_frame();
    ac = saved_ac;
    pc = saved_pc;
    // Runs after pc is restored, so the scan compares against the interrupted code's priority and
    // not the handler's.
    check_pending_interrupts();
  } else {
    throw_fatal_error("I960: %x: Unsupported return mode %d\n", pip, static_cast<int>(type));
  }
}

// Writes the cached frames to their own addresses; those past the fourth were stored when pushed,
// so depth 6 writes four. With the depth at zero, later returns reload from memory. The current
// frame's registers are not written.
void i960_cpu_device::flush_registers() {
  if (frame_depth > 4) frame_depth = 4;
  for (int32_t k = 0; k < frame_depth; ++k)
    for (uint32_t j = 0; j < 16; ++j) store_dword(frame_cache_addr[k] + 4 * j, frame_cache[k][j]);
  frame_depth = 0;
}

// Names the condition in the low three bits of ac, so 2 gives "e"; other ids leave the text alone.
void i960_cpu_device::state_text(const device_state_entry& entry, std::string& text) const {
  static constexpr const char* names[8] = {"no", "g", "e", "ge", "l", "ne", "le", "o"};
  if (entry.id == flags_entry) text = names[ac & 7];
}

std::unique_ptr<util::disasm_interface> i960_cpu_device::create_disassembler() const {
  return std::make_unique<i960_disassembler>();
}

// Reads code through the byte hook, so any side effect of that hook happens here too. `result` may
// be null.
std::string i960_cpu_device::disassemble(uint32_t at, uint32_t* result) const {
  i960_disassembler disassembler;
  std::ostringstream text;
  const util::disasm_interface::data_reader reader = [this](uint32_t a) { return program.read8(a); };
  const uint32_t word = disassembler.disassemble(text, at, reader);
  if (result) *result = word;
  return text.str();
}
