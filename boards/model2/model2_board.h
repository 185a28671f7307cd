// The Model 2 board record: one large state on which the memory map, the TGP bus, the link, the
// I/O and the saved memory operate. Each part keeps its members in its own section; this file
// starts with the ROM image set and the TGP side (the two FIFOs between the i960 and the geometry
// DSP, the program upload, and what the DSP reaches through its callbacks). Worker thread only.
#pragma once

#include "boards/model1/io/z80_io_board.h"
#include "boards/model1/tgp/mb86233_core.h"
#include "boards/model2/model2_geometry.h"
#include "boards/model2/model2_memory_map.h"
#include "boards/model2/model2_video.h"
#include "cpu/i960/i960_device.h"
#include "boards/model2/model2_environment.h"
#include "boards/model2/model2_link.h"
#include "boards/model2/model2_nvram.h"
#include "boards/model2/model2_serial_eeprom.h"
#include "boards/model2/model2_sets.h"
#include "input/cabinet_input_state.h"
#include "platform/background_saver.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

// An unbounded first-in first-out queue of 32-bit words, kept in blocks of 128 words. Emptied
// blocks are kept for reuse, so a queue that stays short allocates once.
class model2_word_fifo {
public:
    static constexpr std::size_t block_words = 128;

    model2_word_fifo() = default;
    model2_word_fifo(model2_word_fifo&&) noexcept = default;
    model2_word_fifo& operator=(model2_word_fifo&&) noexcept = default;
    ~model2_word_fifo();

    void push(uint32_t word)
    {
        if (tail_ == nullptr || tail_end_ == block_words)
            add_block();
        tail_->words[tail_end_++] = word;
        ++size_;
    }
    // The caller checks that the queue holds a word.
    uint32_t pop()
    {
        const uint32_t word = head_->words[head_begin_++];
        --size_;
        if (head_begin_ == block_words || size_ == 0)
            release_head();
        return word;
    }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void clear();

private:
    struct block {
        std::array<uint32_t, block_words> words;
        block* next = nullptr;
    };
    void add_block();
    void release_head();
    static void free_chain(block* first);

    block* head_ = nullptr;
    block* tail_ = nullptr;
    block* spare_ = nullptr;
    std::size_t head_begin_ = 0;
    std::size_t tail_end_ = 0;
    std::size_t size_ = 0;
};

// What an i960 byte read of the output FIFO gave.
struct model2_fifo_read {
    uint8_t value = 0xFF;
    bool empty = false;  // an aligned read found no word: the i960 stalls and repeats it
};

struct model2_board {
    model2_board();
    model2_board(const model2_board&) = delete;
    model2_board& operator=(const model2_board&) = delete;

    // ---- ROM image set and profile
    const model2_rom_images* images = nullptr;
    model2_set_profile profile;
    uint32_t frame_number = 0;  // board frame, for the traces
    // The i960's current instruction address, for the traces; empty: 0.
    std::function<uint32_t()> instruction_pointer;

    // ---- TGP bus and FIFOs
    static constexpr std::size_t tgp_program_bytes = 16384;
    static constexpr std::size_t tgp_data_words = 1024;
    static constexpr std::size_t geometry_ram_bytes = 131072;
    static constexpr std::size_t fifo_threshold = 8;  // more words than this make the writer wait

    model2_word_fifo input_fifo;   // i960 to TGP
    model2_word_fifo output_fifo;  // TGP to i960
    uint32_t fifo_latch = 0;
    uint32_t last_popped = 0xFFFFFFFF;
    uint32_t upload_index = 0;
    uint32_t tgp_bank = 0;     // bit 23 data ROM window, bit 22 geometry RAM window, bits 16-23 ROM bank
    uint8_t upload_mode = 0;   // bit 31 of the geometry control word at 0x980000
    std::vector<uint8_t> tgp_program_ram;  // 4,096 little-endian words
    std::array<uint32_t, tgp_data_words> tgp_data_ram{};
    std::vector<uint8_t> geometry_ram;  // the geometry command RAM
    uint32_t geometry_write_pointer = 0;  // 20 bits, bits 0-16 a byte offset
    // Function-port operands, IEEE single bit patterns where the TGP writes floats.
    uint32_t tgp_angle = 0;
    std::array<uint32_t, 4> tgp_operands{};  // x, y, a third operand, the arc tangent ratio
    uint32_t tgp_reciprocal_operand = 0;
    uint32_t tgp_root_operand = 0;
    uint8_t tgp_comparison = 0;  // |y| >= |x|
    uint8_t tgp_start_request = 0;
    uint8_t tgp_running = 0;
    mb86233_native_core tgp;

