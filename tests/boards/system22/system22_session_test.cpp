// The System 22 session in this process on a headless video worker and no sound device (OpenAL
// reads its configuration once per process, hence a program of its own): the frame's budgets and
// slices, the Super interrupts, the boot set brought up and run, and a set it does not know.
#include "boards/system22/system22_emulator.h"
#include "tests/support/refused_renames.h"
#include "saves/system22_eeprom.h"
#include "tests/boards/system22/board_sets.h"
#include "tests/boards/system22/system22_test_parts.h"
#include "tests/catalog/rom_fixture.h"
#include "video/arcade_video_worker.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace system22_kit;

// Runs during static initialisation, so the variable is in place before a test opens an audio
// device. The name matches no backend, which makes the device open fail the same way on a machine
// with sound as on one without.
const bool no_audio_backend = [] {
    setenv("ALSOFT_DRIVERS", "velk-no-such-backend", 1);
    return true;
}();

// Sums each group's slice shares; notes the slices at which the C74's frame interrupts are pending.
struct schedule_probe {
    // Must be set before the first frame runs, because the slice callback uses it without a check.
    system22_emulator* emulator = nullptr;
    int count = 0, slices = 0;
    system22_frame_budget total;
    // Zero means not seen yet. That works because slices are numbered from 1: the last of 512
    // arrives as index 512.
    int mid_frame_at = 0, end_of_frame_at = 0;
    // The callback captures this probe's address, so the probe has to stay where it was built and
    // outlive the frames it watches.
    system22_slice_watch watch{[this](int index, int n, const system22_frame_budget& s) { slice(index, n, s); }};
    // Called for each slice of a frame. The shares add up over all frames run, while the slice
    // count keeps the latest value. A test that runs two frames therefore compares the totals with
    // twice the frame budget.
    void slice(int index, int n, const system22_frame_budget& share)
    {
        ++slices;
        count = n;
        total.cpu += share.cpu;
        total.dsp += share.dsp;
        total.mcu += share.mcu;
        // There may be no C74 here, since the budget tests run frames without bringing up a set.
        if (system22_c74_mcu* mcu = emulator->c74()) {
            // This register is read as a bit mask, with bit 17 for the mid-frame interrupt and bit
            // 19 for the end of frame. A bit can stay pending over many slices, so only the first
            // index that shows it is kept.
            const uint32_t pending = mcu->core().get_register(13);
            if ((pending & 1u << 17) && !mid_frame_at)
                mid_frame_at = index;
            if ((pending & 1u << 19) && !end_of_frame_at)
                end_of_frame_at = index;
        }
    }
};

struct system22_session : ::testing::Test {
    rom_fixture::temp_home home;
    test_env::scoped_env env{"VELK_HEADLESS", "VELK_TRACE", "DUDUVO_SCHEDULER_SLICES", "DUDUVO_LED_TRACE",
                             "DUDUVO_CAPTURE"};
    // The worker and the cabinet state are shared with the emulators a test builds. Those are
    // local to the test body and are gone by the time TearDown stops the worker.
    std::shared_ptr<arcade_video_worker> worker = std::make_shared<arcade_video_worker>();
    std::shared_ptr<arcade_cabinet_state> cabinet = std::make_shared<arcade_cabinet_state>();

    void SetUp() override
    {
        // Reading the flag ties each test to the initialiser that sets the audio driver variable.
        ASSERT_TRUE(no_audio_backend);
        setenv("VELK_HEADLESS", "1", 1);
        // These switches change slicing or output, so values inherited from the shell would upset
        // the exact counts and messages checked below.
        for (const char* name : {"VELK_TRACE", "DUDUVO_SCHEDULER_SLICES", "DUDUVO_LED_TRACE", "DUDUVO_CAPTURE"})
            unsetenv(name);
    }
    void TearDown() override { worker->stop(); }

