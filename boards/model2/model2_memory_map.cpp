// The i960 address decoders of the Model 2 board. Reads and writes are decoded byte by byte in a fixed
// first-match order; the RAMs, the ROMs and the geometry command window also take whole words directly,
// since they carry nearly all of the traffic.
#include "boards/model2/model2_board.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr std::size_t kib = 1024;

// Both ends are inclusive, so the decoder ranges below name their last byte.
bool in(uint32_t address, uint32_t first, uint32_t last) { return address >= first && address <= last; }

// Whole word at offset inside a region of that size.
bool word_inside(uint64_t offset, std::size_t size) { return offset + 4 <= size; }

// Builds the word from single bytes, so neither the alignment of p nor the byte order of the host
// matters.
uint32_t load_le32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

void store_le32(uint8_t* p, uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        p[k] = static_cast<uint8_t>(v >> (8 * k));
}

// The low two address bits pick the byte, lowest address in the lowest bits: an address ending in
// 2 gives bits 16 to 23.
uint8_t lane(uint32_t word, uint32_t address) { return static_cast<uint8_t>(word >> (8 * (address & 3))); }

// Replaces one byte and keeps the other three: value 0xAA at an address ending in 1 turns
// 0x11223344 into 0x1122AA44.
void set_lane(uint32_t& word, uint32_t address, uint8_t value)
{
    const uint32_t shift = 8 * (address & 3);
    word = (word & ~(0xFFu << shift)) | static_cast<uint32_t>(value) << shift;
}

// The halfword form of set_lane: only address bit 0 picks the byte.
template <typename T> void set_lane16(T& reg, uint32_t address, uint8_t value)
{
    const uint32_t shift = 8 * (address & 1);
    reg = static_cast<T>((reg & ~(0xFFu << shift)) | static_cast<uint32_t>(value) << shift);
}

// Stores when different; true when the byte changed.
bool store_changed(std::vector<uint8_t>& region, std::size_t offset, uint8_t value)
{
    // An offset past the end is dropped and reported as no change, so callers do not raise a
    // generation for it.
    if (offset >= region.size() || region[offset] == value)
        return false;
    region[offset] = value;
    return true;
}

// Turns an address in either data ROM window into a pointer, with size set to the bytes left from
// there to the end of the ROM. The windows overlap in the ROM: 0x3000000 and 0x6000000 both land
// on offset 0x1000000. Outside the windows, past the ROM's end or without images the result is
// null and size is 0.
const uint8_t* data_rom_window(const model2_rom_images* images, uint32_t address, std::size_t& size)
{
    size = 0;
    if (images == nullptr)
        return nullptr;
    uint32_t offset = 0;
    if (in(address, 0x2000000, 0x3FFFFFF))
        offset = address - 0x2000000;
    else if (in(address, 0x6000000, 0x6FFFFFF))
        offset = address - 0x5000000;
    else
        return nullptr;
    if (offset >= images->data_rom.size())
        return nullptr;
    size = images->data_rom.size() - offset;
    return images->data_rom.data() + offset;
}

// Only the presence of the variable counts, so one set to 0 still switches the trace on.
bool trace_switch(const char* name) { return std::getenv(name) != nullptr; }

}  // namespace

// ---- regions

void model2_memory_regions::size_regions()
{
    // The sizes match the address ranges in read8 and write8, which index most of these vectors
    // without a bounds check: 256 KiB is exactly 0x200000 to 0x23FFFF. Changing a size means
    // changing its range too.
    work_ram.assign(256 * kib, 0);
    main_ram.assign(1024 * kib, 0);
    geometry_latch_ram.assign(16 * kib, 0);
    geometry_control.assign(64, 0);
    e00000_ram.assign(56, 0);
    tile_ram.assign(64 * kib, 0);
    tile_data.assign(512 * kib, 0);
    palette_ram.assign(16 * kib, 0);
    colour_table.assign(48 * kib, 0);
    geometry_parameter.assign(4, 0);
    for (int k = 0; k < 2; ++k) {
        texture_ram[k].assign(2048 * kib, 0);
        // Half the size of texture RAM, because write_texture packs only the lower halfword of
        // each 32-bit word into the sheet.
        texture_sheet[k].assign(1024 * kib, 0);
    }
    luma_ram.assign(128 * kib, 0);
    // One byte for each 32-bit word of luma RAM, hence a quarter of its size.
    luma_table.assign(32 * kib, 0);
    ram_11600000.assign(512 * kib, 0);
    ram_11680000.assign(512 * kib, 0);
}

