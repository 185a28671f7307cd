/*
 * Emulates the Model 1 main board: the V60's bus, interrupts, timers, NVRAM and a separate video
 * thread. Plain memory is reached through tables of 256 pages of 64 KiB, registers through
 * read_decoded() and write_decoded(). run_frame() alternates the processors in short slices, then
 * copies display memory into a frame for the video thread. Finished pictures come back through
 * collect_finished_frame(); video_mutex guards the frames and flags both threads share.
 * initialize() must succeed before frames are run, and the memory vectors must not be resized
 * afterwards, because the pages hold raw pointers into them.
 */
#include "boards/model1/model1_machine.h"

#include "boards/model1/io/z80_io_board.h"
#include "boards/model1/tgp/model1_tgp_hle.h"
#include "boards/model1/tgp/model1_tgp_lle.h"
#include "boards/model1/video/model1_video.h"
#include "config/paths.h"
#include "cpu/v60/v60_device.h"
#include "saves/bad_file.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Byte handlers cut this to 0xFF.
constexpr uint32_t open_bus = 0xFFFFFFFF;
constexpr uint32_t page_bytes = 0x10000;
constexpr unsigned dropped_report_limit = 16;
// Backs the pages that read as open bus everywhere (size 0).
uint8_t no_bytes[1] = {0xFF};

// Replaces one byte of a register and keeps the others; lane 0 is the lowest byte. Writing 0xAB to
// lane 1 of 0x1234 gives 0xAB34. The lane must lie inside T.
template <typename T>
void set_lane(T& reg, uint32_t lane, uint8_t value)
{
    const uint32_t shift = 8 * lane;
    reg = static_cast<T>((reg & ~(static_cast<T>(0xFF) << shift)) | static_cast<T>(value) << shift);
}

