/*
 * Runs TGP functions as host C++ handlers picked from a table by function number. Each pushed word
 * enters the input FIFO and triggers dispatch, which runs a function once its word and all its
 * arguments are queued. Handlers are called with no parameters: arguments come from the input FIFO
 * through the pop helpers, and results go out through the push helpers for pop_output to collect.
 * The matrices, accumulator, RAM pointer and skip counters are members, so the order of the words
 * decides what a function sees.
 */
#include "boards/model1/tgp/model1_tgp_hle.h"

#include <bit>
#include <cmath>

namespace {

// One 16-bit angle unit, 2π / 65536: 0x4000 is a quarter turn and 0x8000 a half turn.
constexpr double angle_to_radians = 9.587379924285257e-05;

}  // namespace

using hle = model1_tgp_hle;

// Numbers without a function have a null handler.
const std::array<hle::function_entry, hle::function_count> hle::functions = [] {
    std::array<function_entry, function_count> table{};
    // inputs is how many argument words must follow the function word before dispatch calls the
    // handler. If a handler popped more than that, it could get 0xFFFFFFFF for words that had not
    // arrived yet.
    const auto set = [&](std::size_t number, void (hle::*handler)(), uint8_t inputs) {
        table[number] = {handler, inputs};
    };
    set(0x00, &hle::add_floats, 2);
    set(0x01, &hle::subtract_floats, 2);
    set(0x02, &hle::multiply_floats, 2);
    set(0x03, &hle::divide_floats, 2);
    set(0x05, &hle::push_matrix, 0);
    set(0x06, &hle::pop_matrix, 0);
    set(0x07, &hle::load_matrix, 12);
    set(0x08, &hle::clear_matrix_stack, 0);
    set(0x09, &hle::multiply_matrix, 12);
    set(0x0A, &hle::vector_angle, 2);
    set(0x0D, &hle::set_table_base, 1);
    set(0x0E, &hle::set_sphere, 4);
    set(0x0F, &hle::point_angle, 4);
    set(0x10, &hle::identity_matrix, 0);
    set(0x11, &hle::read_matrix, 0);
    set(0x12, &hle::translate_matrix, 3);
    set(0x13, &hle::scale_matrix, 3);
    set(0x14, &hle::rotate_x, 1);
    set(0x15, &hle::rotate_y, 1);
    set(0x16, &hle::rotate_z, 1);
    set(0x18, &hle::read_quad, 1);
    set(0x1A, &hle::transform_point, 3);
    set(0x1B, &hle::sine, 1);
    set(0x1C, &hle::cosine, 1);
    set(0x1D, &hle::scaled_sine, 2);
    set(0x1E, &hle::scaled_cosine, 2);
    set(0x1F, &hle::distance_3d, 6);
    set(0x24, &hle::set_accumulator, 1);
    set(0x25, &hle::read_accumulator, 0);
    set(0x26, &hle::accumulate_add, 1);
    set(0x27, &hle::accumulate_subtract, 1);
    set(0x28, &hle::accumulate_multiply, 1);
    set(0x29, &hle::accumulate_divide, 1);
    set(0x2A, &hle::six_zeros, 3);
    set(0x2B, &hle::four_zeros, 6);
    set(0x2C, &hle::read_quad_centre, 1);
    set(0x2D, &hle::square_root, 1);
    set(0x2E, &hle::sphere_distance, 3);
    set(0x30, &hle::read_quad_attribute, 1);
    set(0x31, &hle::ignore_twelve, 12);
    set(0x32, &hle::minus_one, 3);
    set(0x36, &hle::ground_height, 4);
    set(0x40, &hle::set_circle, 3);
    set(0x41, &hle::circle_distance, 2);
    set(0x43, &hle::distance_2d, 4);
    set(0x47, &hle::polar_offset, 4);
    set(0x48, &hle::closest_approach, 12);
    set(0x4A, &hle::store_matrix_slot, 1);
    set(0x4B, &hle::load_matrix_slot, 1);
    set(0x4D, &hle::compose_matrix_slot, 2);
    set(0x4E, &hle::read_matrix_slot, 1);
    set(0x4F, &hle::reset_rotation, 0);
    set(0x50, &hle::no_operation, 0);
    set(0x52, &hle::read_translation, 0);
    set(0x54, &hle::save_slots_to_ram, 1);
    set(0x55, &hle::load_slots_from_ram, 1);
    set(0x56, &hle::set_ram_pointer, 1);
    set(0x57, &hle::bounds_test, 3);
    set(0x59, &hle::set_count, 4);
    set(0x5C, &hle::discard_four, 4);
    set(0x5D, &hle::discard_one, 1);
    set(0x5E, &hle::discard_one, 1);
    set(0x5F, &hle::flatten_slots, 0);
    set(0x60, &hle::load_matrix_from_ram, 1);
    set(0x61, &hle::translate_from_ram, 0);
    set(0x62, &hle::skip_words, 1);
    set(0x63, &hle::no_operation, 0);
    set(0x64, &hle::random_values, 0);
    set(0x65, &hle::set_bounds, 7);
    set(0x66, &hle::translate_and_echo, 8);
    set(0x67, &hle::set_ram_pointer_plus_one, 1);
    return table;
}();

model1_tgp_hle::model1_tgp_hle() : ram_(ram_words, 0)
{
    model1_tgp_hle::reset();
}

