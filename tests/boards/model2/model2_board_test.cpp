// The board's TGP side: the i960's FIFO, upload and start operations as the address decoder calls
// them, and the real geometry DSP running hand-assembled words through the seven callbacks.
#include "boards/model2/model2_board.h"
#include "tests/boards/model1/mb86233_code.h"
#include "tests/boards/model2/model2_kit.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace mb86233_code;

// Sends the low byte first, as four byte writes. The tests count one queued word per call, so the
// four bytes join into a single push.
void write_word(model2_board& board, uint32_t address, uint32_t value)
{
    for (uint32_t k = 0; k < 4; ++k)
        board.write_fifo_byte(address + k, static_cast<uint8_t>(value >> (8 * k)));
}

// Starts at the aligned address because that byte is the one that pops; the three after it reread
// the word just taken. Reading from k = 3 down would mix bytes of two words.
uint32_t read_word(model2_board& board, uint32_t address)
{
    uint32_t value = 0;
    for (uint32_t k = 0; k < 4; ++k)
        value |= static_cast<uint32_t>(board.read_fifo_byte(address + k).value) << (8 * k);
    return value;
}

// Port 1 into a, plus 1, out through port 2, again.
std::vector<uint32_t> port_echo()
{
    // The final jump makes this a loop: each word queued gives one answer (41 gives 42), and the
    // core comes back to the port 1 read at address 0.
    return {
        register_move(0, 6, 16, 33),  // a <- port 1
        immediate(3, 1),              // d = 1
        alu(26),                      // d = a + d
        register_move(0, 6, 34, 25),  // port 2 <- d
        jump(0),
    };
}

// A board whose TGP has a program loaded and is reset to run it. Loading takes the same byte
// writes the i960 uses, so the rig relies on the upload path as well.
struct tgp_rig {
    std::unique_ptr<model2_board> board = std::make_unique<model2_board>();
    explicit tgp_rig(const std::vector<uint32_t>& program)
    {
        // Has to come before the words: outside upload mode, writes to 0x884000 go to the input
        // FIFO and the program would be queued as data.
        board->set_upload_mode(true);
        for (uint32_t word : program)
            write_word(*board, 0x884000, word);
        board->set_upload_mode(false);
        board->install_tgp_callbacks(board->tgp);
        board->tgp.reset();
    }
};

TEST(model2_board_fifo, i960_writes_push_with_the_address_rule_and_upload_starts_the_tgp_once)
{
    auto board = std::make_unique<model2_board>();
    // Below 0x884000 the address supplies the bits from 23 up and the value keeps only its low 23.
    // Offset 0x20 / 16 = 2, and 2 << 23 = 0x01000000; the low bits of 0x3F800000 are all zero. The
    // halfword at offset 0x10 gives 1 << 23 with 0x1234 below it.
    write_word(*board, 0x880020, 0x3F800000);
    board->write_fifo_halfword(0x880010, 0x1234);
    write_word(*board, 0x884000, 0xCAFEF00D);  // outside upload mode: pushed unchanged
    ASSERT_EQ(board->input_fifo_depth(), 3u);
    EXPECT_EQ(board->tgp_pop_input(1), 0x01000000u);
    EXPECT_EQ(board->tgp_pop_input(1), 0x00801234u);
    EXPECT_EQ(board->tgp_pop_input(1), 0xCAFEF00Du);
    // Popping an empty input queue gives 0, not the last word again.
    EXPECT_EQ(board->tgp_pop_input(1), 0u);

    board->set_upload_mode(true);
    for (uint32_t word : {0x11111111u, 0x22222222u, 0x33333333u})
        write_word(*board, 0x884000, word);
    // Uploaded words bypass the input queue and fill program RAM from word 0 up, where the RAM
    // window reads them back.
    EXPECT_EQ(board->input_fifo_depth(), 0u);
    EXPECT_EQ(board->tgp_read_ram_window(0), 0x11111111u);
    EXPECT_EQ(board->tgp_read_ram_window(2), 0x33333333u);
    // Entering upload mode and writing words asks for no start; the request comes when the mode is
    // switched off.
    EXPECT_EQ(board->take_tgp_start(), 0);
    board->set_upload_mode(false);
    // Switching off a mode that is already off adds no second request, and taking the request
    // clears it.
    board->set_upload_mode(false);
    EXPECT_EQ(board->take_tgp_start(), 1);
    EXPECT_EQ(board->take_tgp_start(), 0);

    // Nine queued words make the i960 yield.
    bool yield = false;
    // The queue is empty at this point, so the loop leaves exactly nine words. Only the result of
    // the last byte written is kept.
    for (int i = 0; i < 9; ++i)
        for (uint32_t k = 0; k < 4; ++k)
            yield = board->write_fifo_byte(0x884000 + k, 0);
    EXPECT_TRUE(yield);
}

