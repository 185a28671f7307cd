// The Model 2 board record: one large state on which the memory map, the TGP bus, the link, the
// I/O and the saved memory operate. Each part keeps its members in its own section; this file
// starts with the ROM image set and the TGP side (the two FIFOs between the i960 and the geometry
// DSP, the program upload, and what the DSP reaches through its callbacks). Worker thread only.
#pragma once

#include "boards/model1/tgp/mb86233_core.h"
#include "boards/model2/model2_sets.h"

#include <array>
#include <cstddef>
#include <cstdint>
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

    // The seven callbacks of a TGP core on this board; the FIFO ports set its wait flags.
    void install_tgp_callbacks(mb86233_native_core& core);

private:
    void push_input(uint32_t word, bool halfword);
    void upload_word(uint32_t word);
    uint32_t function_table_word(uint32_t index) const;
};
