// Context, bus, opcode table, exceptions, execute loop, addressing and data movement.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <thread>
#include <vector>

#include "tests/cpu/m68k/m68k_test_kit.h"

namespace {

using namespace m68k_test;

// Builds the table again over a planted entry: if a second m68k_core_init rewrote the table, word
// 0x1234 would no longer hold the line A handler. The table is shared by the whole process, so the
// planted entry has to be put back before anything else relies on it.
TEST_F(m68k_core, init_builds_once_and_every_word_has_a_handler) {
    const m68k_handler saved = m68k_handler_table[0x1234];
    m68k_handler_table[0x1234] = &m68k_line_a_handler;
    m68k_core_init();
    EXPECT_EQ(m68k_handler_table[0x1234], &m68k_line_a_handler);
    m68k_handler_table[0x1234] = saved;
    // ASSERT_NE rather than EXPECT_NE, so the first empty slot ends the test instead of logging up
    // to 65536 failures.
    for (std::uint32_t w = 0; w < 0x10000; ++w) ASSERT_NE(m68k_handler_table[w], nullptr) << w;

    EXPECT_TRUE(m68k_check_rows(m68k_instruction_table()).empty());
    int moves = 0;
    // The range 0x1000 to 0x3FFF holds the MOVE and MOVEA words. The count is of table rows, not
    // of opcode words, so splitting or merging a row in that range changes the figure below even
    // when every word still decodes.
    for (const m68k_opcode_row& row : m68k_data_movement_rows())
        if (row.match >= 0x1000 && row.match < 0x4000) ++moves;
    EXPECT_EQ(moves, 346);
}

TEST_F(m68k_core, rows_with_foreign_masks_or_shared_handlers_are_rejected) {
    // Four rows must yield three complaints. The two trap rows share one handler, and the last
    // row's match 0x4E01 has bit 0 set outside its mask 0xFF00, so no word masked that way could
    // equal it.
    const m68k_opcode_row rows[] = {
        {&m68k_line_a_handler, 0xFFFE, 0x4E70, {4, 4, 4, 4, 4}},
        {&m68k_trap_handler, 0xFFFF, 0x4E71, {4, 4, 4, 4, 4}},
        {&m68k_trap_handler, 0xFFFF, 0x4E72, {4, 4, 4, 4, 4}},
        {&m68k_line_f_handler, 0xFF00, 0x4E01, {4, 4, 4, 4, 4}},
    };
    EXPECT_EQ(m68k_check_rows(rows).size(), 3u);
}

TEST_F(m68k_core, later_masks_replace_general_rows) {
    m68k_core_set_cpu_type(M68000);
    // (A7)+ byte source has its own row; word (A7)+ stays with the general one.
    EXPECT_NE(m68k_handler_table[0x101F], m68k_handler_table[0x101E]);
    EXPECT_EQ(m68k_handler_table[0x301F], m68k_handler_table[0x301E]);
    // LINK A7 needs its own handler, apart from LINK A6, because the register being pushed is also
    // the stack pointer; data_movement checks the value it stores.
    EXPECT_EQ(m68k_handler_table[0x4E57] == m68k_handler_table[0x4E56], false);
    EXPECT_EQ(m68k_handler_table[0xA123], &m68k_line_a_handler);
    EXPECT_EQ(m68k_handler_table[0xF500], &m68k_line_f_handler);
    EXPECT_EQ(m68k_handler_table[0x4E4F], &m68k_trap_handler);
}

struct frame_case {
    std::uint32_t model;
    std::uint32_t frame_bytes;
    std::int32_t cycles;
};

TEST_F(m68k_core, illegal_words_take_vector_4_with_the_model_frame) {
    // A 6-byte frame is the status word plus a 32-bit PC. The 8-byte form adds a format and vector
    // offset word on top of those, at the highest address. The cycles are what m68k_core_execute
    // returns for the exception alone.
    const frame_case cases[] = {{M68000, 6, 34}, {M68010, 8, 38}, {SCC68070, 8, 38}, {M68EC020, 8, 20},
                                {M68020, 8, 20}, {M68030, 8, 20}, {M68LC040, 8, 20}, {M68040, 8, 20}};
    for (const frame_case& c : cases) {
        for (std::uint32_t word : {0x4AFC, 0x7100, 0x4E00, 0x0008}) {
            SCOPED_TRACE(testing::Message() << "model " << c.model << " word " << std::hex << word);
            start(c.model, {word});
            m68k_core_set_reg(17, 0x2715);
            // Vector 4 lives at 4 * 4 = 0x10. With A7 at 0x1000 the short frame starts at 0xFFA
            // and the long one at 0xFF8; the saved PC is the address of the illegal word itself,
            // 0x400, not the word after it.
            memory.poke32(0x10, 0x2000);
            EXPECT_EQ(m68k_core_execute(1), c.cycles);
            EXPECT_EQ(reg(16), 0x2000u);
            EXPECT_EQ(reg(15), 0x1000 - c.frame_bytes);
            EXPECT_EQ(memory.peek16(0x1000 - c.frame_bytes), 0x2715u);
            EXPECT_EQ(memory.peek32(0x1000 - c.frame_bytes + 2), 0x400u);
            if (c.frame_bytes == 8) {
                // Format 0 in the top four bits and the vector offset 0x010 below them.
                EXPECT_EQ(memory.peek16(0xFFE), 0x0010u);
            }
        }
    }
}

TEST_F(m68k_core, line_a_line_f_and_trap) {
    struct {
        std::uint32_t model;
        std::int32_t line_cycles, trap_cycles;
    } cases[] = {{M68000, 34, 34}, {M68010, 4, 38}, {M68020, 20, 20}};
    for (const auto& c : cases) {
        for (std::uint32_t word : {0xA123, 0xF200}) {
            start(c.model, {word});
            // Line A words use vector 10 (address 0x28) and line F words vector 11 (address 0x2C).
            // The saved PC stays on the word, so a handler that wants to continue past it must
            // advance the stacked PC.
            const std::uint32_t vector = word == 0xA123 ? 10 : 11;
            memory.poke32(vector * 4, 0x3000);
            EXPECT_EQ(m68k_core_execute(1), c.line_cycles);
            EXPECT_EQ(reg(16), 0x3000u);
            EXPECT_EQ(memory.peek32(reg(15) + 2), 0x400u);  // own address
            if (c.model != M68000) {
                EXPECT_EQ(memory.peek16(reg(15) + 6), vector * 4);
            }
        }
        start(c.model, {0x4E43});
        // TRAP #3 uses vector 32 + 3 = 35, and 35 * 4 = 0x8C. Unlike the line words it stacks the
        // following address, so a plain return resumes after the trap.
        memory.poke32(0x8C, 0x5000);
        EXPECT_EQ(m68k_core_execute(1), c.trap_cycles);
        EXPECT_EQ(reg(16), 0x5000u);
        EXPECT_EQ(memory.peek32(reg(15) + 2), 0x402u);  // next instruction
    }
}

TEST_F(m68k_core, format_2_frame_outside_the_early_models) {
    start(M68020, {0x4E71});
    // Sets up by hand the state in the middle of an instruction, since no divide is executed here:
    // insn_pc is where it began, pc is past its operand, and ir supplies the index for the cycle
    // refund checked below.
    m68k_cpu.insn_pc = 0x400;
    m68k_cpu.pc = 0x404;
    m68k_cpu.ir = 0x80FC;
    memory.poke32(5 * 4, 0x6000);
    m68k::cycles_remaining = 100;
    m68k_raise_vector_exception(5);
    // The 12-byte frame from low to high: status at 0xFF4, next PC at 0xFF6, format 2 with offset
    // 5 * 4 = 0x14 at 0xFFA, then the address of the faulting instruction at 0xFFC.
    EXPECT_EQ(reg(15), 0x1000u - 12);
    EXPECT_EQ(memory.peek16(0xFF4), 0x2700u);
    EXPECT_EQ(memory.peek32(0xFF6), 0x404u);
    EXPECT_EQ(memory.peek16(0xFFA), 0x2014u);
    EXPECT_EQ(memory.peek32(0xFFC), 0x400u);
    // The base cost of the word in ir is given back before 38 is charged, so the exception cost
    // replaces the instruction's cost instead of adding to it.
    EXPECT_EQ(m68k::cycles_remaining, 100 + m68k_cpu.insn_cycle_table[0x80FC] - 38);
    EXPECT_EQ(reg(16), 0x6000u);
}

TEST_F(m68k_core, reset_charges_its_cycles_at_the_next_execute) {
    start(M68000);
    memory.poke32(0, 0x1000);
    memory.poke32(4, 0x400);
    m68k_core_set_reg(17, 0x0000);
    m68k_core_pulse_reset();
    EXPECT_EQ(reg(18), 0x1000u);
    EXPECT_EQ(reg(16), 0x400u);
    EXPECT_EQ(reg(17), 0x2700u);
    for (int i = 0; i < 64; ++i) memory.poke16(0x400 + 2 * i, 0x3200);  // MOVE.W D0,D1
    // Reset costs 40 cycles, taken out of the budget but not reported here: 100 - 40 leaves 60,
    // which is fifteen MOVEs of 4 cycles, ending at 0x400 + 15 * 2 = 0x41E.
    EXPECT_EQ(m68k_core_execute(100), 60);
    EXPECT_EQ(reg(16), 0x41Eu);
    // Even a zero budget runs one instruction, because the budget is tested after it rather than
    // before.
    EXPECT_EQ(m68k_core_execute(0), 4);

    m68k_core_pulse_reset();
    // A budget smaller than the pending reset charge runs no instruction: the PC stays put and the
    // full 40 is returned, more than the 30 asked for.
    EXPECT_EQ(m68k_core_execute(30), 40);
    EXPECT_EQ(reg(16), 0x400u);
}

TEST_F(m68k_core, interrupts) {
    start(M68000);
    memory.poke32(0, 0x1000);
    memory.poke32(4, 0x400);
    m68k_core_pulse_reset();
    // Spends exactly the reset charge, so the interrupt timing below starts from a clean count.
    EXPECT_EQ(m68k_core_execute(40), 40);
    EXPECT_EQ(reg(16), 0x400u);

    // Mask 2 lets level 3 through. Its autovector is 24 + 3 = 27, at 27 * 4 = 0x6C. Entry takes 44
    // cycles, the entire budget, yet the first handler instruction still runs, giving 48 and a PC
    // of 0x2002.
    m68k_core_set_reg(17, 0x2200);
    memory.poke32(0x6C, 0x2000);
    memory.poke16(0x2000, 0x3040);  // MOVEA.W D0,A0
    m68k_core_set_irq(3);
    EXPECT_EQ(m68k_core_execute(44), 48);
    EXPECT_EQ(memory.peek16(0xFFA), 0x2200u);
    EXPECT_EQ(memory.peek32(0xFFC), 0x400u);
    EXPECT_EQ(reg(17), 0x2300u);
    EXPECT_EQ(reg(16), 0x2002u);
    // Accepting the interrupt clears the request, so it is not taken again when the handler lowers
    // the mask; a device must raise it anew.
    EXPECT_EQ(m68k_cpu.irq_level, 0u);

    // A zero autovector falls back to vector 15; the frame still names nothing else.
    start(M68020);
    m68k_core_set_reg(17, 0x2000);
    memory.poke32(0x6C, 0);
    memory.poke32(0x3C, 0x3000);
    memory.poke16(0x3000, 0x3040);
    m68k_core_set_irq(3);
    m68k_core_execute(1);
    EXPECT_EQ(reg(16), 0x3002u);
    // The stacked word still gives offset 0x6C of the level 3 autovector, although the handler
    // address came from 0x3C.
    EXPECT_EQ(memory.peek16(0xFFE), 0x006Cu);

    // Level 7 is taken once per edge, even at mask 7; past 7 acts as 7.
    for (int level : {7, 9}) {
        start(M68000);
        for (int i = 0; i < 32; ++i) memory.poke16(0x400 + 2 * i, 0x3040), memory.poke16(0x4000 + 2 * i, 0x3040);
        memory.poke32(0x7C, 0x4000);
        // Two requests before any execution count as one edge, so a single 6-byte frame appears
        // and the second execute adds none. Acceptance rearms the line, and the later request
        // therefore pushes another frame, down to 0x1000 - 12.
        m68k_core_set_irq(level);
        m68k_core_set_irq(level);
        m68k_core_execute(1);
        EXPECT_EQ(reg(15), 0x1000u - 6);
        m68k_core_execute(1);
        EXPECT_EQ(reg(15), 0x1000u - 6);
        m68k_core_set_irq(level);
        m68k_core_execute(1);
        EXPECT_EQ(reg(15), 0x1000u - 12);
    }
}

TEST_F(m68k_core, interrupt_in_master_state_leaves_a_throwaway_frame) {
    start(M68020, {0x3040});
    m68k_core_set_reg(17, 0x3000);  // S and M, mask 0
    m68k_core_set_reg(21, 0x2000);  // MSP
    m68k_core_set_reg(20, 0x1000);  // ISP
    memory.poke32(0x74, 0x5000);
    memory.poke16(0x5000, 0x3040);
    m68k_core_set_irq(5);
    // 30 cycles for the interrupt and 2 for the MOVEA at the handler.
    EXPECT_EQ(m68k_core_execute(1), 30 + 2);
    // The normal format 0 frame goes on the master stack, then a format 1 copy goes on the
    // interrupt stack, which becomes A7. Both hold offset 29 * 4 = 0x74. Afterwards M is clear and
    // the mask is 5, so the final status bits read 0x2500.
    EXPECT_EQ(reg(21), 0x2000u - 8);
    EXPECT_EQ(memory.peek16(0x1FFE), 0x0074u);
    EXPECT_EQ(reg(15), 0x1000u - 8);
    EXPECT_EQ(memory.peek16(0xFF8), 0x3000u | 0x2000u);
    EXPECT_EQ(memory.peek16(0xFFE), 0x1074u);
    EXPECT_EQ(reg(17) & 0x3700, 0x2500u);
}

TEST_F(m68k_core, stopped_and_halted_cpus_return_the_budget) {
    start(M68000, {0x3040});
    m68k_cpu.stop_state = 1;
    // The mask is held in place at bits 8 to 10, so 0x300 is level 3. Level 2 cannot wake a
    // stopped CPU, which uses up the whole budget without moving the PC.
    m68k_cpu.int_mask = 0x300;
    m68k_core_set_irq(2);
    EXPECT_EQ(m68k_core_execute(100), 100);
    EXPECT_EQ(reg(16), 0x400u);
    // Level 4 beats the mask and ends the stop: 44 cycles of entry plus 4 for the MOVEA at 0x400.
    // A halted CPU, in contrast, ignores even level 7.
    m68k_core_set_irq(4);
    memory.poke32(0x70, 0x400);
    EXPECT_EQ(m68k_core_execute(1), 44 + 4);
    m68k_core_pulse_halt();
    m68k_core_set_irq(7);
    EXPECT_EQ(m68k_core_execute(50), 50);
}

TEST_F(m68k_core, registers_and_models) {
    start(M68000);
    m68k_core_set_reg(19, 0x7000);
    EXPECT_EQ(reg(19), 0x7000u);  // slot 0 in supervisor state
    EXPECT_EQ(reg(15), 0x1000u);
    m68k_core_set_reg(17, 0x0000);  // S changes, nothing swaps
    EXPECT_EQ(reg(15), 0x1000u);
    EXPECT_EQ(reg(19), 0x1000u);  // A7 in user state
    m68k_core_context before;
    m68k_core_get_context(&before);
    // Model numbers 0 and 11 are out of range and must leave the context untouched, which is why
    // it is compared byte for byte.
    m68k_core_set_cpu_type(0);
    m68k_core_set_cpu_type(11);
    EXPECT_EQ(std::memcmp(&before, &m68k_cpu, sizeof before), 0);
    m68k_core_set_cpu_type(SCC68070);
    EXPECT_EQ(reg(31), 10u);
    EXPECT_EQ(reg(99), 0u);

    // m68k_set_sr swaps the stack pointers.
    start(M68020);
    // With m68k_set_sr, leaving a state saves A7 in that state's slot and entering one loads it.
    // User mode brings in 0x8000 and parks 0x1000 as ISP; leaving master mode parks 0x9000 as MSP
    // and brings 0x1000 back.
    m68k_core_set_reg(19, 0x8000);
    m68k_set_sr(0x0000);
    EXPECT_EQ(reg(15), 0x8000u);
    EXPECT_EQ(reg(20), 0x1000u);
    m68k_set_sr(0x3000);
    m68k_core_set_reg(15, 0x9000);
    m68k_set_sr(0x2000);
    EXPECT_EQ(reg(21), 0x9000u);
    EXPECT_EQ(reg(15), 0x1000u);
}

TEST_F(m68k_core, address_mask_by_model) {
    for (std::uint32_t model : all_models) {
        start(model, {0x1080});  // MOVE.B D0,(A0)
        m68k_core_set_reg(8, 0xFF001234);
        m68k_core_execute(1);
        // These three models drive 24 address bits, so 0xFF001234 reaches the bus as 0x001234; the
        // others pass all 32.
        const bool narrow = model == M68000 || model == M68010 || model == M68EC020;
        const auto w = memory.writes();
        ASSERT_EQ(w.size(), 1u);
        EXPECT_EQ(w[0], (bus_access{'w', 8, narrow ? 0x001234u : 0xFF001234u, 0}));
    }
}

TEST_F(m68k_core, no_current_memory_reads_zero_and_drops_writes) {
    start(M68000, {0x1080});
    m68k_memory::make_current(nullptr);
    m68k_core_set_reg(0, 0x55);
    m68k_core_set_reg(8, 0x2000);
    m68k_core_execute(1);  // fetches 0 twice: ORI.B #0,D0
    EXPECT_TRUE(memory.log.empty());
    EXPECT_EQ(reg(16), 0x404u);
    EXPECT_EQ(reg(0), 0x55u);
}

TEST_F(m68k_core, current_memory_is_per_thread) {
    start(M68000);
    m68k_memory::make_current(nullptr);
    flat_memory other;
    memory.at(0x10) = 0x11;
    other.at(0x10) = 0x22;
    // seen_none starts at 1 so that the expected zero can only come from the read. The joins below
    // must precede the checks, since the threads write these locals.
    std::uint32_t seen_a = 0, seen_b = 0, seen_none = 1;
    std::thread a([&] {
        m68k_memory::make_current(&memory);
        seen_a = m68k_read_8(0x10);
        m68k_write_8(0x20, 0xAA);
    });
    std::thread b([&] {
        m68k_memory::make_current(&other);
        seen_b = m68k_read_8(0x10);
        m68k_write_8(0x20, 0xBB);
    });
    std::thread none([&] {
        seen_none = m68k_read_8(0x10);
        m68k_write_8(0x20, 0xCC);
    });
    a.join();
    b.join();
    none.join();
    EXPECT_EQ(seen_a, 0x11u);
    EXPECT_EQ(seen_b, 0x22u);
    EXPECT_EQ(seen_none, 0u);
    EXPECT_EQ(memory.at(0x20), 0xAA);
    EXPECT_EQ(other.at(0x20), 0xBB);
    EXPECT_EQ(m68k_memory::current(), nullptr);
}

TEST_F(m68k_core, addressing_forms) {
    // (xxx).W sign-extends before the mask.
    for (std::uint32_t model : {M68000, M68020}) {
        start(model, {0x1038, 0x8000});  // MOVE.B (xxx).W,D0
        m68k_core_execute(1);
        EXPECT_EQ(memory.log.back(), (bus_access{'r', 8, model == M68000 ? 0x00FF8000u : 0xFFFF8000u, 0}));
    }
    // Byte (A7)+ steps 2, (A6)+ 1; word (A7)+ 2.
    start(M68000, {0x101F, 0x101E, 0x301F});
    m68k_core_set_reg(14, 0x3000);
    m68k_core_execute(1);
    EXPECT_EQ(reg(15), 0x1002u);
    m68k_core_execute(1);
    EXPECT_EQ(reg(14), 0x3001u);
    m68k_core_execute(1);
    EXPECT_EQ(reg(15), 0x1004u);
    // (d16,PC): base is the displacement word.
    start(M68000, {0x303A, 0x0010});  // MOVE.W (d16,PC),D0
    memory.poke16(0x412, 0xBEEF);
    m68k_core_execute(1);
    EXPECT_EQ(reg(0) & 0xFFFF, 0xBEEFu);
    // MOVE.B (A7)+,-(A7) leaves A7 and reads and writes the same byte.
    start(M68000, {0x1F1F});
    m68k_core_execute(1);
    EXPECT_EQ(reg(15), 0x1000u);
    EXPECT_EQ(memory.log.back(), (bus_access{'w', 8, 0x1000, 0}));
}

TEST_F(m68k_core, indexed_forms) {
    // LEA (d16,An) is built; the index forms are reached through MOVE.
    struct {
        // In extension word 0x1404, bits 9 and 10 ask for scale 4, the index is D1 as a word and
        // the displacement is 4. D1 is 0x10, so a scaling model adds 0x40 and the others 0x10.
        std::uint32_t model, ext, expect;
    } cases[] = {
        {M68000, 0x1404, 0x2000 + 4 + 0x10},   // scale 4 ignored
        {M68020, 0x1404, 0x2000 + 4 + 0x40},   // scaled
        {SCC68070, 0x1404, 0x2000 + 4 + 0x10}, // brief, unscaled
        {M68000, 0x1504, 0x2000 + 4 + 0x10},   // bit 8 on the 68000: still brief
        {M68000, 0x18FE, 0x2000 - 2 + 0x10},   // long index, negative displacement
    };
    for (const auto& c : cases) {
        start(c.model, {0x1030, c.ext});  // MOVE.B (d8,A0,D1),D0
        m68k_core_set_reg(8, 0x2000);
        m68k_core_set_reg(1, 0x10);
        m68k_core_execute(1);
        EXPECT_EQ(memory.log.back().address, c.expect) << std::hex << c.ext;
    }
    // Full format: all suppressed costs nothing; a long base displacement alone costs 6.
    start(M68020, {0x1030, 0x01D0, 0x1030, 0x01F0, 0x0000, 0x5000});
    // Extension 0x01D0 suppresses base and index and has no displacement, so the address is 0 at
    // the ordinary indexed cost of 9. Extension 0x01F0 adds a 32-bit displacement, 0x5000, for 15.
    EXPECT_EQ(m68k_core_execute(1), 2 + 7);
    EXPECT_EQ(memory.log.back().address, 0u);
    EXPECT_EQ(m68k_core_execute(1), 2 + 7 + 6);
    EXPECT_EQ(memory.log.back().address, 0x5000u);
    // Memory indirect, post-indexed with a word outer displacement.
    start(M68020, {0x1030, 0x1126, 0x0010, 0x0003});  // bd.W 0x10, I/IS 6: post, od.W
    m68k_core_set_reg(8, 0x2000);
    m68k_core_set_reg(1, 0x100);
    // The pointer is fetched from A0 + 0x10 = 0x2010, before the index is applied. Pre-indexing
    // would look at 0x2110 instead, so the final 0x7103 proves the order.
    memory.poke32(0x2010, 0x7000);
    m68k_core_execute(1);
    EXPECT_EQ(memory.log.back().address, 0x7000u + 0x100 + 3);
}

TEST_F(m68k_core, model_gated_forms_fetch_nothing_on_the_68000) {
    for (std::uint32_t word : {0x4808u, 0x480Fu, 0x49C0u}) {
        start(M68000, {word, 0x1111, 0x2222});
        memory.poke32(0x10, 0x2000);
        EXPECT_EQ(m68k_core_execute(1), 34);
        EXPECT_EQ(reg(16), 0x2000u);
        // The model check has to come before the extension fetch: a read at 0x402 would be a bus
        // access the illegal instruction must not make.
        for (const bus_access& x : memory.log) EXPECT_FALSE(x.kind == 'r' && x.address == 0x402) << std::hex << word;
    }
    start(M68020, {0x49C0, 0x480E, 0x0001, 0x0000});  // EXTB.L D0; LINK.L A6,#0x10000
    m68k_core_set_reg(0, 0x12345680);
    m68k_core_set_reg(14, 0xAAAA);
    m68k_core_execute(1);
    EXPECT_EQ(reg(0), 0xFFFFFF80u);
    EXPECT_EQ(reg(17) & 0x1F, 0x08u);
    m68k_core_execute(1);
    EXPECT_EQ(memory.peek32(0xFFC), 0xAAAAu);
    EXPECT_EQ(reg(14), 0xFFCu);
    // The 32-bit displacement is positive here, so A7 ends above the frame pointer; a 16-bit read
    // of it would give 1 or 0 instead of 0x10000.
    EXPECT_EQ(reg(15), 0xFFCu + 0x10000);
}

TEST_F(m68k_core, data_movement) {
    // MOVE.L D0,-(A1): low word first at old An - 2.
    start(M68000, {0x2300});
    m68k_core_set_reg(0, 0x11223344);
    m68k_core_set_reg(9, 0x1000);
    m68k_core_execute(1);
    EXPECT_EQ(memory.writes(), (std::vector<bus_access>{{'w', 16, 0xFFE, 0x3344}, {'w', 16, 0xFFC, 0x1122}}));
    EXPECT_EQ(reg(9), 0xFFCu);

    // MOVEM.W (xxx).L,D0/A7
    start(M68000, {0x4CB9, 0x8001, 0x0000, 0x3000});
    // Register mask 0x8001 picks D0 (bit 0) and A7 (bit 15), filled in that order from rising
    // addresses. Word loads are sign-extended to 32 bits for data registers too, unlike MOVE.W,
    // which keeps the upper half.
    memory.poke16(0x3000, 0x8001);
    memory.poke16(0x3002, 0x7FFF);
    EXPECT_EQ(m68k_core_execute(1), 28);
    EXPECT_EQ(reg(0), 0xFFFF8001u);
    EXPECT_EQ(reg(15), 0x7FFFu);

    // LINK.W A6,#-8 and LINK.W A7,#0
    start(M68000, {0x4E56, 0xFFF8, 0x4E57, 0x0000});
    m68k_core_set_reg(15, 0x2000);
    m68k_core_set_reg(14, 0xCAFE);
    m68k_core_execute(1);
    EXPECT_EQ(memory.peek32(0x1FFC), 0xCAFEu);
    EXPECT_EQ(reg(14), 0x1FFCu);
    EXPECT_EQ(reg(15), 0x1FF4u);
    m68k_core_set_reg(15, 0x2000);
    m68k_core_execute(1);
    // LINK A7 stores the already decremented A7, 0x1FFC, not the 0x2000 it held before.
    EXPECT_EQ(memory.peek32(0x1FFC), 0x1FFCu);
    EXPECT_EQ(reg(15), 0x1FFCu);

    // MOVE flags: word Z from the low word only, X kept; MOVEA.W keeps flags.
    start(M68000, {0x3200, 0x307C, 0x8000});
    // Starts with X, V and C set. Moving a zero word sets Z, clears V and C and keeps X, so 0x13
    // becomes 0x14; the nonzero upper half of D0 must not count.
    m68k_core_set_reg(17, 0x2713);
    m68k_core_set_reg(0, 0x12340000);
    m68k_core_set_reg(1, 0xFFFFFFFF);
    m68k_core_execute(1);
    EXPECT_EQ(reg(1), 0xFFFF0000u);
    EXPECT_EQ(reg(17) & 0x1F, 0x14u);
    m68k_core_execute(1);
    EXPECT_EQ(reg(8), 0xFFFF8000u);
    EXPECT_EQ(reg(17) & 0x1F, 0x14u);

    // MOVE.L abs.W,abs.L: source word, source read, destination long, write.
    start(M68000, {0x23F8, 0x0100, 0x0000, 0x0200});
    memory.poke32(0x100, 0xDEADBEEF);
    m68k_core_execute(1);
    // The exact order matters to memory with side effects: the destination address is fetched only
    // after the source operand has been read.
    const std::vector<bus_access> expect = {{'r', 16, 0x400, 0x23F8}, {'r', 16, 0x402, 0x0100},
                                        {'r', 32, 0x100, 0xDEADBEEF}, {'r', 32, 0x404, 0x0200},
                                        {'w', 32, 0x200, 0xDEADBEEF}};
    EXPECT_EQ(memory.log, expect);

    // EXG, PEA (d16,A7) with A7 before the push.
    start(M68000, {0xC34A, 0x486F, 0x0004});  // EXG A1,A2; PEA (4,A7)
    m68k_core_set_reg(9, 1);
    m68k_core_set_reg(10, 2);
    m68k_core_execute(1);
    EXPECT_EQ(reg(9), 2u);
    EXPECT_EQ(reg(10), 1u);
    m68k_core_execute(1);
    EXPECT_EQ(memory.peek32(0xFFC), 0x1004u);
}

TEST_F(m68k_core, base_cycles_by_model) {
    struct {
        std::uint32_t word;
        std::uint8_t c000, c010, c020;
    } cases[] = {
        {0x1200, 4, 4, 2},    // MOVE.B D0,D1
        {0x323C, 8, 8, 4},    // MOVE.W #imm,D1
        {0x2300, 12, 14, 5},  // MOVE.L D0,-(A1)
        {0x3458, 8, 8, 6},    // MOVEA.W (A0)+,A2
        {0xC141, 6, 6, 2},    // EXG D0,D1
        {0x41F9, 12, 12, 6},  // LEA (xxx).L,A0
        {0x223C, 12, 12, 6},  // MOVE.L #imm,D1
        {0x23FB, 34, 34, 13}, // MOVE.L (d8,PC,Xn),(xxx).L
    };
    for (const auto& c : cases) {
        m68k_core_set_cpu_type(M68000);
        EXPECT_EQ(m68k_cpu.insn_cycle_table[c.word], c.c000) << std::hex << c.word;
        m68k_core_set_cpu_type(M68010);
        EXPECT_EQ(m68k_cpu.insn_cycle_table[c.word], c.c010) << std::hex << c.word;
        // The 68020, 68030 and 68040 are expected to share one set of base cycles for these words.
        for (std::uint32_t model : {M68020, M68030, M68040}) {
            m68k_core_set_cpu_type(model);
            EXPECT_EQ(m68k_cpu.insn_cycle_table[c.word], c.c020) << std::hex << c.word;
        }
    }
    m68k_core_set_cpu_type(M68000);
    EXPECT_EQ(m68k_cpu.insn_cycle_table[0x11A7], 20);  // MOVE.B -(A7),(d8,A0,Xn)
    m68k_core_set_cpu_type(M68020);
    EXPECT_EQ(m68k_cpu.insn_cycle_table[0x11A7], 12);
}

TEST_F(m68k_core, bitfield_spans) {
    start(M68020);
    memory.words(0x3000, {0xABCD, 0xEF12, 0x3456});
    // 32 bits at offset 3: five bytes.
    m68k_bitfield_image image = m68k_bitfield_read_mem(0x3000, 3, 32);
    EXPECT_EQ(image.raw, 0xABCDEF12u);
    EXPECT_EQ(image.fifth, 0x34u);
    // The field comes back left-aligned: four bytes shifted up by 3, with the vacated low bits
    // filled from the top 3 bits of the fifth byte.
    EXPECT_EQ(image.field, (0xABCDEF12u << 3) | (0x34u >> 5));
    memory.log.clear();
    // The bytes read earlier are passed back in, so the write merges the kept bits without reading
    // memory again. 0xAB keeps 101 at the top, giving 0xA0, and 0x34 keeps 10100 at the bottom,
    // giving 0x14.
    m68k_bitfield_write_mem(0x3000, 3, 32, 0, image.raw, image.fifth);
    EXPECT_EQ(memory.peek32(0x3000), 0xA0000000u);  // top 3 bits kept
    EXPECT_EQ(memory.at(0x3004), 0x14);             // low 5 bits kept
    for (const bus_access& x : memory.log) EXPECT_EQ(x.kind, 'w');

    // One to four bytes, offset 0 keeps nothing.
    memory.words(0x3000, {0xABCD, 0xEF12, 0x3456});
    struct {
        std::uint32_t offset, width;
        std::vector<bus_access> reads;
    } spans[] = {
        {0, 8, {{'r', 8, 0x3000, 0xAB}}},
        {4, 8, {{'r', 16, 0x3000, 0xABCD}}},
        {4, 16, {{'r', 16, 0x3000, 0xABCD}, {'r', 8, 0x3002, 0xEF}}},
        {0, 32, {{'r', 32, 0x3000, 0xABCDEF12}}},
    };
    for (const auto& s : spans) {
        memory.log.clear();
        image = m68k_bitfield_read_mem(0x3000, s.offset, s.width);
        EXPECT_EQ(memory.log, s.reads);
    }
    memory.log.clear();
    m68k_bitfield_write_mem(0x3000, 0, 32, 0x01020304, 0xFFFFFFFF, 0);
    EXPECT_EQ(memory.log, (std::vector<bus_access>{{'w', 32, 0x3000, 0x01020304}}));
}

TEST_F(m68k_core, virtual_lines_and_timeslice) {
    start(M68000);
    m68k_core_set_virq(3, true);
    m68k_core_set_virq(5, true);
    EXPECT_EQ(m68k_cpu.irq_level, 0x500u);
    EXPECT_EQ(m68k_core_get_virq(37), 1);
    m68k_core_set_virq(5, false);
    EXPECT_EQ(m68k_cpu.irq_level, 0x300u);
    m68k_core_set_virq(7, true);
    EXPECT_EQ(m68k_cpu.nmi_pending, 1u);

    m68k::cycles_budget = 100;
    m68k::cycles_remaining = 60;
    EXPECT_EQ(m68k_core_cycles_run(), 40);
    // Changing or ending the slice moves the budget along with the remainder, so the cycles
    // already run stay at 100 - 60 = 40 throughout.
    m68k_core_modify_timeslice(10);
    EXPECT_EQ(m68k_core_cycles_remaining(), 70);
    m68k_core_end_timeslice();
    EXPECT_EQ(m68k_core_cycles_remaining(), 0);
    EXPECT_EQ(m68k_core_cycles_run(), 40);
}

// Each order in a fresh process, where no earlier test has built the tables: the model chosen first and
// run before m68k_core_init is ever called, or after it; then a MOVEQ / BRA loop runs.
void start_and_run(bool model_first) {
    static flat_memory memory;
    memory.poke32(0, 0x1000);
    memory.poke32(4, 0x400);
    // The branch displacement 0xFC is -4, counted from 0x404, which lands on 0x400. Vectors and
    // code must be in place before the reset pulse, as it loads the stack pointer and PC from
    // addresses 0 and 4.
    memory.words(0x400, {0x7005, 0x60FC});  // moveq #5,d0; bra.s back to it
    if (!model_first) m68k_core_init();
    m68k_core_set_cpu_type(M68000);
    m68k_memory::make_current(&memory);
    m68k_core_pulse_reset();
    const std::int32_t used = m68k_core_execute(200);
    m68k_core_init();  // late, or again: nothing changes
    // The parent process sees only the exit code, so both results are folded into it: some cycles
    // were used, and D0 holds 5.
    std::exit(used > 0 && m68k_core_get_reg(nullptr, 0) == 5 ? 0 : 1);
}

TEST(m68k_core_order, the_model_may_be_chosen_before_or_after_init) {
    // The threadsafe style starts the test binary afresh for each child. A plain fork would
    // inherit tables already built by earlier tests and hide an ordering mistake.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(start_and_run(true), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(start_and_run(false), ::testing::ExitedWithCode(0), "");
}

}  // namespace
