// The TGP's matrix functions. A matrix is three rotation rows and a translation row; a point is a
// row vector, so p' = x·R0 + y·R1 + z·R2 + T.
#include "boards/model1/tgp/model1_tgp_hle.h"

#include <bit>

namespace {

// These three limits must agree with the sizes of matrix_slots_, matrix_stack_ and the RAM in the
// class; the mask is ram_words less one.
constexpr uint32_t slot_count = 21;
constexpr int32_t stack_size = 32;
constexpr uint32_t ram_mask = 0x7FFF;

// out = a composed with m, element by element in row order; out may be a itself, and then each
// element reads the elements of its row already written.
void compose_into(const float* a, const model1_tgp_hle::matrix& m, float* out)
{
    // With row vectors the result applies a first and m second. Only the last row picks up m's
    // translation. The output must not be m itself, since later rows still read all of it.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j) {
            float value = a[3 * i] * m[j] + a[3 * i + 1] * m[3 + j] + a[3 * i + 2] * m[6 + j];
            if (i == 3)
                value = value + m[9 + j];
            out[3 * i + j] = value;
        }
}

}  // namespace

void model1_tgp_hle::push_matrix_words(const matrix& m)
{
    for (float value : m)
        push_output_float(value);
}

// Moves the origin within the current frame: the offset goes through the rotation rows before it
// joins the translation. Each element reads only its own old value, so updating in place is sound.
void model1_tgp_hle::translate_by(float x, float y, float z)
{
    matrix& m = current_matrix_;
    for (int j = 0; j < 3; ++j)
        m[9 + j] = x * m[j] + y * m[3 + j] + z * m[6 + j] + m[9 + j];
}

// A push at depth 32 is ignored, so the pop that pairs with it returns an earlier matrix.
void model1_tgp_hle::push_matrix()
{
    if (matrix_stack_depth_ != stack_size)
        matrix_stack_[static_cast<std::size_t>(matrix_stack_depth_++)] = current_matrix_;
}

// On an empty stack the current matrix stays as it is.
void model1_tgp_hle::pop_matrix()
{
    if (matrix_stack_depth_ != 0)
        current_matrix_ = matrix_stack_[static_cast<std::size_t>(--matrix_stack_depth_)];
}

// Only the depth changes; the current matrix and the stored entries keep their values.
void model1_tgp_hle::clear_matrix_stack()
{
    matrix_stack_depth_ = 0;
}

// The index is consumed even when it is out of range, which keeps later words aligned.
void model1_tgp_hle::store_matrix_slot()
{
    const uint32_t i = pop_input_word();
    if (i < slot_count)
        matrix_slots_[i] = current_matrix_;
}

void model1_tgp_hle::load_matrix_slot()
{
    const uint32_t i = pop_input_word();
    if (i < slot_count)
        current_matrix_ = matrix_slots_[i];
}

// A bad index still answers twelve zeros, so the reader gets the number of words it expects.
void model1_tgp_hle::read_matrix_slot()
{
    const uint32_t i = pop_input_word();
    push_matrix_words(i < slot_count ? matrix_slots_[i] : matrix{});
}

// With a == b each element reads the slot as the earlier elements of its row left it.
void model1_tgp_hle::compose_matrix_slot()
{
    const uint32_t a = pop_input_word();
    const uint32_t b = pop_input_word();
    if (a >= slot_count || b >= slot_count)
        return;
    // Slot a is applied first and the current matrix second, with the result going to slot b.
    compose_into(matrix_slots_[a].data(), current_matrix_, matrix_slots_[b].data());
}

void model1_tgp_hle::load_matrix()
{
    for (float& value : current_matrix_)
        value = pop_input_float();
}

void model1_tgp_hle::read_matrix()
{
    push_matrix_words(current_matrix_);
}

void model1_tgp_hle::read_translation()
{
    for (int j = 9; j < 12; ++j)
        push_output_float(current_matrix_[j]);
}

void model1_tgp_hle::identity_matrix()
{
    current_matrix_ = identity;
}

