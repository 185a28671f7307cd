// The TGP as a calculator: arithmetic, the accumulator, angles, distances, counting, skipping,
// the value generator and the functions that only take their words or answer with constants.
#include "boards/model1/tgp/model1_tgp_hle.h"

#include <bit>
#include <cmath>

namespace {

constexpr double pi = 3.14159265358979323846;

// The direction of (x, y) as a sign-extended 16-bit angle word.
uint32_t direction_word(float x, float y)
{
    // The axes are answered before atan2, so they give exact words. (0, 0) counts as the positive
    // x direction and gives 0; a negative x gives 0xFFFF8000, which is -32768.
    if (y == 0.0f)
        return x >= 0.0f ? 0u : 0xFFFF8000u;
    if (x == 0.0f)
        return y >= 0.0f ? 0x4000u : 0xFFFFC000u;
    // 32768 units make half a turn, so (1, 1) gives 8192.
    const double turns = std::atan2(static_cast<double>(y), static_cast<double>(x)) * 32768.0 / pi;
    // The test has to come before the cast, because converting NaN to an integer is undefined.
    if (std::isnan(turns))
        return 0;
    // The cast truncates towards zero. A y just above 0 with a negative x can round to 32768,
    // which the 16-bit cast wraps to -32768, the word that y = 0 gives.
    const int32_t whole = static_cast<int32_t>(turns);
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(whole & 0xFFFF)));
}

}  // namespace

void model1_tgp_hle::add_floats()
{
    const float a = pop_input_float();
    const float b = pop_input_float();
    push_output_float(a + b);
}

void model1_tgp_hle::subtract_floats()
{
    // One statement per pop fixes the order: the first word is the minuend. C++ leaves open which
    // side of pop - pop runs first.
    const float a = pop_input_float();
    const float b = pop_input_float();
    push_output_float(a - b);
}

void model1_tgp_hle::multiply_floats()
{
    const float a = pop_input_float();
    const float b = pop_input_float();
    push_output_float(a * b);
}

void model1_tgp_hle::divide_floats()
{
    const float a = pop_input_float();
    const float b = pop_input_float();
    // Zero of either sign answers with the word 0 instead of an infinity or NaN. Both operands are
    // off the FIFO by now, so the next function's words stay in step.
    if (b == 0.0f) {
        push_output_word(0);
        return;
    }
    // Rounding happens twice, once here and once in the product, so the last bit can differ from
    // that of a / b.
    const float reciprocal = 1.0f / b;
    push_output_float(reciprocal * a);
}

// A negative operand answers NaN.
void model1_tgp_hle::square_root()
{
    push_output_float(std::sqrt(pop_input_float()));
}

// The accumulator is kept as a raw word: set and read pass its bits through unchanged, and just
// the arithmetic functions view it as a float.
void model1_tgp_hle::set_accumulator()
{
    accumulator_ = pop_input_word();
}

void model1_tgp_hle::read_accumulator()
{
    push_output_word(accumulator_);
}

void model1_tgp_hle::accumulate_add()
{
    const float x = pop_input_float();
    accumulator_ = std::bit_cast<uint32_t>(x + std::bit_cast<float>(accumulator_));
}

void model1_tgp_hle::accumulate_subtract()
{
    const float x = pop_input_float();
    accumulator_ = std::bit_cast<uint32_t>(std::bit_cast<float>(accumulator_) - x);
}

void model1_tgp_hle::accumulate_multiply()
{
    const float x = pop_input_float();
    accumulator_ = std::bit_cast<uint32_t>(x * std::bit_cast<float>(accumulator_));
}

// Divides without the zero test of divide_floats: a zero divisor leaves an infinity, or NaN for 0
// / 0, in the accumulator.
void model1_tgp_hle::accumulate_divide()
{
    const float x = pop_input_float();
    accumulator_ = std::bit_cast<uint32_t>(std::bit_cast<float>(accumulator_) / x);
}

void model1_tgp_hle::vector_angle()
{
    const float x = pop_input_float();
    const float y = pop_input_float();
    push_output_word(direction_word(x, y));
}

// The angle is that of the first point as seen from the second: (0, 0) and (0, 5) give the
// difference (0, -5) and the word 0xFFFFC000. Equal points give 0.
void model1_tgp_hle::point_angle()
{
    const float x1 = pop_input_float();
    const float y1 = pop_input_float();
    const float x2 = pop_input_float();
    const float y2 = pop_input_float();
    push_output_word(direction_word(x1 - x2, y1 - y2));
}

void model1_tgp_hle::sine()
{
    push_output_float(angle_sine(pop_input_word()));
}

void model1_tgp_hle::cosine()
{
    push_output_float(angle_cosine(pop_input_word()));
}

void model1_tgp_hle::scaled_sine()
{
    const uint32_t a = pop_input_word();
    const float x = pop_input_float();
    push_output_float(angle_sine(a) * x);
}

void model1_tgp_hle::scaled_cosine()
{
    const uint32_t a = pop_input_word();
    const float x = pop_input_float();
    push_output_float(angle_cosine(a) * x);
}

// Answers four words, first the offset and then the moved point. The sine goes with x and the
// cosine with y.
void model1_tgp_hle::polar_offset()
{
    const uint32_t a = pop_input_word();
    const float length = pop_input_float();
    const float x0 = pop_input_float();
    const float y0 = pop_input_float();
    const float u = angle_sine(a) * length;
    const float v = angle_cosine(a) * length;
    push_output_float(u);
    push_output_float(v);
    push_output_float(x0 + u);
    push_output_float(y0 + v);
}

