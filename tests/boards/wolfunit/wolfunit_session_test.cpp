// The Wolf unit session: start-up and its messages, the disc fallbacks, the picture, the NVRAM file,
// the frame loop and the keys.
#include "tests/boards/wolfunit/wolfunit_session_fixture.h"

#include "boards/wolfunit/wolfunit_picture.h"
#include "tests/boards/wolfunit/wolfunit_test_parts.h"
#include "tests/support/refused_renames.h"
#include "tests/app/run_child.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>

namespace {

using namespace mips_code;
using board_kit::bytes;

// Nothing is started in SetUp: each test lays out its set, disc or NVRAM file first, because
// initialize reads them, and then calls start itself.
struct wolfunit_session_test : wolfunit_session_fixture {};

TEST_F(wolfunit_session_test, a_raw_disc_start_prints_the_boot_word_the_disc_and_the_reset_pc)
{
    const std::vector<uint32_t> boot = {0x3C08A003, 0x3C09001F, 0x3529001F, 0xAD090000, 0x0BF00004, 0};
    const auto folder = write_set(wolfunit_kit::kinst_set(boot));
    ASSERT_TRUE(start(folder)) << err;
    // The numbers follow from the set: 1,048,576 / 512 = 2,048 sectors, and eight sound chips of
    // 524,288 bytes make 4,194,304. The disc's path is known only at run time, so that line is
    // built from the folder.
    for (const std::string& line :
         {std::string("[KI]   First instruction: 0x3C08A003\n"),
          "[KI]   Raw disk: " + (folder / "kinst.chd").string() + " (1048576 bytes, 2048 sectors)\n",
          std::string("[KI]   CPU created, PC=0xBFC00000\n"), std::string("[KI]   Reset PC=0xBFC00000 phys=0x1FC00000\n"),
          std::string("[KI]   DCS sound data: 4194304 bytes\n"), std::string("[KI] initialize OK\n")})
        EXPECT_NE(err.find(line), std::string::npos) << line << err;
    // The program stores 0x001F001F at the first word of the page: two red pixels.
    session->run_frame();
    EXPECT_EQ(session->board().main_ram[0x30000], 0x1F);
    // A page pixel takes 16 bits with red in the low five, and a picture pixel takes four bytes.
    // The stored word therefore fills red at bytes 0 and 4, where 31 widens to 255, and leaves the
    // third pixel at byte 8 black.
    const auto& rgba = session->frame_rgba();
    EXPECT_EQ(rgba[0], 255);
    EXPECT_EQ(rgba[4], 255);
    EXPECT_EQ(rgba[8], 0);
    EXPECT_EQ(session->frames_presented(), 1u);
}

TEST_F(wolfunit_session_test, disc_fallbacks_and_failures)
{
    struct disc_case {
        const char* what;
        const char* name;
        std::size_t bytes;
        const char* raw;  // a ".raw" file beside it, or null
        std::size_t raw_bytes;
        bool ok;
        const char* line;
    };
    // The .raw file wins even where the .chd could serve as a raw image itself. Sizes are cut to
    // whole sectors, so 1,000 bytes give one sector of 512, and 511 bytes give none and fail the
    // start. With the extension in upper case, the disc file itself is read although a .raw file
    // lies beside it.
    const disc_case cases[] = {
        {"the raw file beside it", "kinst.chd", 1048576, "kinst.raw", 1048576, true, "kinst.raw (1048576 bytes, 2048 sectors)"},
        {"a raw file cut to whole sectors", "kinst.chd", 100, "kinst.raw", 1000, true, "kinst.raw (512 bytes, 1 sectors)"},
        {"an upper-case name reads itself", "KINST.CHD", 4096, "KINST.raw", 4096, true, "KINST.CHD (4096 bytes, 8 sectors)"},
        {"too small everywhere", "kinst.chd", 511, nullptr, 0, false, "[KI]   No usable disc image\n"},
        {"no disc at all", nullptr, 0, nullptr, 0, false, "[KI]   ROM LOAD FAILED: CHD disc image not found."},
    };
    int n = 0;
    for (const disc_case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own folder, s0, s1 and so on, so that no disc file of an earlier case
        // can be picked up.
        const auto folder = wolfunit_kit::kinst_set({j(0xBFC00000), nop()}).write_folder(home.root() / ("s" + std::to_string(n++)));
        if (c.name)
            rom_fixture::write_file(folder / c.name, bytes(c.bytes, 0));
        if (c.raw)
            rom_fixture::write_file(folder / c.raw, bytes(c.raw_bytes, 0));
        EXPECT_EQ(start(folder), c.ok) << err;
        EXPECT_NE(err.find(c.line), std::string::npos) << err;
    }
}

TEST_F(wolfunit_session_test, the_diagnostic_picture_shows_its_bar_and_the_pc_marker)
{
    std::vector<uint8_t> ram(wolfunit_main_ram_bytes, 0), rgba(320 * 240 * 4, 0);
    const auto pixel = [&](int x, int y) {
        const uint8_t* p = &rgba[4 * (y * 320 + x)];
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    };
    // A true result means that the page was blank and the diagnostic picture was drawn in its
    // place.
    EXPECT_TRUE(wolfunit_picture(ram.data(), 0, 1, 5, 0x8004A800, {}, rgba.data()));
    for (int y = 0; y < 6; ++y) {
        EXPECT_EQ(pixel(0, y), 0xFFFFFFu);
        EXPECT_EQ(pixel(197, y), 0xFFFFFFu);
        EXPECT_NE(pixel(198, y), 0xFFFFFFu);
    }
    EXPECT_NE(pixel(0, 6), 0xFFFFFFu);
    // The scan goes one pixel beyond the 9 by 9 yellow square on each side, so a marker that is
    // too large fails as well as one that is too small or shifted.
    for (int y = 64; y <= 74; ++y)
        for (int x = 155; x <= 165; ++x)
            EXPECT_EQ(pixel(x, y) == 0xFFFF00u, y >= 65 && y <= 73 && x >= 156 && x <= 164) << x << "," << y;
    EXPECT_EQ(pixel(319, 239), uint32_t(254) << 16 | 2);  // the background's far corner

    // Bits 15 and 31 carry no colour, but the page is not blank.
    ram[0x30000 + 640 * 100 + 2] = 0x00;
    // A row is 640 bytes, so these are the high bytes of the first two pixels of row 100. Both
    // become 0x8000: enough to make the page count as drawn, yet black once the top bit is
    // ignored.
    ram[0x30000 + 640 * 100 + 1] = 0x80;
    ram[0x30000 + 640 * 100 + 3] = 0x80;
    EXPECT_FALSE(wolfunit_picture(ram.data(), 0, 1, 5, 0x8004A800, {}, rgba.data()));
    for (std::size_t i = 0; i < rgba.size(); i += 4)
        ASSERT_EQ(rgba[i] | rgba[i + 1] | rgba[i + 2], 0) << i / 4;
    // Bit 2 of the display control shows the other page.
    ram[0x58000] = 0x1F;
    // The first page still holds its two 0x8000 pixels, so the red corner can only come from
    // 0x58000. The pages do not overlap: they start 163,840 bytes apart and each takes 640 * 240 =
    // 153,600.
    EXPECT_FALSE(wolfunit_picture(ram.data(), 4, 1, 5, 0, {}, rgba.data()));
    EXPECT_EQ(pixel(0, 0), 0xFF0000u);
}

TEST_F(wolfunit_session_test, a_written_sector_reads_back_and_is_saved_at_the_end)
{
    ASSERT_TRUE(start_kinst()) << err;
    command(5, 1, 0x30);
    for (int i = 0; i < 256; ++i) {
        // Both bytes of word i equal i, so every word of the sector differs. Unlike a read, this
        // one-sector write must raise no interrupt, not even at its last word.
        write16(ide, uint16_t(0x0100 * i + i));
        ASSERT_FALSE(ide_irq()) << i;
    }
    EXPECT_EQ(read32(status), 0x40u);
    command(5, 1, 0x20);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(read16(ide), uint16_t(0x0100 * i + i)) << i;
    // Destroying the session saves the written sectors, so the file can be read only after this.
    session.reset();

    const std::string file = test_env::read_file(nvram());
    // One record is 8 bytes of sector number and 512 bytes of data.
    ASSERT_EQ(file.size(), 520u);
    EXPECT_EQ(file.substr(0, 8), std::string("\0\0\0\0\0\0\0\x05", 8));
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(uint8_t(file[8 + 2 * i]), uint8_t(i));
        ASSERT_EQ(uint8_t(file[9 + 2 * i]), uint8_t(i));
    }
    EXPECT_FALSE(std::filesystem::exists(nvram().string() + ".tmp"));

