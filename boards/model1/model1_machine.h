// The Sega Model 1 board without its sound board: the V60's byte-wide bus over the board's RAM,
// registers and ports, the TGP, the optional Z80 I/O board, the 512-slice frame loop, the per-set
// NVRAM file and a video thread that draws frame n - 1 from copies while the V60 runs frame n.
// Everything but the video thread runs on the emulation thread (the session's); the video thread
// touches only its copies and the hand-over slots, under one mutex.
#pragma once

#include "boards/model1/model1_roms.h"
#include "input/cabinet_input_state.h"
#include "platform/background_saver.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class v60_device;
class model1_tgp_device;
class model1_video;
struct z80_io_board;

class model1_machine {
public:
    static constexpr int32_t frame_cycles = 278144;
    static constexpr int slices_per_frame = 512;
    static constexpr std::size_t nvram_size = 128;
    static constexpr uint32_t sound_busy_cycles = 5120;
    static constexpr uint64_t frame_hash_start = 0x14650fb0739d0383ull;

    model1_machine();
    ~model1_machine();
    model1_machine(const model1_machine&) = delete;
    model1_machine& operator=(const model1_machine&) = delete;

    // Loads the set, builds the devices, starts the V60 and the video thread. Once per machine: a
    // second call fails. On failure error (when given) holds the loader's text.
    bool initialize(const std::string& rom_path, std::string* error = nullptr);
    // Once per frame before run_frame.
    void set_inputs(const cabinet_input_state& in);
    // One frame; the V60 cycles used. A fatal V60 condition leaves as the core's std::runtime_error.
    int run_frame();
    // The last finished 496 x 384 RGBA picture (empty until one was drawn).
    const std::vector<uint8_t>& framebuffer();
    // Waits until the video thread has drawn everything handed over, then collects it (tests, benchmarks).
    void wait_for_video();
    void stop_video_worker();
    // The frame loop's hand-over of the video areas to the video thread (public for benchmarks).
    void hand_over_frame();
    // Registers and devices back to power-on; RAM and NVRAM stay.
    void reset();

    // The bus callables (emulation thread, inside v60_device::run).
    uint32_t read_byte(uint32_t address)
    {
        const uint32_t a = address & 0xFFFFFF;
        if (const uint8_t* bytes = fast_read[a >> 16])
            return bytes[a & 0xFFFF];
        return read_paged(a);
    }
    uint32_t read_tgp_port(uint32_t address);
    void write_byte(uint32_t address, uint8_t value)
    {
        const uint32_t a = address & 0xFFFFFF;
        if (uint8_t* bytes = fast_write[a >> 16])
            bytes[a & 0xFFFF] = value;
        else
            write_paged(a, value);
    }
    int acknowledge_interrupt();
    // Request bit k: lost while masked.
    void raise_interrupt(int k);

    // NVRAM (emulation thread).
    void load_nvram();
    // Hands the bytes to the background saver (false when there is no file to keep); the disk is never waited for.
    bool save_nvram();
    bool advertise_sound() const;
    bool save_cabinet_settings(bool advertise);
    bool flush_nvram();
    // The file holds the last bytes handed over and nothing waits to be written.
    bool nvram_saved() const { return !nvram_saver || nvram_saver->up_to_date(); }

    // Status and diagnostics (emulation thread, except the two atomic counters).
    uint64_t rendered_count() const { return frames_rendered.load(std::memory_order_relaxed); }
    uint64_t changed_count() const { return frames_changed.load(std::memory_order_relaxed); }
    uint32_t v60_pc() const;
    uint64_t polygon_count() const { return presented_polygons; }
    uint32_t unrecognised_command() const { return presented_command; }
    uint64_t tgp_unimplemented_count() const;
    uint32_t tgp_last_unimplemented_function() const;
    uint32_t tgp_last_unimplemented_address() const;
    uint16_t tgp_program_counter() const;
    bool tgp_is_low_level() const;
    bool io_board_active() const;
    uint16_t io_board_program_counter() const;
    uint64_t io_board_ticks_run() const;
    // Non-zero bytes of display-list buffer 0 or 1 (any other selector: 0), or of any vector.
    std::size_t list_nonzero_bytes(int selector) const;
    static std::size_t nonzero_bytes(const std::vector<uint8_t>& bytes);
    // Little-endian word i of display-list buffer 0 or 1 (0 outside).
    uint16_t list_word(int selector, std::size_t i) const;
    // One V60 instruction at address (empty without a V60); its length into *length when given.
    std::string disassemble(uint32_t address, uint64_t* length) const;
    // 64-bit FNV-1a from frame_hash_start, as the video thread hashes each picture.
    static uint64_t frame_hash(const std::vector<uint8_t>& pixels);
    static uint32_t read_vector_byte(const std::vector<uint8_t>& bytes, uint32_t base, uint32_t address);
    static bool write_vector_byte(std::vector<uint8_t>& bytes, uint32_t base, uint32_t address, uint8_t value);