    // The boot set in roms/ridgerac with its firmware inside, and a saved EEPROM file of these bytes.
    std::filesystem::path boot_set_with_saved_eeprom(const std::string& saved)
    {
        const images in = boot_images();
        const auto folder = ridgerac_set(in).write_folder(home.root() / "roms" / "ridgerac");
        // The companions go into the set's own folder, which is why callers pass that folder as
        // both arguments of initialize.
        write_companions(folder, in);
        const auto file = system22_eeprom_path("ridgerac");
        // The home directory is fresh, so the folder for the saved file has to be created before
        // the file can be written.
        std::filesystem::create_directories(file.parent_path());
        test_env::write_file(file, saved);
        return folder;
    }
};

// The DSP share is 667734.375 cycles a frame, and the fraction is carried over. The carry passes 1
// in frame 3 (1.125) and frame 6 (1.25) and reaches it in frame 8 (1.0). Those three frames get
// 667735 cycles, and 8 * 667734.375 = 5341875 leaves no remainder.
TEST_F(system22_session, eight_frames_from_zero_carry_give_exact_budgets)
{
    system22_emulator emulator(worker, cabinet);
    int64_t dsp_total = 0;
    int long_frames = 0;
    for (int frame = 0; frame < 8; ++frame) {
        const system22_frame_budget b = emulator.take_frame_budget();
        EXPECT_EQ(b.cpu, 410256);
        EXPECT_EQ(b.mcu, 273504);
        // An assert rather than an expectation, because a wrong share would make the totals below
        // meaningless.
        ASSERT_TRUE(b.dsp == 667734 || b.dsp == 667735) << b.dsp;
        long_frames += b.dsp == 667735;
        dsp_total += b.dsp;
    }
    EXPECT_EQ(dsp_total, 5341875);
    EXPECT_EQ(long_frames, 3);
}

TEST_F(system22_session, the_slice_switch_is_clamped_and_the_slices_add_up)
{
    struct row {
        const char* value;
        int slices;
    };
    // Values below 64 are raised to it and values above 8192 are cut to it. The text is read with
    // C prefixes, so 0x100 is 256 and 0200 is octal for 128. A number too large for the integer
    // type must end at the upper limit rather than wrap.
    for (const row& r : {row{nullptr, 64}, row{"10", 64}, row{"100000", 8192}, row{"0x100", 256}, row{"0200", 128},
                         row{"99999999999999999999", 8192}}) {
        // A new emulator for each row starts the DSP carry at zero. Reusing one would bring a long
        // frame into the totals of a later row.
        system22_emulator emulator(worker, cabinet);
        schedule_probe probe;
        probe.emulator = &emulator;
        // The variable is set after the emulator is built, so a change must still take effect when
        // the frames run.
        if (r.value)
            setenv("DUDUVO_SCHEDULER_SLICES", r.value, 1);
        else
            unsetenv("DUDUVO_SCHEDULER_SLICES");
        emulator.run_frame();
        emulator.run_frame();
        EXPECT_EQ(probe.count, r.slices) << (r.value ? r.value : "unset");
        EXPECT_EQ(probe.slices, 2 * r.slices);
        // No cycle may be lost to rounding. With 64 slices, 410256 / 64 is 6410.25, so equal whole
        // shares of 6410 would drop 16 cycles a frame.
        EXPECT_EQ(probe.total.cpu, 2 * 410256);
        EXPECT_EQ(probe.total.dsp, 2 * 667734);  // carries 0.375, then 0.75
        EXPECT_EQ(probe.total.mcu, 2 * 273504);
    }
    setenv("DUDUVO_LED_TRACE", "", 1);
    unsetenv("DUDUVO_SCHEDULER_SLICES");
    system22_emulator emulator(worker, cabinet);
    // With the LED trace variable present and no explicit slice count, the frame is cut into 4096
    // slices instead of 64.
    EXPECT_EQ(emulator.slice_count(), 4096);
}