    // The next session overlays the saved sector on the disc.
    ASSERT_TRUE(start_kinst()) << err;
    EXPECT_EQ(session->board().written_sectors.count(5), 1u);
    command(5, 1, 0x20);
    // Word 0 was written as 0 and would look the same on the blank disc, so it is skipped; word 1
    // proves that the saved data came back.
    read16(ide);
    EXPECT_EQ(read16(ide), 0x0101);
}

TEST_F(wolfunit_session_test, nothing_written_leaves_no_file_and_no_folder)
{
    ASSERT_TRUE(start_kinst()) << err;
    // One frame more than 300 takes the run past the periodic save, so both that save and the one
    // at the end are shown to create nothing.
    for (int i = 0; i < 301; ++i)
        session->run_frame();
    session.reset();
    EXPECT_FALSE(std::filesystem::exists(home.root() / "home" / ".local"));
}

// A record of the NVRAM file: the sector number big-endian, then 512 bytes of fill.
bytes nvram_record(uint64_t sector, uint8_t fill)
{
    bytes r(520, fill);
    // The most significant byte goes first: sector 2047 (0x07FF) ends in the bytes 07 FF.
    for (int i = 0; i < 8; ++i)
        r[std::size_t(i)] = uint8_t(sector >> (8 * (7 - i)));
    return r;
}

