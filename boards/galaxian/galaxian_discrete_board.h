// The board of the Galaxian games whose sound is discrete circuitry: Galaxian, Moon Cresta, UniWar S
// and War of the Bugs. One class; the kind picks the memory map (Moon Cresta's or Galaxian's), the
// ROM set, the fixed switch bytes, the input bits and the graphics banking. Sound-latch writes leave
// as (register, written byte) messages through the host's sound hook; the generator takes bit 0.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "boards/galaxian/galaxian_board.h"
#include "boards/galaxian/galaxian_rom_readers.h"
#include "saves/high_score_store.h"

// 0 galaxian, 1 mooncrst, 2 uniwars, 3 warofbug.
using discrete_board_kind = uint8_t;

class galaxian_discrete_board_interface : public galaxian_board_interface {
public:
    static constexpr uint32_t frame_width = 224;
    static constexpr uint32_t frame_height = 256;
    static constexpr double frame_rate = 60.606;
    static constexpr int32_t clocks_per_frame = 51200;
    static constexpr int32_t star_count = 131071;

    explicit galaxian_discrete_board_interface(discrete_board_kind kind);

    void attach(galaxian_host& host) override;
    uint8_t read(uint16_t address, int32_t clock) override;
    void write(uint16_t address, uint8_t value) override;
    void begin_frame() override;
    bool nmi_line() override;
    void service_high_scores() override;
    void flush_high_scores() override;
    void reset() override;
    void render(uint32_t* pixels) override;
    bool load_roms_from_zip(void* archive, std::string& error) override;
    bool load_roms_from_directory(const std::string& folder, std::string& error) override;
    void set_inputs(const cabinet_input_state& state, uint8_t* ports, std::size_t count) override;

    // The write bodies of the two maps; the score writer calls the Moon Cresta one directly.
    void write_mooncrst_map(uint16_t address, uint8_t value);
    void write_galaxian_map(uint16_t address, uint8_t value);

    // For tests: the board as the CPU left it.
    discrete_board_kind kind() const { return kind_; }
    const std::array<uint8_t, 0x400>& work_ram() const { return work_ram_; }
    const std::array<uint8_t, 0x400>& video_ram() const { return video_ram_; }
    const std::array<uint8_t, 0x100>& object_ram() const { return object_ram_; }
    uint32_t bank_latch(int index) const { return bank_latch_[index]; }
    uint8_t nmi_enable() const { return nmi_enable_; }
    uint8_t stars_on() const { return stars_on_; }
    uint8_t flip_x() const { return flip_x_; }
    uint8_t flip_y() const { return flip_y_; }
    uint8_t in0() const { return in0_; }
    uint8_t in1() const { return in1_; }
    uint8_t in2() const { return in2_; }
    int32_t star_position() const { return star_position_; }
    const std::vector<uint8_t>& star_table() const { return star_table_; }
    const std::array<uint32_t, 64>& star_palette() const { return star_palette_; }
    const std::array<uint32_t, 32>& palette() const { return palette_; }
    const std::vector<uint8_t>& graphics_rom() const { return graphics_rom_; }
    const high_score_store& high_scores() const { return high_scores_; }

private:
    bool load_discrete_roms(const galaxian::rom_source& source, const std::string& source_text, std::string& error);
    void send_sound(uint32_t reg, uint8_t value) const;
    void draw_stars();
    void draw_tiles();
    void draw_sprites();
    void draw_bullets();
    void plot(uint32_t line, uint32_t pixel, uint32_t colour);
    uint8_t graphics_byte(std::size_t at) const { return at < graphics_rom_.size() ? graphics_rom_[at] : 0; }

    discrete_board_kind kind_;
    galaxian_host* host_ = nullptr;
    std::vector<uint8_t> program_rom_;
    std::array<uint8_t, 0x400> work_ram_{};
    std::array<uint8_t, 0x400> video_ram_{};
    std::array<uint8_t, 0x100> object_ram_{};
    std::vector<uint8_t> graphics_rom_;
    uint64_t plane_offset_ = 0;
    std::array<uint32_t, 32> palette_{};
    std::array<uint32_t, 256 * 256> frame_{};
    uint8_t stars_on_ = 0;
    uint8_t flip_x_ = 0;
    uint8_t flip_y_ = 0;
    std::array<uint32_t, 3> bank_latch_{};
    std::vector<uint8_t> star_table_;
    std::array<uint32_t, 64> star_palette_{};
    int32_t star_position_ = 0;
    uint8_t in0_ = 0xFF;
    uint8_t in1_ = 0x80;
    uint8_t in2_ = 0;
    uint8_t in0_fixed_ = 0;
    uint8_t in1_fixed_ = 0;
    uint8_t dip_switches_ = 0;
    uint8_t nmi_enable_ = 0;
    uint8_t nmi_pending_ = 0;
    high_score_store high_scores_;
};

// kind 0-3; the one constructor behind every discrete set.
std::unique_ptr<galaxian_board_interface> make_galaxian_discrete_board(discrete_board_kind kind);
