/*
 * Runs a Z80 against a pluggable board, one clock at a time, and supplies the default behaviour
 * for what a board leaves out. The host owns the CPU, its pin state and the frame buffer, and the
 * board answers memory accesses and draws. create must attach the board before anything else uses
 * it, load_roms unlocks run_frame, and each frame then goes through begin_frame, the clocks, the
 * render and the score service in that order.
 */
#include "boards/galaxian/galaxian_board.h"

#include "romset/rom_archive.h"

#include <unzip.h>

#include <array>
#include <cstdio>

uint16_t galaxian_board_interface::read16(uint16_t address)
{
    // The clock number is passed as 0, since no running clock belongs to this access. At 0xFFFF
    // the low byte comes from 0x0000.
    const uint8_t high = read(address, 0);
    const uint8_t low = read(static_cast<uint16_t>(address + 1), 0);
    return static_cast<uint16_t>(high << 8 | low);
}

void galaxian_board_interface::write16(uint16_t address, uint16_t value)
{
    write(address, static_cast<uint8_t>(value >> 8));
    write(static_cast<uint16_t>(address + 1), static_cast<uint8_t>(value));
}

uint8_t galaxian_board_interface::io_read(uint16_t)
{
    // All bits set is the answer for a port with nothing behind it.
    return 0xFF;
}

void galaxian_board_interface::io_write(uint16_t, uint8_t) {}

void galaxian_board_interface::spare_event() {}

uint16_t galaxian_board_interface::io_read16(uint16_t)
{
    return 0xFFFF;
}

// With the base io_write both calls do nothing, so no write happens.
void galaxian_board_interface::io_write16(uint16_t port, uint16_t value)
{
    io_write(port, static_cast<uint8_t>(value >> 8));
    io_write(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value));
}

bool galaxian_board_interface::spare_line()
{
    return false;
}

void galaxian_board_interface::begin_frame() {}

bool galaxian_board_interface::nmi_line()
{
    return false;
}

void galaxian_board_interface::service_high_scores() {}

void galaxian_board_interface::flush_high_scores() {}

void galaxian_board_interface::reset() {}

bool galaxian_board_interface::load_roms_from_directory(const std::string&, std::string& error)
{
    // Boards that load only from zips inherit this refusal, and load_roms prints the text.
    error = "Galaxian board: directory-based ROM loading is not supported";
    return false;
}

std::unique_ptr<galaxian_host> galaxian_host::create(std::unique_ptr<galaxian_board_interface> board)
{
    std::unique_ptr<galaxian_host> host(new galaxian_host());
    host->board_ = std::move(board);
    // attach calls back into set_geometry, so the host has to exist already. The board must not be
    // null.
    host->board_->attach(*host);
    host->pins_ = z80_core::init(host->cpu_);
    return host;
}

galaxian_host::~galaxian_host()
{
    // Flushing may read the board's memory, so it comes while board and host are still whole.
    // board_ is empty only if attaching never got that far.
    if (board_)
        board_->flush_high_scores();
    sound_hook_ = nullptr;
    frame_buffer_ = {};
    board_.reset();
}

void galaxian_host::set_geometry(uint32_t width, uint32_t height, double frame_rate, int32_t cycles_per_frame)
{
    width_ = width;
    height_ = height;
    frame_rate_ = frame_rate;
    cycles_per_frame_ = cycles_per_frame;
    // Widened before multiplying, so the pixel count is not cut to 32 bits. Alpha is the top byte.
    frame_buffer_.assign(static_cast<std::size_t>(width) * height, 0xFF000000u);
}

bool galaxian_host::load_roms(const std::string& path)
{
    std::string error;
    bool loaded = false;
    if (rom_archive::is_folder(rom_archive::from_utf8(path))) {
        loaded = board_->load_roms_from_directory(path, error);
    } else {
        unzFile archive = unzOpen(path.c_str());
        if (!archive) {
            std::fprintf(stderr, "Galaxian: could not open ROM archive: %s\n", path.c_str());
            return false;
        }
        // Set before the load, because the loader uses it in its messages.
        board_->archive_path = path;
        loaded = board_->load_roms_from_zip(archive, error);
        unzClose(archive);
    }
    if (loaded) {
        roms_loaded_ = true;
        return true;
    }
    if (!error.empty())
        std::fprintf(stderr, "Galaxian: %s\n", error.c_str());
    return false;
}

void galaxian_host::reset()
{
    // The returned pins replace the old ones, so no half-finished bus cycle reaches the next tick.
    pins_ = z80_core::reset(cpu_);
    board_->reset();
}

void galaxian_host::set_inputs(const cabinet_input_state& state)
{
    // Only scratch space: the board keeps its own port bytes for read, and this copy is dropped.
    std::array<uint8_t, 8> ports;
    ports.fill(0xFF);
    board_->set_inputs(state, ports.data(), ports.size());
}

void galaxian_host::run_frame()
{
    if (!roms_loaded_)
        return;
    board_->begin_frame();
    run_clocks();
}

void galaxian_host::run_clocks()
{
    galaxian_board_interface& board = *board_;
    uint64_t pins = pins_;
    for (int32_t clock = 0; clock < cycles_per_frame_; ++clock) {
        // The level is asked for before every tick, and a board may change state when asked, so it
        // must be called exactly once per clock.
        pins = board.nmi_line() ? pins | z80_nmi : pins & ~z80_nmi;
        pins = z80_core::tick(cpu_, pins);
        // I/O cycles and interrupt acknowledges get no answer; INT is never raised.
        if (pins & z80_mreq) {
            // The byte put on the pins here is what the CPU sees at its next tick. A memory
            // request with neither RD nor WR is ignored.
            if (pins & z80_rd)
                pins = z80_set_data(pins, board.read(z80_get_address(pins), clock));
            else if (pins & z80_wr)
                board.write(z80_get_address(pins), z80_get_data(pins));
        }
    }
    // Kept for the next frame, because an instruction may straddle the frame boundary.
    pins_ = pins;
    board.render(frame_buffer_.data());
    board.service_high_scores();
}