// Records are joined in the order given, with no sorting or checking, so the tests can also build
// files that the session must refuse.
bytes nvram_file(std::initializer_list<std::pair<uint64_t, uint8_t>> records)
{
    bytes file;
    for (const auto& [sector, fill] : records) {
        const bytes r = nvram_record(sector, fill);
        file.insert(file.end(), r.begin(), r.end());
    }
    return file;
}

TEST_F(wolfunit_session_test, nvram_records_in_ascending_order_on_the_disc_overlay_it)
{
    // 2047 is the last sector of the disc and must still be accepted.
    rom_fixture::write_file(nvram(), nvram_file({{3, 0x11}, {9, 0x22}, {2047, 0x33}}));
    ASSERT_TRUE(start_kinst()) << err;
    EXPECT_EQ(err.find("NVRAM"), std::string::npos) << err;
    ASSERT_EQ(session->board().written_sectors.size(), 3u);
    EXPECT_EQ(session->board().written_sectors.at(9)[0], 0x22);
    EXPECT_EQ(session->board().written_sectors.at(2047)[511], 0x33);
    command(3, 1, 0x20);
    EXPECT_EQ(read16(ide), 0x1111);
}

// Anything but whole records in ascending order of sectors on the 2,048-sector disc: the file is kept
// as .bad with one line, the disc stays as read, and no later save brings the damage back.
TEST_F(wolfunit_session_test, a_damaged_nvram_file_is_kept_aside_and_the_disc_stays_as_read)
{
    struct damage {
        const char* name;
        bytes file;
        std::string reason;
    };
    // One whole record and 480 more bytes make 1,000, which 520 does not divide.
    bytes torn = nvram_file({{9, 0x11}});
    torn.resize(torn.size() + 480, 0x33);
    // The order must rise strictly, so a repeated sector is refused like a descending one. Eight
    // 0xFF bytes read as 2^64 - 1. In the last case all 2,049 records name sector 0, so the
    // expected reason also shows that the number of records is checked before their order.
    const std::vector<damage> cases{
        {"torn", torn, "1000 bytes is not a whole number of 520-byte records"},
        {"repeated", nvram_file({{9, 0x11}, {9, 0x22}}), "sector 9 is out of order"},
        {"descending", nvram_file({{9, 0x11}, {4, 0x22}}), "sector 4 is out of order"},
        {"past the disc", nvram_file({{3, 0x11}, {2048, 0x22}}), "sector 2048 is past the disc's 2048 sectors"},
        {"garbage", bytes(520, 0xFF), "sector 18446744073709551615 is past the disc's 2048 sectors"},
        {"longer than the disc", bytes(2049 * 520, 0), "more records than the disc has sectors"},
    };
    const std::string path = nvram().string();
    for (const damage& c : cases) {
        SCOPED_TRACE(c.name);
        // The name must be free, or the refused file would be kept under another one and the
        // expected message would not match.
        std::filesystem::remove(path + ".bad");
        rom_fixture::write_file(nvram(), c.file);
        ASSERT_TRUE(start_kinst()) << err;
        EXPECT_NE(err.find("Wolf unit NVRAM: " + path + " could not be read (" + c.reason + "); kept as " + path +
                           ".bad, starting from the disc as read.\n"),
                  std::string::npos)
            << err;
        // One bad record refuses the whole file: in the case with sector 2048, the good record for
        // sector 3 is not applied either.
        EXPECT_TRUE(session->board().written_sectors.empty());
        command(9, 1, 0x20);
        EXPECT_EQ(read16(ide), 0x0000);
        // Nothing was written in this run, so neither this save nor the one at the end may create
        // the file again.
        session->save_nvram();
        session.reset();
        EXPECT_FALSE(std::filesystem::exists(nvram()));
        EXPECT_EQ(test_env::read_file(path + ".bad"), std::string(c.file.begin(), c.file.end()));
    }
}

