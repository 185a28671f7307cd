// The TGP bus's trace lines. The switches are read once per process, so this program sets them
// before the first board exists.
#include "boards/model2/model2_board.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

// SetUp runs once, before the first test, so the variables are in place when a board first reads
// them. GoogleTest takes ownership of the object registered below.
class trace_switches : public ::testing::Environment {
public:
    void SetUp() override
    {
        setenv("MODEL2_FIFO_WORD_TRACE", "1", 1);
        // 0x10 is frame 16, which is why the test expects silence at frame 15 and lines at 16.
        setenv("MODEL2_FIFO_TRACE_START", "0x10", 1);
        setenv("MODEL2_FIFO_TRACE", "1", 1);
        setenv("MODEL2_GEOMETRY_TRACE", "1", 1);
        setenv("MODEL2_WATCH_GEO", "deadbeef", 1);
        setenv("MODEL2_WATCH_WRITE", "880000", 1);
    }
};
const auto* const installed = ::testing::AddGlobalTestEnvironment(new trace_switches);

TEST(model2_tgp_trace, word_overflow_bank_and_geometry_lines_from_their_start_frame)
{
    auto board = std::make_unique<model2_board>();
    board->instruction_pointer = [] { return 0x1234u; };
    board->frame_number = 15;  // before the start frame: no word lines
    ::testing::internal::CaptureStderr();
    // The pop after this write empties the queue again. Otherwise the 7 would come out at frame 16
    // in place of 0x55.
    board->write_fifo_halfword(0x884000, 7);
    (void)board->tgp_pop_input(1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    board->frame_number = 16;
    ::testing::internal::CaptureStderr();
    board->write_fifo_halfword(0x884000, 0x55);
    for (uint32_t k = 0; k < 4; ++k)
        board->write_fifo_byte(0x884000 + k, static_cast<uint8_t>(0x10 + k));
    (void)board->tgp_pop_input(1);
    board->tgp_port_write(2, 0xABCD);
    board->tgp_port_write(3, 0x00400000);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "16 IN 00000055 (halfword)\n16 IN 13121110\n16 IN-POP 00000055\n16 OUT 0000abcd\n"
              "Model 2 TGP frame=16 bank=00400000\n");

    ::testing::internal::CaptureStderr();
    // The 0xABCD written earlier is still waiting, so these eight words make nine, the size in the
    // message.
    for (uint32_t i = 0; i < 8; ++i)
        board->tgp_port_write(2, i);
    const std::string overflow = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(overflow.find("Model 2 TGP output overflow frame=16 size=9\n"), std::string::npos) << overflow;

    ::testing::internal::CaptureStdout();
    // Each word pushed moves the pointer by 4, whichever source it has, hence offsets 00040 and
    // 00044. The third word does not equal the watched value and prints nothing.
    board->geometry_write_pointer = 0x40;
    board->push_geometry_word(0xDEADBEEF);
    board->tgp_write_function(0x11, 0xDEADBEEF);
    board->push_geometry_word(0x12345678);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "GEOWRITE source=fifo offset=00040 value=deadbeef pc=00001234\n"
              "GEOWRITE source=tgp offset=00044 value=deadbeef pc=00001234\n");
    EXPECT_EQ(model2_board::watch_write_address(), 0x880000u);
}

}  // namespace