// The translation row is kept.
void model1_tgp_hle::reset_rotation()
{
    for (int j = 0; j < 9; ++j)
        current_matrix_[j] = identity[j];
}

void model1_tgp_hle::multiply_matrix()
{
    matrix n;
    for (float& value : n)
        value = pop_input_float();
    // The copy is needed because the output overwrites the current matrix while its rows are still
    // being read. The incoming matrix applies first: without rotation, translations 1 and 10 give
    // 11.
    const matrix m = current_matrix_;
    compose_into(n.data(), m, current_matrix_.data());
}

void model1_tgp_hle::translate_matrix()
{
    // Named locals fix the pop order, which function arguments would leave unspecified.
    const float x = pop_input_float();
    const float y = pop_input_float();
    const float z = pop_input_float();
    translate_by(x, y, z);
}

void model1_tgp_hle::scale_matrix()
{
    // A braced list evaluates left to right, so the factors arrive as x, y, z. Each scales a whole
    // rotation row and leaves the translation alone.
    const float scale[3] = {pop_input_float(), pop_input_float(), pop_input_float()};
    for (int row = 0; row < 3; ++row)
        for (int j = 0; j < 3; ++j)
            current_matrix_[3 * row + j] = current_matrix_[3 * row + j] * scale[row];
}

// Puts the rotation ahead of the current transform by mixing rows 1 and 2. At 0x4000 the sine is 1
// and the cosine 0, so R1 becomes -R2 and R2 becomes the old R1.
void model1_tgp_hle::rotate_x()
{
    const uint32_t a = pop_input_word();
    const float s = angle_sine(a), c = angle_cosine(a);
    matrix& m = current_matrix_;
    for (int j = 0; j < 3; ++j) {
        // Both old values are saved first because each new element needs both.
        const float r1 = m[3 + j], r2 = m[6 + j];
        m[3 + j] = r1 * c - r2 * s;
        m[6 + j] = r1 * s + r2 * c;
    }
}

// The sine has the opposite sign to the other two rotations: at 0x4000 R0 becomes R2 and R2
// becomes -R0.
void model1_tgp_hle::rotate_y()
{
    const uint32_t a = pop_input_word();
    const float s = angle_sine(a), c = angle_cosine(a);
    matrix& m = current_matrix_;
    for (int j = 0; j < 3; ++j) {
        const float r0 = m[j], r2 = m[6 + j];
        m[j] = r0 * c + r2 * s;
        m[6 + j] = r2 * c - r0 * s;
    }
}

// At 0x4000 R0 becomes -R1 and R1 becomes the old R0.
void model1_tgp_hle::rotate_z()
{
    const uint32_t a = pop_input_word();
    const float s = angle_sine(a), c = angle_cosine(a);
    matrix& m = current_matrix_;
    for (int j = 0; j < 3; ++j) {
        const float r0 = m[j], r1 = m[3 + j];
        m[j] = r0 * c - r1 * s;
        m[3 + j] = r0 * s + r1 * c;
    }
}

void model1_tgp_hle::transform_point()
{
    const float x = pop_input_float();
    const float y = pop_input_float();
    const float z = pop_input_float();
    const matrix& m = current_matrix_;
    for (int j = 0; j < 3; ++j)
        push_output_float(x * m[j] + y * m[3 + j] + z * m[6 + j] + m[9 + j]);
}

// A NaN coordinate compares false both ways and so counts as inside.
void model1_tgp_hle::bounds_test()
{
    const float x = pop_input_float();
    const float y = pop_input_float();
    const float z = pop_input_float();
    const matrix& m = current_matrix_;
    const float p0 = x * m[0] + y * m[3] + z * m[6] + m[9];
    const float p2 = x * m[2] + y * m[5] + z * m[8] + m[11];
    // 1 means outside, and a point exactly on a limit is inside. The height is not tested, so the
    // middle word is a constant 1.
    push_output_word(p0 < bounds_[0] || p0 > bounds_[1] ? 1 : 0);
    push_output_word(1);
    push_output_word(p2 < bounds_[2] || p2 > bounds_[3] ? 1 : 0);
}