TEST(model2_board_fifo, aligned_reads_pop_unaligned_reread_and_empty_reads_all_ones)
{
    auto board = std::make_unique<model2_board>();
    board->tgp_port_write(2, 0x11223344);
    board->tgp_port_write(2, 0x55667788);
    // The status is 1 for empty, so 0 here means that words are waiting.
    EXPECT_EQ(board->output_fifo_empty_status(), 0u);
    const model2_fifo_read first = board->read_fifo_byte(0x884000);
    EXPECT_EQ(first.value, 0x44);
    EXPECT_FALSE(first.empty);
    EXPECT_EQ(board->read_fifo_byte(0x884001).value, 0x33);
    EXPECT_EQ(board->read_fifo_byte(0x884002).value, 0x22);
    EXPECT_EQ(board->read_fifo_byte(0x884003).value, 0x11);
    // Four byte reads used up one word: the unaligned ones left the second word in place.
    EXPECT_EQ(board->output_fifo_depth(), 1u);
    EXPECT_EQ(read_word(*board, 0x884000), 0x55667788u);
    EXPECT_EQ(board->output_fifo_empty_status(), 1u);

    const model2_fifo_read empty = board->read_fifo_byte(0x884000);
    EXPECT_EQ(empty.value, 0xFF);
    EXPECT_TRUE(empty.empty);
    // An empty aligned read also overwrites last_popped, so the earlier 0x55667788 is gone.
    EXPECT_EQ(board->last_popped, 0xFFFFFFFFu);
}

TEST(model2_board_fifo, queues_keep_order_across_blocks_and_reset_empties_them)
{
    model2_word_fifo fifo;
    for (uint32_t i = 0; i < 1000; ++i)
        fifo.push(i);
    // Leaves 400 words queued, so the next 300 pushes go behind a partly drained queue: 400 + 300
    // = 700, still in order.
    for (uint32_t i = 0; i < 600; ++i)
        ASSERT_EQ(fifo.pop(), i);
    for (uint32_t i = 1000; i < 1300; ++i)
        fifo.push(i);
    EXPECT_EQ(fifo.size(), 700u);
    for (uint32_t i = 600; i < 1300; ++i)
        ASSERT_EQ(fifo.pop(), i);
    EXPECT_TRUE(fifo.empty());

    auto board = std::make_unique<model2_board>();
    // Dirties both queues, the bank and the upload mode first, so that the checks below can tell a
    // reset from a fresh board.
    write_word(*board, 0x884000, 1);
    board->tgp_port_write(2, 2);
    board->tgp_port_write(3, 0x00C00000);
    board->set_upload_mode(true);
    board->reset_tgp_bus();
    EXPECT_EQ(board->input_fifo_depth() + board->output_fifo_depth(), 0u);
    EXPECT_EQ(board->tgp_bank, 0u);
    EXPECT_EQ(board->upload_mode, 0);
    EXPECT_EQ(board->geometry_word(0x1FFF8), 0x07800F0Fu);
}