void model2_memory_regions::clear()
{
    // Filling in place keeps every vector's storage, so the raw pointers map_direct_memory gave to
    // the CPU stay valid across a reset.
    for (std::vector<uint8_t>* region :
         {&work_ram, &main_ram, &geometry_latch_ram, &geometry_control, &e00000_ram, &tile_ram, &tile_data,
          &palette_ram, &colour_table, &geometry_parameter, &texture_ram[0], &texture_ram[1], &texture_sheet[0],
          &texture_sheet[1], &luma_ram, &luma_table, &ram_11600000, &ram_11680000})
        std::fill(region->begin(), region->end(), uint8_t{0});
    geometry_latch = 0;
    geometry_read_pointer = 0;
    dropped_words = 0;
    render_word = 0;
    crtc_x = crtc_y = 0;
    // These two are set by hand, not derived from the zeroed registers, which would give 84 and
    // 130. They hold until a write to crtc_x or crtc_y recomputes them.
    crtc_x_offset = 90;
    crtc_y_offset = 0xFFF8;
    unmapped_reads = unmapped_writes = 0;
    last_unmapped_read = last_unmapped_write = 0;
    // The counters go up instead of back to zero: a counter that restarted could match a
    // generation already rendered or sent, and the cleared memory would look unchanged.
    ++layer_generation;
    ++texture_generation;
    ++palette_generation;
}

// ---- board set-up

void model2_board::install_regions(const model2_rom_images& image_set, const model2_set_profile& set_profile)
{
    // Only the address is kept, so the image set must outlive its use by the board.
    images = &image_set;
    profile = set_profile;
    // Sizing comes before mapping, since the direct map holds pointers into these vectors and a
    // later assign could move them. The memory clear in reset_state only refills them.
    memory.size_regions();
    install_cabinet_regions();
    map_direct_memory();
    reset_state();
}

void model2_board::map_direct_memory()
{
    // What read8 and read32 give plainly in each of these ranges, and write8 and write32 store plainly.
    // Only whole pages map; the rest of a range, and every other address, stays with the hooks.
    constexpr uint32_t page = i960_cpu_device::direct_page_size;
    i960.clear_direct();
    model2_memory_regions& m = memory;
    const std::size_t rom_size = images != nullptr ? images->program_rom.size() : 0;
    // Zero means that no address is watched.
    const uint32_t watched = watch_write_address();
    const bool traced = rival_trace_from >= 0;
    const auto map = [&](uint32_t address, std::size_t bytes, uint8_t* base, bool writable) {
        // Stops at the last whole page, so a shorter tail goes through the hooks.
        for (uint32_t done = 0; done + page <= bytes; done += page) {
            const uint32_t at = address + done;
            // The watch and trace output is printed by write8 and write32. A page gets no store
            // pointer while tracing is on or when it holds the watched address, since a direct
            // store would pass those functions by.
            const bool store = writable && !traced && (watched == 0 || (watched & ~(page - 1)) != at);
            i960.map_direct(at, page, base + done, store ? base + done : nullptr);
        }
    };
    // The program ROM comes first in both read decoders: a region it overlaps is left to the hooks.
    const auto map_after_rom = [&](uint32_t address, std::size_t bytes, uint8_t* base, bool writable) {
        // Counts the bytes of the region hidden by the ROM, rounded up to whole pages, because a
        // page shared by ROM and RAM has no single base pointer. A ROM reaching 0x100 bytes into
        // the region therefore skips one full page. The mask needs a page size that is a power of
        // two.
        const std::size_t skip = rom_size > address ? ((rom_size - address + page - 1) & ~std::size_t{page - 1}) : 0;
        if (skip < bytes)
            map(address + static_cast<uint32_t>(skip), bytes - skip, base + skip, writable);
    };
    // The const_cast only fits the parameter type: with writable false the store pointer is null,
    // so the ROM is not written through this map.
    if (rom_size != 0)
        map(0, rom_size, const_cast<uint8_t*>(images->program_rom.data()), false);
    // First-generation sets keep a copy of the program in the upper half of work RAM and ignore writes there.
    const std::size_t work_writable = profile.first_generation ? 0x20000 : m.work_ram.size();
    map_after_rom(0x200000, work_writable, m.work_ram.data(), true);
    // The upper half from 0x220000 is mapped for reading only. Writes there reach write8 or
    // write32, which discard them.
    if (work_writable < m.work_ram.size())
        map_after_rom(0x200000 + static_cast<uint32_t>(work_writable), m.work_ram.size() - work_writable,
                      m.work_ram.data() + work_writable, false);
    map_after_rom(0x500000, m.main_ram.size(), m.main_ram.data(), true);
    // The 128 KiB of geometry RAM appear four times between 0x900000 and 0x97FFFF, and all four
    // mirrors map to the same bytes. While geometry writes are watched the stores stay with the
    // hooks, where write32 reports them.
    if (geometry_ram.size() == 0x20000)
        for (uint32_t mirror = 0x900000; mirror < 0x980000; mirror += 0x20000)
            map_after_rom(mirror, geometry_ram.size(), geometry_ram.data(), !watching_geometry_writes());
    if (images != nullptr && !images->data_rom.empty()) {
        uint8_t* rom = const_cast<uint8_t*>(images->data_rom.data());
        const std::size_t size = images->data_rom.size();
        map_after_rom(0x2000000, std::min<std::size_t>(size, 0x2000000), rom, false);
        // The second window starts 16 MiB into the ROM, the same offset data_rom_window computes,
        // so a smaller ROM has nothing to show there.
        if (size > 0x1000000)
            map_after_rom(0x6000000, std::min<std::size_t>(size - 0x1000000, 0x1000000), rom + 0x1000000, false);
    }
    refresh_direct_writes();
}

