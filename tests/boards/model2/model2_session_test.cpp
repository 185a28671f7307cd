// The Model 2 session on the kit's boot and busy sets, its worker thread on a headless video worker and
// its sound on OpenAL's null output (read once per process, so this program sets it first): the sound
// board choice, the input queue, the operator pages and what they change, a CPU fault in the status
// line, and the saved memory at the end.
#include <gtest/gtest.h>

#include "boards/model2/model2_emulator.h"
#include "boards/session_factory.h"
#include "platform/background_saver.h"
#include "tests/boards/model2/model2_boot_kit.h"
#include "tests/boards/model2/model2_test_parts.h"
#include "tests/boards/session_kit.h"
#include "tests/catalog/rom_fixture.h"
#include "tests/support/refused_renames.h"
#include "video/arcade_video_worker.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace model2_kit;

// The initializer runs before main, so both variables are settled before a test can open a sound
// device. A configuration file named by ALSOFT_CONF could choose another driver, so that variable
// is removed. SetUp asserts the result.
const bool null_output = [] {
    setenv("ALSOFT_DRIVERS", "null", 1);
    unsetenv("ALSOFT_CONF");
    return true;
}();

// The search resumes one character after the last match, so overlapping matches count too: "aa"
// occurs twice in "aaa".
std::size_t count_of(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// Each test gets a fresh home folder, writes a set into it and drives a real session through its
// public calls. Frames run on the session's worker thread, so a test reads the machine's state
// after wait_for or run_until has seen the frame finish.
struct model2_session : board_kit::headless_session_test {
    test_env::scoped_env board_env{"VELK_MODEL2_AUDIO", "MODEL2_COMM_NODE"};

    void SetUp() override
    {
        ASSERT_TRUE(null_output);
        headless_session_test::SetUp();
        // A value inherited from the shell would change the sound board or the link type, so both
        // start unset. A test that needs one sets it before it initializes its session.
        unsetenv("VELK_MODEL2_AUDIO");
        unsetenv("MODEL2_COMM_NODE");
    }

    fs::path write(const rom_set& set, model2_set id = model2_set::srallyc)
    {
        return write_set(set, id, home.root() / "sets", true);
    }
    std::unique_ptr<model2_emulator> session()
    {
        auto s = make_arcade_session(board_type::model2, worker, cabinet);
        // The factory hands back a base pointer, and the tests need Model 2's own accessors. The
        // cast is unchecked and holds because board_type::model2 was asked for; release passes
        // ownership straight to the new pointer.
        return std::unique_ptr<model2_emulator>(static_cast<model2_emulator*>(s.release()));
    }
    std::unique_ptr<model2_emulator> started(const rom_set& set, std::string* out = nullptr)
    {
        auto s = session();
        // An ASSERT cannot be used in a function that returns a value, so a failed start is
        // recorded here and the session is still returned.
        EXPECT_TRUE(board_kit::initialize_captured(*s, write(set).string(), out));
        return s;
    }
    // Waits (a minute at most) until the worker has finished `total` frames.
    static void wait_for(model2_emulator& s, uint64_t total)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (s.frames_run() < total && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        // Equality catches both ends: a worker that timed out short of the total, and one that ran
        // more frames than were asked for.
        ASSERT_EQ(s.frames_run(), total);
    }
    // One host frame at a time, each waited for, until the worker has run `total` frames.
    static void run_until(model2_emulator& s, uint64_t total)
    {
        // A fatal failure inside wait_for returns from that helper alone. Without this check a
        // stalled worker would cost another minute for each remaining frame.
        while (s.frames_run() < total && !::testing::Test::HasFatalFailure()) {
            const uint64_t before = s.frames_run();
            s.run_frame();
            // One host frame must give exactly one finished frame, so board and host stay in step
            // and tests can name exact frame numbers.
            wait_for(s, before + 1);
        }
        // Totals count from the start of the session and go on across board resets. A total
        // already passed skips the loop and fails here.
        ASSERT_EQ(s.frames_run(), total);
    }
    fs::path nvram() const { return home.config() / "VELK" / "nvram" / "srallyc"; }
};

TEST(model2_cabinet_status, TextsForTheRingAndThePair)
{
    struct status_case {
        int node, count;
        std::optional<bool> linked;
        const char* text;
    };
    // A count of 4 gives the ring's wording; 0 and 2 give the pair's. With no link state yet the
    // pair's text names the other cabinet, while a state of false gives the general peer text. The
    // first case spells out its type so that the list's element type can be deduced.
    for (const status_case& c : {
             status_case{3, 4, std::nullopt, "CABINET 3  |  WAITING FOR THE RING..."},
             {3, 4, true, "CABINET 3  |  LINKED: 4 CABINETS"},
             {2, 0, std::nullopt, "CABINET 2  |  WAITING FOR CABINET 1..."},
             {1, 2, std::nullopt, "CABINET 1  |  WAITING FOR CABINET 2..."},
             {2, 0, true, "CABINET 2  |  LINKED: 2 CABINETS"},
             {2, 0, false, "CABINET 2  |  WAITING FOR PEER..."},
         })
        EXPECT_EQ(model2_cabinet_status(c.node, c.count, c.linked), c.text);
}

TEST_F(model2_session, OnlyExactlyZeroTurnsTheSoundBoardOff)
{
    for (const char* value : {"0", "00", "off"}) {
        SCOPED_TRACE(value);
        setenv("VELK_MODEL2_AUDIO", value, 1);
        std::string out;
        auto s = started(boot_set(), &out);
        // "00" is numerically zero and "off" reads like a request, yet both must leave the board
        // on: the text is compared, not its value.
        const bool off = std::string(value) == "0";
        EXPECT_EQ(out.find("Model 2 audio disabled by VELK_MODEL2_AUDIO=0\n") != std::string::npos, off) << out;
        EXPECT_EQ(s->scsp_audio() == nullptr, off);
        EXPECT_NE(out.find("Model 2A-CRX bring-up: Sega Rally Championship (Revision C); i960 firmware running\n"),
                  std::string::npos);
        // This is the double nearest to 1/60 of a second, compared exactly.
        EXPECT_EQ(s->frame_period(), 0.016666666666666666);
    }
}

TEST_F(model2_session, VirtuaCopGetsTheMultiPcmBoard)
{
    auto s = session();
    ASSERT_TRUE(board_kit::initialize_captured(*s, write(complete_set(model2_set::vcop), model2_set::vcop).string()));
    ASSERT_NE(s->multipcm_audio(), nullptr);
    EXPECT_EQ(s->scsp_audio(), nullptr);
    EXPECT_TRUE(s->multipcm_audio()->is_running());
    // Two finished frames show that the set also runs with this sound board, beyond having created
    // it.
    run_until(*s, 2);
}

TEST_F(model2_session, AtMostTwoRecordsWaitAndAPressInBetweenIsKept)
{
    auto s = started(boot_set());
    // The worker holds in the first frame's first slice until released.
    std::mutex m;
    std::condition_variable cv;
    bool entered = false, released = false;
    // The hook is called for each slice but blocks just once, on the worker's thread. It is
    // declared after the mutex and condition it captures, so it is destroyed before them.
    const model2_slice_watch watch([&](int32_t) {
        std::unique_lock lock(m);
        if (entered)
            return;
        entered = true;
        cv.notify_all();
        // Waiting gives up the mutex, which lets the test thread see that the worker has arrived
        // and later set the release flag.
        cv.wait(lock, [&] { return released; });
    });
    s->queue_record({});
    {
        std::unique_lock lock(m);
        // The first record must have left the queue before more are added; otherwise it would be
        // counted among those waiting.
        cv.wait(lock, [&] { return entered; });
    }
    cabinet_input_state coin;
    coin.coin1 = true;
    coin.view3 = true;  // any view button is the first one
    s->queue_record({});
    s->queue_record(coin);
    s->queue_record({});
    // One record is being run and three more were queued, but two wait. The coin press sits in the
    // middle one, so dropping a record outright could lose it.
    EXPECT_EQ(s->records_waiting(), 2u);
    {
        std::lock_guard lock(m);
        released = true;
    }
    cv.notify_all();
    // The held frame and the two waiting records make three frames, where four records were
    // queued.
    wait_for(*s, 3);
    const cabinet_input_state& seen = s->machine()->board().inputs;
    // The last record queued was blank, so a coin still seen in the last frame shows that the
    // press was carried over into it.
    EXPECT_TRUE(seen.coin1);
    EXPECT_TRUE(seen.view1);
    EXPECT_FALSE(seen.view3);
}

TEST_F(model2_session, SegaRallysPageSetsTheLinkTypeInItsEeprom)
{
    auto s = started(boot_set());
    operator_menu_definition menu = s->build_operator_menu();
    EXPECT_EQ(menu.title, "SEGA RALLY CABINET SETTINGS");
    EXPECT_EQ(menu.note, "Saved directly to Sega Rally EEPROM. Launch mode sets this automatically.");
    ASSERT_EQ(menu.items.size(), 3u);
    EXPECT_EQ(menu.items[0].label, "Cabinet / link type");
    EXPECT_EQ(menu.items[0].options.size(), 3u);
    EXPECT_EQ(menu.items[1].label, "Open original Sega service menu");
    // Each row is one item's action flag, then its selectable flag: a choice, a command, and a
    // line that can be neither chosen nor run.
    const bool flags[3][2] = {{false, true}, {true, true}, {false, false}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(menu.items[i].id, i);
        EXPECT_EQ(menu.items[i].action, flags[i][0]) << i;
        EXPECT_EQ(menu.items[i].selectable, flags[i][1]) << i;
    }

    uint64_t frames = 1;
    run_until(*s, frames);
    // Each pair is the value sent and the type expected. Values outside 0 to 2 go to the nearest
    // end: 7 becomes 2 and -5 becomes 0, while 1 stays 1.
    for (const auto& [value, type] : {std::pair{7, 2}, {-5, 0}, {1, 1}}) {
        SCOPED_TRACE(value);
        s->apply_operator_change({0, value});
        // The page shows the new type at once, before the worker has applied it in the next frame.
        EXPECT_EQ(s->link_type_shown(), type);
        EXPECT_EQ(s->build_operator_menu().items[0].current, type);
        ::testing::internal::CaptureStdout();
        run_until(*s, ++frames);
        ::testing::internal::GetCapturedStdout();
        // -1 means that no request is left: the frame just run took it and wrote it to the board.
        EXPECT_EQ(s->link_type_requested(), -1);
        EXPECT_EQ(s->machine()->board().link_type(), static_cast<unsigned>(type));
        EXPECT_EQ(s->machine()->frame_number(), 1u);  // saved and reset
    }
}

// The save before a reset and the save at the end wait for their writes and say when they failed, in the
// session's words, once each, even after the saver told of the failure; the player's file keeps what it held.
TEST_F(model2_session, TheSavesBeforeAResetAndAtTheEndSayWhenTheyFail)
{
    auto s = started(boot_set());
    run_until(*s, 1);
    // Saves already under way must land first, or the file could still change after its contents
    // are noted below.
    platform::finish_background_saves();
    const bool there = fs::exists(nvram() / "eeprom");
    const std::string kept = there ? test_env::read_file(nvram() / "eeprom") : "";
    // This picks a type other than the current one, wrapping within 0 to 2: 0 gives 1, and 2 gives
    // 0. The board therefore has a change to save and reset for.
    const int type = static_cast<int>(s->machine()->board().link_type() + 1) % 3;
    platform::test_seam_refuse_file_renames(true);
    ::testing::internal::CaptureStdout();
    // The saver's own try of the memory handed over at a tick (the boot set counts frames in it) fails first and
    // is told, once until a save goes through: so no try of the saver's below, however it falls against the
    // session's own, adds a line to them.
    ::testing::internal::CaptureStderr();
    run_until(*s, 62);
    platform::finish_background_saves();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Could not save Model 2 saved memory for srallyc\n");
    ::testing::internal::CaptureStderr();
    s->apply_operator_change({0, type});  // a new link type: handed over, then saved before the board resets
    run_until(*s, 63);
    const uint64_t after_reset = s->machine()->frame_number();
    // Destroying the session makes the save at the end, so it must happen while renames are still
    // refused. The frame number is read before this, as the machine goes with it.
    s.reset();
    platform::test_seam_refuse_file_renames(false);
    ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(after_reset, 1u);
    EXPECT_EQ(count_of(err, "Could not save Model 2 NVRAM before reset\n"), 1u) << err;
    EXPECT_EQ(count_of(err, "Could not save Model 2 NVRAM on exit\n"), 1u) << err;
    // Two line ends in all mean that the two messages above are the whole error output.
    EXPECT_EQ(count_of(err, "\n"), 2u) << err;
    EXPECT_EQ(fs::exists(nvram() / "eeprom"), there);
    if (there) {
        EXPECT_EQ(test_env::read_file(nvram() / "eeprom"), kept);
    }
}

TEST_F(model2_session, NodeThreeShowsAsTheSecondCarAndTheEepromKeepsIt)
{
    setenv("MODEL2_COMM_NODE", "3", 1);
    auto s = started(boot_set());
    EXPECT_EQ(s->link_type_shown(), 3);
    // The page has three options, 0 to 2, so type 3 is shown as the last of them while the EEPROM
    // holds the real 3.
    EXPECT_EQ(s->build_operator_menu().items[0].current, 2);
    run_until(*s, 1);
    EXPECT_EQ(s->machine()->board().link_type(), 3u);
}

TEST_F(model2_session, OtherSetsGetTheGeneralPage)
{
    auto s = session();
    ASSERT_TRUE(board_kit::initialize_captured(*s, write(complete_set(model2_set::vf2), model2_set::vf2).string()));
    const operator_menu_definition menu = s->build_operator_menu();
    EXPECT_EQ(menu.title, "SEGA MODEL 2 OPERATOR SETTINGS");
    EXPECT_EQ(menu.note, "The original cabinet service menu will restart the board.");
    ASSERT_FALSE(menu.items.empty());
    EXPECT_EQ(menu.items[0].label, "Open original service menu");
    EXPECT_TRUE(menu.items[0].action);
}

TEST_F(model2_session, TheServiceMenuResetsHoldsTestAndSavesOnceTheGameDrawsAgain)
{
    auto s = started(busy_set());
    run_until(*s, 1);
    // Item 1 is the service menu command. It sets the pending flags at once, but the reset waits
    // for the next frame.
    s->apply_operator_change({1, 0});
    EXPECT_TRUE(s->service_save_pending());
    EXPECT_TRUE(s->input()->test_toggle_enabled);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    run_until(*s, 2);
    EXPECT_EQ(s->machine()->frame_number(), 1u);
    EXPECT_TRUE(s->machine()->board().inputs.test);
    // The reset fell in total frame 2, so the board's own number is one less than the total. Test
    // is held through board frame 120, which is total 121, and let go in board frame 121, which is
    // total 122.
    run_until(*s, 121);
    EXPECT_TRUE(s->machine()->board().inputs.test);
    run_until(*s, 122);
    EXPECT_FALSE(s->machine()->board().inputs.test);
    run_until(*s, 241);
    EXPECT_TRUE(s->service_save_pending());  // frame 241 is the first after frame 240
    run_until(*s, 242);
    platform::finish_background_saves();  // the memory handed over is on the disk
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(s->service_save_pending());
    EXPECT_FALSE(s->input()->test_toggle_enabled);
    const std::string backup = test_env::read_file(nvram() / "backup1");
    ASSERT_EQ(backup.size(), 16384u);
    // The first two bytes form a little-endian 16-bit number: F0 00 would be 240. A lower bound is
    // used, so the exact count at the moment of saving does not matter.
    EXPECT_GE(static_cast<uint8_t>(backup[0]) | static_cast<uint8_t>(backup[1]) << 8, 230);
}

TEST_F(model2_session, AFaultHaltsTheBoardTagsTheStatusLineAndAResetClearsIt)
{
    setenv("VELK_TRACE", "1", 1);
    auto s = started(boot_set());
    int slices = 0;
    // The optional lets the test remove the hook partway through, before the board is reset and
    // runs again.
    std::optional<model2_slice_watch> watch;
    watch.emplace([&](int32_t) {
        if (++slices == 100)
            throw std::runtime_error("bad bus");
    });
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    run_until(*s, 120);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_of(err, "Model 2 i960 fault at "), 1u) << err;
    // Host frames went on to 120, yet the count stopped at the slice that threw: a halted board
    // runs no further slices.
    EXPECT_EQ(slices, 100);
    EXPECT_EQ(count_of(out, "Model 2 core frame="), 2u) << out;
    for (const char* frame : {"Model 2 frame=60 ", "Model 2 frame=120 "}) {
        const std::string line = board_kit::line_after(out, frame);
        EXPECT_EQ(line.substr(line.size() - 10), " CPU FAULT") << line;
    }
    watch.reset();
    // The service menu command resets the board, which is what clears the fault. Frame 180 is the
    // next one with a status line after 120.
    s->apply_operator_change({1, 0});
    ::testing::internal::CaptureStdout();
    run_until(*s, 180);
    const std::string after = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(s->machine()->fault_text().empty());
    const std::string line = board_kit::line_after(after, "Model 2 frame=180 ");
    EXPECT_EQ(line.find("CPU FAULT"), std::string::npos) << line;
}

