// The Phoenix board: banked video RAM at 0x4000, two tile layers drawn a quarter turn into a
// 208 x 256 frame, the visible part of the frame reported through bit 7 of the DIP port, two
// sound-control latches passed to the host's sound hook, and the high-score table.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "boards/galaxian/galaxian_board.h"
#include "saves/high_score_store.h"

class phoenix_board_interface : public galaxian_board_interface {
public:
    static constexpr uint32_t frame_width = 208;
    static constexpr uint32_t frame_height = 256;
    static constexpr double frame_rate = 61.03515625;
    static constexpr int32_t clocks_per_frame = 45056;
    // Bit 7 of the DIP port reads 1 for the first 208 of 256 line periods.
    static constexpr int32_t last_visible_clock = 36607;

    phoenix_board_interface();

    void attach(galaxian_host& host) override;
    uint8_t read(uint16_t address, int32_t clock) override;
    void write(uint16_t address, uint8_t value) override;
    void service_high_scores() override;
    void flush_high_scores() override;
    void reset() override;
    void render(uint32_t* pixels) override;
    bool load_roms_from_zip(void* archive, std::string& error) override;
    bool load_roms_from_directory(const std::string& folder, std::string& error) override;
    void set_inputs(const cabinet_input_state& state, uint8_t* ports, std::size_t count) override;

    // For tests and the render: the board's latches as the CPU left them.
    uint8_t ram_bank() const { return ram_bank_; }
    uint8_t palette_bank() const { return palette_bank_; }
    uint8_t scroll() const { return scroll_; }
    uint8_t sound_control_a() const { return sound_a_; }
    uint8_t sound_control_b() const { return sound_b_; }
    uint8_t input_port() const { return input_port_; }
    const std::array<uint32_t, 256>& colours() const { return colours_; }
    const high_score_store& high_scores() const { return scores_; }

private:
    bool load(const void* archive, const std::string& folder, std::string& error);

    galaxian_host* host_ = nullptr;
    std::array<uint8_t, 0x4000> program_{};
    std::array<uint8_t, 0x1000> background_{};
    std::array<uint8_t, 0x1000> foreground_{};
    std::array<uint8_t, 0x200> proms_{};
    std::array<std::array<uint8_t, 0x1000>, 2> ram_{};
    std::array<uint32_t, 256> colours_{};
    uint8_t ram_bank_ = 0;
    uint8_t palette_bank_ = 0;
    uint8_t scroll_ = 0;
    uint8_t sound_a_ = 0;
    uint8_t sound_b_ = 0;
    uint8_t input_port_ = 0xFF;
    uint8_t dip_switches_ = 0x60;
    high_score_store scores_{"phoenix"};
};

std::unique_ptr<galaxian_board_interface> make_phoenix_board();