    // Reset values of this section; the geometry command RAM is filled with its idle words.
    void reset_tgp_bus();

    // i960 side (the address decoder calls these).
    // A byte at 0x880000-0x887FFF into its lane of the latch; lane 3 pushes (or uploads) the word.
    // True when the input FIFO then holds more than the threshold: the i960 yields.
    bool write_fifo_byte(uint32_t address, uint8_t value);
    // A halfword at 0x880000-0x887FFF: pushed (or uploaded) at once.
    void write_fifo_halfword(uint32_t address, uint16_t value);
    // 0x884000-0x887FFF: aligned pops a word, unaligned reads a byte of the last popped one.
    model2_fifo_read read_fifo_byte(uint32_t address);
    // The word at 0x980004.
    uint32_t output_fifo_empty_status() const { return output_fifo.empty() ? 1 : 0; }
    // Bit 31 of the word at 0x980000 as written: set resets the upload index, clear requests a start.
    void set_upload_mode(bool on);
    // The start request, cleared.
    uint8_t take_tgp_start();
    std::size_t input_fifo_depth() const { return input_fifo.size(); }
    std::size_t output_fifo_depth() const { return output_fifo.size(); }

    // TGP side (the callbacks call these).
    uint32_t tgp_read_ram_window(uint32_t word) const;
    uint32_t tgp_read_scratch(uint32_t n) const;
    void tgp_write_scratch(uint32_t n, uint32_t value);
    uint32_t tgp_read_function(uint32_t n) const;
    void tgp_write_function(uint32_t n, uint32_t value);
    uint32_t tgp_pop_input(uint32_t port);
    void tgp_port_write(uint32_t port, uint32_t value);
    // Appends a word at the geometry write pointer and advances it.
    void push_geometry_word(uint32_t value);
    uint32_t geometry_word(std::size_t offset) const;
    void watch_geometry_write(const char* source, std::size_t offset, uint32_t value) const;
    // MODEL2_WATCH_WRITE, read once; 0 is off.
    static uint32_t watch_write_address();
    // MODEL2_WATCH_GEO is set (read once).
    static bool watching_geometry_writes();

    // The seven callbacks of a TGP core on this board; the FIFO ports set its wait flags.
    void install_tgp_callbacks(mb86233_native_core& core);

    // ---- Memory map: the regions and registers the i960 reaches, its six hooks, the i960 itself,
    // the geometry and video state, and the schedule's per-frame bookkeeping.
    model2_memory_regions memory;
    i80960kb_device i960;
    model2_video::model2_geometry_state geometry;
    model2_video::video_buffers video;
    uint64_t layers_rendered_generation = 0;  // layer generation last drawn into the video buffers
    int32_t cycle_debt = 0;                   // cycles the i960 ran ahead of the schedule
    double i960_ms = 0.0, tgp_ms = 0.0;       // this frame
    int32_t rival_trace_from = -1, host_fifo_trace_from = -1;  // machine frames; -1 off
    uint64_t trace_frame = 0;                 // the machine frame, for those traces

    // Stores the image set and profile, sizes every region, creates the I/O board when due, then
    // resets the board state.
    void install_regions(const model2_rom_images& image_set, const model2_set_profile& set_profile);
    // The whole board to its reset state: memory, TGP bus, cabinet side, saved memory reloaded.
    void reset_state();
    // The i960's six hooks (and its instruction-pointer callback) on this board's decoders.
    void install_memory_hooks();
    // The four i960 interrupt lines from the request word.
    void update_interrupt_lines();
    // Hands the i960 the regions its hooks would only read or store plainly (the ROMs and the RAMs),
    // page by page, in the decoders' order; called once the regions are sized.
    void map_direct_memory();
    // The i960 may store to those pages itself only while a write hook would do nothing more than the
    // store: the input FIFO at or under its threshold, the interrupt lines up to date, no write trace.
    void refresh_direct_writes();