TEST(model2_board_tgp, the_echo_core_answers_through_the_fifos_and_waits_on_both_sides)
{
    tgp_rig rig(port_echo());
    model2_board& board = *rig.board;
    write_word(board, 0x884000, 41);
    // Forty is more than one pass of the five instructions needs; the empty queue holds the second
    // pass at its read, so there is one answer.
    board.tgp.run(40);
    ASSERT_EQ(board.output_fifo_depth(), 1u);
    EXPECT_EQ(read_word(board, 0x884000), 42u);

    // Nothing queued: the read waits and is repeated.
    board.tgp.stall = 0;
    board.tgp.run(40);
    EXPECT_EQ(board.tgp.pc, 0);
    EXPECT_EQ(board.output_fifo_depth(), 0u);

    // A push leaving nine words ends the run after the instruction.
    for (uint32_t i = 0; i < 20; ++i)
        write_word(board, 0x884000, i);
    // The ninth answer stops the run well short of its 1000: nine of the twenty words are used and
    // 20 - 9 = 11 stay queued.
    board.tgp.run(1000);
    EXPECT_EQ(board.output_fifo_depth(), 9u);
    EXPECT_EQ(board.input_fifo_depth(), 11u);
}

TEST(model2_board_tgp, the_rf_callbacks_raise_the_wait_flags)
{
    auto board = std::make_unique<model2_board>();
    // A core of its own shows that the callbacks act on the core they were installed in, while the
    // queues remain the board's.
    mb86233_native_core core;
    board->install_tgp_callbacks(core);
    EXPECT_EQ(core.rf_read(1), 0u);
    EXPECT_EQ(core.stall, 1);
    // Eight words leave stop clear; the ninth raises it, the same limit the echo program meets.
    for (uint32_t i = 0; i < 8; ++i)
        core.rf_write(2, i);
    EXPECT_EQ(core.stop, 0);
    core.rf_write(2, 8);
    EXPECT_EQ(core.stop, 1);

    // Scratch address 300 does not keep a write and reads 0, while 600 does, and the core's own
    // data read reaches the same word.
    board->tgp_write_scratch(300, 7);
    EXPECT_EQ(board->tgp_read_scratch(300), 0u);
    board->tgp_write_scratch(600, 7);
    EXPECT_EQ(core.data_read(600), 7u);
    board->tgp_program_ram.assign(model2_board::tgp_program_bytes, 0xAA);
    // Word 4095 is the window's last; the next one reads 0 instead of wrapping to word 0.
    EXPECT_EQ(board->tgp_read_ram_window(4095), 0xAAAAAAAAu);
    EXPECT_EQ(board->tgp_read_ram_window(4096), 0u);

    // External writes hand the comparison flag to the core's condition input.
    core.external_write(0x24, 0xBF800000);  // x = -1
    core.external_write(0x25, 0x40000000);  // y = 2
    EXPECT_EQ(core.cond_ext, 1);
    // Rewriting x alone repeats the comparison with the y already held. Magnitudes count: 2 >= 3
    // fails, though 2 is greater than -3.
    core.external_write(0x24, 0xC0400000);  // x = -3
    EXPECT_EQ(core.cond_ext, 0);
}

