// Writes the kit set of every board that the whole-program runs play, for measuring the program by hand
// (tests/video/picture_rects.sh). Not a test.
//   board_kit_sets <folder>    writes each set under <folder> and prints "<board> <path>" a line
#include "tests/boards/board_test_kit.h"
#include "tests/boards/galaxian/discrete_fixture.h"
#include "tests/boards/gng/gng_fixture.h"
#include "tests/boards/model1/vformula_boot.h"
#include "tests/boards/model2/model2_boot_kit.h"
#include "tests/boards/namco/galaga_fixture.h"
#include "tests/boards/namco/system1_fixture.h"
#include "tests/boards/system16b/system16b_coin_set.h"
#include "tests/boards/system22/board_sets.h"
#include "tests/boards/taitoz/taitoz_fixture.h"
#include "tests/boards/wolfunit/wolfunit_kit.h"

#include <cstdio>
#include <filesystem>

// Writes one set after another below a roms directory inside the given folder, some as loose files
// and some as zips. Each writer returns the path it wrote, which goes straight to the printing
// lambda, so a line appears after its set has been written. The first column is the board name and
// can differ from the set's, as with system1 and pacmania.
int main(int argc, char** argv)
{
    if (argc != 2) {
        // The usage goes to stderr with status 2, so stdout carries nothing but board lines for a
        // script to read.
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path roms = std::filesystem::path(argv[1]) / "roms";
    const auto say = [](const char* board, const std::filesystem::path& path) {
        std::printf("%s %s\n", board, path.string().c_str());
    };
    say("system22", system22_kit::write_boot_folder(roms));
    say("model1", model1_kit::write_set(vformula_boot::set(), vformula_boot::kind, roms, true));
    say("model2", model2_kit::write_set(model2_kit::boot_set(), model2_set::srallyc, roms, true));
    say("system16b", system16b_fixture::coin_set().write_folder(roms / "aliensyn"));
    say("taitoz", taitoz_fixture::set_files().write_folder(roms / "contcirc"));
    say("gng", board_kit::write_rom_folder(roms / "gng", gng_fixture::set_files()));
    say("galaxian", board_kit::write_rom_zip(roms / "galaxian.zip",
                                             discrete_fixture::set_files(discrete_fixture::galaxian_kind)));
    say("galaga", board_kit::write_rom_zip(roms / "galaga.zip", galaga_fixture::set_files()));
    say("system1", board_kit::write_rom_folder(roms / "pacmania", system1_fixture::pacmania_files()));
    board_kit::rom_set kinst = wolfunit_kit::kinst_set(wolfunit_kit::disc_boot_program());
    // This set needs a disc image beside its ROMs. It must be added before write_folder, which
    // writes what the set holds at that moment.
    kinst.add("kinst.chd", wolfunit_kit::lzma_disc(wolfunit_kit::disc_program()));
    say("wolfunit", kinst.write_folder(roms / "kinst"));
    return 0;
}
