// Whole-board kit sets: programs for all three processor groups in a Ridge Racer set.
// The boot set draws one known picture, writes the EEPROM and plays a square wave; the busy set
// keeps every processor at work for the benchmark.
#pragma once

#include "boards/system22/system22_bus.h"
#include "tests/boards/m68k_code.h"
#include "tests/boards/system22/geometry_kit.h"
#include "tests/boards/system22/m37710_code.h"
#include "tests/boards/system22/system22_kit.h"
#include "tests/boards/system22/tms320c25_code.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace system22_kit {

constexpr uint32_t palette_base = 0x90028000;
constexpr uint32_t character_base = 0x90080000;
constexpr uint32_t eeprom_base = 0x58000000;
constexpr uint32_t dsp_ram_base = 0x70000000;
constexpr uint32_t dsp_control = 0x4000001A;
constexpr uint32_t mcu_control = 0x40000018;
constexpr uint32_t boot_code = 0x1000;

// The point ROM size of a Ridge Racer set, in words.
constexpr std::size_t ridgerac_point_words = 0x100000;

// The 68020 writes one palette entry: red, green and blue planes 32 KiB apart.
inline void set_palette_entry(board_kit::m68k_code& code, uint32_t entry, uint8_t r, uint8_t g, uint8_t b)
{
    code.move_b_imm_abs(r, palette_base + entry)
        .move_b_imm_abs(g, palette_base + 0x8000 + entry)
        .move_b_imm_abs(b, palette_base + 0x10000 + entry);
}

// The display list of the boot picture: a camera with focal 100, then object 69.
inline std::vector<uint32_t> boot_display_list()
{
    system22_bus scratch;
    display_list_writer writer(scratch, 0x2FF);
    std::vector<uint32_t> camera(21, 0);
    camera[6] = dsp_integer(100);
    camera[7] = dsp_integer(-320);
    camera[8] = dsp_integer(-320);
    camera[9] = dsp_integer(-240);
    camera[10] = dsp_integer(-240);
    camera[12] = camera[16] = camera[20] = s16(0x7FFF);
    writer.node(0, camera).object(69);
    std::vector<uint32_t> words;
    for (std::size_t i = 0x2FF; i < writer.here(); ++i)
        words.push_back(scratch.dsp_ram_word(i));
    return words;
}

// Object 69: one type-23 quad at depth 100 spanning +-100, palette 0x12, texture words 0.
inline bytes boot_points()
{
    point_image points;
    const std::vector<int32_t> record =
        quad_record(0, 0, 0x401200, std::vector<int32_t>(8, 0),
                    {-100, 100, 100, 100, 100, 100, 100, -100, 100, -100, -100, 100});
    points[69] = 0x100;
    points.put(0x100, {0x200, -1});
    points[0x200] = static_cast<int32_t>(record.size());
    points.put(0x201, record);
    return points.planes(ridgerac_point_words);
}

// C71: enables INT0 and, on every frame interrupt, reads port 2 (the end of the display list).
inline bytes boot_c71()
{
    using board_kit::tms320c25_code;
    std::vector<uint16_t> words{0xFF80, 0x0020, 0xFF80, 0x0030};  // reset -> 0x20, INT0 -> 0x30
    words.resize(0x20, tms320c25_code::nop);
    words.insert(words.end(), {0xCA01, 0x6004, tms320c25_code::eint, tms320c25_code::idle, 0xFF80, 0x0023});
    words.resize(0x30, tms320c25_code::nop);
    words.insert(words.end(), {0x8200, tms320c25_code::eint, tms320c25_code::ret});
    tms320c25_code laid;
    for (uint16_t w : words)
        laid.w(w);
    return laid.image();
}

// C74: voice 0 keyed on over the square wave at sample ROM 0, looping; then nothing.
inline bytes boot_c74()
{
    board_kit::m37710_code code;
    code.store(0x2000, 0xFFFF)   // front volume
        .store(0x2002, 0x0000)   // rear volume
        .store(0x2004, 0x8000)   // frequency
        .store(0x2008, 0x0000)   // bank
        .store(0x200A, 0x0000)   // start
        .store(0x200C, 0x003F)   // end
        .store(0x200E, 0x0000)   // loop
        .store(0x2006, 0x4002)   // key on, loop
        .sta_abs(0x2404)         // key command
        .halt();
    return code.image();
}