TEST(model2_board_tgp, function_ports_read_the_tables_with_their_formulas)
{
    model2_rom_images images;
    images.tgp_function_rom = model2_kit::function_rom({
        {0x0000, 0x00000000}, {0x3FFF, 0x3F7FFFFF}, {0x1000, 0x3F3504F3},
        {0x8000, 0x3F800000}, {0x8001, 0x3F800000},
        {0x4000, 0x00050003}, {0x7FFF, 0x20001000},
    });
    auto board = std::make_unique<model2_board>();
    // The board holds a pointer, so the data ROM filled in further down is seen without attaching
    // the images again.
    board->images = &images;

    struct port_case {
        uint32_t operand_port, operand, read_port, expected;
    };
    // Angles use 0x10000 for a full turn, so 0x4000 is 90 degrees. Operand 0 on the cosine port
    // becomes 0x4000 and gives the same entry as the sine of 0x4000.
    const port_case cases[] = {
        {0x28, 0x40000000, 0x28, 0x3F000000},  // 1 / 2.0
        {0x29, 0xC0000000, 0x29, 0xBF000000},  // 1 / -2.0
        {0x20, 0x4000, 0x20, 0x3F7FFFFF},      // 90 degrees: the mirror's last entry
        {0x20, 0x0000, 0x21, 0x3F7FFFFF},      // the cosine port adds 90 degrees
        {0x20, 0x8000, 0x20, 0x80000000},      // 180 degrees: entry 0, sign toggled
        {0x20, 0x1000, 0x20, 0x3F3504F3},
    };
    for (const port_case& c : cases) {
        board->tgp_write_function(c.operand_port, c.operand);
        EXPECT_EQ(board->tgp_read_function(c.read_port), c.expected) << std::hex << c.read_port << " " << c.operand;
    }

    // Arc tangent: ratio below 2^-14 reads word 0x4000, ratio 1 word 0x7FFF; the half and the quadrant
    // come from the signs and |y| >= |x|.
    board->tgp_write_function(0x24, 0x3F800000);  // x = 1
    board->tgp_write_function(0x25, 0x30000000);  // y tiny
    board->tgp_write_function(0x27, 0x30000000);
    // The ratio 0x30000000 is 2^-31, so word 0x4000 (0x00050003) is read; with x positive its low
    // half, 3, is the answer.
    EXPECT_EQ(board->tgp_read_function(0x24), 0x0003u);
    board->tgp_write_function(0x24, 0xBF800000);  // x = -1: the other half, plus a half turn
    EXPECT_EQ(board->tgp_read_function(0x24), 0x0005u + 0x8000u);
    board->tgp_write_function(0x24, 0x3F800000);
    board->tgp_write_function(0x25, 0x3F800000);  // y = x: ratio 1, a quarter turn added
    board->tgp_write_function(0x27, 0x3F800000);
    // Word 0x7FFF is 0x20001000. Its high half, 0x2000, plus the quarter turn 0x4000 gives 0x6000.
    EXPECT_EQ(board->tgp_read_function(0x24), (0x2000u + 0x4000u) & 0xFFFF);

    // Windows: bank bit 22 reaches the geometry RAM, bit 23 the banked data ROM.
    board->tgp_port_write(3, 0x00400000);
    // The geometry RAM has 0x8000 words, so 0x12345 wraps to word 0x2345.
    board->tgp_write_function(0x12345, 0xDEADBEEF);
    EXPECT_EQ(board->geometry_word(0x2345 * 4), 0xDEADBEEFu);
    EXPECT_EQ(board->tgp_read_function(0x2345), 0xDEADBEEFu);
    images.tgp_data_rom.assign(0x800000, 0);
    // The bank's low bits supply the upper part of the word index: 0x30000 + 5, times 4 for the
    // byte offset.
    images.tgp_data_rom[4 * 0x30005] = 0x77;
    board->tgp_port_write(3, 0x00830000);
    EXPECT_EQ(board->tgp_read_function(5), 0x77u);
}

TEST(model2_board_geometry, appends_wrap_the_pointer_and_drop_words_past_the_ram)
{
    auto board = std::make_unique<model2_board>();
    board->geometry_write_pointer = 0x1FFFC;
    board->push_geometry_word(0x01020304);
    EXPECT_EQ(board->geometry_word(0x1FFFC), 0x01020304u);
    EXPECT_EQ(board->geometry_write_pointer, 0x20000u);
    board->push_geometry_word(0xAABBCCDD);  // offset 0: the pointer's bit 17 is not an offset bit
    EXPECT_EQ(board->geometry_word(0), 0xAABBCCDDu);
    board->geometry_write_pointer = 0xFFFFC;
    board->push_geometry_word(5);
    // The pointer itself wraps at 0x100000: 0xFFFFC + 4 comes back to 0.
    EXPECT_EQ(board->geometry_write_pointer, 0u);
    EXPECT_EQ(model2_board::watch_write_address(), 0u);
}

}  // namespace