void model1_tgp_hle::load_tables(const std::vector<uint8_t>& bytes)
{
    // The division rounds down, so one to three trailing bytes are ignored: 10 bytes give 2 words.
    data_rom_.assign(bytes.size() / 4, 0);
    // Words are assembled low byte first whatever the host's byte order: 78 56 34 12 becomes
    // 0x12345678.
    for (std::size_t i = 0; i < data_rom_.size(); ++i)
        data_rom_[i] = static_cast<uint32_t>(bytes[4 * i]) | static_cast<uint32_t>(bytes[4 * i + 1]) << 8 |
                       static_cast<uint32_t>(bytes[4 * i + 2]) << 16 | static_cast<uint32_t>(bytes[4 * i + 3]) << 24;
}

// Keeps the data ROM, the generator state, the last push address, bounds, circle, table base
// and sphere.
void model1_tgp_hle::reset()
{
    input_.clear();
    output_.clear();
    std::fill(ram_.begin(), ram_.end(), 0);
    current_matrix_ = identity;
    matrix_stack_ = {};
    matrix_slots_ = {};
    matrix_stack_depth_ = 0;
    accumulator_ = 0;
    // With a zero target, dispatch takes the next word as a function word instead of discarding
    // it.
    skip_count_ = 0;
    skip_target_ = 0;
    count_register_ = 0;
    ram_pointer_ = 0;
    window_.reset();
    unimplemented_count_ = 0;
    last_unimplemented_function_ = 0;
    last_unimplemented_address_ = 0;
    dropped_words_ = 0;
}

void model1_tgp_hle::push_input(uint32_t word, uint32_t source_address)
{
    // Stored before dispatch, which copies it when it meets an unimplemented function.
    last_push_address_ = source_address;
    if (!input_.push(word))
        ++dropped_words_;
    dispatch();
}

uint32_t model1_tgp_hle::pop_output()
{
    return output_.empty() ? 0xFFFFFFFFu : output_.pop();
}

void model1_tgp_hle::dispatch()
{
    // An unfinished skip carries over between calls. With a target of 5 and 2 words queued, both
    // are dropped, the count stays at 2 and the next 3 words pushed are dropped too.
    if (skip_target_ != 0) {
        while (skip_count_ < skip_target_ && !input_.empty()) {
            input_.pop();
            ++skip_count_;
        }
        if (skip_count_ == skip_target_)
            skip_count_ = skip_target_ = 0;
        if (input_.empty())
            return;
    }
    while (!input_.empty()) {
        // Only peeked, so the function word stays at the head while its arguments are still
        // arriving.
        const uint32_t word = input_.front();
        // The number sits in bits 23 and up: 0x0A000000 gives 0x14, rotate_x.
        const uint32_t number = word >> 23;
        // The limit is tested first because it bounds the table index: 0x33FFFFFF >> 23 is 0x67,
        // the highest number in the table.
        if (word > 0x33FFFFFFu || functions[number].handler == nullptr) {
            ++unimplemented_count_;
            last_unimplemented_function_ = number;
            last_unimplemented_address_ = last_push_address_;
            input_.pop();
            return;
        }
        const function_entry& entry = functions[number];
        // The extra 1 is the function word itself: transform_point, with 3 inputs, waits for 4
        // queued words.
        if (input_.size() < 1u + entry.inputs)
            return;
        // Removed before the call so that the handler's first pop yields its first argument.
        input_.pop();
        (this->*entry.handler)();
    }
}

uint32_t model1_tgp_hle::pop_input_word()
{
    return input_.empty() ? 0xFFFFFFFFu : input_.pop();
}

float model1_tgp_hle::pop_input_float()
{
    return std::bit_cast<float>(pop_input_word());
}

void model1_tgp_hle::push_output_word(uint32_t word)
{
    // When the output FIFO is full the new result is lost and the older ones stay. The counter is
    // shared with dropped input words.
    if (!output_.push(word))
        ++dropped_words_;
}

void model1_tgp_hle::push_output_float(float value)
{
    push_output_word(std::bit_cast<uint32_t>(value));
}

float model1_tgp_hle::angle_sine(uint32_t angle)
{
    // Only the low 16 bits count, so angles wrap at a full turn.
    const uint16_t a = static_cast<uint16_t>(angle);
    // Matches both 0 and 0x8000. The exact cases matter because the sine of a rounded π is a tiny
    // non-zero value.
    if ((a & 0x7FFF) == 0)
        return 0.0f;
    if (a == 0x4000)
        return 1.0f;
    if (a == 0xC000)
        return -1.0f;
    // The signed cast maps the angle to -π up to just under π: 0xE000 becomes -8192, about -0.785
    // radians, with sine about -0.707.
    return static_cast<float>(std::sin(static_cast<int16_t>(a) * angle_to_radians));
}

float model1_tgp_hle::angle_cosine(uint32_t angle)
{
    const uint16_t a = static_cast<uint16_t>(angle);
    // Matches 0x4000 and 0xC000, the two quarter turns where the cosine must be exactly zero.
    if ((a & 0x7FFF) == 0x4000)
        return 0.0f;
    if (a == 0)
        return 1.0f;
    if (a == 0x8000)
        return -1.0f;
    return static_cast<float>(std::cos(static_cast<int16_t>(a) * angle_to_radians));
}

uint32_t model1_tgp_hle::advance_random()
{
    // A linear congruential step modulo 2^32 through unsigned wraparound: a state of 0 gives
    // 1013904223. The result is also the next state, so each call changes all later values.
    random_state_ = random_state_ * 1664525u + 1013904223u;
    return random_state_;
}