// CRC with polynomial 0x1021, start value 0, highest bit first. The single byte 0x01 gives 0x1021:
// seven shifts bring its bit to the top and the eighth folds the polynomial in. No bytes give 0.
uint16_t crc16_xmodem(const uint8_t* bytes, std::size_t count)
{
    uint16_t crc = 0;
    for (std::size_t i = 0; i < count; ++i) {
        crc ^= static_cast<uint16_t>(bytes[i] << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

}  // namespace

model1_machine::model1_machine() = default;

// The NVRAM is saved while its saver still exists. The video thread is joined before the renderer
// it draws with is destroyed, and the I/O board goes before the images because it points into one
// of the ROM regions.
model1_machine::~model1_machine()
{
    save_nvram();
    nvram_saver.reset();  // the session's end waits for its last bytes
    stop_video_worker();
    pending = {};
    spare = {};
    finished = {};
    io_board.reset();
    video.reset();
    tgp.reset();
    v60.reset();
    images = {};
}

// Works once per object: the flag is set before loading, so a failed attempt cannot be repeated on
// the same machine, and a second call returns false without touching error. The memory areas come
// before the NVRAM, which is copied into them, and before the pages, which point at them.
bool model1_machine::initialize(const std::string& rom_path, std::string* error)
{
    if (initialized)
        return false;
    initialized = true;
    model1_rom_images loaded = load_model1_roms(rom_path);
    // A loader message counts as failure even if the set is complete.
    if (!loaded.message.empty() || !loaded.is_complete()) {
        if (error)
            *error = loaded.message.empty() ? "Incomplete Sega Model 1 ROM set: " + rom_path + "\n" : loaded.message;
        return false;
    }
    images = std::move(loaded);
    create_areas();
    load_nvram();

    const std::vector<uint8_t>& io_program = images.regions[10];
    // The board keeps pointers to this ROM region, io_area and nvram, so none of them may move or
    // be resized while it lives.
    if (!io_program.empty() && (images.kind == 2 || images.kind == 3))
        io_board = z80_io_board::create(0, &io_program, &io_area, nvram.data());

    const std::vector<uint8_t>& tgp_program = images.regions[12];
    // A program of exactly 8,192 bytes selects the low-level TGP; with any other size the
    // high-level one runs on the tables of region 7.
    if (tgp_program.size() == 8192) {
        tgp = std::make_unique<model1_tgp_lle>(tgp_program, images.regions[7], images.regions[8], images.kind == 1,
                                               images.kind >= 2 && images.kind <= 4);
    } else {
        auto hle = std::make_unique<model1_tgp_hle>();
        hle->load_tables(images.regions[7]);
        tgp = std::move(hle);
    }

    video = std::make_unique<model1_video>();
    video->load_polygon_rom(images.regions[6]);

    v60 = std::make_unique<v60_device>();
    // Both trace switches must be set before build_pages(), which chooses slower paths for traced
    // accesses.
    if (std::getenv("MODEL1_BUS_TRACE"))
        bus_trace_budget = 200;
    config_trace = std::getenv("MODEL1_CONFIG_TRACE") != nullptr;
    build_pages();
    // Decoded reads may carry extra bits above the wanted byte; the casts drop them. Only I/O
    // reads go through read_tgp_port(), which can stall the V60.
    v60->set_program_handlers([this](uint32_t a) { return static_cast<uint8_t>(read_byte(a)); },
                              [this](uint32_t a, uint8_t v) { write_byte(a, v); });
    v60->set_io_handlers([this](uint32_t a) { return static_cast<uint8_t>(read_tgp_port(a)); },
                         [this](uint32_t a, uint8_t v) { write_byte(a, v); });
    v60->irq_acknowledge = [this] { return acknowledge_interrupt(); };
    v60->start();

    // Started last, because the thread uses the renderer and shared state as soon as a frame
    // arrives.
    video_thread = std::thread([this] { video_worker(); });
    return true;
}

// Gives each area its final size and puts idle values into the I/O area, for a program that reads
// it before set_inputs() has filled it.
void model1_machine::create_areas()
{
    cabinet_ram.assign(0x10000, 0);
    work_ram.assign(0x40000, 0);
    display_list0.assign(0x10000, 0);
    display_list1.assign(0x10000, 0);
    tile_ram.assign(0x10000, 0);
    character_ram.assign(0x80000, 0);
    palette_ram.assign(0x4000, 0);
    shading_ram.assign(0xC000, 0);
    io_area.assign(0x800, 0);
    io_area[0] = 0x80;
    io_area[1] = io_area[2] = 0x30;
    // The end positions are exclusive: bytes 3 to 7 get 0x80, bytes 8 to 14 get 0xFF. Buttons are
    // active low, so 0xFF in bytes 8 and 9 means nothing is pressed.
    std::fill(io_area.begin() + 3, io_area.begin() + 8, 0x80);
    std::fill(io_area.begin() + 8, io_area.begin() + 15, 0xFF);
    io_area[0x21] = 0x80;
    aux_ram.assign(0x1004, 0);
}

// Pages that are plain bytes go straight through; the rest decode. The program image is 32 MiB in a
// complete set, but a page never reaches beyond its vector.
void model1_machine::build_pages()
{
    // An offset past the end gives a page of size 0, which reads as open bus; a short remainder
    // gives a short page. The 0x4000 bytes of palette RAM thus answer at 0x900000 to 0x903FFF, and
    // the rest of that page is open bus.
    auto place = [](page& p, std::vector<uint8_t>& bytes, std::size_t offset) {
        if (offset >= bytes.size()) {
            p = {no_bytes, 0};
            return;
        }
        p = {bytes.data() + offset, static_cast<uint32_t>(std::min<std::size_t>(page_bytes, bytes.size() - offset))};
    };
    auto ram = [&](uint32_t base, std::vector<uint8_t>& bytes) {
        // Rounds up to whole pages: the 0x40000 bytes of work RAM take pages 0x50 to 0x53, the
        // 0x1004 bytes of aux_ram take one.
        const uint32_t pages = std::max<uint32_t>(1, static_cast<uint32_t>((bytes.size() + page_bytes - 1) / page_bytes));
        for (uint32_t i = 0; i < pages; ++i) {
            place(read_pages[(base >> 16) + i], bytes, std::size_t{i} * page_bytes);
            write_pages[(base >> 16) + i] = read_pages[(base >> 16) + i];
        }
    };
    for (uint32_t i = 0; i < 256; ++i) {
        read_pages[i] = {no_bytes, 0};
        write_pages[i] = {no_bytes, 0};
    }
    std::vector<uint8_t>& image = images.regions[0];
    // Both fixed ROM windows show the image at the offset equal to the bus address, as does the
    // one at 0xF80000 below. The window between them, 0x100000 to 0x1FFFFF, belongs to map_bank().
    for (uint32_t i = 0; i < 0x10; ++i) {
        place(read_pages[i], image, std::size_t{i} << 16);
        place(read_pages[0x20 + i], image, (std::size_t{0x20} + i) << 16);
    }
    for (uint32_t i = 0xF8; i < 0x100; ++i)
        place(read_pages[i], image, std::size_t{i} << 16);
    map_bank();
    ram(0x400000, cabinet_ram);
    ram(0x500000, work_ram);
    ram(0x600000, display_list0);
    ram(0x610000, display_list1);
    ram(0x700000, tile_ram);
    ram(0x780000, character_ram);
    ram(0x900000, palette_ram);
    ram(0x910000, shading_ram);
    ram(0xB00000, aux_ram);
    // A null page sends writes to write_decoded(), which prints the changes and then stores the
    // byte itself.
    if (config_trace)
        write_pages[0x40] = {};  // the settings range is reported
    // Null data means "decode", unlike a page of size 0, which is open bus. These pages hold
    // registers, shared areas and ports.
    for (uint32_t p : {0x68u, 0xC0u, 0xC4u, 0xD0u, 0xD1u, 0xD2u, 0xD3u, 0xD8u, 0xD9u, 0xE0u}) {
        read_pages[p] = {};
        write_pages[p] = {};
    }
    fill_fast_pages();
}

// A fast pointer skips the bounds check, so only full 64 KiB pages get one; null leaves the access
// to the paged path. While the bus trace has budget left, reads get no fast pointers, so that
// trace_read() sees them.
void model1_machine::fill_fast_pages()
{
    const bool traced = bus_trace_budget > 0;
    for (uint32_t i = 0; i < 256; ++i) {
        fast_read[i] = !traced && read_pages[i].size == page_bytes ? read_pages[i].data : nullptr;
        fast_write[i] = write_pages[i].size == page_bytes ? write_pages[i].data : nullptr;
    }
}

// Banks are 1 MiB each and start 16 MiB into the image. With bank 3, address 0x125678 reads offset
// 0x1325678. Banks beyond the image read as open bus. The fast pointers of these 16 pages are
// renewed too, or reads would stay in the old bank.
void model1_machine::map_bank()
{
    std::vector<uint8_t>& image = images.regions[0];
    const std::size_t base = (std::size_t{rom_bank} + 16) * 0x100000;
    for (uint32_t i = 0; i < 0x10; ++i) {
        page& p = read_pages[0x10 + i];
        const std::size_t offset = base + (std::size_t{i} << 16);
        if (offset >= image.size())
            p = {no_bytes, 0};
        else
            p = {image.data() + offset, static_cast<uint32_t>(std::min<std::size_t>(page_bytes, image.size() - offset))};
        fast_read[0x10 + i] = bus_trace_budget <= 0 && p.size == page_bytes ? p.data : nullptr;
    }
}

// Only reads made while the PC is in 0xFE1500 to 0xFE15FF are printed and use up budget. The last
// one rebuilds the fast pages, which ends the slow path.
void model1_machine::trace_read(uint32_t address)
{
    if (!v60)
        return;
    const uint32_t pc = v60->registers[v60_device::reg_pc] & 0xFFFFFF;
    if (pc < 0xFE1500 || pc > 0xFE15FF)
        return;
    std::fprintf(stderr, "M1 read PC=%06x address=%06x\n", pc, address);
    if (--bus_trace_budget == 0)
        fill_fast_pages();
}

// The address must already be cut to 24 bits, since its upper part indexes 256 pages.
uint32_t model1_machine::read_paged(uint32_t a)
{
    if (bus_trace_budget > 0) [[unlikely]]
        trace_read(a);
    const page& p = read_pages[a >> 16];
    if (p.data) {
        const uint32_t offset = a & 0xFFFF;
        return offset < p.size ? p.data[offset] : open_bus;
    }
    return read_decoded(a);
}

// Answers one byte in the low 8 bits of the result; bits above may be left over. Several reads
// have side effects on the lowest byte of a word, so wider values have to be read from the low
// byte up.
uint32_t model1_machine::read_decoded(uint32_t a)
{
    const uint32_t byte_shift = 8 * (a & 1);
    switch (a >> 16) {
    case 0x68:
        // Bits 4 and 5 of display_control read as set, whatever was written.
        if (a <= 0x680003)
            return static_cast<uint32_t>(a & 2 ? polygon_enable : display_control | 0x30) >> byte_shift;
        break;
    case 0xC4:
        // The status at 0xC40002 reads 0 while the window opened by the last sound command lasts,
        // then 5.
        if (a <= 0xC40003)
            return (a & 3) == 2 ? (v60_cycles_total < sound_busy_until ? 0 : 5) : 0;
        break;
    case 0xC0:
        // The area sits on even bus addresses only: 0xC00042 reads io_area[0x21], and odd
        // addresses read 0.
        if (a <= 0xC00FFF)
            return a & 1 ? 0 : io_area[(a - 0xC00000) >> 1];
        break;
    case 0xD0:
    case 0xD1:
        if (!tgp)
            return 0xFFFFu >> byte_shift;
        // With input waiting and the address still 0, the TGP is run first, so that a program
        // polling this register sees progress within its own slice.
        if (!(a & 1) && tgp->ram_address() == 0 && tgp->input_pending())
            tgp->run(4000);
        return static_cast<uint32_t>(tgp->ram_address()) >> byte_shift;
    case 0xD2:
    case 0xD3:
        // The high byte comes from the word latched by the low-byte read, so both halves belong to
        // the same word even if the TGP writes in between.
        if (a & 1)
            return tgp_ram_read_latch >> 8;
        if (!tgp) {
            tgp_ram_read_latch = 0xFFFF;
        } else {
            const uint32_t half = (a >> 1) & 1;
            const uint16_t before = tgp->ram_address();
            const uint32_t word = tgp->read_ram(half);
            tgp_ram_read_latch = static_cast<uint16_t>(word);
            if (word == 0xFFFF && half == 1 && before == 0) {
                tgp->run(4000);
                tgp_ram_read_latch = static_cast<uint16_t>(tgp->read_ram(half));
            }
        }
        return tgp_ram_read_latch;
    case 0xD8:
    case 0xD9:
        // Only byte 0 takes a word from the queue; bytes 1 to 3 are cut from the latch. With
        // nothing ready the latch keeps the previous word.
        if ((a & 3) == 0 && tgp && tgp->output_ready())
            tgp_output_latch = tgp->pop_output();
        return tgp_output_latch >> (8 * (a & 3));
    case 0xE0:
        if (a == 0xE00002)
            return irq_mask;
        if (a == 0xE00003)
            return 0;
        if (a >= 0xE0000C && a <= 0xE0000F) {
            const uint32_t i = (a - 0xE0000C) >> 1;
            if (timer_reload[i] == 0)
                return 0;
            // The remaining cycles in units of 2,048: a reload of 10 starts at 20,480, and after
            // 3,000 cycles 17,480 are left, which reads as 8.
            const uint16_t left = static_cast<uint16_t>(std::max<int64_t>(timer_count[i], 0) >> 11);
            return static_cast<uint32_t>(left) >> byte_shift;
        }
        break;
    default:
        break;
    }
    return open_bus;
}

// When the program reads the TGP output before a word is ready, the V60 is stalled, where
// read_byte() would give the stale latch. Only byte 0 needs the test, because the other three come
// from the word already taken.
uint32_t model1_machine::read_tgp_port(uint32_t address)
{
    const uint32_t a = address & 0xFFFFFF;
    if (a >= 0xD80000 && a <= 0xD9FFFF && (a & 3) == 0 && tgp && v60 && !tgp->output_ready()) {
        v60->stall();
        return open_bus;
    }
    return read_byte(address);
}

// Writes to pages of size 0, such as ROM, and past the end of short pages are dropped.
void model1_machine::write_paged(uint32_t a, uint8_t value)
{
    const page& p = write_pages[a >> 16];
    if (p.data) {
        const uint32_t offset = a & 0xFFFF;
        if (offset < p.size)
            p.data[offset] = value;
        return;
    }
    write_decoded(a, value);
}

// Wide registers are gathered byte by byte in latches, and the TGP ports act when the highest byte
// of their word or half word arrives. Writing those high byte first would pass on stale low bytes.
void model1_machine::write_decoded(uint32_t a, uint8_t value)
{
    const uint32_t lane = a & 1;
    switch (a >> 16) {
    case 0x40: {  // cabinet RAM while its settings range is traced
        uint8_t& byte = cabinet_ram[a & 0xFFFF];
        // This range spans both NVRAM copies made by copy_to_mirrors(), 128 bytes each at 0xDC80
        // and 0xDD00.
        if (a >= 0x40DC80 && a <= 0x40DD7F && byte != value)
            std::fprintf(stderr, "Model 1 cabinet RAM %06x: %02x -> %02x\n", a, byte, value);
        byte = value;
        return;
    }
    case 0x68:
        if (a <= 0x680003)
            set_lane(a & 2 ? polygon_enable : display_control, lane, value);
        return;
    case 0xC4:
        // v60_cycles_total advances only between slices, so the busy window and the command's time
        // stamp count from the start of the running slice.
        if (a <= 0xC40003 && (a & 3) == 0) {
            sound_busy_until = v60_cycles_total + sound_busy_cycles;
            if (sound_command)
                sound_command(value, v60_cycles_total);
        }
        return;
    case 0xC0:
        if (a <= 0xC00FFF && !(a & 1))
            write_io_area((a - 0xC00000) >> 1, value);
        return;
    case 0xD0:
    case 0xD1:
        set_lane(tgp_ram_address_latch, lane, value);
        if (lane && tgp)
            tgp->set_ram_address(tgp_ram_address_latch);
        return;
    case 0xD2:
    case 0xD3:
        set_lane(tgp_ram_data_latch, a & 3, value);
        // Bytes 0 and 1 form the low half of a TGP RAM word, bytes 2 and 3 the high half. Each
        // half is written on its odd byte.
        if (tgp && (a & 3) == 1)
            tgp->write_ram(0, static_cast<uint16_t>(tgp_ram_data_latch));
        else if (tgp && (a & 3) == 3)
            tgp->write_ram(1, static_cast<uint16_t>(tgp_ram_data_latch >> 16));
        return;
    case 0xD8:
    case 0xD9:
        set_lane(tgp_input_latch, a & 3, value);
        // The fourth byte completes the word and pushes it, along with the V60's PC. Pushes are
        // counted even without a TGP.
        if ((a & 3) == 3) {
            ++tgp_push_count;
            if (tgp)
                tgp->push_input(tgp_input_latch, v60 ? v60->registers[v60_device::reg_pc] : 0);
        }
        return;
    case 0xE0:
        if (a == 0xE00000) {
            // 0x10 drops all pending interrupts, 0x20 only the one last acknowledged. With 1 and 3
            // pending and 1 acknowledged, 0x20 leaves 3, and the line stays raised for it.
            if (value == 0x10)
                irq_pending = 0;
            else if (value == 0x20)
                irq_pending = static_cast<uint8_t>(irq_pending & ~(1u << irq_acknowledged));
            clear_line_when_idle();
        } else if (a == 0xE00002) {
            irq_mask = value;
            clear_line_when_idle();
        } else if (a == 0xE00004) {
            // The low four bits must be 1 for a bank change; bits 4 to 6 give the bank, so 0x31
            // selects bank 3.
            if ((value & 0x0F) == 1) {
                rom_bank = (value >> 4) & 7;
                map_bank();
            }
        } else if (a == 0xE00006 || a == 0xE00007) {
            set_lane(register_e00006, lane, value);
        } else if (a >= 0xE00008 && a <= 0xE0000B) {
            // Each byte restarts the counter from the reload value as it then stands, so the
            // second byte of a word settles the full period. A reload of 2 means 4,096 cycles; 0
            // stops the timer.
            const uint32_t i = (a - 0xE00008) >> 1;
            set_lane(timer_reload[i], lane, value);
            timer_count[i] = int64_t{timer_reload[i]} * 2048;
        }
        return;
    default:
        return;
    }
}

// Bytes 0x100 to 0x17F are the NVRAM window: they also go to nvram and mark it dirty, and the save
// waits until the end of the frame.
void model1_machine::write_io_area(uint32_t n, uint8_t value)
{
    if (n >= 0x100 && n < 0x180) {
        if (config_trace && io_area[n] != value)
            std::fprintf(stderr, "Model 1 cabinet NVRAM %03zx: %02x -> %02x\n", static_cast<std::size_t>(n),
                         io_area[n], value);
        nvram[n - 0x100] = value;
        nvram_dirty = true;
    }
    io_area[n] = value;
    if (n == 0x20 && !io_board)
        io_handshake(value);
}

// The I/O board's command port answered at once when no Z80 board runs it.
void model1_machine::io_handshake(uint8_t value)
{
    if (value == 0) {
        io_area[0x21] = 0x80;
        return;
    }
    io_area[0x22] = value;
    io_area[0x23] = io_area[0x24] = io_area[0x25] = 0;
    io_area[0x21] = 0x40;
    // Command 2 hands the NVRAM to the saver at once instead of at the end of the frame.
    if (value == 2) {
        flush_nvram();
        cabinet_ram[0xDD20] = cabinet_ram[0xDD30] = cabinet_ram[0xDD31] = 1;
    }
    // Cleared directly, not through write_io_area(): that would count as command 0 and replace the
    // 0x40 answer with 0x80.
    io_area[0x20] = 0;
}

// The line is shared by all interrupts, so it may fall only when none is pending.
void model1_machine::clear_line_when_idle()
{
    if (irq_pending == 0 && v60)
        v60->set_input_line(0, 0);
}

// The lowest pending number wins: with 1 and 3 pending it returns 1. The request stays pending
// until the program clears it at 0xE00000, and the number is kept for that write.
int model1_machine::acknowledge_interrupt()
{
    if (irq_pending == 0)
        return 0;
    irq_acknowledged = static_cast<uint8_t>(std::countr_zero(irq_pending));
    return irq_acknowledged;
}

// A set mask bit blocks its interrupt. A blocked request is dropped, not held, so unmasking later
// does not deliver it.
void model1_machine::raise_interrupt(int k)
{
    if ((irq_mask >> k) & 1)
        return;
    irq_pending = static_cast<uint8_t>(irq_pending | 1u << k);
    if (v60)
        v60->set_input_line(0, 1);
}

// An active Z80 board receives the controls and fills the I/O area through its own program.
// Otherwise the bytes are written here directly, for set kinds 1 and 4 only.
void model1_machine::set_inputs(const cabinet_input_state& in)
{
    if (io_board && io_board->is_active()) {
        io_board->set_inputs(images.kind, in);
        return;
    }
    const bool vformula = images.kind == 1;
    if (!vformula && images.kind != 4)
        return;
    const auto pedal = [](uint16_t value) { return std::min<uint32_t>(value, 1552); };
    const auto bit = [](bool pressed, int n) { return pressed ? 1u << n : 0u; };
    uint32_t buttons = bit(in.coin1, 0) | bit(in.test, 2) | bit(in.service, 3) | bit(in.start1, 4) |
                       bit(in.view1, 5) | bit(in.view2, 6) | bit(in.view3, 7);
    uint32_t more = bit(in.view4, 0) | bit(in.shift_down, 4) | bit(in.shift_up, 5);
    if (vformula) {
        // Maps 640 to 3,456 onto 0 to 255 and clamps outside it: 2,048 gives 1,408 * 255 / 2,816 =
        // 127. The test also keeps the unsigned subtraction from wrapping.
        io_area[0] = in.steering <= 640 ? 0
                                        : static_cast<uint8_t>(std::min<uint32_t>(255, (in.steering - 640u) * 255 / 2816));
        // A released pedal reads 48, the 0x30 set by create_areas(), and a full one 255; half way,
        // 776 gives 48 + 103 = 151. Larger inputs are clamped to 1,552 first.
        io_area[1] = static_cast<uint8_t>(48 + pedal(in.accelerator) * 207 / 1552);
        io_area[2] = static_cast<uint8_t>(48 + pedal(in.brake) * 207 / 1552);
        buttons |= bit(in.coin2, 1);
    } else {
        io_area[0] = static_cast<uint8_t>(255 - in.p1_x);
        io_area[1] = in.p1_y;
        io_area[2] = static_cast<uint8_t>(1 + pedal(in.accelerator) * 254 / 1552);
        // This set gets the brake as a button that closes above 256.
        more |= bit(in.brake > 256, 6);
        io_area[10] = 0xFF;
    }
    // Inverted because a pressed control reads as 0.
    io_area[8] = static_cast<uint8_t>(~buttons);
    io_area[9] = static_cast<uint8_t>(~more);
}

int32_t model1_machine::run_v60_slice(int32_t cycles)
{
    if (!v60)
        return 0;
    const int32_t used = v60->run(cycles);
    if (used > 0 && io_board) {
        // The Z80 gets one tick for four V60 cycles, and the fraction is carried: 1,001 cycles
        // give 250 ticks and leave 0.25 for the next slice. Without the carry it would slowly fall
        // behind.
        const double y = used * 0.25 + io_cycle_carry;
        const int64_t ticks = static_cast<int64_t>(y);
        io_board->run(ticks);
        io_cycle_carry = y - static_cast<double>(ticks);
    }
    return used;
}

// Counts both timers down by the cycles the V60 really used, which may differ from the slice it
// was given.
void model1_machine::run_timers(int64_t used)
{
    for (int i = 0; i < 2; ++i) {
        if (timer_reload[i] == 0)
            continue;
        timer_count[i] -= used;
        if (timer_count[i] <= 0) {
            const int64_t period = int64_t{timer_reload[i]} * 2048;
            // Adds as many whole periods as it takes to get above zero, keeping the overshoot.
            // With a period of 2,048 and a count of -3,000, two periods give 1,096. However many
            // periods passed, one interrupt is raised.
            timer_count[i] += (-timer_count[i] / period + 1) * period;
            raise_interrupt(0);
        }
    }
}

// Runs one video frame and returns the V60 cycles used. The fraction of a cycle that does not fit
// is carried into the next frame, so the average rate stays exact.
int model1_machine::run_frame()
{
    collect_finished_frame();
    const double x = frame_cycles + v60_cycle_carry;
    const int64_t cycles = static_cast<int64_t>(x);
    v60_cycle_carry = x - static_cast<double>(cycles);
    int64_t v60_left = cycles;
    // The TGP's budget is 2.5 times the V60's.
    int64_t tgp_left = cycles * 5 / 2;
    frame_v60_budget = frame_tgp_budget = 0;
    const bool run_tgp = tgp && tgp->is_low_level();
    int64_t total = 0;
    for (int i = 0; i < slices_per_frame; ++i) {
        if (i == slices_per_frame / 2)
            raise_interrupt(3);
        // Dividing what is left by the slices left spreads the rounding and loses no cycle: 10
        // cycles over 4 slices become 2, 2, 3 and 3.
        const int64_t r = slices_per_frame - i;
        const int64_t v60_slice = v60_left / r;
        const int64_t tgp_slice = tgp_left / r;
        v60_left -= v60_slice;
        tgp_left -= tgp_slice;
        frame_v60_budget += v60_slice;
        frame_tgp_budget += tgp_slice;
        const int64_t used = std::max<int32_t>(run_v60_slice(static_cast<int32_t>(v60_slice)), 0);
        v60_cycles_total += static_cast<uint64_t>(used);
        run_timers(used);
        if (run_tgp)
            tgp->run(static_cast<int32_t>(tgp_slice));
        total += used;
    }
    // Display memory is copied before interrupt 1 is raised. Its handler runs in the next frame's
    // first slice, so it cannot alter the picture just handed over.
    hand_over_frame();
    raise_interrupt(1);
    if (nvram_dirty)
        flush_nvram();  // the saver skips bytes the file still holds, and paces the rest
    return static_cast<int>(total);
}

void model1_machine::hand_over_frame()
{
    if (!video || !video_thread.joinable())
        return;
    video_frame frame;
    {
        std::lock_guard lock(video_mutex);
        // Takes back the buffers of a drawn frame, so that the copies below can reuse their
        // memory. They are made outside the lock and do not hold up the video thread.
        frame = std::move(spare);
    }
    frame.list0.assign(display_list0.begin(), display_list0.end());
    frame.list1.assign(display_list1.begin(), display_list1.end());
    frame.tiles.assign(tile_ram.begin(), tile_ram.end());
    frame.characters.assign(character_ram.begin(), character_ram.end());
    frame.palette.assign(palette_ram.begin(), palette_ram.end());
    frame.shading.assign(shading_ram.begin(), shading_ram.end());
    // Both registers travel in one word, display_control in the low half, and are taken before the
    // flag below changes, so the picture is drawn with the values the program left.
    frame.registers = static_cast<uint32_t>(display_control) | static_cast<uint32_t>(polygon_enable) << 16;
    // The list-buffer flag the program waits on: with bit 2 it flips every second frame.
    if (display_control & 0x04) {
        // Toggles bit 6 on odd hand-overs only.
        if (handover_count & 1)
            display_control ^= 0x40;
    } else if ((polygon_enable & 0x1F) == 0x1F) {
        // Copies bit 3 into bit 6: 0x08 becomes 0x48, and 0x40 becomes 0x00.
        display_control = static_cast<uint16_t>((display_control & ~0x40) | (display_control & 0x08) << 3);
    }
    ++handover_count;
    std::unique_lock lock(video_mutex);
    // Waits while an earlier frame is still queued, so emulation can be at most one queued frame
    // ahead of the one being drawn.
    video_signal.wait(lock, [this] { return video_stop || !frame_pending; });
    if (video_stop)
        return;
    pending = std::move(frame);
    frame_pending = true;
    lock.unlock();
    video_signal.notify_all();
}

// Moves the newest finished picture to the emulation thread's side. With nothing new, the previous
// picture and its counts stay.
void model1_machine::collect_finished_frame()
{
    std::lock_guard lock(video_mutex);
    if (!frame_finished)
        return;
    presented_pixels = std::move(finished.pixels);
    presented_polygons = finished.polygons;
    presented_command = finished.command;
    frame_finished = false;
}

void model1_machine::video_worker()
{
    for (;;) {
        std::unique_lock lock(video_mutex);
        video_signal.wait(lock, [this] { return frame_pending || video_stop; });
        // A queued frame is drawn even if a stop arrives. stop_video_worker() therefore clears
        // frame_pending as well, and the thread leaves at this test.
        if (!frame_pending)
            return;
        video_frame frame = std::move(pending);
        frame_pending = false;
        // Set under the same lock that empties the queue, so wait_for_video() cannot find the
        // queue empty while a frame is about to be drawn.
        video_busy = true;
        lock.unlock();
        // Wakes hand_over_frame(), since the slot is free as soon as the frame is taken, not when
        // it is drawn.
        video_signal.notify_all();
        draw(frame);
        lock.lock();
        spare = std::move(frame);
        video_busy = false;
        lock.unlock();
        video_signal.notify_all();
    }
}

// A frame that fails to draw is dropped: the emulation thread must never wait on a dead thread.
void model1_machine::draw(video_frame& frame)
{
    finished_picture picture;
    try {
        video->render_frame(frame.list0, frame.list1, frame.tiles, frame.characters, frame.palette, frame.shading,
                            static_cast<uint16_t>(frame.registers), static_cast<uint16_t>(frame.registers >> 16));
        picture.pixels = video->output();
        const model1_video::statistics_t stats = video->frame_statistics();
        picture.polygons = stats.polygons;
        picture.command = stats.command;
    } catch (const std::exception& e) {
        // Capped, or a scene that fails on each frame would flood the log.
        if (dropped_reports < dropped_report_limit) {
            ++dropped_reports;
            std::fprintf(stderr, "Model 1 video: frame dropped: %s\n", e.what());
        }
        // The last good picture stays in use, and neither counter moves.
        return;
    }
    const uint64_t hash = frame_hash(picture.pixels);
    frames_rendered.fetch_add(1);
    // Compared with the picture drawn just before, so a still screen raises only the rendered
    // count.
    if (hash != last_frame_hash) {
        last_frame_hash = hash;
        frames_changed.fetch_add(1);
    }
    // Locked only for the hand-over. A finished picture nobody has collected yet is replaced by
    // the newer one.
    std::lock_guard lock(video_mutex);
    finished = std::move(picture);
    frame_finished = true;
}

// The reference stays valid, but its contents change when a later call here, run_frame() or
// wait_for_video() collects a new picture.
const std::vector<uint8_t>& model1_machine::framebuffer()
{
    collect_finished_frame();
    return presented_pixels;
}

// Returns once nothing is queued or being drawn, so that the picture of the last frame run can be
// read.
void model1_machine::wait_for_video()
{
    if (video_thread.joinable()) {
        std::unique_lock lock(video_mutex);
        video_signal.wait(lock, [this] { return video_stop || (!frame_pending && !video_busy); });
    }
    collect_finished_frame();
}

// Drops a queued frame but lets the one being drawn finish before the join. Further calls do
// nothing, because the thread is no longer joinable.
void model1_machine::stop_video_worker()
{
    if (!video_thread.joinable())
        return;
    {
        std::lock_guard lock(video_mutex);
        video_stop = true;
        frame_pending = false;
        pending = {};
    }
    video_signal.notify_all();
    video_thread.join();
}

// Returns registers, latches, timers and cycle counts to their start. The main board's RAM areas
// and the NVRAM keep their contents, and all interrupts are masked until the program writes
// irq_mask.
void model1_machine::reset()
{
    rom_bank = 0;
    display_control = polygon_enable = 0;
    tgp_ram_address_latch = 0;
    tgp_ram_data_latch = 0;
    tgp_ram_read_latch = 0xFFFF;
    tgp_input_latch = 0;
    tgp_output_latch = 0xFFFFFFFF;
    irq_pending = 0;
    irq_mask = 0xFF;
    irq_acknowledged = 0;
    register_e00006 = 0;
    timer_reload = {};
    timer_count = {};
    sound_busy_until = 0;
    v60_cycle_carry = io_cycle_carry = 0;
    tgp_push_count = 0;
    v60_cycles_total = 0;
    // Bank 0 must be mapped again, because the pages still point into the bank selected before.
    if (!images.regions[0].empty())
        map_bank();
    if (v60)
        v60->set_input_line(0, 0);
    if (tgp)
        tgp->reset();
    if (io_board)
        io_board->reset();
    if (v60)
        v60->reset();
}

// NVRAM.

void model1_machine::copy_to_mirrors()
{
    // Guards the copies below, which would write out of bounds before create_areas() has run.
    if (io_area.size() < 0x180 || cabinet_ram.size() < 0x10000)
        return;
    std::copy(nvram.begin(), nvram.end(), io_area.begin() + 0x100);
    std::copy(nvram.begin(), nvram.end(), cabinet_ram.begin() + 0xDC80);
    std::copy(nvram.begin(), nvram.end(), cabinet_ram.begin() + 0xDD00);
}

// Takes the set's saved file if it passes the checks, otherwise starts from defaults and saves
// those. Either way the result is copied into both memories the program reads.
void model1_machine::load_nvram()
{
    std::string name = model1_set_name(images.kind);
    if (name.empty())
        name = "model1-unknown";
    nvram_path = config_directory() / "VELK" / "nvram" / (cabinet_file_suffix(name) + ".nv");
    const bool vformula = images.kind == 1;
    std::error_code ec;
    const bool there = fs::exists(nvram_path, ec) || ec;  // a folder that cannot be looked into may hold one
    std::string refused;                                  // why a file that is there was not taken
    if (there) {
        std::ifstream in(nvram_path, std::ios::binary);
        if (!in) {
            refused = "it is not readable";
        } else {
            // Reads straight into nvram; if the file is refused, the fill below overwrites
            // whatever arrived.
            in.read(reinterpret_cast<char*>(nvram.data()), nvram_size);
            if (in.gcount() != static_cast<std::streamsize>(nvram_size))
                refused = std::to_string(in.gcount()) + " bytes, not " + std::to_string(nvram_size);
            else if (vformula && !std::equal(nvram.begin(), nvram.begin() + 4, "SEGA"))
                refused = "it does not start with SEGA";
        }
    }
    const bool accepted = there && refused.empty();
    // The operator's old settings stay beside the new ones; when they cannot be moved, nothing is
    // written over them this run.
    if (!refused.empty() && !set_aside_bad_file(nvram_path, "Model 1 NVRAM", refused))
        nvram_kept_in_place = true;
    // Without a saver, save_nvram() returns false for the whole run, which leaves the old file
    // untouched.
    if (!nvram_kept_in_place)
        nvram_saver = std::make_unique<platform::background_file>(
            nvram_path, "Could not save Model 1 NVRAM for " + nvram_path.stem().string());
    if (!accepted) {
        nvram.fill(vformula ? 0x00 : 0xFF);
        const std::vector<uint8_t>& defaults = images.regions[11];
        // The defaults lie on every second byte of the region: nvram[1] comes from defaults[2],
        // and the last, nvram[127], from defaults[254]. A smaller region leaves the plain fill.
        if (defaults.size() > 255)
            for (std::size_t i = 0; i < nvram_size; ++i)
                nvram[i] = defaults[2 * i];
        save_nvram();
    }
    copy_to_mirrors();
}

// A failed save keeps the old file; the saver tells it once until a save goes through again.
bool model1_machine::save_nvram()
{
    if (!nvram_saver)
        return false;
    // True from here means the bytes were handed to the saver, not that they have reached the
    // disk.
    nvram_saver->save(nvram);
    return true;
}

bool model1_machine::advertise_sound() const { return nvram[11] != 0; }

// Changes the setting, then renews the checksum over byte 10 to the end, stored low byte first in
// bytes 8 and 9: 0x1234 becomes 0x34, 0x12. The setting must change first, because byte 11 is part
// of the sum.
bool model1_machine::save_cabinet_settings(bool advertise)
{
    nvram[11] = advertise ? 1 : 0;
    const uint16_t crc = crc16_xmodem(nvram.data() + 10, nvram_size - 10);
    nvram[8] = static_cast<uint8_t>(crc);
    nvram[9] = static_cast<uint8_t>(crc >> 8);
    copy_to_mirrors();
    // Marked before the flush, so that a refused save is tried again at the end of the next frame.
    nvram_dirty = true;
    return flush_nvram();
}

bool model1_machine::flush_nvram()
{
    const bool saved = save_nvram();
    if (saved)
        nvram_dirty = false;
    return saved;
}

// Queries.

uint32_t model1_machine::v60_pc() const { return v60 ? v60->registers[v60_device::reg_pc] : 0; }
// Like the queries after it, gives 0 or false while the device it asks does not exist.
uint64_t model1_machine::tgp_unimplemented_count() const { return tgp ? tgp->unimplemented_count() : 0; }
uint32_t model1_machine::tgp_last_unimplemented_function() const
{
    return tgp ? tgp->last_unimplemented_function() : 0;
}
uint32_t model1_machine::tgp_last_unimplemented_address() const
{
    return tgp ? tgp->last_unimplemented_address() : 0;
}
uint16_t model1_machine::tgp_program_counter() const { return tgp ? tgp->program_counter() : 0; }
bool model1_machine::tgp_is_low_level() const { return tgp && tgp->is_low_level(); }
bool model1_machine::io_board_active() const { return io_board && io_board->is_active(); }
uint16_t model1_machine::io_board_program_counter() const { return io_board ? io_board->program_counter() : 0; }
uint64_t model1_machine::io_board_ticks_run() const { return io_board ? io_board->ticks_run() : 0; }

std::size_t model1_machine::nonzero_bytes(const std::vector<uint8_t>& bytes)
{
    return static_cast<std::size_t>(std::count_if(bytes.begin(), bytes.end(), [](uint8_t b) { return b != 0; }));
}

// Selectors other than 0 and 1 give 0, as in list_word().
std::size_t model1_machine::list_nonzero_bytes(int selector) const
{
    return selector == 0 ? nonzero_bytes(display_list0) : selector == 1 ? nonzero_bytes(display_list1) : 0;
}

uint16_t model1_machine::list_word(int selector, std::size_t i) const
{
    const std::vector<uint8_t>* list = selector == 0 ? &display_list0 : selector == 1 ? &display_list1 : nullptr;
    // Both bytes of the word must lie inside the list; otherwise it reads as 0. Words are stored
    // low byte first, so word 1 is made of bytes 2 and 3.
    if (!list || i * 2 + 1 >= list->size())
        return 0;
    return static_cast<uint16_t>((*list)[i * 2] | (*list)[i * 2 + 1] << 8);
}

std::string model1_machine::disassemble(uint32_t address, uint64_t* length) const
{
    return v60 ? v60->disassemble(address, length) : std::string();
}

// FNV-1a with the 64-bit prime: each byte is folded in before the multiplication, so the order of
// the bytes counts. It serves to notice changed pictures, and an empty picture gives the start
// value.
uint64_t model1_machine::frame_hash(const std::vector<uint8_t>& pixels)
{
    uint64_t hash = frame_hash_start;
    for (uint8_t byte : pixels)
        hash = (hash ^ byte) * 0x100000001b3ull;
    return hash;
}

// Testing against base first keeps the unsigned subtraction from wrapping to a huge offset.
// Addresses outside the vector read as open bus.
uint32_t model1_machine::read_vector_byte(const std::vector<uint8_t>& bytes, uint32_t base, uint32_t address)
{
    if (address < base || address - base >= bytes.size())
        return open_bus;
    return bytes[address - base];
}

// Returns false and writes nothing when the address lies outside the vector.
bool model1_machine::write_vector_byte(std::vector<uint8_t>& bytes, uint32_t base, uint32_t address, uint8_t value)
{
    if (address < base || address - base >= bytes.size())
        return false;
    bytes[address - base] = value;
    return true;
}