void model2_board::refresh_direct_writes()
{
    // A direct store skips the after_write step of the hooks. It is allowed only while that step
    // would have nothing to do: the input FIFO is within its threshold, the CPU's lines already
    // match the pending requests, and no trace wants to see the write. Whatever changes one of
    // these conditions has to lead back here.
    const uint32_t r = interrupt_request;
    const std::array<int8_t, 4> lines{(r & 1) != 0, (r & 2) != 0, (r & 0x3FC) != 0, (r & 0xC00) != 0};
    i960.direct_writes = input_fifo.size() <= fifo_threshold && i960.line_state == lines && rival_trace_from < 0;
}

void model2_board::reset_state()
{
    // Clearing must come first, as it would wipe the program copy made below.
    memory.clear();
    const std::vector<uint8_t>* program = images != nullptr ? &images->program_rom : nullptr;
    // The 128 KiB at ROM offset 0x20000 become the work RAM seen at 0x220000. The size checks keep
    // both ends of the copy inside their buffers, and a shorter program leaves that half zero.
    if (profile.first_generation && program != nullptr && program->size() >= 0x40000 &&
        memory.work_ram.size() >= 0x40000)
        std::copy(program->begin() + 0x20000, program->begin() + 0x40000, memory.work_ram.begin() + 0x20000);
    reset_tgp_bus();
    frame_number = 0;
    reset_cabinet_state();
}

void model2_board::install_memory_hooks()
{
    // The writers end by handing the rest of the run to the TGP when its input backs up, and by
    // bringing the interrupt lines up to date with whatever the write acknowledged or enabled.
    auto after_write = [this] {
        // Asks the core to give up the rest of its run, so the consumer can drain the FIFO before
        // the i960 adds more.
        if (input_fifo.size() > fifo_threshold)
            i960.yield_requested = true;
        update_interrupt_lines();
    };
    i960.set_memory_hooks([this](uint32_t a) { return read8(a); },
                          [this, after_write](uint32_t a, uint8_t v) {
                              write8(a, v);
                              after_write();
                          },
                          [](uint32_t a) { return sequential(a); }, [this](uint32_t a) { return read32(a); },
                          [this, after_write](uint32_t a, uint32_t v) {
                              write32(a, v);
                              after_write();
                          },
                          [this](uint32_t a, uint16_t v) {
                              // A halfword does not run after_write. If it changed a request, the
                              // refresh finds the lines out of step and turns direct writes off,
                              // so the next byte or word write comes through a hook and moves the
                              // lines.
                              write16(a, v);
                              refresh_direct_writes();  // its bytes may acknowledge an interrupt
                          });
    // Reports pip, the address that read8 also rewinds to when a read stalls.
    instruction_pointer = [this] { return i960.pip; };
}

void model2_board::update_interrupt_lines()
{
    // Every write ends here: only a line that really moves reaches the core.
    const uint32_t r = interrupt_request;
    const std::array<bool, 4> lines{(r & 1) != 0, (r & 2) != 0, (r & 0x3FC) != 0, (r & 0xC00) != 0};
    for (int line = 0; line < 4; ++line)
        if (i960.line_state[line] != static_cast<int8_t>(lines[line]))
            i960.set_input_line(line, lines[line] ? 1 : 0);
    // Runs after the lines have moved, because it compares them with the requests.
    refresh_direct_writes();
}

int32_t model2_board::reject_threshold() const
{
    // Before size_regions has run there is no register to read, so 255 stands in.
    if (memory.geometry_parameter.size() < 4)
        return 255;
    // The word is taken as signed, so 0xFFFFFFFF is a threshold of -1.
    return static_cast<int32_t>(load_le32(memory.geometry_parameter.data()));
}

void model2_board::unmapped_access(bool write, uint32_t address)
{
    if (memory.reporting)
        return;
    uint64_t& count = write ? memory.unmapped_writes : memory.unmapped_reads;
    // Counting goes on past the limit; only the hook stops, after 16 reports in each direction.
    ++count;
    (write ? memory.last_unmapped_write : memory.last_unmapped_read) = address;
    if (memory.unmapped_hook && count <= model2_memory_regions::unmapped_report_limit) {
        // The hook may read board memory itself and come back here, so the flag blocks recursion
        // and keeps those reads out of the counts.
        memory.reporting = true;
        memory.unmapped_hook(write, address);
        memory.reporting = false;
    }
}

// ---- reads

