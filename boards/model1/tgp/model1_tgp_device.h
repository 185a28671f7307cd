// The TGP as the V60 bus and the frame loop see it: an input FIFO of function and argument words,
// an output FIFO of results, and TGP RAM through a 16-bit address register (bit 15 auto-increment)
// and a latch that moves one 32-bit word as two halves. Emulation thread only; nothing locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class model1_tgp_device {
public:
    virtual ~model1_tgp_device() = default;

    // Power-on state: both FIFOs empty, RAM zero, address register and latch 0.
    virtual void reset() = 0;
    // source_address is the V60's program counter at the write.
    virtual void push_input(uint32_t word, uint32_t source_address) = 0;
    virtual bool output_ready() const = 0;
    // The oldest result, or 0xFFFFFFFF (nothing removed) when there is none.
    virtual uint32_t pop_output() = 0;
    virtual uint16_t ram_address() const = 0;
    virtual void set_ram_address(uint16_t value) = 0;
    // Bit 0 of half picks the half; the caller keeps the low 16 bits of the answer.
    virtual uint32_t read_ram(uint32_t half) = 0;
    virtual void write_ram(uint32_t half, uint16_t value) = 0;
    virtual bool input_pending() const = 0;
    virtual int32_t run(int32_t cycles) = 0;
    virtual uint64_t unimplemented_count() const = 0;
    virtual uint32_t last_unimplemented_function() const = 0;
    virtual uint32_t last_unimplemented_address() const = 0;
    virtual uint16_t program_counter() const = 0;
    virtual bool is_low_level() const = 0;
    // Words dropped because their FIFO was full.
    virtual uint64_t dropped_words() const = 0;
};

// A bounded FIFO of 32-bit words. Its storage grows by doubling and is kept, so a steady stream
// allocates nothing once it has seen its largest backlog.
class tgp_fifo {
public:
    static constexpr std::size_t capacity_limit = 1u << 20;

    bool empty() const { return count_ == 0; }
    bool full() const { return count_ == capacity_limit; }
    std::size_t size() const { return count_; }
    // False (nothing stored) when the FIFO already holds capacity_limit words.
    bool push(uint32_t word)
    {
        if (count_ == slots_.size()) {
            if (full())
                return false;
            grow();
        }
        slots_[(head_ + count_) & (slots_.size() - 1)] = word;
        ++count_;
        return true;
    }
    uint32_t front() const { return slots_[head_]; }
    // Only when not empty.
    uint32_t pop()
    {
        const uint32_t word = slots_[head_];
        head_ = (head_ + 1) & (slots_.size() - 1);
        --count_;
        return word;
    }
    void clear()
    {
        head_ = 0;
        count_ = 0;
    }

private:
    void grow()
    {
        std::vector<uint32_t> bigger(slots_.empty() ? 64 : slots_.size() * 2);
        for (std::size_t i = 0; i < count_; ++i)
            bigger[i] = slots_[(head_ + i) & (slots_.size() - 1)];
        slots_.swap(bigger);
        head_ = 0;
    }

    std::vector<uint32_t> slots_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
};

// The V60 side of TGP RAM. The increment is a 16-bit addition on the whole register, so 0xFFFF
// wraps to 0x0000 and clears the flag; only half 1 advances it.
class tgp_ram_window {
public:
    explicit tgp_ram_window(uint16_t word_mask) : mask_(word_mask) {}

    uint16_t address() const { return address_; }
    void set_address(uint16_t value) { address_ = value; }
    uint16_t word_index() const { return static_cast<uint16_t>(address_ & mask_); }

    uint32_t read(const std::vector<uint32_t>& ram, uint32_t half)
    {
        const uint32_t word = ram[word_index()] >> (16 * (half & 1));
        if (half & 1)
            advance();
        return word;
    }
    void write(std::vector<uint32_t>& ram, uint32_t half, uint16_t value)
    {
        if (half & 1) {
            latch_ = (latch_ & 0x0000FFFFu) | static_cast<uint32_t>(value) << 16;
            ram[word_index()] = latch_;
            advance();
        } else {
            latch_ = (latch_ & 0xFFFF0000u) | value;
        }
    }
    void reset()
    {
        address_ = 0;
        latch_ = 0;
    }

private:
    void advance()
    {
        if (address_ & 0x8000)
            address_ = static_cast<uint16_t>(address_ + 1);
    }

    uint16_t mask_;
    uint16_t address_ = 0;
    uint32_t latch_ = 0;
};