// Written sectors that would go over a refused file that could not be moved aside are not saved this run.
TEST_F(wolfunit_session_test, a_refused_file_that_cannot_be_moved_is_never_written_over)
{
    const bytes damaged(100, 0x44);
    rom_fixture::write_file(nvram(), damaged);
    // This takes .bad and .bad.2 to .bad.100, which leaves the session no name to move the refused
    // file to.
    for (int n = 1; n <= 100; ++n)
        rom_fixture::write_file(nvram().string() + (n == 1 ? ".bad" : ".bad." + std::to_string(n)));
    ASSERT_TRUE(start_kinst()) << err;
    EXPECT_NE(err.find("it could not be moved aside"), std::string::npos) << err;
    // A complete sector gives the session something to save at its end, so the unchanged file
    // shows that the save was held back.
    command(5, 1, 0x30);
    for (int i = 0; i < 256; ++i)
        write16(ide, 0x7777);
    session.reset();
    EXPECT_EQ(test_env::read_file(nvram()), std::string(damaged.begin(), damaged.end()));
}

// A save whose rename fails leaves what was there and no temporary file; the temporary is always a new
// file, never one reached through a link planted under its name.
TEST_F(wolfunit_session_test, the_save_leaves_no_temporary_and_follows_no_link)
{
    const auto write_sector = [&] {
        command(5, 1, 0x30);
        for (int i = 0; i < 256; ++i)
            write16(ide, 0x6666);
    };
    const std::filesystem::path temporary = nvram().string() + ".tmp";
    // A folder that holds a file stands under the NVRAM file's name, so the rename at the end of
    // the save has to fail.
    std::filesystem::create_directories(nvram());
    rom_fixture::write_file(nvram() / "inside", {1});
    ASSERT_TRUE(start_kinst()) << err;
    write_sector();
    session.reset();
    EXPECT_TRUE(std::filesystem::exists(nvram() / "inside"));
    // symlink_status looks at the name itself, so a link with a missing target would be found too.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(temporary)));

    std::filesystem::remove_all(nvram());
    const std::filesystem::path victim = home.root() / "victim";
    test_env::write_file(victim, "keep");
    // The link is made while no session is alive. A save that opened the existing name would write
    // through it into victim, and renaming the link would leave a link as the NVRAM file; the
    // checks below cover both.
    std::filesystem::create_symlink(victim, temporary);
    ASSERT_TRUE(start_kinst()) << err;
    write_sector();
    session.reset();
    EXPECT_EQ(test_env::read_file(victim), "keep");
    EXPECT_FALSE(std::filesystem::is_symlink(nvram()));
    const bytes saved = nvram_file({{5, 0x66}});
    EXPECT_EQ(test_env::read_file(nvram()), std::string(saved.begin(), saved.end()));
}