uint8_t model2_board::read8(uint32_t a)
{
    model2_memory_regions& m = memory;
    // The order of the tests decides which region wins. The ROM is tested before work RAM, so a
    // program longer than 2 MiB covers the start of it, and narrow registers are tested before the
    // wider ranges that contain them.
    if (images == nullptr && a < 0x200000)
        return 0xFF;
    if (images != nullptr && a < images->program_rom.size())
        return images->program_rom[a];
    if (in(a, 0x200000, 0x23FFFF))
        return m.work_ram[a - 0x200000];
    if (in(a, 0x500000, 0x5FFFFF))
        return m.main_ram[a - 0x500000];
    // The write start is set at 0x801008 but read back here, while the read start uses 0x803008
    // for both. These tests must precede the latch RAM range, which would otherwise return its
    // stored bytes.
    if (in(a, 0x802008, 0x80200B))
        return lane(geometry_write_pointer, a);
    if (in(a, 0x803008, 0x80300B))
        return lane(m.geometry_read_pointer, a);
    if (in(a, 0x800000, 0x803FFF))
        return m.geometry_latch_ram[a - 0x800000];
    if (in(a, 0x804000, 0x807FFF))
        return 0xFF;
    if (in(a, 0x884000, 0x887FFF)) {
        // With the FIFO empty the instruction cannot finish: the core is marked stalled and ip
        // goes back to pip, so the same load runs again later.
        const model2_fifo_read got = read_fifo_byte(a);
        if (got.empty) {
            i960.stalled = true;
            i960.ip = i960.pip;
        }
        return got.value;
    }
    if (in(a, 0x900000, 0x97FFFF))
        return geometry_ram[a & 0x1FFFF];
    if (in(a, 0x980004, 0x980007))
        return lane(output_fifo_empty_status(), a);
    if (in(a, 0x98000C, 0x98000F)) {
        // Bit 2 of the status follows the frame counter, at a rate chosen by bit 2 of render_word.
        // Over frames 0 to 3 it reads 0, 1, 0, 1 when that bit is set and 0, 0, 1, 1 when it is
        // clear. Bits 0 and 1 come from the stored control byte.
        const bool odd = (m.render_word & 4) ? (frame_number & 1) != 0 : (frame_number & 2) != 0;
        return lane(static_cast<uint32_t>(m.geometry_control[0xC] & 3) | (odd ? 4u : 0u), a);
    }
    if (in(a, 0x980000, 0x98003F))
        return m.geometry_control[a - 0x980000];
    if (in(a, 0xE00000, 0xE00037))
        return m.e00000_ram[a - 0xE00000];
    if (in(a, 0xE80000, 0xE80003))
        return read_interrupt_request(a & 3);
    if (in(a, 0xE80004, 0xE80007))
        return read_interrupt_enable(a & 3);
    if (in(a, 0xF00000, 0xF0000F))
        return read_timer(a - 0xF00000);
    // Each mask folds mirrors onto one base by clearing address bits. Tile RAM ignores bits 16 and
    // 20, so 0x1110020 becomes 0x1000020. Tile pixels ignore bit 20 only, because bit 16 is part
    // of their offset.
    const uint32_t tile = a & 0xFFEEFFFF, pixels = a & 0xFFEFFFFF;
    if (in(tile, 0x1000000, 0x100FFFF))
        return m.tile_ram[tile - 0x1000000];
    if (in(pixels, 0x1080000, 0x10FFFFF))
        return m.tile_data[pixels - 0x1080000];
    if (in(a, 0x1800000, 0x1803FFF))
        return m.palette_ram[a - 0x1800000];
    if (in(a, 0x1810000, 0x181BFFF))
        return m.colour_table[a - 0x1810000];
    if (in(a, 0x181C000, 0x181C003))
        return m.geometry_parameter[a - 0x181C000];
    if (in(a, 0x1A00000, 0x1A03FFF) || in(a, 0x1A10000, 0x1A13FFF)) {
        // Both windows show the same RAM, and bytes past its end read as 0xFF.
        const uint8_t v = region_byte(comm_ram, a & 0x3FFF);
        link.trace_comm_read(a, v, i960.pip, frame_number);
        return v;
    }
    if ((a & 0xFFFEFFFF) == 0x1A04000 || (a & 0xFFFEFFFF) == 0x1A04002)
        return read_link_register(a);
    // The shared RAM sits on even addresses only: 0x1C00006 is byte 3, and odd addresses read 0.
    // With an I/O board this replaces the input ports, which use the same spacing.
    if (io_board && in(a, 0x1C00000, 0x1C00FFF))
        return (a & 1) ? 0 : region_byte(io_shared_ram, (a - 0x1C00000) / 2);
    if (!io_board && in(a, 0x1C00000, 0x1C0001F))
        return (a & 1) ? 0 : read_input_port((a - 0x1C00000) / 2);
    if (!io_board && in(a, 0x1C00040, 0x1C00043))
        return 0;
    if (in(a, 0x1C80000, 0x1C80003))
        return read_uart(a & 3);
    if (in(a, 0x1D00000, 0x1D03FFF))
        return region_byte(backup_ram, a - 0x1D00000);
    if (in(a, 0x2000000, 0x3FFFFFF) || in(a, 0x6000000, 0x6FFFFFF)) {
        std::size_t size = 0;
        const uint8_t* p = data_rom_window(images, a, size);
        return p != nullptr ? *p : 0xFF;
    }
    // The whole 2 MiB range shows the one render word, with only the low two address bits
    // mattering.
    if (in(a, 0x10000000, 0x101FFFFF))
        return lane(m.render_word, a);
    if (in(a, 0x10200000, 0x105FFFFF) || in(a, 0x10800000, 0x10800003))
        return 0;
    if (in(a, 0x11600000, 0x1167FFFF))
        return m.ram_11600000[a - 0x11600000];
    if (in(a, 0x11680000, 0x116FFFFF))
        return m.ram_11680000[a - 0x11680000];
    // Each 4 MiB window shows its 2 MiB of texture RAM twice.
    if (in(a, 0x12000000, 0x123FFFFF))
        return m.texture_ram[0][a & 0x1FFFFF];
    if (in(a, 0x12400000, 0x127FFFFF))
        return m.texture_ram[1][a & 0x1FFFFF];
    if (in(a, 0x12800000, 0x1281FFFF))
        return m.luma_ram[a - 0x12800000];
    unmapped_access(false, a);
    return 0;
}