void model1_tgp_hle::distance_3d()
{
    float p[6];
    for (float& value : p)
        value = pop_input_float();
    const float dx = p[0] - p[3], dy = p[1] - p[4], dz = p[2] - p[5];
    push_output_float(std::sqrt(dx * dx + dy * dy + dz * dz));
}

void model1_tgp_hle::distance_2d()
{
    float p[4];
    for (float& value : p)
        value = pop_input_float();
    const float dx = p[2] - p[0], dy = p[3] - p[1];
    push_output_float(std::sqrt(dx * dx + dy * dy));
}

// Loads the centre and then the radius that sphere_distance measures against, so it has to run
// before that query.
void model1_tgp_hle::set_sphere()
{
    for (float& value : sphere_)
        value = pop_input_float();
}

// The answer is signed: with radius 5 and a point 3 from the centre it is -2, and on the surface
// it is 0.
void model1_tgp_hle::sphere_distance()
{
    const float x = pop_input_float();
    const float y = pop_input_float();
    const float z = pop_input_float();
    const float dx = x - sphere_[0], dy = y - sphere_[1], dz = z - sphere_[2];
    push_output_float(std::sqrt(dx * dx + dy * dy + dz * dz) - sphere_[3]);
}

void model1_tgp_hle::set_circle()
{
    for (float& value : circle_)
        value = pop_input_float();
}

// The planar form of sphere_distance, with the radius in the third word of circle_.
void model1_tgp_hle::circle_distance()
{
    const float x = pop_input_float();
    const float y = pop_input_float();
    const float dx = x - circle_[0], dy = y - circle_[1];
    push_output_float(std::sqrt(dx * dx + dy * dy) - circle_[2]);
}

// Words 1-4 are the x of A at the start, A at the end, B at the start and B at the end; 5-8 the
// y and 9-12 the z in the same order.
void model1_tgp_hle::closest_approach()
{
    // d0 and d1 are A minus B at the start and at the end, and v is the motion of A relative to B.
    // The separation d0 + v * t is shortest at t = -(v . d0) / (v . v). With d0 = (-4, 3, 0) and v
    // = (10, 0, 0), t is 0.4, the separation (0, 3, 0) and the answer 3.
    float d0[3], d1[3], v[3];
    for (int axis = 0; axis < 3; ++axis) {
        const float a_start = pop_input_float();
        const float a_end = pop_input_float();
        const float b_start = pop_input_float();
        const float b_end = pop_input_float();
        d0[axis] = a_start - b_start;
        d1[axis] = a_end - b_end;
        v[axis] = (a_end - a_start) - (b_end - b_start);
    }
    const float vv = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    float t = 0.0f;
    // With hardly any relative motion t stays 0 and the starting distance is the answer. The
    // negated test lets NaN through to the division, so NaN input answers NaN.
    if (!(vv < 0.001f)) {
        t = -(v[1] * d0[1] + v[0] * d0[0] + v[2] * d0[2]) / vv;
        // The paths exist just from t = 0 to t = 1, so a nearest moment outside them moves to the
        // closer end.
        if (t < 0.0f)
            t = 0.0f;
        else if (t > 1.0f)
            t = 1.0f;
    }
    const float rest = 1.0f - t;
    float separation[3];
    for (int axis = 0; axis < 3; ++axis)
        separation[axis] = d1[axis] * t + d0[axis] * rest;
    const float x = separation[0], y = separation[1], z = separation[2];
    push_output_float(std::sqrt(z * z + (x * x + y * y)));
}

// Takes four words but keeps the last one, the count that random_values and skip_words use.
void model1_tgp_hle::set_count()
{
    pop_input_word();
    pop_input_word();
    pop_input_word();
    count_register_ = pop_input_word();
}

// Drops one word and arms a skip. The target is copied here, so a later set_count leaves it alone.
void model1_tgp_hle::skip_words()
{
    pop_input_word();
    skip_count_ = 0;
    skip_target_ = count_register_;
}

// Stops when the output FIFO is full; the generator advances only for values pushed.
void model1_tgp_hle::random_values()
{
    for (uint32_t i = 0; i < count_register_ && !output_.full(); ++i) {
        // The values run from 0.00 to 9.99 in steps of 0.01: s = 123456 leaves 456 and gives 4.56.
        const uint32_t s = advance_random();
        push_output_float(static_cast<float>(static_cast<double>(s % 1000) / 100.0));
    }
}

// The inputs are popped even though their values are unused, since words left behind would be read
// as the next function's.
void model1_tgp_hle::take_and_answer_zeros(int inputs, int outputs)
{
    for (int i = 0; i < inputs; ++i)
        pop_input_word();
    for (int i = 0; i < outputs; ++i)
        push_output_word(0);
}

void model1_tgp_hle::six_zeros()
{
    take_and_answer_zeros(3, 6);
}

void model1_tgp_hle::four_zeros()
{
    take_and_answer_zeros(6, 4);
}

void model1_tgp_hle::ignore_twelve()
{
    take_and_answer_zeros(12, 0);
}

void model1_tgp_hle::discard_four()
{
    take_and_answer_zeros(4, 0);
}

void model1_tgp_hle::minus_one()
{
    for (int i = 0; i < 3; ++i)
        pop_input_word();
    // The bit pattern of -1.0f.
    push_output_word(0xBF800000u);
}

void model1_tgp_hle::discard_one()
{
    pop_input_word();
}

void model1_tgp_hle::no_operation() {}