// A save that cannot be renamed into place (a file system that refuses renames, a folder under the
// file's name) keeps what was there byte for byte, leaves no .tmp, and says so once, not again at every
// later save of the run.
TEST_F(wolfunit_session_test, a_save_that_cannot_be_renamed_in_place_keeps_the_last_one_and_says_so)
{
    // The earlier save names sector 9 while the run writes sector 5, so the two contents cannot be
    // confused.
    const bytes last = nvram_file({{9, 0x11}});
    const std::filesystem::path temporary = nvram().string() + ".tmp";
    enum class refusal { rename, empty_folder, folder };
    for (const refusal how : {refusal::rename, refusal::empty_folder, refusal::folder}) {
        SCOPED_TRACE(how == refusal::rename         ? "renames refused"
                     : how == refusal::empty_folder ? "an empty folder"
                                                    : "a folder with a file");
        // Each round starts without the file or folder that the round before it left under this
        // name.
        std::filesystem::remove_all(nvram());
        if (how == refusal::rename)
            rom_fixture::write_file(nvram(), last);
        else
            std::filesystem::create_directories(nvram());
        if (how == refusal::folder)
            rom_fixture::write_file(nvram() / "inside", last);
        ASSERT_TRUE(start_kinst()) << err;
        command(5, 1, 0x30);
        for (int i = 0; i < 256; ++i)
            write16(ide, 0x6666);
        // Renames are refused only after the start and only in the first round; in the other two
        // the folder itself blocks the save.
        platform::test_seam_refuse_file_renames(how == refusal::rename);
        ::testing::internal::CaptureStderr();
        session->save_nvram();  // as every 300 frames
        session->save_nvram();
        // This is the third failing save of the run, after the two calls above, and still only one
        // line may be printed.
        session.reset();
        const std::string told = ::testing::internal::GetCapturedStderr();
        // Renames are allowed again before any check, so the refusal does not reach into the next
        // round.
        platform::test_seam_refuse_file_renames(false);
        EXPECT_EQ(told, "Could not save Wolf unit NVRAM for kinst\n");
        const std::filesystem::path kept = how == refusal::folder ? nvram() / "inside" : nvram();
        // An empty folder can be deleted by a plain remove, so this round catches a save that
        // clears the name before it renames.
        if (how == refusal::empty_folder)
            EXPECT_TRUE(std::filesystem::is_directory(nvram()) && std::filesystem::is_empty(nvram()));
        else
            EXPECT_EQ(test_env::read_file(kept), std::string(last.begin(), last.end()));
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(temporary)));
    }
}