uint32_t model2_board::read32(uint32_t a)
{
    model2_memory_regions& m = memory;
    // These shortcuts must give what four read8 calls would, in the same order of precedence. A
    // word that crosses the end of a region fails word_inside and drops to the byte loop, where
    // each byte is decoded on its own.
    if (images != nullptr && word_inside(a, images->program_rom.size()))
        return load_le32(images->program_rom.data() + a);
    if (io_board && in(a, 0x1C00000, 0x1C00FFC)) {
        // Two shared bytes fill one word, at bits 0 and 16, with zeros between: address 0x1C00004
        // gives bytes 2 and 3.
        const std::size_t index = (a - 0x1C00000) / 2;
        return region_byte(io_shared_ram, index) | static_cast<uint32_t>(region_byte(io_shared_ram, index + 1)) << 16;
    }
    // The 64-bit subtraction lets word_inside add 4 without wrapping near the top of the address
    // space.
    if (a >= 0x200000 && word_inside(a - 0x200000ull, m.work_ram.size()))
        return load_le32(m.work_ram.data() + (a - 0x200000));
    if (a >= 0x500000 && word_inside(a - 0x500000ull, m.main_ram.size()))
        return load_le32(m.main_ram.data() + (a - 0x500000));
    if (in(a, 0x900000, 0x97FFFC) && word_inside(a & 0x1FFFF, geometry_ram.size()))
        return load_le32(geometry_ram.data() + (a & 0x1FFFF));
    if (in(a, 0x2000000, 0x3FFFFFC) || in(a, 0x6000000, 0x6FFFFFC)) {
        std::size_t size = 0;
        const uint8_t* p = data_rom_window(images, a, size);
        if (p != nullptr && size >= 4)
            return load_le32(p);
    }
    uint32_t value = 0;
    // Bytes are read in rising address order, and each call has its read8 side effects, a FIFO
    // stall included.
    for (uint32_t k = 0; k < 4; ++k)
        value |= static_cast<uint32_t>(read8(a + k)) << (8 * k);
    // The range starts three bytes early so that an unaligned word whose last byte is 0x884000 is
    // still traced.
    if (host_fifo_trace_from >= 0 && trace_frame >= static_cast<uint64_t>(host_fifo_trace_from) &&
        in(a, 0x883FFD, 0x887FFF))
        std::fprintf(stderr, "%llu OUT %08x %08x pc=%08x\n", static_cast<unsigned long long>(trace_frame), a, value,
                     i960.pip);
    if (rival_trace_from >= 0 && trace_frame >= static_cast<uint64_t>(rival_trace_from) && a <= 0xF0000B &&
        a + 3 >= 0xF00008)
        std::printf("RIVAL-TIMER frame=%llu address=%08x value=%08x pc=%08x g4=%08x g5=%08x\n",
                    static_cast<unsigned long long>(trace_frame), a, value, i960.pip, i960.regs[i960_cpu_device::reg_g0 + 4],
                    i960.regs[i960_cpu_device::reg_g0 + 5]);
    return value;
}

bool model2_board::sequential(uint32_t a)
{
    const uint32_t tile = a & 0xFFEEFFFF, pixels = a & 0xFFEFFFFF, crtc = a & 0xFFEFFFFF;
    // Answers from the address alone, without looking at the installed ROM size. The FIFO read
    // side at 0x884000, the timers and the interrupt registers are left out, while the FIFO write
    // side at 0x880000 is in.
    return a <= 0x23FFFF || in(a, 0x500000, 0x5FFFFF) || in(a, 0x804000, 0x807FFF) || in(a, 0x880000, 0x883FFF) ||
           in(a, 0x900000, 0x97FFFF) || in(tile, 0x1000000, 0x100FFFF) || in(crtc, 0x1020000, 0x1020003) ||
           in(pixels, 0x1080000, 0x10FFFFF) || in(a, 0x1800000, 0x1803FFF) || in(a, 0x1810000, 0x181BFFF) ||
           in(a, 0x1A00000, 0x1A03FFF) || in(a, 0x1A10000, 0x1A13FFF) || in(a, 0x1D00000, 0x1D03FFF) ||
           in(a, 0x2000000, 0x3FFFFFF) || in(a, 0x6000000, 0x6FFFFFF) || in(a, 0x11600000, 0x116FFFFF) ||
           in(a, 0x12000000, 0x1281FFFF);
}

// ---- writes

