// The host-code TGP driven as the V60 drives it: pushed words in, popped words out, compared as
// bit patterns.
#include "boards/model1/tgp/model1_tgp_hle.h"

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <vector>

namespace {

uint32_t bits(float value) { return std::bit_cast<uint32_t>(value); }
float as_float(uint32_t word) { return std::bit_cast<float>(word); }

// A function number sits in the bits from 23 up, so fn(7) is 0x03800000. The same shift applied to
// a stray float such as 1.0f, 0x3F800000, gives number 0x7F.
constexpr uint32_t fn(uint32_t number) { return number << 23; }

struct tgp : ::testing::Test {
    model1_tgp_hle hle;

    // Pushes the function word and then its arguments as raw words, so a float must go through
    // bits() first and a plain 3 is the integer 3. Nothing is popped here: answers of several
    // calls queue up until results() or pop_output() takes them. 0x1234 is the address passed
    // along with each word.
    void call(uint32_t number, const std::vector<uint32_t>& args = {})
    {
        hle.push_input(fn(number), 0x1234);
        for (uint32_t word : args)
            hle.push_input(word, 0x1234);
    }
    // Drains by output_ready() and not by value, because an empty pop answers 0xFFFFFFFF, which a
    // real result could also be. Words left by earlier calls come out first.
    std::vector<uint32_t> results()
    {
        std::vector<uint32_t> out;
        while (hle.output_ready())
            out.push_back(hle.pop_output());
        return out;
    }
    // Function 0x07 replaces the current matrix with twelve words: nine rotation elements row by
    // row, then the translation in elements 9 to 11. It pushes no answer, so nothing has to be
    // drained afterwards.
    void load(const model1_tgp_hle::matrix& m)
    {
        hle.push_input(fn(0x07), 0);
        for (float value : m)
            hle.push_input(bits(value), 0);
    }
    // Function 0x11 pushes the current matrix. The whole FIFO is drained, so take earlier answers
    // with results() before calling this, or they end up in front of the twelve words.
    std::vector<uint32_t> matrix_words()
    {
        call(0x11);
        return results();
    }
};

std::vector<uint32_t> words_of(std::initializer_list<float> values)
{
    std::vector<uint32_t> out;
    for (float value : values)
        out.push_back(bits(value));
    return out;
}

TEST_F(tgp, ram_window_moves_words_as_two_halves_and_wraps_its_register)
{
    hle.set_ram_word(5, 0x12345678);
    // Bit 15 is the step flag and the low 15 bits are the word address, so 0x8005 means word 5
    // with stepping. The register moves after half 1 and stays put after half 0, so a word has to
    // be read low half first.
    hle.set_ram_address(0x8005);
    EXPECT_EQ(hle.read_ram(0) & 0xFFFF, 0x5678u);
    EXPECT_EQ(hle.ram_address(), 0x8005);
    EXPECT_EQ(hle.read_ram(1) & 0xFFFF, 0x1234u);
    EXPECT_EQ(hle.ram_address(), 0x8006);
    // With bit 15 clear, the same pair of reads leaves the register on word 5, which the writes
    // below rely on.
    hle.set_ram_address(0x0005);
    hle.read_ram(0);
    hle.read_ram(1);
    EXPECT_EQ(hle.ram_address(), 0x0005);

    hle.write_ram(0, 0xAAAA);
    EXPECT_EQ(hle.ram_word(5), 0x12345678u) << "a half-0 write touches only the latch";
    // Half 1 commits both halves at once: the latched 0xAAAA becomes the low half and 0xBBBB the
    // high half.
    hle.write_ram(1, 0xBBBB);
    EXPECT_EQ(hle.ram_word(5), 0xBBBBAAAAu);

    hle.set_ram_word(0x7FFF, 0xCAFE0000);
    hle.set_ram_word(0, 0x0000BEEF);
    // Stepping from 0xFFFF carries out of the 16-bit register and leaves 0x0000, which also clears
    // bit 15. The later half-1 read therefore stays on word 0.
    hle.set_ram_address(0xFFFF);
    EXPECT_EQ(hle.read_ram(1) & 0xFFFF, 0xCAFEu) << "0xFFFF addresses word 0x7FFF";
    EXPECT_EQ(hle.ram_address(), 0x0000);
    hle.read_ram(1);
    EXPECT_EQ(hle.read_ram(0) & 0xFFFF, 0xBEEFu);
    EXPECT_EQ(hle.ram_address(), 0x0000) << "the flag went with the wrap";
}

TEST_F(tgp, answers_the_device_queries_of_the_host_code_form)
{
    EXPECT_FALSE(hle.output_ready());
    // An empty pop answers all ones and leaves the FIFO empty.
    EXPECT_EQ(hle.pop_output(), 0xFFFFFFFFu);
    EXPECT_FALSE(hle.output_ready());
    EXPECT_FALSE(hle.input_pending());
    EXPECT_EQ(hle.run(4000), 4000);
    EXPECT_EQ(hle.program_counter(), 0);
    EXPECT_FALSE(hle.is_low_level());
    // The push goes through the base class, the way a caller that does not know which kind of TGP
    // it holds would make it. Function 0x00 is then still short of its two arguments, yet nothing
    // counts as pending.
    model1_tgp_device& device = hle;
    device.push_input(fn(0x00), 0);
    EXPECT_FALSE(device.input_pending()) << "input is consumed inside the push";
}

TEST_F(tgp, dispatcher_waits_for_arguments_and_ignores_the_low_23_bits)
{
    // Function 0x00 adds: 1.5 + 2.25 = 3.75, which is 0x40700000. The first argument, 0x3FC00000,
    // would decode as number 0x7F if it were taken for a function word.
    hle.push_input(0x00000000, 0);
    hle.push_input(0x3FC00000, 0);
    EXPECT_FALSE(hle.output_ready());
    hle.push_input(0x40100000, 0);
    EXPECT_EQ(results(), std::vector<uint32_t>{0x40700000});

    // 0x017FFFFF is number 2 with its low 23 bits all set. It must still multiply, 2 × 3 = 6.
    hle.push_input(0x017FFFFF, 0);
    hle.push_input(bits(2.0f), 0);
    hle.push_input(bits(3.0f), 0);
    EXPECT_EQ(results(), std::vector<uint32_t>{bits(6.0f)});
    EXPECT_EQ(hle.unimplemented_count(), 0u);
}

TEST_F(tgp, counts_words_without_a_function_and_drops_them)
{
    // 0x02000000 >> 23 is 4, a number without a function. The second argument of the push comes
    // back as the address of the offending word.
    hle.push_input(0x02000000, 0xABCDEF);
    EXPECT_EQ(hle.unimplemented_count(), 1u);
    EXPECT_EQ(hle.last_unimplemented_function(), 0x04u);
    EXPECT_EQ(hle.last_unimplemented_address(), 0xABCDEFu);
    EXPECT_FALSE(hle.output_ready());

    hle.push_input(0x3F800000, 0x100);
    EXPECT_EQ(hle.unimplemented_count(), 2u);
    EXPECT_EQ(hle.last_unimplemented_function(), 0x7Fu);

    // These are the numbers that the table in the next test leaves out, apart from 0x04 tried
    // above, plus 0x68, one past its end. Each word must count once, so none of them may take the
    // following word as an argument. A function added later moves from this list to the table.
    for (uint32_t number : {0x0Bu, 0x0Cu, 0x17u, 0x19u, 0x20u, 0x21u, 0x22u, 0x23u, 0x2Fu, 0x33u, 0x34u, 0x35u, 0x37u,
                            0x38u, 0x39u, 0x3Au, 0x3Bu, 0x3Cu, 0x3Du, 0x3Eu, 0x3Fu, 0x42u, 0x44u, 0x45u, 0x46u, 0x49u,
                            0x4Cu, 0x51u, 0x53u, 0x58u, 0x5Au, 0x5Bu, 0x67u + 1})
        hle.push_input(fn(number), 0);
    EXPECT_EQ(hle.unimplemented_count(), 2u + 33u);
    hle.reset();
    EXPECT_EQ(hle.unimplemented_count(), 0u);
}

// Every function of the table, by its input and output word counts.
TEST_F(tgp, every_function_takes_and_gives_its_word_counts)
{
    struct counts {
        // The function word itself is not part of inputs.
        uint32_t number, inputs, outputs;
    };
    static const counts table[] = {
        {0x00, 2, 1},  {0x01, 2, 1},  {0x02, 2, 1},  {0x03, 2, 1},  {0x05, 0, 0},  {0x06, 0, 0},  {0x07, 12, 0},
        {0x08, 0, 0},  {0x09, 12, 0}, {0x0A, 2, 1},  {0x0D, 1, 0},  {0x0E, 4, 0},  {0x0F, 4, 1},  {0x10, 0, 0},
        {0x11, 0, 12}, {0x12, 3, 0},  {0x13, 3, 0},  {0x14, 1, 0},  {0x15, 1, 0},  {0x16, 1, 0},  {0x18, 1, 12},
        {0x1A, 3, 3},  {0x1B, 1, 1},  {0x1C, 1, 1},  {0x1D, 2, 1},  {0x1E, 2, 1},  {0x1F, 6, 1},  {0x24, 1, 0},
        {0x25, 0, 1},  {0x26, 1, 0},  {0x27, 1, 0},  {0x28, 1, 0},  {0x29, 1, 0},  {0x2A, 3, 6},  {0x2B, 6, 4},
        {0x2C, 1, 3},  {0x2D, 1, 1},  {0x2E, 3, 1},  {0x30, 1, 1},  {0x31, 12, 0}, {0x32, 3, 1},  {0x36, 4, 0},
        {0x40, 3, 0},  {0x41, 2, 1},  {0x43, 4, 1},  {0x47, 4, 4},  {0x48, 12, 1}, {0x4A, 1, 0},  {0x4B, 1, 0},
        {0x4D, 2, 0},  {0x4E, 1, 12}, {0x4F, 0, 0},  {0x50, 0, 0},  {0x52, 0, 3},  {0x54, 1, 0},  {0x55, 1, 0},
        {0x56, 1, 0},  {0x57, 3, 3},  {0x59, 4, 0},  {0x5C, 4, 0},  {0x5D, 1, 0},  {0x5E, 1, 0},  {0x5F, 0, 0},
        {0x60, 1, 0},  {0x61, 0, 0},  {0x62, 1, 0},  {0x63, 0, 0},  {0x64, 0, 0},  {0x65, 7, 0},  {0x66, 8, 6},
        {0x67, 1, 0},
    };
    for (const counts& c : table) {
        // A new device for each row keeps matrix, accumulator and count register at their starting
        // values. The counts of 0x62 and 0x64 depend on this: with the count register at 0 they
        // skip nothing and push nothing.
        model1_tgp_hle fresh;
        fresh.push_input(fn(c.number), 0);
        // Pushes one argument fewer than needed. The last one follows separately, so that an
        // answer given too early shows. For 0x00 that is one zero, a check for silence, then the
        // second zero and one result.
        for (uint32_t i = 1; i < c.inputs; ++i)
            fresh.push_input(0, 0);
        if (c.inputs > 0) {
            EXPECT_FALSE(fresh.output_ready()) << std::hex << c.number;
            fresh.push_input(0, 0);
        }
        uint32_t got = 0;
        while (fresh.output_ready()) {
            fresh.pop_output();
            ++got;
        }
        EXPECT_EQ(got, c.outputs) << std::hex << c.number;
        EXPECT_EQ(fresh.unimplemented_count(), 0u) << std::hex << c.number;
        // The next function word is taken as one: nothing of the last was left behind.
        fresh.push_input(fn(0x25), 0);
        // 0x25 takes no arguments and pushes one word, so an idle dispatcher answers at once. If
        // the function before it were still waiting for a word, it would swallow 0x25 as an
        // argument and stay silent.
        EXPECT_TRUE(fresh.output_ready()) << std::hex << c.number;
    }
}

TEST_F(tgp, skip_words_discards_the_next_count_register_pushes)
{
    // The fourth word of 0x59 lands in the count register.
    call(0x59, {0, 0, 0, 3});
    EXPECT_EQ(hle.count_register(), 3u);
    // The skip length is the count register, 3, and not the argument of 0x62. Three queries vanish
    // and the fourth is answered.
    call(0x62, {0xDEADBEEF});
    for (int i = 0; i < 3; ++i)
        hle.push_input(fn(0x25), 0);
    EXPECT_FALSE(hle.output_ready());
    hle.push_input(fn(0x25), 0);
    EXPECT_EQ(results().size(), 1u);
}

TEST_F(tgp, random_values_follow_the_generator_which_survives_reset)
{
    call(0x59, {0, 0, 0, 3});
    call(0x64);
    EXPECT_EQ(results(), words_of({7.52f, 2.71f, 8.18f}));
    // Reset clears the count register but leaves the generator where it was, so the sequence goes
    // on and does not start over.
    const uint32_t state = hle.random_state();
    hle.reset();
    EXPECT_EQ(hle.random_state(), state);
    EXPECT_EQ(hle.count_register(), 0u);
    call(0x64);
    EXPECT_TRUE(results().empty()) << "a count of 0 pushes nothing";
}

TEST_F(tgp, a_full_output_fifo_drops_words_and_stops_the_generator)
{
    // The output FIFO holds 2^20 words. The count asked for below is far larger, so 0x64 has to
    // stop when the FIFO is full.
    constexpr uint32_t limit = 1u << 20;
    call(0x59, {0, 0, 0, 0xFFFFFFFF});
    call(0x64);
    // The starting state of a new device, advanced here by the same recurrence. The unsigned
    // 32-bit arithmetic supplies the modulo 2^32.
    uint32_t expected_state = 0x1F123BB5;
    for (uint32_t i = 0; i < limit; ++i)
        expected_state = expected_state * 1664525u + 1013904223u;
    EXPECT_EQ(hle.random_state(), expected_state) << "advanced once per value pushed";
    // Values that do not fit are not generated, so they do not count as dropped. The single 0x25
    // that follows is a real push into a full FIFO and does count.
    EXPECT_EQ(hle.dropped_words(), 0u);
    call(0x25);
    EXPECT_EQ(hle.dropped_words(), 1u);
    EXPECT_EQ(results().size(), limit);

    for (uint32_t i = 0; i < limit / 12 + 1; ++i)
        call(0x11);
    // 87382 matrices make 1048584 words, 8 more than the FIFO holds. With the one dropped before,
    // the count is 9: the last matrix keeps four words and loses eight, since a FIFO can fill in
    // the middle of an answer.
    EXPECT_EQ(hle.dropped_words(), 1u + 12u * (limit / 12 + 1) - limit);
}

TEST_F(tgp, load_tables_reads_little_endian_words_and_drops_a_partial_one)
{
    hle.load_tables({0x78, 0x56, 0x34, 0x12, 0xAA, 0xBB, 0xCC});
    EXPECT_EQ(hle.data_rom(), std::vector<uint32_t>{0x12345678});
    // A second load replaces the first, even when it holds no full word.
    hle.load_tables({1, 2, 3});
    EXPECT_TRUE(hle.data_rom().empty());
}

TEST_F(tgp, matrix_stack_keeps_32_and_stops_at_both_ends)
{
    // The 33 pushes save 0 to 32 in element 9, but the last finds the stack full and is not kept.
    // The current matrix is 32 at that point, so the first pop brings back 31 and the 32nd brings
    // back 0. Pops 33 and 34 find nothing and leave the current matrix as it is.
    for (int k = 0; k < 33; ++k) {
        model1_tgp_hle::matrix m = model1_tgp_hle::identity;
        m[9] = static_cast<float>(k);
        load(m);
        call(0x05);
    }
    EXPECT_EQ(hle.matrix_stack_depth(), 32);
    for (int pop = 1; pop <= 34; ++pop) {
        call(0x06);
        const float expected = static_cast<float>(pop <= 32 ? 32 - pop : 0);
        EXPECT_EQ(hle.current_matrix()[9], expected) << pop;
    }
    EXPECT_EQ(hle.matrix_stack_depth(), 0);
}

TEST_F(tgp, slot_21_is_outside_and_reads_as_zeros)
{
    load({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    // 0x4A stores the current matrix in a slot and 0x4E reads a slot back. The loop below shows
    // that the refused store did not spill into slots 0 to 20 either.
    call(0x4A, {21});
    call(0x4E, {21});
    EXPECT_EQ(results(), std::vector<uint32_t>(12, 0));
    for (uint32_t slot = 0; slot <= 20; ++slot) {
        call(0x4E, {slot});
        EXPECT_EQ(results(), std::vector<uint32_t>(12, 0)) << slot;
    }
    call(0x4A, {20});
    call(0x4E, {20});
    // Taken before matrix_words(), which drains the same FIFO. As operands of one comparison, the
    // two drains could run in either order.
    const std::vector<uint32_t> slot = results();
    EXPECT_EQ(slot, matrix_words());
}

TEST_F(tgp, compose_into_the_same_slot_reads_the_elements_it_already_wrote)
{
    // M swaps x and y: into another slot the true product, into the same slot each element reads
    // the ones of its row already written.
    const struct {
        uint32_t from, to;
        std::vector<uint32_t> expected;
    } cases[] = {
        {2, 3, words_of({2, 1, 3, 5, 4, 6, 8, 7, 9, 11, 10, 12})},
        {0, 0, words_of({2, 2, 3, 5, 5, 6, 8, 8, 9, 11, 11, 12})},
    };
    for (const auto& c : cases) {
        load({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
        call(0x4A, {c.from});
        load({0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0});
        // Row (1, 2, 3) times M is (2, 1, 3). In place, the first element becomes 2 and is written
        // back, so the second element reads that 2 where the 1 used to be, and the row ends as (2,
        // 2, 3). Reading the row into temporaries first would break the second case.
        call(0x4D, {c.from, c.to});
        call(0x4E, {c.to});
        EXPECT_EQ(results(), c.expected) << c.from << " into " << c.to;
    }
}

TEST_F(tgp, rotations_apply_before_the_current_matrix_and_are_exact_at_quarter_turns)
{
    struct rotation {
        uint32_t number;
        std::vector<float> rotation_rows;
    };
    const rotation cases[] = {
        {0x14, {1, 0, 0, 0, 0, -1, 0, 1, 0}},
        {0x15, {0, 0, 1, 0, 1, 0, -1, 0, 0}},
        {0x16, {0, -1, 0, 1, 0, 0, 0, 0, 1}},
    };
    for (const rotation& r : cases) {
        // 0x10 sets the identity, so the matrix read back is the rotation alone.
        call(0x10);
        // Angles run 0x10000 to the full turn, so 0x4000 is a quarter. The sine and cosine must be
        // exactly 1 and 0 there, as the elements are compared without tolerance. The comparison is
        // between floats and not bit patterns, so a minus zero passes for a zero.
        call(r.number, {0x4000});
        const std::vector<uint32_t> m = matrix_words();
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(as_float(m[static_cast<std::size_t>(i)]), r.rotation_rows[static_cast<std::size_t>(i)])
                << std::hex << r.number << " element " << i;
    }
    // x·R0 + y·R1 + z·R2 + T on a translated, scaled matrix.
    call(0x10);
    call(0x12, {bits(10), bits(20), bits(30)});
    call(0x13, {bits(2), bits(3), bits(4)});
    // (1, 1, 1) gives 1·2 + 10, 1·3 + 20 and 1·4 + 30. The scaling came after the translation and
    // must leave it alone, which 0x52, reading back the translation, confirms.
    call(0x1A, {bits(1), bits(1), bits(1)});
    EXPECT_EQ(results(), words_of({12, 23, 34}));
    call(0x52);
    EXPECT_EQ(results(), words_of({10, 20, 30}));
}

TEST_F(tgp, multiply_by_identity_gives_the_matrix_back_but_minus_zero_turns_plus)
{
    // The minus zero is summed with products that are plus zero, and IEEE addition turns that into
    // plus zero. Copying the matrix when the factor is the identity would keep 0x80000000 and fail
    // the bit comparison.
    load({1.5f, -0.0f, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    call(0x09, words_of({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(matrix_words(), words_of({1.5f, 0.0f, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
}

TEST_F(tgp, bounds_test_accepts_the_limit_and_a_nan)
{
    // The last four words are the limits: 5 and 5 for x, 7 and -7 for z. In the cases below the
    // first answer is 1 once x or z lies beyond its limit, and the third is 1 where z does, as
    // with 8 against 7. A NaN counts as inside, since ordered comparisons with it are false.
    call(0x65, {0, 0, 0, bits(5), bits(5), bits(7), bits(-7)});
    const struct {
        float x, z;
        std::vector<uint32_t> expected;
    } cases[] = {
        {5, 0, {0, 1, 0}},
        {5.5f, 0, {1, 1, 0}},
        {4.5f, 8, {1, 1, 1}},
        {5, -7, {0, 1, 0}},
        {NAN, NAN, {0, 1, 0}},
    };
    for (const auto& c : cases) {
        // y is 123, beyond every limit given, and the point still counts as inside in three cases:
        // y takes no part.
        call(0x57, {bits(c.x), bits(123.0f), bits(c.z)});
        EXPECT_EQ(results(), c.expected) << c.x << "," << c.z;
    }
}

TEST_F(tgp, translate_and_echo_moves_then_echoes_words_three_to_eight)
{
    // The third word does double duty: it is the z of the translation and also the first word
    // echoed. Words four to eight are raw integers, so the echo must not pass them through float
    // arithmetic.
    call(0x66, {bits(1), bits(2), bits(3), 4, 5, 6, 7, 8});
    EXPECT_EQ(results(), (std::vector<uint32_t>{bits(3), 4, 5, 6, 7, 8}));
    call(0x52);
    EXPECT_EQ(results(), words_of({1, 2, 3}));
}

TEST_F(tgp, flatten_slots_drops_the_middle_column_and_keeps_its_nan)
{
    call(0x4A, {0});  // the identity
    load({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    call(0x4A, {16});
    // Slots 0 to 15 are multiplied by the current matrix with the middle term zeroed. The identity
    // in slot 0 therefore becomes the current matrix with its second row cleared.
    call(0x5F);
    call(0x4E, {0});
    EXPECT_EQ(results(), words_of({1, 2, 3, 0, 0, 0, 7, 8, 9, 10, 11, 12}));
    call(0x4E, {16});
    const std::vector<uint32_t> kept = results();
    EXPECT_EQ(kept, matrix_words()) << "slots 16 to 20 are left alone";

    // The infinity sits in the middle term of the first element. Zero times infinity is a NaN, so
    // the term has to be multiplied by zero. Leaving it out would give a finite number.
    load({1, 0, 0, INFINITY, 1, 0, 0, 0, 1, 0, 0, 0});
    call(0x5F);
    call(0x4E, {0});
    const std::vector<uint32_t> slot = results();
    EXPECT_TRUE(std::isnan(as_float(slot[0])));
}

TEST_F(tgp, ram_transfers_wrap_at_the_end_of_tgp_ram)
{
    hle.set_ram_word(0x7FFE, bits(1));
    hle.set_ram_word(0x7FFF, bits(2));
    hle.set_ram_word(0, bits(3));
    // Setting the pointer keeps 15 bits, so 0xFFFE becomes 0x7FFE.
    call(0x56, {0xFFFE});
    EXPECT_EQ(hle.ram_pointer(), 0x7FFE);
    // Loads the translation from words 0x7FFE, 0x7FFF and 0. The wrap is applied at each access
    // and not to the pointer, which ends at 0x8001.
    call(0x61);
    EXPECT_EQ(hle.ram_pointer(), 0x8001);
    call(0x52);
    EXPECT_EQ(results(), words_of({1, 2, 3}));

    call(0x56, {0x8100});
    EXPECT_EQ(hle.ram_pointer(), 0x100);
    call(0x67, {0x8100});
    EXPECT_EQ(hle.ram_pointer(), 0x101);

    call(0x60, {0x7FFE});
    EXPECT_EQ(matrix_words(), (std::vector<uint32_t>{bits(1), bits(2), bits(3), 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    load({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    call(0x4A, {15});
    call(0x54, {0x7F10});  // slot 15 would start at 0x8000: it wraps to word 0
    EXPECT_EQ(hle.ram_word(0), bits(1));
    EXPECT_EQ(hle.ram_word(11), bits(12));
    EXPECT_EQ(hle.ram_word(12), 0u) << "the four words after each slot are left alone";
    // Slots lie 16 words apart, so slot 14 starts at 0x7F20 + 14 × 16 = 0x8000, which is word 0
    // again. It receives what slot 15 stored there a moment ago.
    call(0x55, {0x7F20});  // slot 14 from word 0
    call(0x4E, {14});
    EXPECT_EQ(results(), words_of({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
}

TEST_F(tgp, scalar_functions_give_their_bit_patterns)
{
    // Where 0x0A answers an angle, it is a sign-extended 16-bit one: the half turn for (-1, 0)
    // comes back as 0xFFFF8000 and not 0x8000. Where 0x1B and 0x1C take one, the low 16 bits
    // count, so 0x12340000 is angle 0. Dividing by minus zero with 0x03 answers plain 0, not an
    // infinity.
    const struct {
        uint32_t number;
        // 0x47 takes an angle, a radius and two offsets. It answers radius × sine, radius ×
        // cosine, and both again with the offsets added: for a quarter turn, 2, 1 and 1 that is 2,
        // 0, 3, 1. 0x43 is a plane distance: (0.75, -1.25) to (2, 0.5) is the root of 1.5625 +
        // 3.0625.
        std::vector<uint32_t> args, expected;
    } cases[] = {
        {0x01, {bits(1.0f), bits(0.25f)}, {bits(0.75f)}},
        {0x03, {bits(3.0f), bits(4.0f)}, {bits(0.75f)}},
        {0x03, {bits(3.0f), bits(-0.0f)}, {0x00000000}},
        {0x0A, {bits(-1.0f), bits(0.0f)}, {0xFFFF8000}},
        {0x0A, {bits(0.0f), bits(-2.0f)}, {0xFFFFC000}},
        {0x0A, {bits(0.0f), bits(0.0f)}, {0}},
        {0x0A, {bits(1.0f), bits(1.0f)}, {0x2000}},
        {0x0A, {bits(-1.0f), bits(-1.0f)}, {0xFFFFA000}},
        {0x0F, {bits(3.0f), bits(3.0f), bits(2.0f), bits(2.0f)}, {0x2000}},
        {0x1B, {0x8000}, {0x00000000}},
        {0x1B, {0x12340000}, {0x00000000}},
        {0x1B, {0x2000}, {0x3F3504F3}},
        {0x1C, {0x8000}, {bits(-1.0f)}},
        {0x1C, {0xFFFF4000}, {0x00000000}},
        {0x1D, {0xC000, bits(2.5f)}, {bits(-2.5f)}},
        {0x1E, {0x4000, bits(-1.25f)}, {0x80000000}},
        {0x47, {0, bits(-1.25f), bits(2.0f), bits(0.5f)}, {0x80000000, bits(-1.25f), bits(2.0f), bits(-0.75f)}},
        {0x47, {0x4000, bits(2.0f), bits(1.0f), bits(1.0f)}, {bits(2.0f), 0, bits(3.0f), bits(1.0f)}},
        {0x1F, {0, 0, 0, bits(1.0f), bits(2.0f), bits(2.0f)}, {bits(3.0f)}},
        {0x43, {bits(0.75f), bits(-1.25f), bits(2.0f), bits(0.5f)}, {bits(std::sqrt(4.625f))}},
        {0x32, {1, 2, 3}, {0xBF800000}},
        {0x2A, {1, 2, 3}, std::vector<uint32_t>(6, 0)},
        {0x2B, {1, 2, 3, 4, 5, 6}, std::vector<uint32_t>(4, 0)},
    };
    for (const auto& c : cases) {
        call(c.number, c.args);
        EXPECT_EQ(results(), c.expected) << std::hex << c.number << " " << c.args[0];
    }
    call(0x2D, {bits(-4.0f)});
    // Checked by kind, because a NaN has many bit patterns.
    EXPECT_TRUE(std::isnan(as_float(hle.pop_output())));
}

TEST_F(tgp, accumulator_keeps_a_float_between_functions)
{
    // 2 + 1 = 3, less 0.5 is 2.5, times 2 is 5, divided by 4 is 1.25.
    call(0x24, {bits(2.0f)});
    call(0x26, {bits(1.0f)});
    call(0x27, {bits(0.5f)});
    call(0x28, {bits(2.0f)});
    call(0x29, {bits(4.0f)});
    call(0x25);
    EXPECT_EQ(results(), words_of({1.25f}));
    // 0x25 did not clear the accumulator, so this is 1.25 / 0. It gives infinity, unlike 0x03,
    // which answers 0 for a zero divisor.
    call(0x29, {0});
    call(0x25);
    EXPECT_EQ(results(), words_of({INFINITY}));
}

TEST_F(tgp, distances_from_the_sphere_the_circle_and_between_moving_points)
{
    // The sphere has radius 1 about the origin, and (0, 3, 4) is 5 from its centre, so 4 remains.
    // The circle has radius 2 about (1, 1), and (4, 5) is 5 away, so 3 remains.
    call(0x0E, {0, 0, 0, bits(1.0f)});
    call(0x2E, {0, bits(3.0f), bits(4.0f)});
    call(0x40, {bits(1.0f), bits(1.0f), bits(2.0f)});
    call(0x41, {bits(4.0f), bits(5.0f)});
    EXPECT_EQ(results(), words_of({4.0f, 3.0f}));

    // Parallel motion keeps the starting distance; crossing at the middle meets at 0.
    call(0x48, words_of({0, 1, 0, 1, 0, 0, 3, 3, 0, 0, 4, 4}));
    // Each axis takes four words: start and end of the first point, then start and end of the
    // second. Here x runs from -1 to 1 against 1 to -1. In the call before, both move by 1 in x
    // while staying 3 and 4 apart on the other axes, hence 5.
    call(0x48, words_of({-1, 1, 1, -1, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(results(), words_of({5.0f, 0.0f}));
}

// A data ROM with a table descriptor at 0x100: quad list at 0x200, quads from 0x1000.
struct quad_tables : tgp {
    std::vector<uint32_t> rom;
    quad_tables() : rom(0x80000, 0)
    {
        // Word 16 of a descriptor points to the quad list and word 32 to the quad records.
        rom[0x100 + 16] = 0x200;
        rom[0x100 + 32] = 0x1000;
    }
    // A record is 16 words: four corners of three words, a vector in words 12 to 14, and the
    // attribute in word 15. The attribute carries q in its low bits, so a test can tell which
    // record was read.
    void put_square(uint32_t q, float height)
    {
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (int k = 0; k < 4; ++k) {
            rom[0x1000 + 16 * q + 3 * k] = bits(corners[k][0]);
            rom[0x1000 + 16 * q + 3 * k + 1] = bits(height);
            rom[0x1000 + 16 * q + 3 * k + 2] = bits(corners[k][1]);
        }
        rom[0x1000 + 16 * q + 12] = 0;
        rom[0x1000 + 16 * q + 13] = bits(height);
        rom[0x1000 + 16 * q + 14] = 0;
        rom[0x1000 + 16 * q + 15] = 0xA0000 + q;
    }
    // Has to be called again after each change to rom, since the device gets a byte copy made
    // here. 0x0D then selects the descriptor at 0x100.
    void install()
    {
        std::vector<uint8_t> bytes(rom.size() * 4);
        for (std::size_t i = 0; i < rom.size(); ++i)
            for (int b = 0; b < 4; ++b)
                bytes[4 * i + static_cast<std::size_t>(b)] = static_cast<uint8_t>(rom[i] >> (8 * b));
        hle.load_tables(bytes);
        call(0x0D, {0x100});
    }
};

TEST_F(quad_tables, quad_numbers_wrap_with_the_rom_and_the_attribute_takes_16_bits)
{
    put_square(7, 2.5f);
    install();
    call(0x18, {7});
    const std::vector<uint32_t> quad7 = results();
    ASSERT_EQ(quad7.size(), 12u);
    EXPECT_EQ(quad7[1], bits(2.5f));
    // 16 × 0x10000 is 0x100000 words, twice this ROM of 0x80000, so the record address wraps back
    // to quad 7.
    call(0x18, {0x10007});
    EXPECT_EQ(results(), quad7);
    call(0x2C, {7});
    EXPECT_EQ(results(), (std::vector<uint32_t>{0, bits(2.5f), 0}));
    call(0x30, {0xFFFF0007});
    EXPECT_EQ(results(), std::vector<uint32_t>{0xA0007});
}

TEST(model1_tgp_quads, the_attribute_ignores_high_bits_that_a_larger_rom_would_see)
{
    model1_tgp_hle hle;
    std::vector<uint8_t> bytes(0x800000, 0);  // 2^21 words: 16 × 0x10000 no longer wraps
    auto put = [&](uint32_t index, uint32_t value) {
        for (int b = 0; b < 4; ++b)
            bytes[4 * index + static_cast<uint32_t>(b)] = static_cast<uint8_t>(value >> (8 * b));
    };
    // 0x0D is not called here, so the descriptor in use is the one at word 0 and its record
    // pointer is word 32.
    put(32, 0x1000);
    put(0x1000 + 16 * 7 + 15, 0x77);
    put(0x1000 + 16 * 0x10007 + 15, 0x99);
    put(0x1000 + 16 * 0x10007, 0x55);
    hle.load_tables(bytes);
    // Both functions get quad number 0x10007. 0x30 cuts it to 16 bits and reads the attribute of
    // quad 7, while 0x18 uses it whole and reads the record at the far address.
    for (uint32_t word : {0x30u << 23, 0x10007u, 0x18u << 23, 0x10007u})
        hle.push_input(word, 0);
    EXPECT_EQ(hle.pop_output(), 0x77u);
    EXPECT_EQ(hle.pop_output(), 0x55u);
}

TEST_F(quad_tables, ground_height_finds_the_nearest_surface_under_the_point)
{
    put_square(4, 1.0f);
    put_square(9, 5.0f);
    rom[0x200] = 2;
    rom[0x201] = 4;
    rom[0x202] = 9;
    install();
    // A marker that the call has to overwrite: the answer goes to TGP RAM words 0 to 2 and not to
    // the output FIFO.
    hle.set_ram_word(0, 0x55);
    // The first word is the height to compare with, the last two the position in the plane. Height
    // 4 is 1 away from the surface at 5 and 3 away from the one at 1, so quad 9 wins.
    call(0x36, {bits(4.0f), 0, bits(0.25f), bits(0.1f)});
    EXPECT_FALSE(hle.output_ready());
    EXPECT_EQ(hle.ram_word(0), 0u);
    EXPECT_EQ(hle.ram_word(1), bits(5.0f));
    // The identifier is the quad number plus one, which leaves 0 free to mean that no quad was
    // hit.
    EXPECT_EQ(hle.ram_word(2), 10u);

    call(0x36, {bits(4.0f), 0, bits(3.0f), bits(0.1f)});
    EXPECT_EQ(hle.ram_word(1), 0u) << "outside every quad";
    EXPECT_EQ(hle.ram_word(2), 0u);

    // A record in the last words of the ROM wraps to its start.
    rom[0x100 + 32] = 0x7FFFC;
    // List entry 0 makes the record start at 0x7FFFC: four words come from the end of the ROM and
    // twelve from its start, all zeros, so no quad is hit.
    rom[0x201] = 0;
    install();
    call(0x36, {bits(4.0f), 0, bits(0.25f), bits(0.1f)});
    EXPECT_EQ(hle.ram_word(2), 0u);
}

// A selector that lands on a float reads it as a count of about 10^9: the search still takes one
// pass over the ROM and answers as a count of one ROM's worth does.
TEST_F(quad_tables, ground_height_bounds_a_count_read_from_any_word)
{
    put_square(4, 1.0f);
    put_square(9, 5.0f);
    rom[0x201] = 4;
    rom[0x202] = 9;
    struct answer {
        uint32_t height, identifier;
        std::chrono::duration<double> took;
    };
    auto ask = [&](uint32_t count) {
        rom[0x200] = count;
        install();
        // The clock starts after install(), so rebuilding the ROM does not count towards the
        // search time.
        const auto start = std::chrono::steady_clock::now();
        call(0x36, {bits(4.0f), 0, bits(0.25f), bits(0.1f)});
        return answer{hle.ram_word(1), hle.ram_word(2), std::chrono::steady_clock::now() - start};
    };
    const answer whole_rom = ask(0x80000);
    const answer from_float = ask(bits(1.0f));
    EXPECT_EQ(whole_rom.height, bits(5.0f));
    EXPECT_EQ(whole_rom.identifier, 10u);
    EXPECT_EQ(from_float.height, whole_rom.height);
    EXPECT_EQ(from_float.identifier, whole_rom.identifier);
    // 1.0f read as an integer is 0x3F800000, 2032 times the ROM's word count, so an unbounded
    // search would far exceed a factor of 10. The extra second absorbs scheduling noise when both
    // times are tiny.
    EXPECT_LT(from_float.took.count(), 10 * whole_rom.took.count() + 1.0);
}

TEST_F(tgp, an_empty_data_rom_answers_zeros)
{
    call(0x18, {7});
    EXPECT_EQ(results(), std::vector<uint32_t>(12, 0));
    call(0x2C, {7});
    EXPECT_EQ(results(), std::vector<uint32_t>(3, 0));
    call(0x30, {7});
    EXPECT_EQ(results(), std::vector<uint32_t>(1, 0));
    // Non-zero markers, so that the zeros below prove the call wrote its answer even without a
    // ROM.
    hle.set_ram_word(1, 0x1111);
    hle.set_ram_word(2, 0x2222);
    call(0x36, {bits(1.0f), 0, 0, 0});
    EXPECT_EQ(hle.ram_word(1), 0u);
    EXPECT_EQ(hle.ram_word(2), 0u);
}

}  // namespace