TEST_F(wolfunit_session_test, the_nvram_path_follows_home)
{
    test_env::scoped_env saved{"HOME"};
    // An empty HOME still counts as set and gives a path relative to the working directory; only
    // an unset one leads to the plain nvram folder.
    setenv("HOME", "", 1);
    EXPECT_EQ(wolfunit_nvram_path("kinst"), std::filesystem::path(".local/share/VELK/nvram/kinst.nvram"));
    unsetenv("HOME");
    EXPECT_EQ(wolfunit_nvram_path("kinst2"), std::filesystem::path("nvram/kinst2.nvram"));
}

TEST_F(wolfunit_session_test, host_keys_arrive_through_sdls_queue)
{
    ASSERT_TRUE(start_kinst()) << err;
    EXPECT_EQ(session->poll_host_requests(), 0);
    push_key(SDL_EVENT_KEY_DOWN, SDLK_F2);
    push_key(SDL_EVENT_KEY_DOWN, SDLK_F3);
    EXPECT_EQ(session->poll_host_requests(), 0);
    // The switches are active low. F2 clears bit 0 while it is held and F3 flips bit 1 at each
    // key-down, so both bits are clear here.
    EXPECT_EQ(read32(0x100000A0), 0xFFFFFFFCu);
    push_key(SDL_EVENT_KEY_UP, SDLK_F2);
    push_key(SDL_EVENT_KEY_DOWN, SDLK_F3, true);  // repeats flip it too
    session->poll_host_requests();
    EXPECT_EQ(read32(0x100000A0), 0xFFFFFFFFu);

    // A repeated Escape is ignored, unlike a repeated F3, so a key held down does not ask again.
    push_key(SDL_EVENT_KEY_DOWN, SDLK_ESCAPE, true);
    EXPECT_EQ(session->poll_host_requests(), 0);
    push_key(SDL_EVENT_KEY_DOWN, SDLK_ESCAPE);
    EXPECT_EQ(session->poll_host_requests(), 1);
    // A request is reported once; the next poll starts from 0.
    EXPECT_EQ(session->poll_host_requests(), 0);
    SDL_Event quit{};
    quit.type = SDL_EVENT_QUIT;
    SDL_PushEvent(&quit);
    EXPECT_EQ(session->poll_host_requests(), 2);
}

TEST_F(wolfunit_session_test, kinst2_keeps_its_switch_word_and_display_port_elsewhere)
{
    board_kit::rom_set set({{"ki2-l14.u98", wolfunit_kit::image_of({j(0xBFC00000), nop()})},
                            {"ki2_l1.u10", bytes(16, 0)}});
    ASSERT_TRUE(start(write_set(set, 4096, "kinst2.chd"))) << err;
    push_key(SDL_EVENT_KEY_DOWN, SDLK_F2);
    session->poll_host_requests();
    // The same F2 press that kinst shows at 0x100000A0 clears bit 0 here, and 0x100000A0 stays at
    // all ones.
    EXPECT_EQ(read32(0x10000088), 0xFFFFFFFEu);
    EXPECT_EQ(read32(0x100000A0), 0xFFFFFFFFu);
    // This address does not drive the display on kinst2, so the value must stay 0 until the write
    // to 0x10000098.
    write32(0x10000080, 4);
    EXPECT_EQ(session->board().display_control, 0u);
    write32(0x10000098, 4);
    EXPECT_EQ(session->board().display_control, 4u);
}

TEST_F(wolfunit_session_test, player_keys_clear_their_bits_for_the_frame)
{
    ASSERT_TRUE(start_kinst()) << err;
    std::vector<int> held = {82, 81, 90, 93, 35};
    // The function refers to held, so clearing the list releases the keys without a new override.
    // It is declared after held and is therefore destroyed first.
    const wolfunit_keys_override keys([&](int code) { return std::ranges::find(held, code) != held.end(); });
    session->run_frame();
    // Keys pull their bits low: bits 0 and 1 in this word, bits 1 and 11 in the next. The words
    // are read after run_frame because the frame picks up the keys.
    EXPECT_EQ(read32(0x10000080), 0xFFFFFFFCu);
    EXPECT_EQ(read32(0x10000088), 0xFFFFF7FDu);
    held.clear();
    session->run_frame();
    EXPECT_EQ(read32(0x10000080), 0xFFFFFFFFu);
}