void model2_board::write_geometry_latch(uint32_t a, uint8_t value)
{
    model2_memory_regions& m = memory;
    set_lane(m.geometry_latch, a, value);
    // The word takes effect when its highest byte arrives, so the bytes must come in rising order.
    // write16 and write32 send them that way.
    if ((a & 3) != 3)
        return;
    const uint32_t w = m.geometry_latch;
    if (in(a, 0x804000, 0x807FFF)) {
        // Bit 7 of control byte 0xB closes the direct port: words are then counted as dropped and
        // not queued.
        if (m.geometry_control[0xB] & 0x80)
            ++m.dropped_words;
        else
            push_geometry_word(w);
        return;
    }
    const uint32_t o = (a & ~3u) - 0x800000;
    // These offsets set the 20-bit start pointers for writing and reading geometry and queue no
    // command.
    if (o == 0x1008 || o == 0x3008) {
        const bool start = o == 0x1008;
        (start ? geometry_write_pointer : m.geometry_read_pointer) = w & 0xFFFFF;
        if (trace_switch("MODEL2_GEOMETRY_TRACE"))
            std::fprintf(stderr, start ? "Model 2 geometry frame=%u write-start=%05x\n"
                                       : "Model 2 geometry frame=%u read-start=%05x\n",
                         frame_number, w & 0xFFFFF);
        return;
    }
    // Only the first 4 KiB of the window make commands; writes above it just stay in the latch
    // RAM.
    if (o >= 0x1000)
        return;
    const uint32_t group = (a >> 4) & 0x3F;
    uint32_t v = 0;
    if (w & 0x80000000u) {
        // With bit 31 set, address bits 4 to 9 move to bits 23 to 28, beside bit 31 and the low 20
        // bits of the data. Writing 0x80012345 at 0x800050 queues 0x82812345.
        v = (w & 0x800FFFFF) | ((a & 0x3F0) << 19);
    } else {
        // With bit 31 clear, only the first word of each 16-byte group makes a command.
        if ((a & 0xC) != 0)
            return;
        v = (group << 23) | (w & 0xFFFFF);
        // For group 1 above the first 1 KiB, address bits 10 and 11 also go to bits 29 and 30; the
        // shift pushes the higher address bits out. Writing 5 at 0x800810 queues 0x40800005.
        if ((o & 0xC00) != 0 && group == 1)
            v |= (a >> 10) << 29;
    }
    push_geometry_word(v);
}

void model2_board::write_texture(unsigned sheet, uint32_t a, uint8_t value)
{
    model2_memory_regions& m = memory;
    const uint32_t offset = a & 0x1FFFFF;
    m.texture_ram[sheet][offset] = value;
    // The upper halfword of each word is kept in texture RAM but has no place in the sheet, so it
    // raises no generation either.
    if (a & 2)
        return;
    // Packs the used halfwords together, eight bytes of RAM into four of sheet: offsets 0, 1, 4
    // and 5 become 0 to 3. Offset 0xD gives 1 + 4 + 2 = 7.
    const std::size_t index = (a & 3) + (offset >> 3) * 4 + ((offset >> 1) & 2);
    if (store_changed(m.texture_sheet[sheet], index, value))
        ++m.texture_generation;
}