TEST_F(model2_session, AMissingFileFailsWithTheLoadersText)
{
    auto s = session();
    std::string err;
    EXPECT_FALSE(board_kit::initialize_captured(*s, write(boot_set().drop("epr-17890a.30")).string(), nullptr, &err));
    EXPECT_NE(err.find("epr-17890a.30"), std::string::npos) << err;
    // The machine can be asked even after a failed start, and it has run no frame.
    EXPECT_EQ(s->machine()->frame_number(), 0u);
}

// The diagnostic file goes into the log folder; a link in its place is replaced, never followed.
TEST_F(model2_session, TheBootDiagnosticWritesEveryThirtiethFrameIntoTheLogFolder)
{
    const test_env::scoped_env diag{"MODEL2_BOOT_DIAG"};
    setenv("MODEL2_BOOT_DIAG", "1", 1);
    const fs::path folder = home.data() / "VELK";  // the log folder
    fs::create_directories(folder);
    const fs::path elsewhere = home.root() / "elsewhere.txt";
    test_env::write_file(elsewhere, "keep");
    // The link must be in place before the session starts, so that opening the log meets it.
    fs::create_symlink(elsewhere, folder / "model2_diag.log");
    {
        // The block ends the session before the log is read, so its output is complete by then.
        auto s = started(boot_set());
        run_until(*s, 31);
    }
    EXPECT_EQ(test_env::read_file(elsewhere), "keep");
    EXPECT_FALSE(fs::is_symlink(folder / "model2_diag.log"));
    const std::string text = test_env::read_file(folder / "model2_diag.log");
    // Searching backwards from position 0 can match at the start alone, so this tests how the file
    // begins.
    EXPECT_EQ(text.rfind("== Model 2 boot diag: srallyc ==\nframe=1 i960_pc=", 0), 0u) << text;
    // Frames 1 and 31 are the two entries in 31 frames, 30 apart. The header's line end lets the
    // first one match too.
    EXPECT_EQ(count_of(text, "\nframe="), 2u) << text;
    EXPECT_NE(text.find("\nframe=31 i960_pc="), std::string::npos) << text;
}

TEST_F(model2_session, EndingRightAfterInitializeStillSavesTheBoard)
{
    auto s = started(boot_set());
    // No frame has run, so the files checked below must come from the save at the end, which
    // finishes before the destructor returns.
    s.reset();
    EXPECT_EQ(fs::file_size(nvram() / "backup1"), 16384u);
    EXPECT_EQ(fs::file_size(nvram() / "eeprom"), 128u);
}

}  // namespace
