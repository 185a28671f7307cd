// The Galaxian-family machine split in two: a board (memory map, inputs, video, ROM loading,
// high scores) behind galaxian_board_interface, and the galaxian_host that owns it with the Z80,
// runs a frame clock by clock and owns the frame buffer the board draws into. Session thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cpu/z80/z80_core.h"
#include "input/cabinet_input_state.h"

class galaxian_host;

// (port address, value) of one sound-latch write; may be empty.
using galaxian_sound_hook = std::function<void(unsigned int, unsigned char)>;

class galaxian_board_interface {
public:
    virtual ~galaxian_board_interface() = default;

    // Stores the host, calls set_geometry and resets the ROM images.
    virtual void attach(galaxian_host& host) = 0;
    // clock: the clock's number within the frame, 0 first.
    virtual uint8_t read(uint16_t address, int32_t clock) = 0;
    virtual void write(uint16_t address, uint8_t value) = 0;
    // High byte at the lower address; the second address wraps within 16 bits.
    virtual uint16_t read16(uint16_t address);
    virtual void write16(uint16_t address, uint16_t value);
    virtual uint8_t io_read(uint16_t port);
    virtual void io_write(uint16_t port, uint8_t value);
    virtual void spare_event();
    virtual uint16_t io_read16(uint16_t port);
    virtual void io_write16(uint16_t port, uint16_t value);
    virtual bool spare_line();
    virtual void begin_frame();
    // The level for the CPU's NMI input before the next clock.
    virtual bool nmi_line();
    virtual void service_high_scores();
    virtual void flush_high_scores();
    virtual void reset();
    // width x height RGBA pixels, row after row.
    virtual void render(uint32_t* pixels) = 0;
    // archive: a minizip unzFile, opened from archive_path (which only says where a member that does not read is).
    virtual bool load_roms_from_zip(void* archive, std::string& error) = 0;
    std::string archive_path;
    virtual bool load_roms_from_directory(const std::string& folder, std::string& error);
    // Keeps the port bytes for read and copies at most count of them, port 0 first, to ports.
    virtual void set_inputs(const cabinet_input_state& state, uint8_t* ports, std::size_t count) = 0;
};

class galaxian_host {
public:
    // Attaches the board, then initialises the CPU.
    static std::unique_ptr<galaxian_host> create(std::unique_ptr<galaxian_board_interface> board);
    ~galaxian_host();
    galaxian_host(const galaxian_host&) = delete;
    galaxian_host& operator=(const galaxian_host&) = delete;

    // Called by the board from attach; the frame turns opaque black.
    void set_geometry(uint32_t width, uint32_t height, double frame_rate, int32_t cycles_per_frame);
    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    double frame_rate() const { return frame_rate_; }
    int32_t cycles_per_frame() const { return cycles_per_frame_; }
    uint32_t* frame_buffer() { return frame_buffer_.data(); }
    const uint32_t* frame_buffer() const { return frame_buffer_.data(); }
    const galaxian_sound_hook& sound_hook() const { return sound_hook_; }
    void set_sound_hook(galaxian_sound_hook hook) { sound_hook_ = std::move(hook); }
    bool roms_loaded() const { return roms_loaded_; }
    galaxian_board_interface& board() { return *board_; }
    const galaxian_board_interface& board() const { return *board_; }
    const z80_core& cpu() const { return cpu_; }

    // A folder goes to the folder loader (whatever its name), anything else is opened as a zip.
    bool load_roms(const std::string& path);
    void reset();
    void set_inputs(const cabinet_input_state& state);
    // Nothing until a load succeeded; then one frame of clocks, the render and the score service.
    void run_frame();

private:
    galaxian_host() = default;
    void run_clocks();

    // The destructor flushes the scores, then drops the hook, the frame and the board in that order.
    std::unique_ptr<galaxian_board_interface> board_;
    z80_core cpu_{};
    uint64_t pins_ = 0;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    double frame_rate_ = 0.0;
    int32_t cycles_per_frame_ = 0;
    std::vector<uint32_t> frame_buffer_;
    galaxian_sound_hook sound_hook_;
    bool roms_loaded_ = false;
};