void model2_board::write8(uint32_t a, uint8_t value)
{
    if (images == nullptr)
        return;
    model2_memory_regions& m = memory;
    // The watch and the trace run before the first-generation test below, so a write that is then
    // discarded still shows up.
    if (const uint32_t watched = watch_write_address(); watched != 0 && (a & ~3u) == (watched & ~3u)) {
        // The count is shared by all calls, which limits the output to 256 lines for the whole
        // run.
        static std::atomic<int> printed{0};
        if (printed.fetch_add(1) < 256)
            std::printf("WORKWRITE8 addr=%08x value=%02x pc=%08x\n", a, value, i960.pip);
    }
    if (rival_trace_from >= 0 && trace_frame >= static_cast<uint64_t>(rival_trace_from))
        trace_rival_write(a, value, 1);
    if (profile.first_generation && in(a, 0x220000, 0x23FFFF))
        return;
    if (in(a, 0x200000, 0x23FFFF)) {
        m.work_ram[a - 0x200000] = value;
    } else if (in(a, 0x500000, 0x5FFFFF)) {
        m.main_ram[a - 0x500000] = value;
    } else if (in(a, 0x800000, 0x803FFF)) {
        // The byte is kept for reading back as well as being fed to the latch. The port at
        // 0x804000 keeps no copy.
        m.geometry_latch_ram[a - 0x800000] = value;
        write_geometry_latch(a, value);
    } else if (in(a, 0x804000, 0x807FFF)) {
        write_geometry_latch(a, value);
    } else if (in(a, 0x880000, 0x887FFF)) {
        write_fifo_byte(a, value);
    } else if (in(a, 0x900000, 0x97FFFF)) {
        geometry_ram[a & 0x1FFFF] = value;
    } else if (in(a, 0x980000, 0x980003)) {
        m.geometry_control[a - 0x980000] = value;
        // The mode is bit 31 of the word, so it changes when the last byte lands.
        if ((a & 3) == 3)
            set_upload_mode((value & 0x80) != 0);
    } else if (in(a, 0x980004, 0x98003F)) {
        m.geometry_control[a - 0x980000] = value;
    } else if (in(a, 0xE00000, 0xE00037)) {
        m.e00000_ram[a - 0xE00000] = value;
    } else if (in(a, 0xE80000, 0xE80003)) {
        write_interrupt_acknowledge(a & 3, value);
    } else if (in(a, 0xE80004, 0xE80007)) {
        write_interrupt_enable(a & 3, value);
    } else if (in(a, 0xF00000, 0xF0000F)) {
        write_timer(a - 0xF00000, value);
    } else if (const uint32_t tile = a & 0xFFEEFFFF; in(tile, 0x1000000, 0x100FFFF)) {
        if (store_changed(m.tile_ram, tile - 0x1000000, value))
            ++m.layer_generation;
    } else if (const uint32_t v = a & 0xFFEFFFFF; in(v, 0x1040000, 0x1040001)) {
        set_lane16(m.crtc_x, v, value);
        // Recomputed after each byte and wrapped to 16 bits. A register value of 6 gives 90, the
        // same as the reset offset.
        m.crtc_x_offset = static_cast<uint16_t>(m.crtc_x + 84);
    } else if (in(v, 0x1080000, 0x10FFFFF)) {
        if (store_changed(m.tile_data, v - 0x1080000, value))
            ++m.layer_generation;
    } else if (in(v, 0x1060000, 0x1060001)) {
        set_lane16(m.crtc_y, v, value);
        m.crtc_y_offset = static_cast<uint16_t>(m.crtc_y + 130);
    } else if (in(v, 0x1020000, 0x1070003)) {
        // the rest of the video control registers: nothing here acts on them
    } else if (io_board && in(a, 0x1C00000, 0x1C00FFF)) {
        if (!(a & 1) && (a - 0x1C00000) / 2 < io_shared_ram.size())
            io_shared_ram[(a - 0x1C00000) / 2] = value;
    } else if (!io_board && in(a, 0x1C00000, 0x1C0001F)) {
        if (!(a & 1))
            write_input_port((a - 0x1C00000) / 2, value);
    } else if (!io_board && in(a, 0x1C00040, 0x1C00043)) {
        // the I/O board's handshake: no board, nothing to tell
    } else if (in(a, 0x1800000, 0x1803FFF) || in(a, 0x1810000, 0x181BFFF)) {
        const bool palette = a < 0x1810000;
        // Both memories feed the tile layers and the palette hand-over, so one real change raises
        // both counters.
        if (store_changed(palette ? m.palette_ram : m.colour_table, a - (palette ? 0x1800000 : 0x1810000), value)) {
            ++m.layer_generation;
            ++m.palette_generation;
        }
    } else if (in(a, 0x181C000, 0x181C003)) {
        m.geometry_parameter[a - 0x181C000] = value;
    } else if (in(a, 0x1D00000, 0x1D03FFF)) {
        write_backup_byte(a - 0x1D00000, value);
    } else if (in(a, 0x11600000, 0x1167FFFF)) {
        m.ram_11600000[a - 0x11600000] = value;
    } else if (in(a, 0x11680000, 0x116FFFFF)) {
        m.ram_11680000[a - 0x11680000] = value;
    } else if (in(a, 0x1C80000, 0x1C80003)) {
        write_uart(a & 3, value);
    } else if (in(a, 0x1A00000, 0x1A03FFF) || in(a, 0x1A10000, 0x1A13FFF)) {
        if ((a & 0x3FFF) < comm_ram.size())
            comm_ram[a & 0x3FFF] = value;
    } else if ((a & 0xFFFEFFFF) == 0x1A04000 || (a & 0xFFFEFFFF) == 0x1A04002) {
        write_link_register(a, value);
    } else if (in(a, 0x12000000, 0x123FFFFF)) {
        write_texture(0, a, value);
    } else if (in(a, 0x12400000, 0x127FFFFF)) {
        write_texture(1, a, value);
    } else if (in(a, 0x12800000, 0x1281FFFF)) {
        const uint32_t offset = a - 0x12800000;
        // A change in any byte raises the generation, though only byte 0 of each word reaches
        // luma_table.
        if (store_changed(m.luma_ram, offset, value))
            ++m.palette_generation;
        if ((offset & 3) == 0)
            m.luma_table[offset / 4] = value;
    } else if (in(a, 0x10000000, 0x101FFFFF)) {
        set_lane(m.render_word, a, value);
    } else if (in(a, 0x10200000, 0x115FFFFF)) {
        // unused video space
    } else {
        unmapped_access(true, a);
    }
}

void model2_board::write16(uint32_t a, uint16_t value)
{
    if (images == nullptr)
        return;
    // FIFO halfwords are passed on whole instead of being split into bytes.
    if (in(a, 0x880000, 0x887FFF)) {
        write_fifo_halfword(a, value);
        return;
    }
    // Low byte first, so the upper halfword of a geometry word completes the latch last.
    write8(a, static_cast<uint8_t>(value));
    write8(a + 1, static_cast<uint8_t>(value >> 8));
}