    uint8_t read8(uint32_t address);
    uint32_t read32(uint32_t address);
    void write8(uint32_t address, uint8_t value);
    void write16(uint32_t address, uint16_t value);
    void write32(uint32_t address, uint32_t value);
    static bool sequential(uint32_t address);
    // The geometry run's reject threshold: the parameter word, 255 when that region is empty.
    int32_t reject_threshold() const;
    // Counts the access and reports the first ones of each direction through the hook.
    void unmapped_access(bool write, uint32_t address);
    void write_geometry_latch(uint32_t address, uint8_t value);
    void write_texture(unsigned sheet, uint32_t address, uint8_t value);
    void trace_rival_write(uint32_t address, uint32_t value, unsigned size);

    // ---- Cabinet side: inputs, ports, serial EEPROM, UART, interrupt words, timers, Z80 I/O
    // board, saved memory and the cabinet link. The session's worker thread only.
    static constexpr uint32_t uart_byte_cycles = 8000;
    static constexpr std::array<uint8_t, 5> gear_codes = {0, 2, 1, 6, 5};  // shifter code by gear

    struct model2_uart {
        uint8_t transmitter_ready = 1;
        uint8_t mode_expected = 1;
        uint8_t transmit_enable = 0;
        uint8_t receive_enable = 0;
        uint32_t countdown = 0;  // i960 cycles left of the byte shifting out
        uint8_t transmitter_empty = 1;
        uint8_t transmitting = 0;
        uint8_t byte_pending = 0;
        uint8_t shift_byte = 0;
        uint8_t pending_byte = 0;
        uint8_t received_byte = 0;
        uint8_t receiver_ready = 0;
        std::array<uint8_t, 4> registers{};  // every byte written, by offset
    };
    struct model2_interval_timer {
        uint32_t counter = 0xFFFFF;
        uint32_t reload = 0;  // stored, never read back
        bool active = false;
    };
    // Saves once more as the board goes, when the backup RAM exists.
    struct nvram_autosave {
        model2_board* board = nullptr;
        ~nvram_autosave();
    };

    model2_environment environment = process_environment;
    model2_backup_image_provider backup_images = no_backup_image;

    cabinet_input_state inputs;
    uint8_t gear = 1;
    bool previous_shift_down = false;
    bool previous_shift_up = false;
    std::array<uint8_t, 7> port_bytes{};
    uint8_t port_direction = 0xFF;  // bit p set: port p is an input
    uint8_t port14 = 0;
    uint8_t mux_index = 0;
    uint8_t gun_select = 0;
    model2_serial_eeprom eeprom;
    int8_t pending_link_type = -1;
    model2_uart uart;
    uint64_t uart_status_reads = 0;
    std::function<void(uint8_t)> sound_output;
    uint32_t interrupt_request = 0;
    uint32_t interrupt_acknowledge = 0xFFFFFFFF;
    uint32_t interrupt_enable = 0;
    std::array<model2_interval_timer, 4> timers{};
    uint8_t active_timers = 0;  // bit i: timer i counts
    uint64_t io_elapsed = 0;     // cycles not yet applied to the UART and the timers
    uint64_t io_next_event = UINT64_MAX;  // the nearest UART byte or timer expiry, in cycles

    std::unique_ptr<z80_io_board> io_board;
    std::vector<uint8_t> io_shared_ram;  // 2 KB, shared with the I/O board
    model2_eeprom_image io_board_eeprom{};
    uint64_t io_clock_remainder = 0;