void model1_tgp_hle::set_bounds()
{
    // Three unused words come first and must be popped, or the limits would be read from the wrong
    // positions.
    pop_input_word();
    pop_input_word();
    pop_input_word();
    // Each maximum arrives before its minimum, while the array stores the minimum first.
    bounds_[1] = pop_input_float();
    bounds_[0] = pop_input_float();
    bounds_[3] = pop_input_float();
    bounds_[2] = pop_input_float();
}

void model1_tgp_hle::translate_and_echo()
{
    uint32_t words[8];
    for (uint32_t& word : words)
        word = pop_input_word();
    // The words are kept raw so the echo returns their exact bits. The third word is both the z
    // offset and the first of the six echoed.
    translate_by(std::bit_cast<float>(words[0]), std::bit_cast<float>(words[1]), std::bit_cast<float>(words[2]));
    for (int k = 2; k < 8; ++k)
        push_output_word(words[k]);
}

// The product with the slot's middle column taken as 0; the multiplication by 0 is kept so an
// infinite or NaN element of R1 still gives NaN.
void model1_tgp_hle::flatten_slots()
{
    // Only the first 16 slots take part, the same ones that are saved to and loaded from RAM.
    for (uint32_t slot = 0; slot < 16; ++slot) {
        matrix flat = matrix_slots_[slot];
        for (int i = 0; i < 4; ++i)
            flat[3 * i + 1] = 0.0f;
        compose_into(flat.data(), current_matrix_, matrix_slots_[slot].data());
    }
}

// Every RAM index of a block is reduced to 15 bits, so a block that reaches past the end wraps.
void model1_tgp_hle::load_matrix_from_ram()
{
    const uint32_t a = pop_input_word();
    for (uint32_t k = 0; k < 12; ++k)
        current_matrix_[k] = std::bit_cast<float>(ram_[(a + k) & ram_mask]);
}

// Slots sit 16 words apart but fill only 12, and the four between are left untouched. From 0x100,
// slot 2 occupies 0x120 to 0x12B.
void model1_tgp_hle::save_slots_to_ram()
{
    const uint32_t a = pop_input_word();
    for (uint32_t k = 0; k < 16; ++k)
        for (uint32_t j = 0; j < 12; ++j)
            ram_[(a + 16 * k + j) & ram_mask] = std::bit_cast<uint32_t>(matrix_slots_[k][j]);
}

// Uses the same spacing as save_slots_to_ram, so a save and a load at one address restore the
// slots.
void model1_tgp_hle::load_slots_from_ram()
{
    const uint32_t a = pop_input_word();
    for (uint32_t k = 0; k < 16; ++k)
        for (uint32_t j = 0; j < 12; ++j)
            matrix_slots_[k][j] = std::bit_cast<float>(ram_[(a + 16 * k + j) & ram_mask]);
}

// Removes a base of 0x8000: 0x8010 sets the pointer to 0x0010.
void model1_tgp_hle::set_ram_pointer()
{
    ram_pointer_ = static_cast<uint16_t>(pop_input_word() - 0x8000);
}

// Subtracting one less leaves the pointer a word further on, so 0x8010 gives 0x0011.
void model1_tgp_hle::set_ram_pointer_plus_one()
{
    ram_pointer_ = static_cast<uint16_t>(pop_input_word() - 0x7FFF);
}

void model1_tgp_hle::translate_from_ram()
{
    float v[3];
    for (int k = 0; k < 3; ++k)
        v[k] = std::bit_cast<float>(ram_[(ram_pointer_ + k) & ram_mask]);
    // The pointer moves past the three words, so repeated calls walk through successive offsets.
    // From 0x7FFF it reads words 0x7FFF, 0 and 1 and ends at 0x8002, which the mask maps to word
    // 2.
    ram_pointer_ = static_cast<uint16_t>(ram_pointer_ + 3);
    translate_by(v[0], v[1], v[2]);
}
