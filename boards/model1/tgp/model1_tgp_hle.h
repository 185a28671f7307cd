// The TGP computed in host code: each function word the V60 pushes is looked up by its top nine
// bits and run as soon as its last argument arrives, so results are ready before the V60 reads.
// Single precision throughout, each product rounded and sums taken left to right (these sources
// build without contraction). Emulation thread only.
#pragma once

#include "boards/model1/tgp/model1_tgp_device.h"

#include <array>
#include <cstdint>
#include <vector>

class model1_tgp_hle final : public model1_tgp_device {
public:
    using matrix = std::array<float, 12>;
    static constexpr std::size_t ram_words = 32768;
    static constexpr std::size_t function_count = 104;
    static constexpr matrix identity{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};

    model1_tgp_hle();

    // The data ROM as little-endian 32-bit words; a trailing partial word is dropped.
    void load_tables(const std::vector<uint8_t>& bytes);

    void reset() override;
    void push_input(uint32_t word, uint32_t source_address) override;
    bool output_ready() const override { return !output_.empty(); }
    uint32_t pop_output() override;
    uint16_t ram_address() const override { return window_.address(); }
    void set_ram_address(uint16_t value) override { window_.set_address(value); }
    uint32_t read_ram(uint32_t half) override { return window_.read(ram_, half); }
    void write_ram(uint32_t half, uint16_t value) override { window_.write(ram_, half, value); }
    bool input_pending() const override { return false; }
    int32_t run(int32_t cycles) override { return cycles; }
    uint64_t unimplemented_count() const override { return unimplemented_count_; }
    uint32_t last_unimplemented_function() const override { return last_unimplemented_function_; }
    uint32_t last_unimplemented_address() const override { return last_unimplemented_address_; }
    uint16_t program_counter() const override { return 0; }
    bool is_low_level() const override { return false; }
    uint64_t dropped_words() const override { return dropped_words_; }

    // Queries for the board's diagnostics and tests.
    const std::vector<uint32_t>& data_rom() const { return data_rom_; }
    uint32_t ram_word(std::size_t index) const { return ram_[index & (ram_words - 1)]; }
    void set_ram_word(std::size_t index, uint32_t value) { ram_[index & (ram_words - 1)] = value; }
    uint16_t ram_pointer() const { return ram_pointer_; }
    uint32_t random_state() const { return random_state_; }
    uint32_t count_register() const { return count_register_; }
    int32_t matrix_stack_depth() const { return matrix_stack_depth_; }
    const matrix& current_matrix() const { return current_matrix_; }

    // The sine and cosine of a 16-bit angle (0x4000 a quarter turn), exact at the quarter turns.
    static float angle_sine(uint32_t angle);
    static float angle_cosine(uint32_t angle);

private:
    struct function_entry {
        void (model1_tgp_hle::*handler)();
        uint8_t inputs;
    };
    static const std::array<function_entry, function_count> functions;

    void dispatch();
    uint32_t pop_input_word();
    float pop_input_float();
    void push_output_word(uint32_t word);
    void push_output_float(float value);
    uint32_t advance_random();
    float data_float(uint32_t index) const;
    uint32_t data_word(uint32_t index) const;
    void translate_by(float x, float y, float z);
    void push_matrix_words(const matrix& m);
    void push_quad_words(uint32_t q, uint32_t first, uint32_t count);
    void take_and_answer_zeros(int inputs, int outputs);

    // Matrix functions.
    void push_matrix();
    void pop_matrix();
    void load_matrix();
    void clear_matrix_stack();
    void multiply_matrix();
    void identity_matrix();
    void read_matrix();
    void translate_matrix();
    void scale_matrix();
    void rotate_x();
    void rotate_y();
    void rotate_z();
    void transform_point();
    void store_matrix_slot();
    void load_matrix_slot();
    void compose_matrix_slot();
    void read_matrix_slot();
    void reset_rotation();
    void read_translation();
    void save_slots_to_ram();
    void load_slots_from_ram();
    void set_ram_pointer();
    void bounds_test();
    void flatten_slots();
    void load_matrix_from_ram();
    void translate_from_ram();
    void set_bounds();
    void translate_and_echo();
    void set_ram_pointer_plus_one();

    // Scalar, angle and distance functions.
    void add_floats();
    void subtract_floats();
    void multiply_floats();
    void divide_floats();
    void vector_angle();
    void set_sphere();
    void point_angle();
    void sine();
    void cosine();
    void scaled_sine();
    void scaled_cosine();
    void distance_3d();
    void set_accumulator();
    void read_accumulator();
    void accumulate_add();
    void accumulate_subtract();
    void accumulate_multiply();
    void accumulate_divide();
    void six_zeros();
    void four_zeros();
    void square_root();
    void sphere_distance();
    void ignore_twelve();
    void minus_one();
    void set_circle();
    void circle_distance();
    void distance_2d();
    void polar_offset();
    void closest_approach();
    void no_operation();
    void set_count();
    void discard_four();
    void discard_one();
    void skip_words();
    void random_values();

    // Quad table queries.
    void set_table_base();
    void read_quad();
    void read_quad_centre();
    void read_quad_attribute();
    void ground_height();

    tgp_fifo input_;
    tgp_fifo output_;
    std::vector<uint32_t> data_rom_;
    std::vector<uint32_t> ram_;
    uint32_t last_push_address_ = 0;
    uint32_t random_state_ = 0x1F123BB5;
    uint32_t skip_count_ = 0;
    uint32_t skip_target_ = 0;
    uint32_t count_register_ = 0;
    uint16_t ram_pointer_ = 0;
    tgp_ram_window window_{0x7FFF};
    matrix current_matrix_{};
    std::array<matrix, 32> matrix_stack_{};
    std::array<matrix, 21> matrix_slots_{};
    int32_t matrix_stack_depth_ = 0;
    uint32_t accumulator_ = 0;
    std::array<float, 4> bounds_{};  // x minimum, x maximum, z minimum, z maximum
    std::array<float, 3> circle_{};  // centre x, centre y, radius
    int32_t table_base_ = 0;
    std::array<float, 4> sphere_{};  // centre x, y, z, radius
    uint64_t unimplemented_count_ = 0;
    uint32_t last_unimplemented_function_ = 0;
    uint32_t last_unimplemented_address_ = 0;
    uint64_t dropped_words_ = 0;
};