TEST_F(system22_session, a_dip_edit_reaches_the_cabinet_and_the_bus)
{
    system22_emulator emulator(worker, cabinet);
    EXPECT_EQ(emulator.build_operator_menu().title, "SYSTEM 22 DIP SWITCHES");
    // Switches are active low: turning on switch 3 clears bit 3, and 0xFFFF becomes 0xFFF7. The
    // cabinet state and the bus each hold a copy, and both must follow.
    emulator.apply_operator_change({3, 1});
    EXPECT_EQ(cabinet->system22_dips, 0xFFF7);
    EXPECT_EQ(emulator.board_bus()->dip_switches, 0xFFF7);
    // The word has 16 bits, numbered 0 to 15, so item 16 must change nothing.
    emulator.apply_operator_change({16, 1});
    EXPECT_EQ(cabinet->system22_dips, 0xFFF7);
    EXPECT_EQ(emulator.board_bus()->dip_switches, 0xFFF7);
    // Item 100 is the reset entry and sets all bits again, which turns every switch off.
    emulator.apply_operator_change({100, 0});
    EXPECT_EQ(emulator.board_bus()->dip_switches, 0xFFFF);
}

TEST_F(system22_session, an_unrecognised_folder_fails_at_the_program_rom_and_saves_nothing)
{
    const auto folder = home.root() / "roms" / "nothing";
    std::filesystem::create_directories(folder);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    {
        // The inner scope destroys the emulator while the captures are still on and before the
        // check for saved files, so the exit path is covered too.
        system22_emulator emulator(worker, cabinet);
        EXPECT_FALSE(emulator.initialize(folder.string(), folder.parent_path().string(), emulator_settings{}));
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Initializing VELK System 22 backend...\n"), std::string::npos) << out;
    const std::size_t loader = err.find("Unsupported System 22 ROM set: " + folder.string() + "\n");
    const std::size_t required = err.find("A complete 2 MiB System 22 program ROM is required\n");
    ASSERT_NE(loader, std::string::npos) << err;
    ASSERT_NE(required, std::string::npos) << err;
    // The order matters to a reader of the log: the loader's reason comes first, then the failure
    // it leads to.
    EXPECT_LT(loader, required);
    EXPECT_EQ(out.find("Device firmware"), std::string::npos) << out;
    // A session that never came up must not write an EEPROM at exit, and not even the folder for
    // one.
    EXPECT_FALSE(std::filesystem::exists(home.config() / "VELK" / "nvram"));
}

TEST_F(system22_session, the_boot_set_comes_up_and_runs_its_three_processor_groups)
{
    const images in = boot_images();
    const auto folder = ridgerac_set(in).write_folder(home.root() / "roms" / "ridgerac");
    // Here the companions lie beside the set folder, so they are found only through the second
    // argument of initialize.
    write_companions(folder.parent_path(), in);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // Held by pointer so that the test can destroy the emulator at a chosen moment and then read
    // what its exit saved.
    auto emulator = std::make_unique<system22_emulator>(worker, cabinet);
    const bool up = emulator->initialize(folder.string(), folder.parent_path().string(), emulator_settings{});
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(up) << out << err;
    EXPECT_NE(err.find("OpenAL: no output device available\n"), std::string::npos) << err;
    // Missing sound is reported but does not stop the start, and the checks further down show the
    // sound board still being driven.
    EXPECT_NE(out.find("Failed to initialize audio - continuing without audio\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Device firmware: C71=ready MCU=ready\n"), std::string::npos) << out;
    EXPECT_NE(out.find("MC68020 reset: PC=00001000 SP=1001f000\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Ridge Racer initialized successfully\n"), std::string::npos) << out;
    EXPECT_EQ(emulator->detected_set(), system22_set::ridgerac);

    for (int frame = 0; frame < 3; ++frame)
        emulator->run_frame();
    const system22_bus& bus = *emulator->board_bus();
    EXPECT_EQ(bus.eeprom()[0], 0x5A);
    EXPECT_EQ(bus.palette_ram()[0x1200], 0x30);
    EXPECT_EQ(bus.palette_ram()[0x10000 + 0xFF], 0x18);
    EXPECT_TRUE(emulator->c74()->running());
    EXPECT_EQ(emulator->c74()->c352_writes(), 9u);
    // The mask keeps the top two bits. Bit 15 must be set and bit 14 clear, so 0x8000 is the only
    // value that passes.
    EXPECT_EQ(emulator->sound()->read_c352(3) & 0xC000, 0x8000);  // voice 0 busy, key-on taken
    EXPECT_EQ(emulator->sound()->read_c352(2), 0x8000);
    EXPECT_GE(emulator->dsp_system()->list_kick_count(), 1u);
    // The boot program's display list holds a single quad, so each kick adds one and the two
    // counters stay equal.
    EXPECT_EQ(emulator->dsp_system()->quad_count(), emulator->dsp_system()->list_kick_count());
    EXPECT_EQ(emulator->frames(), 3u);

    // Destroying the emulator writes the EEPROM, so the load below must come after it. Byte 0
    // holds what the boot program stored, while byte 1 was not written and still reads 0xFF.
    emulator.reset();
    std::vector<uint8_t> saved(system22_eeprom_size);
    ASSERT_TRUE(load_system22_eeprom("ridgerac", saved.data(), saved.size()));
    EXPECT_EQ(saved[0], 0x5A);
    EXPECT_EQ(saved[1], 0xFF);
}

// A saved EEPROM the load refuses is kept as eeprom.bad and the board's image goes in its place at exit;
// one that cannot be moved aside stays as it is, and the exit writes nothing over it.
TEST_F(system22_session, a_refused_eeprom_is_kept_aside_and_never_written_over)
{
    // One byte more than the 8192 the load accepts.
    const std::string refused(8193, 'x');
    const auto folder = boot_set_with_saved_eeprom(refused);
    const auto saved = system22_eeprom_path("ridgerac");
    // Runs a whole session and returns its stderr. The emulator lives in an inner scope so that
    // messages from its exit save are captured as well.
    const auto run = [&] {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        {
            system22_emulator emulator(worker, cabinet);
            EXPECT_TRUE(emulator.initialize(folder.string(), folder.string(), emulator_settings{}));
            for (int frame = 0; frame < 3; ++frame)
                emulator.run_frame();
        }
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.find("Loaded persistent"), std::string::npos) << out;
        return ::testing::internal::GetCapturedStderr();
    };

    const std::string err = run();
    EXPECT_NE(err.find("System 22 EEPROM: " + saved.string() +
                       " could not be read (expected 8192 bytes, found 8193); kept as " + saved.string() +
                       ".bad, starting from the defaults.\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(test_env::read_file(saved.string() + ".bad"), refused);
    std::vector<uint8_t> image(system22_eeprom_size);
    // After the first run the file loads again, because the exit wrote a full-size image under the
    // original name.
    ASSERT_TRUE(load_system22_eeprom("ridgerac", image.data(), image.size()));
    EXPECT_EQ(image[0], 0x5A);  // the board's own image, written by the boot program

    // The first run left a good image here, so the refused content is put back. Its .bad name is
    // still taken from that run, and the loop takes .bad.2 to .bad.100. With all of those names in
    // use the file cannot be moved aside.
    test_env::write_file(saved, refused);
    for (int n = 2; n <= 100; ++n)
        test_env::write_file(saved.string() + ".bad." + std::to_string(n), "");
    const std::string stuck = run();
    EXPECT_NE(stuck.find("it could not be moved aside, so it is left in place"), std::string::npos) << stuck;
    EXPECT_EQ(test_env::read_file(saved), refused);
}

// An exit whose save cannot be renamed into place (a file system that refuses renames, a folder under the
// file's name) keeps what was there byte for byte, leaves no .tmp, and says so in one line.
TEST_F(system22_session, an_exit_that_cannot_save_keeps_the_last_eeprom_and_says_so)
{
    const std::string last(8192, 'e');
    const auto folder = boot_set_with_saved_eeprom(last);
    const auto saved = system22_eeprom_path("ridgerac");
    const std::filesystem::path temporary = saved.string() + ".tmp";
    enum class refusal { rename, empty_folder, folder };
    // Each pass blocks the final rename in another way: through the test seam, or with a folder
    // standing where the file should go.
    for (const refusal how : {refusal::rename, refusal::empty_folder, refusal::folder}) {
        SCOPED_TRACE(how == refusal::rename         ? "renames refused"
                     : how == refusal::empty_folder ? "an empty folder"
                                                    : "a folder with a file");
        // The previous pass may have left a file or a folder with content under this name, so it
        // is removed whatever it is.
        std::filesystem::remove_all(saved);
        if (how == refusal::rename)
            test_env::write_file(saved, last);
        else
            std::filesystem::create_directories(saved);
        if (how == refusal::folder)
            test_env::write_file(saved / "inside", last);
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        {
            system22_emulator emulator(worker, cabinet);
            EXPECT_TRUE(emulator.initialize(folder.string(), folder.string(), emulator_settings{}));
            for (int frame = 0; frame < 3; ++frame)
                emulator.run_frame();  // the boot program changes the image
            // Switched on only after the frames and just before the emulator is destroyed, so that
            // the refusal hits the exit save and not the start.
            platform::test_seam_refuse_file_renames(how == refusal::rename);
        }
        // Switched off again before the next pass, since the setting is not tied to the emulator
        // that has just gone.
        platform::test_seam_refuse_file_renames(false);
        ::testing::internal::GetCapturedStdout();
        const std::string err = ::testing::internal::GetCapturedStderr();
        const std::string line = "Could not save System 22 EEPROM for ridgerac\n";
        const std::size_t at = err.find(line);
        EXPECT_NE(at, std::string::npos) << err;
        // A second search from just past the first match proves that the message appears only
        // once.
        EXPECT_EQ(err.find(line, at + 1), std::string::npos) << err;
        if (how == refusal::empty_folder)
            EXPECT_TRUE(std::filesystem::is_directory(saved) && std::filesystem::is_empty(saved));
        else
            EXPECT_EQ(test_env::read_file(how == refusal::folder ? saved / "inside" : saved), last);
        // The status call does not follow links, so even a dangling link under the temporary name
        // would count as left behind.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(temporary)));
    }
}

TEST_F(system22_session, the_diagnostic_switches_on_the_boot_set)
{
    // A short saved EEPROM is not loaded.
    const auto folder = boot_set_with_saved_eeprom(std::string(8191, 'x'));
    test_env::scoped_env switches{"DUDUVO_CAPTURE_FRAME", "DUDUVO_CAPTURE_COUNT", "DUDUVO_POLYGON_DUMP",
                                  "DUDUVO_POLYGON_DUMP_FRAME", "DUDUVO_DISASSEMBLE"};
    const std::string capture = (home.root() / "cap").string(), dump = (home.root() / "dump").string();
    setenv("DUDUVO_CAPTURE", capture.c_str(), 1);
    // Start 2 and count 3 select frames 2, 3 and 4. The hexadecimal spelling checks that a prefix
    // is accepted here.
    setenv("DUDUVO_CAPTURE_FRAME", "0x2", 1);
    setenv("DUDUVO_CAPTURE_COUNT", "3", 1);
    setenv("DUDUVO_POLYGON_DUMP", dump.c_str(), 1);
    setenv("DUDUVO_POLYGON_DUMP_FRAME", "2", 1);
    setenv("DUDUVO_DISASSEMBLE", "1000:1010", 1);

    ::testing::internal::CaptureStdout();
    system22_emulator emulator(worker, cabinet);
    ASSERT_TRUE(emulator.initialize(folder.string(), folder.string(), emulator_settings{}));
    // The range is written again with 0x prefixes once initialize has returned. The end address is
    // exclusive: the listing shows 00001000 and 00001008 but must not reach 00001010.
    setenv("DUDUVO_DISASSEMBLE", "0x1000:0x1010", 1);
    // Six frames go past the last capture at frame 4, so the missing file for frame 5 shows that
    // capturing stopped.
    for (int frame = 0; frame < 6; ++frame)
        emulator.run_frame();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("Loaded persistent"), std::string::npos) << out;
    EXPECT_NE(out.find("00001000: "), std::string::npos) << out;
    EXPECT_NE(out.find("00001008: move.b"), std::string::npos) << out;  // each move.b #,(xxx).l is 8 bytes
    EXPECT_EQ(out.find("00001010: "), std::string::npos) << out;
    for (int frame : {2, 3, 4}) {
        const std::string name = capture + "." + std::to_string(frame) + ".ppm";
        EXPECT_NE(out.find("Captured frame " + std::to_string(frame) + " to " + name + "\n"), std::string::npos) << out;
        // A 640 by 480 picture at 3 bytes a pixel is 921600 bytes, and the binary PPM header adds
        // 15.
        EXPECT_EQ(std::filesystem::file_size(name), 921615u);
    }
    EXPECT_FALSE(std::filesystem::exists(capture + ".5.ppm"));
    const std::string csv = test_env::read_file(dump + ".2.csv");
    // Searching backwards from position 0 can only match at the very start, so this is a test for
    // the prefix.
    EXPECT_EQ(csv.rfind("index,zsort,color,cmode,bank,direct,objectflags,czadjust,x0,y0,z0,u0,v0,bri0,x1,", 0), 0u) << csv;
    // The header's last columns must be followed directly by the row with index 0, the one polygon
    // that the message below counts.
    EXPECT_NE(csv.find(",x3,y3,z3,u3,v3,bri3\n0,"), std::string::npos) << csv;
    EXPECT_NE(out.find("Dumped 1 polygons for frame 2 to " + dump + ".2.csv\n"), std::string::npos) << out;
    EXPECT_FALSE(std::filesystem::exists(dump + ".3.csv"));
}

TEST_F(system22_session, super_frames_interrupt_the_c74_before_the_middle_and_last_slices)
{
    images in;
    in.data.assign(system22_c74_mcu::data_rom_size, 0);
    // The C74 program does nothing but halt, so no handler of its own takes the frame interrupts
    // before the probe can see them pending. It is placed at 0xC000 in the data ROM.
    const std::vector<uint8_t> firmware = board_kit::m37710_code().halt().image();
    std::copy(firmware.begin(), firmware.end(), in.data.begin() + 0xC000);
    const auto folder = timecris_set(in).write_folder(home.root() / "roms" / "timecris");
    write_companions(folder.parent_path(), in, false);
    ::testing::internal::CaptureStdout();
    system22_emulator emulator(worker, cabinet);
    const bool up = emulator.initialize(folder.string(), folder.parent_path().string(), emulator_settings{});
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(up) << out;
    // The MCU is ready although no C74 dump was supplied, because on this set its program comes
    // from the data ROM.
    EXPECT_NE(out.find("Device firmware: C71=ready MCU=ready\n"), std::string::npos) << out;
    emulator.c74()->set_control(1);  // as the 68020 would release it

    schedule_probe probe;
    probe.emulator = &emulator;
    emulator.run_frame();
    EXPECT_EQ(probe.count, 512);
    // The middle of 512 slices is 256, and the end-of-frame interrupt is first seen in slice 512.
    // Both are raised before their slice is reported, or each would appear one slice later.
    EXPECT_EQ(probe.mid_frame_at, 256);
    EXPECT_EQ(probe.end_of_frame_at, 512);
    EXPECT_EQ(probe.total.cpu, 410256);
}

}  // namespace
