#pragma once
// The Namco System 22 and Super System 22 session: it brings the board up, runs the 68020, the DSP
// pair and the C74 in slices of each frame so that each sees the others' shared-memory traffic,
// hands the frame to the video worker and keeps the board's EEPROM. Main thread only.
#include "boards/system22/system22_audio.h"
#include "boards/system22/c139_link.h"
#include "boards/system22/mc68020_core.h"
#include "boards/system22/system22_bus.h"
#include "boards/system22/system22_c74_mcu.h"
#include "boards/system22/system22_dsp.h"
#include "boards/system22/system22_roms.h"
#include "input/input_controller.h"
#include "session/emulator_session.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The three processor groups' cycles for one frame.
struct system22_frame_budget {
    int64_t cpu = 0, dsp = 0, mcu = 0;
};

class system22_emulator : public video_emulator_session {
public:
    static constexpr double cpu_cycles_per_frame = 410256.0;
    static constexpr double dsp_cycles_per_frame = 667734.375;
    static constexpr double mcu_cycles_per_frame = 273504.0;

    system22_emulator(std::shared_ptr<arcade_video_worker> worker, std::shared_ptr<arcade_cabinet_state> cabinet);
    ~system22_emulator() override;

    bool initialize(const std::string& rom_path, const std::string& bios_path,
                    const emulator_settings& settings) override;
    void run_frame() override;
    void reload_input_bindings() override;
    double frame_period() const override;
    void apply_settings(const emulator_settings& settings) override;
    void set_audio_paused(bool paused) override;
    operator_menu_definition build_operator_menu() override;
    void apply_operator_change(const operator_menu_edit& edit) override;

    // This frame's budgets, the fractional cycles carried to the next frame.
    system22_frame_budget take_frame_budget();
    // The slice count of the coming frame, environment switches included.
    int slice_count() const;

    // For tests and diagnostics; null until initialize builds them.
    system22_bus* board_bus() const { return bus.get(); }
    mc68020_core* main_cpu() const { return cpu.get(); }
    system22_dsp_system* dsp_system() const { return dsp.get(); }
    system22_c74_mcu* c74() const { return mcu.get(); }
    c139_link* cabinet_link() const { return link.get(); }
    audio_system* sound() const { return audio.get(); }
    uint64_t frames() const { return frame_count; }
    system22_set detected_set() const { return set; }

private:
    void disassemble_listing(const char* value);
    void open_link();
    void exchange_link();
    void cabinet_feedback();
    void dump_polygons(const std::vector<polygon_object>& list);
    void capture_frame();
    void trace_frame();
    void trace_inputs();
    rgba_color background_color() const;

    std::unique_ptr<system22_bus> bus;
    std::unique_ptr<input_controller> input;
    std::unique_ptr<audio_system> audio;
    std::unique_ptr<mc68020_core> cpu;
    std::unique_ptr<system22_dsp_system> dsp;
    std::unique_ptr<system22_c74_mcu> mcu;
    std::unique_ptr<system22_rom_set> roms;
    std::unique_ptr<c139_link> link;
    view_matrix scene_view;
    double cpu_cycle_carry = 0, dsp_cycle_carry = 0, mcu_cycle_carry = 0;
    uint64_t frame_count = 0;
    bool capture_done = false;
    uint64_t captures_taken = 0;
    uint64_t polygon_dumps_taken = 0;
    uint16_t last_led_word = 0xFFFF;
    uint64_t sprite_count = 0;
    std::string set_name;
    system22_set set = system22_set::unknown;
    bool recoil_latched = false;
    bool fire_latched = false;
    int32_t last_wheel_feedback = 0;
    bool eeprom_loaded = false;  // initialize reached its EEPROM step and left no refused file in place
};