void model2_board::write32(uint32_t a, uint32_t value)
{
    if (images == nullptr)
        return;
    model2_memory_regions& m = memory;
    const bool tracing = rival_trace_from >= 0 && trace_frame >= static_cast<uint64_t>(rival_trace_from);
    if (io_board && in(a, 0x1C00000, 0x1C00FFF)) {
        // Halving the address turns 0x1C00000 into 0xE00000, so this is the same index read32
        // uses. Bytes 0 and 2 of the word are stored and the other two are ignored.
        const std::size_t index = (a >> 1) - 0xE00000;
        if (index < io_shared_ram.size())
            io_shared_ram[index] = static_cast<uint8_t>(value);
        if (index + 1 < io_shared_ram.size())
            io_shared_ram[index + 1] = static_cast<uint8_t>(value >> 16);
    } else if (a >= 0x200000 && word_inside(a - 0x200000ull, m.work_ram.size())) {
        // A first-generation write to the upper half is discarded but still traced below.
        if (!(profile.first_generation && a > 0x21FFFF))
            store_le32(m.work_ram.data() + (a - 0x200000), value);
        if (tracing)
            trace_rival_write(a, value, 4);
    } else if (a >= 0x500000 && word_inside(a - 0x500000ull, m.main_ram.size())) {
        // The watch here covers the whole 16-byte block around the address, wider than the single
        // word in write8, and has its own limit of 4096 lines.
        if (const uint32_t watched = watch_write_address(); watched != 0 && (a & ~15u) == (watched & ~15u)) {
            static std::atomic<int> printed{0};
            if (printed.fetch_add(1) < 4096)
                std::printf("WORKWRITE addr=%08x value=%08x pc=%08x\n", a, value, i960.pip);
        }
        store_le32(m.main_ram.data() + (a - 0x500000), value);
        if (tracing)
            trace_rival_write(a, value, 4);
    } else if (in(a, 0x900000, 0x97FFFF) && word_inside(a & 0x1FFFF, geometry_ram.size())) {
        // Called before the store, while the old word is still in place.
        watch_geometry_write("i960", a & 0x1FFFF, value);
        store_le32(geometry_ram.data() + (a & 0x1FFFF), value);
    } else {
        const int32_t saved = rival_trace_from;
        rival_trace_from = -1;  // the word is traced once, below, not as four bytes
        // Rising order matters: the highest byte is what completes a word in the geometry latch.
        for (uint32_t k = 0; k < 4; ++k)
            write8(a + k, static_cast<uint8_t>(value >> (8 * k)));
        rival_trace_from = saved;
        if (tracing)
            trace_rival_write(a, value, 4);
    }
    if (host_fifo_trace_from >= 0 && trace_frame >= static_cast<uint64_t>(host_fifo_trace_from) &&
        in(a, 0x880000, 0x887FFF))
        std::fprintf(stderr, "%llu IN %08x %08x pc=%08x\n", static_cast<unsigned long long>(trace_frame), a, value,
                     i960.pip);
}

void model2_board::trace_rival_write(uint32_t a, uint32_t value, unsigned size)
{
    struct window {
        uint32_t first, last;
        int kind;  // 0 write, 1 entity, 2 position, 3 timer
    };
    static constexpr window windows[] = {
        {0x2139F0, 0x213A5F, 0}, {0x500110, 0x500113, 1}, {0x500210, 0x500213, 1}, {0x5001E8, 0x5001EB, 1},
        {0x5002E8, 0x5002EB, 1}, {0x213BE8, 0x213BEB, 1}, {0x213C40, 0x213C43, 1}, {0x500114, 0x50011B, 2},
        {0x500214, 0x50021B, 2}, {0x500190, 0x500197, 2}, {0x500290, 0x500297, 2}, {0xF00008, 0xF0000B, 3},
    };
    const unsigned long long frame = trace_frame;
    const uint32_t last = a + size - 1;
    char text[32];
    if (size == 4)
        std::snprintf(text, sizeof text, "value=%08x size=4", value);
    else
        std::snprintf(text, sizeof text, "value=%02x size=1", value);
    bool position = false;
    for (const window& w : windows) {
        // Any overlap counts, and one write may print several lines: a word at 0x500112 ends at
        // 0x500115 and so touches both an entity and a position window.
        if (last < w.first || a > w.last)
            continue;
        const uint32_t pc = i960.pip;
        if (w.kind == 0) {
            std::printf("RIVAL-WRITE frame=%llu address=%08x %s pc=%08x\n", frame, a, text, pc);
        } else if (w.kind == 1) {
            std::printf("RIVAL-ENTITY frame=%llu address=%08x %s pc=%08x g0=%08x g2=%08x ac=%08x\n", frame, a, text, pc,
                        i960.regs[i960_cpu_device::reg_g0], i960.regs[i960_cpu_device::reg_g0 + 2], i960.ac);
        } else if (w.kind == 2) {
            position = true;
            std::printf("RIVAL-POS-WRITE frame=%llu address=%08x %s pc=%08x\n", frame, a, text, pc);
        } else if (!position) {
            std::printf("RIVAL-TIMER-WRITE frame=%llu address=%08x %s pc=%08x\n", frame, a, text, pc);
        }
    }
}