    std::vector<uint8_t> backup_ram;  // 16 KiB, "backup1"
    bool nvram_changed = false;
    uint32_t last_save_frame = 0;
    model2_eeprom_image io_eeprom_saved{};
    // Saved files ("backup1", "eeprom": bits 0 and 1) that were refused but could not be
    // moved aside: neither read nor written again while this board lives.
    uint8_t held_files = 0;
    bool nvram_loaded = false;  // read in by a reset: a board that never got that far writes nothing back
    // The three files, written off the board's thread; made for the folder of the first save, and finished
    // (their last bytes written) before a reset reads them again and as the board goes.
    std::unique_ptr<platform::background_file> backup_file, eeprom_file, io_eeprom_file;
    // A failing save is told once for the three, until one goes through.
    std::shared_ptr<platform::save_failure_line> nvram_failure = std::make_shared<platform::save_failure_line>();
    void finish_nvram_files();

    std::vector<uint8_t> comm_ram;  // 16 KiB communication RAM
    model2_link link;

    // The environment of the link and the saved memory (tests give each board its own).
    void set_environment(model2_environment lookup);
    // Sizes the comm and backup RAMs and the shared RAM; the Z80 I/O board for kinds 4 and 5
    // with a 64 KiB program (variant 1 for Virtua Cop).
    void install_cabinet_regions();
    // Ports, EEPROM serial state, UART, interrupt words, timers and the I/O board to reset values.
    void reset_io_state();
    // The whole cabinet side of a board reset: the I/O state, the saved memory loaded again (the
    // changed flag and last-save frame cleared), the link closed and reopened for a node.
    void reset_cabinet_state();

    void set_inputs(const cabinet_input_state& record);
    uint8_t read_input_port(unsigned port);
    void write_input_port(unsigned port, uint8_t value);
    void write_eeprom_control(uint8_t value);
    void clock_eeprom_bit(uint8_t bit);
    unsigned link_type() const;
    // Sega Rally only: the link type in the EEPROM's word 5, saved at once when it changes.
    bool set_link_type(unsigned type);

    // Offsets 0..3 of the UART window.
    void write_uart(unsigned offset, uint8_t value);
    uint8_t read_uart(unsigned offset);
    void receive_uart_byte(uint8_t value);
    void set_sound_output(std::function<void(uint8_t)> callback);
    // After every slice: the I/O board's clock, the UART and the interval timers. Cycles between
    // UART and timer events only add up; the event's slice settles them.
    void tick_io(uint32_t cycles)
    {
        if (io_board || uart.receiver_ready) {
            run_io_tick(cycles);
            return;
        }
        io_elapsed += cycles;
        if (io_elapsed >= io_next_event) settle_io();
    }
    void run_io_tick(uint32_t cycles);
    // The cycles added up since the last event, applied to the UART and the timers.
    void settle_io();

    uint8_t read_interrupt_request(unsigned lane) const;
    uint8_t read_interrupt_enable(unsigned lane) const;
    void write_interrupt_acknowledge(unsigned lane, uint8_t value);
    void write_interrupt_enable(unsigned lane, uint8_t value);
    // Offset 0..15 of the timer window: timer offset / 4, byte lane offset % 4.
    uint8_t read_timer(unsigned offset) const;
    void write_timer(unsigned offset, uint8_t value);

    // CN (0x1A04000) and FG (0x1A04002), bit 16 ignored.
    uint8_t read_link_register(uint32_t address);
    void write_link_register(uint32_t address, uint8_t value);
    bool link_active() const;

    // Once a frame at the end of the active part: frame number, autosave, link, vertical blank.
    void frame_tick();

    std::filesystem::path nvram_folder() const;
    void load_nvram_files();
    bool save_nvram_files();
    // The save at a session's end or before a reset: the same, waiting for the writes; false when one failed,
    // which the caller says in its own words.
    bool save_nvram_files_and_wait();
    // A backup RAM byte from the i960: a real change marks the memory for the autosave.
    void write_backup_byte(std::size_t offset, uint8_t value);

    nvram_autosave autosave{this};  // last: runs first as the board goes

private:
    void push_input(uint32_t word, bool halfword);
    void upload_word(uint32_t word);
    uint32_t function_table_word(uint32_t index) const;

    // Cabinet side.
    bool trace_enabled(const char* name) const;
    uint8_t switch_port() const;
    uint8_t gun_converter() const;
    uint8_t analog_channel(unsigned channel) const;
    void write_uart_data(uint8_t value);
    void write_uart_control(uint8_t value);
    void schedule_io();
};
