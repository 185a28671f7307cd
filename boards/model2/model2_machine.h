// The emulated Model 2 board as its session drives it: owns the loaded image set and the board record,
// builds and resets the board, and runs one video frame at a time as a fixed schedule of slices in which
// the i960, the I/O side and the TGP advance in turn. The session's worker thread only.
#pragma once

#include "boards/model2/model2_board.h"
#include "boards/model2/model2_sets.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

class model2_machine {
public:
    static constexpr uint32_t cycles_per_frame = 434600;
    static constexpr uint32_t active_lines = 384, blank_lines = 40;
    static constexpr int default_slices_per_line = 4, max_slices_per_line = 64;

    model2_machine();
    ~model2_machine();
    model2_machine(const model2_machine&) = delete;
    model2_machine& operator=(const model2_machine&) = delete;

    // Loads the set at rom_path, builds the board on it and resets it; the loader's text on standard
    // error and false when the set does not load.
    bool initialize(const std::string& rom_path);
    // The same from a loaded result (no checks): what initialize does once the set has loaded.
    void install(model2_rom_load_result loaded);
    void reset();
    void save_nvram_and_reset();
    // One frame; with render the software renderer also draws it.
    void run_frame(bool render);
    void run_slice(int32_t cycles);
    bool save_nvram();
    // The save at the session's end: waits for the writes; false when one failed (not yet told).
    bool save_nvram_and_wait();
    void update_interrupts() { board_->update_interrupt_lines(); }
    void render_frame();
    // The hand-over to the video worker: the layers drawn again when they changed, then the frame.
    void update_layers();
    model2_gpu_frame gpu_frame();

    void set_inputs(const cabinet_input_state& record) { board_->set_inputs(record); }
    bool set_link_type(unsigned type) { return board_->set_link_type(type); }
    void receive_uart_byte(uint8_t value) { board_->receive_uart_byte(value); }
    void set_sound_output(std::function<void(uint8_t)> callback) { board_->set_sound_output(std::move(callback)); }
    bool link_active() const { return board_->link_active(); }
    uint32_t i960_pc() const { return board_->i960.ip; }
    uint16_t tgp_pc() const { return board_->tgp.pc; }
    const model2_video::model2_geometry_state& geometry_state() const { return board_->geometry; }
    uint64_t unmapped_read_count() const { return board_->memory.unmapped_reads; }
    uint64_t unmapped_write_count() const { return board_->memory.unmapped_writes; }

    model2_set set_id() const { return set_id_; }
    model2_set image_set_id() const { return image_set_id_; }
    uint64_t frame_number() const { return frame_number_; }
    uint64_t total_cycles() const { return total_cycles_; }
    double cycle_carry() const { return cycle_carry_; }
    const std::string& fault_text() const { return fault_text_; }
    model2_board& board() { return *board_; }
    const model2_board& board() const { return *board_; }
    const model2_rom_images& images() const { return images_; }

private:
    int slices_per_line() const;
    // Slices of one part of the frame: n slices sharing total cycles, slice k ending at k x total / n.
    void run_part(int64_t total, int64_t n);
    void run_geometry();
    void print_frame_lines(double geometry_ms) const;

    model2_set set_id_ = model2_set::none;
    model2_rom_images images_;
    model2_set image_set_id_ = model2_set::none;
    std::unique_ptr<model2_board> board_;
    uint64_t frame_number_ = 0;
    uint64_t total_cycles_ = 0;
    double cycle_carry_ = 0.0;
    std::string fault_text_;
    uint64_t texture_generation_sent_ = 0;
    uint64_t palette_generation_sent_ = 0;
};