    model1_set_kind kind() const { return images.kind; }
    v60_device* cpu() const { return v60.get(); }
    model1_tgp_device* tgp_device() const { return tgp.get(); }
    z80_io_board* io_board_device() const { return io_board.get(); }
    const std::filesystem::path& nvram_file() const { return nvram_path; }
    bool nvram_is_dirty() const { return nvram_dirty; }

    // Set by the session: each sound command byte with v60_cycles_total as its time stamp.
    std::function<void(uint8_t, uint64_t)> sound_command;

    // The set; region 0 is the 32 MiB program image.
    model1_rom_images images;

    // Memory areas (created by initialize).
    std::vector<uint8_t> cabinet_ram;
    std::vector<uint8_t> work_ram;
    std::vector<uint8_t> display_list0;
    std::vector<uint8_t> display_list1;
    std::vector<uint8_t> tile_ram;
    std::vector<uint8_t> character_ram;
    std::vector<uint8_t> palette_ram;
    std::vector<uint8_t> shading_ram;
    std::vector<uint8_t> aux_ram;
    std::vector<uint8_t> io_area;  // byte n at 0xC00000 + 2n
    std::array<uint8_t, nvram_size> nvram{};

    // Registers.
    uint8_t rom_bank = 0;
    uint16_t display_control = 0;
    uint16_t polygon_enable = 0;
    uint16_t tgp_ram_address_latch = 0;
    uint32_t tgp_ram_data_latch = 0;
    uint16_t tgp_ram_read_latch = 0xFFFF;
    uint32_t tgp_input_latch = 0;
    uint32_t tgp_output_latch = 0xFFFFFFFF;
    uint8_t irq_pending = 0;
    uint8_t irq_mask = 0xFF;
    uint8_t irq_acknowledged = 0;
    uint16_t register_e00006 = 0;
    std::array<uint16_t, 2> timer_reload{};
    std::array<int64_t, 2> timer_count{};
    uint64_t tgp_push_count = 0;
    uint64_t v60_cycles_total = 0;
    uint64_t sound_busy_until = 0;
    int bus_trace_budget = 0;
    double v60_cycle_carry = 0;
    double io_cycle_carry = 0;
    uint64_t handover_count = 0;
    // The sums of the last frame's slice budgets.
    int64_t frame_v60_budget = 0;
    int64_t frame_tgp_budget = 0;

    std::atomic<uint64_t> frames_rendered{0};
    std::atomic<uint64_t> frames_changed{0};

private:
    struct video_frame {
        std::vector<uint8_t> list0, list1, tiles, characters, palette, shading;
        uint32_t registers = 0;  // control low, polygon enable high
    };
    struct finished_picture {
        std::vector<uint8_t> pixels;
        uint64_t polygons = 0;
        uint32_t command = 0;
    };
    // A V60 page of 64 KiB: bytes reached directly, or nullptr for the decoded registers.
    struct page {
        uint8_t* data = nullptr;
        uint32_t size = 0;
    };

    void create_areas();
    void build_pages();
    void map_bank();
    void fill_fast_pages();
    uint32_t read_paged(uint32_t address);
    void write_paged(uint32_t address, uint8_t value);
    uint32_t read_decoded(uint32_t address);
    void write_decoded(uint32_t address, uint8_t value);
    void write_io_area(uint32_t n, uint8_t value);
    void io_handshake(uint8_t value);
    void clear_line_when_idle();
    int32_t run_v60_slice(int32_t cycles);
    void run_timers(int64_t used);
    void collect_finished_frame();
    void video_worker();
    void draw(video_frame& frame);
    void copy_to_mirrors();
    void trace_read(uint32_t address);

    std::unique_ptr<v60_device> v60;
    std::unique_ptr<model1_tgp_device> tgp;
    std::unique_ptr<model1_video> video;
    std::unique_ptr<z80_io_board> io_board;

    std::array<page, 256> read_pages{};
    std::array<page, 256> write_pages{};
    // The whole 64 KiB pages of the tables above, or nullptr; empty while reads are traced.
    std::array<uint8_t*, 256> fast_read{};
    std::array<uint8_t*, 256> fast_write{};
    bool initialized = false;
    bool config_trace = false;

    std::filesystem::path nvram_path;
    bool nvram_dirty = false;
    bool nvram_kept_in_place = false;  // a refused file that could not be moved aside: never written over
    // Writes, paces and retries the file off this thread, and tells a failing save once.
    std::unique_ptr<platform::background_file> nvram_saver;

    std::mutex video_mutex;
    std::condition_variable video_signal;
    video_frame pending;
    video_frame spare;  // a drawn frame's buffers, reused by the next hand-over
    bool frame_pending = false;
    finished_picture finished;
    bool frame_finished = false;
    bool video_busy = false;
    bool video_stop = false;
    std::thread video_thread;
    uint64_t last_frame_hash = 0;  // video thread only
    unsigned dropped_reports = 0;  // video thread only

    std::vector<uint8_t> presented_pixels;
    uint64_t presented_polygons = 0;
    uint32_t presented_command = 0;
};