// 32 samples of 0x40 then 32 of 0xC0 (linear): 666.7 Hz at frequency 0x8000.
inline bytes square_wave()
{
    bytes wave(64, 0x40);
    for (std::size_t i = 32; i < 64; ++i)
        wave[i] = 0xC0;
    return wave;
}

inline images boot_images()
{
    board_kit::m68k_code code(boot_code);
    set_palette_entry(code, 0x1200, 0x30, 0x20, 0x10);
    set_palette_entry(code, 0xFF, 0x08, 0x10, 0x18);
    for (uint32_t i = 0; i < 128; i += 4)
        code.move_l_imm_abs(0xFFFFFFFF, character_base + i);
    code.move_b_imm_abs(0x5A, eeprom_base);
    const std::vector<uint32_t> list = boot_display_list();
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i] != 0)
            code.move_l_imm_abs(list[i], dsp_ram_base + static_cast<uint32_t>(4 * (0x2FF + i)));
    code.move_b_imm_abs(1, dsp_control).move_b_imm_abs(1, mcu_control).bra_self();

    images in;
    in.main.assign(0x200000, 0);
    board_kit::put_vectors(in.main, 0x1001F000, boot_code);
    code.place(in.main);
    in.c71 = boot_c71();
    in.c74 = boot_c74();
    in.samples = square_wave();
    in.points = boot_points();
    return in;
}

// The boot set as the folder roms/ridgerac, its firmware beside it: a set folder is also where
// its firmware is looked for.
inline std::filesystem::path write_boot_folder(const std::filesystem::path& roms)
{
    const images in = boot_images();
    const auto folder = ridgerac_set(in).write_folder(roms / "ridgerac");
    write_companions(folder, in);
    return folder;
}

// The busy set: the 68020 in a loop of MOVE, LEA and LINK forms on work RAM, both DSPs in a
// MAC/BANZ loop, and the C74 writing a C352 register every few hundred cycles.
inline images busy_images()
{
    board_kit::m68k_code code(boot_code);
    code.move_b_imm_abs(1, dsp_control).move_b_imm_abs(1, mcu_control);
    code.label("again")
        .movea_l_imm(0x10000000, 0)
        .movea_l_imm(0x10004000, 1)
        .movea_l_imm(0x10010000, 2)
        .movea_l_imm(0x10010100, 4)
        .movea_l_imm(0x1001F000, 7)
        .moveq(0, 1);
    static constexpr uint16_t mix[] = {0x2200, 0x3410, 0x22C3, 0x47EA, 0x0010, 0x282C, 0x0008, 0x4E56,
                                       0xFFF8, 0x1A3C, 0x0042, 0x3C30, 0x1000, 0x2F00, 0x2E1F};
    for (int i = 0; i < 3; ++i)  // a short branch's reach
        for (uint16_t w : mix)
            code.word(w);
    code.bra_s("again");

    using board_kit::tms320c25_code;
    tms320c25_code dsp;
    dsp.lark(0, 0x80);
    const uint16_t loop = dsp.here();
    dsp.w(0x5D00 | tms320c25_code::ind(2)).w(0x0100);  // MAC 0x100,*+
    dsp.branch(tms320c25_code::banz_, loop, tms320c25_code::ind(1));  // BANZ loop,*-

    board_kit::m37710_code mcu;
    mcu.label("write").lda_imm(0x1234).sta_abs(0x2004).ldx_imm(180).label("delay").dex().bne("delay").bra("write");

    images in;
    in.main.assign(0x200000, 0);
    board_kit::put_vectors(in.main, 0x1001F000, boot_code);
    code.place(in.main);
    in.c71 = dsp.image();
    in.c74 = mcu.image();
    in.samples = square_wave();
    return in;
}

}  // namespace system22_kit