TEST_F(wolfunit_session_test, only_the_first_frame_of_the_process_traces_its_first_steps)
{
    // Run alone (as CTest runs it), this is the process's first frame.
    const bool first_of_process = ki_frames_run() == 0;
    // The program loops over three words, so the first two steps are at 0xBFC00000 and 0xBFC00004.
    // For step 9 only the presence of its line is checked.
    ASSERT_TRUE(start_kinst({addiu(8, 0, 1), j(0xBFC00000), nop()})) << err;
    ::testing::internal::CaptureStderr();
    session->run_frame();
    const std::string first = ::testing::internal::GetCapturedStderr();
    for (const char* line : {"[KI]   PC[0]=0xBFC00000 (phys 0x1FC00000)\n", "[KI]   PC[1]=0xBFC00004 (phys 0x1FC00004)\n",
                             "[KI]   PC[9]=", "[KI] Frame 0: "})
        EXPECT_EQ(first.find(line) != std::string::npos, first_of_process) << line << first;
    // The vertical blank is raised by the end of the frame and dropped when the next one starts.
    EXPECT_TRUE((session->cpu()->cause >> 8) & 0x04);
    // A new session starts again at its own first frame, yet it must print nothing, because the
    // trace depends on the frames run by the whole process.
    ASSERT_TRUE(start_kinst()) << err;
    ::testing::internal::CaptureStderr();
    session->run_frame();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_GE(ki_frames_run(), 2u);
}

TEST_F(wolfunit_session_test, the_boot_log_is_appended_and_never_followed_through_a_link)
{
    const auto folder = write_set(wolfunit_kit::kinst_set({j(0xBFC00000), nop()}));
    // The log is appended to, so text left by an earlier run could satisfy the searches below.
    std::filesystem::remove("/tmp/ki_boot.log");
    // An empty value turns the log on as well: being set is enough. ki_boot_log_init has to be
    // called after each change of the variable for it to take effect.
    setenv("KI_BOOT_LOG", "", 1);
    ki_boot_log_init();
    ASSERT_TRUE(start(folder)) << err;
    session->run_frame();
    session.reset();
    unsetenv("KI_BOOT_LOG");
    ki_boot_log_init();
    const std::string log = test_env::read_file("/tmp/ki_boot.log");
    EXPECT_NE(log.find("[KI] initialize called: rom_path=" + folder.string() + "\n"), std::string::npos) << log;
    // Searching for both lines as one string also proves their order and that nothing is logged
    // between them.
    EXPECT_NE(log.find("[KI] initialize OK\n[KI] run_frame entry (frame=0)\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[KI] run_frame: render_frame done\n"), std::string::npos) << log;
    struct stat info {};
    ASSERT_EQ(::stat("/tmp/ki_boot.log", &info), 0);
    // The mask keeps only the permission bits; the log must be readable and writable by its owner
    // alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A link planted in the log's place is not written through.
    std::filesystem::remove("/tmp/ki_boot.log");
    const auto target = home.root() / "target";
    rom_fixture::write_file(target);
    std::filesystem::create_symlink(target, "/tmp/ki_boot.log");
    setenv("KI_BOOT_LOG", "1", 1);
    ki_boot_log_init();
    make_midway_session(worker, nullptr);
    unsetenv("KI_BOOT_LOG");
    ki_boot_log_init();
    // The target was created empty, so a single byte logged through the link would show in its
    // size.
    EXPECT_EQ(std::filesystem::file_size(target), 0u);
    // remove deletes the link and not its target, so later runs do not find a link under the log's
    // name.
    std::filesystem::remove("/tmp/ki_boot.log");
}

}  // namespace
