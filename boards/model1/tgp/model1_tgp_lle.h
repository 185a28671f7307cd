// The TGP running its own program: the MB86233 program ROM executes on one of the two interpreters
// and this class supplies what surrounds the DSP — program memory, internal RAM, the TGP RAM the
// V60 shares, the FIFOs between them, and the external bus (ROM-table function units, RAM pointer
// ports, a data-ROM window) in its Virtua Formula or standard form. Results appear only while the
// device runs. Emulation thread only; nothing locks.
#pragma once

#include "boards/model1/tgp/mb86233_core.h"
#include "boards/model1/tgp/model1_tgp_device.h"

#include <array>
#include <cstdint>
#include <vector>

class model1_tgp_lle final : public model1_tgp_device {
public:
    static constexpr std::size_t ram_words = 8192;
    static constexpr std::size_t table_words_limit = 0x10000;

    // Regions as bytes, read as little-endian words (a trailing partial word is dropped).
    // kind_2_4 is true for set kinds 2 to 4; either flag selects mb86233_core.
    model1_tgp_lle(const std::vector<uint8_t>& program_region, const std::vector<uint8_t>& data_rom_region,
                   const std::vector<uint8_t>& table_region, bool is_vformula, bool kind_2_4);
    model1_tgp_lle(const model1_tgp_lle&) = delete;
    model1_tgp_lle& operator=(const model1_tgp_lle&) = delete;

    void reset() override;
    void push_input(uint32_t word, uint32_t source_address) override;
    bool output_ready() const override { return !output_fifo.empty(); }
    uint32_t pop_output() override;
    uint16_t ram_address() const override { return window_.address(); }
    void set_ram_address(uint16_t value) override { window_.set_address(value); }
    uint32_t read_ram(uint32_t half) override { return window_.read(tgp_ram, half); }
    void write_ram(uint32_t half, uint16_t value) override { window_.write(tgp_ram, half, value); }
    bool input_pending() const override { return !input_fifo.empty(); }
    int32_t run(int32_t cycles) override;
    uint64_t unimplemented_count() const override { return 0; }
    uint32_t last_unimplemented_function() const override { return 0; }
    uint32_t last_unimplemented_address() const override { return 0; }
    uint16_t program_counter() const override { return use_mb86233 ? core.pc : native_core.pc; }
    bool is_low_level() const override { return true; }
    uint64_t dropped_words() const override { return dropped_words_; }

    // The DSP's seven ports.
    uint32_t read_program(uint16_t address) const;
    uint32_t read_data(uint16_t address);
    void write_data(uint16_t address, uint32_t value);
    uint32_t read_external(uint16_t address);
    void write_external(uint16_t address, uint32_t value);
    uint32_t read_register_file(uint16_t number);
    void write_register_file(uint16_t number, uint32_t value);

    mb86233_core core;
    mb86233_native_core native_core;
    std::vector<uint32_t> program;
    std::vector<uint32_t> data_rom;
    std::vector<uint32_t> table_rom;
    std::vector<uint32_t> internal_ram;
    std::vector<uint32_t> tgp_ram;
    tgp_fifo input_fifo;
    tgp_fifo output_fifo;
    uint32_t page = 0;
    std::array<uint32_t, 28> ext_regs{};
    bool is_vformula;
    bool kind_2_4;
    bool use_mb86233;
    bool trace;

private:
    template <typename Core>
    void bind(Core& target);
    uint32_t take_input(bool through_register_file);
    void produce(uint32_t value, bool through_register_file);
    uint32_t table(uint32_t index) const;
    uint32_t read_vformula(uint16_t address);
    void write_vformula(uint16_t address, uint32_t value);
    uint32_t read_standard(uint16_t address);
    void write_standard(uint16_t address, uint32_t value);
    void set_stall();

    tgp_ram_window window_{0x1FFF};
    uint64_t dropped_words_ = 0;
};
