#include "app/frame_pacing.h"
#include "app/link_status.h"
#include "config/paths.h"
#include "loop_fakes.h"
#include "platform/background_saver.h"
#include "test_env.h"
#include "tests/catalog/rom_fixture.h"
#include "tests/support/unreadable_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <csignal>
#include <pthread.h>
#include <sstream>
#include <thread>

using namespace loop_fakes;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// One log for the whole program: log_line writes to the first log opened.
class log_environment : public ::testing::Environment {
public:
    void SetUp() override
    {
        test_env::scoped_env env{"HOME", "XDG_DATA_HOME", "LOCALAPPDATA"};
        setenv("HOME", dir.path().c_str(), 1);
        unsetenv("XDG_DATA_HOME");
        unsetenv("LOCALAPPDATA");
        ASSERT_TRUE(open_session_log());
        path = session_log_path();
    }
    test_env::temp_dir dir;
    std::filesystem::path path;
};

log_environment* the_log = static_cast<log_environment*>(::testing::AddGlobalTestEnvironment(new log_environment));

using test_env::lines_of;

const char* env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "(unset)";
}

class loop_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        log_start = test_env::read_file(the_log->path).size();
        host.sets["/roms/ridgera2.zip"] = {board_type::system22, "ridgera2"};
        host.sets["/roms/ridgerac.zip"] = {board_type::system22, "ridgerac"};
        host.sets["/roms/galaxian.zip"] = {board_type::galaxian, "galaxian"};
        host.sets["/roms/b.zip"] = {board_type::galaxian, "galaxian"};
    }

    void direct(const std::string& rom, int node = 0)
    {
        context.options.rom_paths = {rom};
        context.options.cabinet_node = node;
        context.current_archive = rom;
        context.second_path = "/roms";
    }
    void launcher(launch_request request)
    {
        context.launcher_mode = true;
        host.requests.push_back(std::move(request));
    }
    static launch_request play(const std::string& rom, bool linked, int node, int machines = 2)
    {
        launch_request request;
        request.kind = launch_request::play;
        request.rom_path = rom;
        request.linked = linked;
        request.cabinet_node = node;
        request.machine_count = machines;
        return request;
    }

    int run()
    {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        loop = std::make_unique<session_loop>(context, host, video);
        const int code = loop->run();
        out = ::testing::internal::GetCapturedStdout();
        err = ::testing::internal::GetCapturedStderr();
        return code;
    }
    std::string log() const { return test_env::read_file(the_log->path).substr(log_start); }

    test_env::fake_home home;
    test_env::scoped_env link_env{"VELK_CABINET_NODE",  "VELK_CABINET_COUNT",       "VELK_TWO_PLAYER",
                                  "VELK_INPUT_LINK",    "VELK_NETPLAY",             "SYSTEM22_C139_NODE",
                                  "SYSTEM22_C139_LOCAL_PORT", "SYSTEM22_C139_PEER_PORT", "SYSTEM22_C139_NETWORK",
                                  "MODEL2_COMM_NODE",   "MODEL2_COMM_COUNT",        "MODEL2_COMM_LOCAL_PORT",
                                  "MODEL2_COMM_PEER_PORT", "MODEL2_COMM_NETWORK",   "MODEL2_COMM_PEER_HOST",
                                  "SYSTEM22_C139_PEER_HOST", "DUDUVO_CONTROLLER",   "VELK_FORCE_FULLSCREEN",
                                  "VELK_CABINET_ALONE"};
    shell_context context;
    fake_host host{context};
    recording_video video;
    std::unique_ptr<session_loop> loop;
    std::size_t log_start = 0;
    std::string out, err;
};

} // namespace

TEST(frame_pacing_test, period_in_whole_nanoseconds_never_below_a_sixtieth)
{
    EXPECT_EQ(pacing_period_ns(0.016693359375), 16'693'359);
    EXPECT_EQ(pacing_period_ns(1.0 / 60.0), 16'666'666);
    EXPECT_EQ(pacing_period_ns(0.01), 16'666'666);
    EXPECT_EQ(pacing_period_ns(0.0), 16'666'666);
    EXPECT_EQ(pacing_period_ns(0.02), 20'000'000);
}

TEST(frame_pacing_test, deadline_advances_by_periods_and_a_stall_drops_the_missed_time)
{
    struct manual_clock : loop_clock {
        int64_t now = 0;
        int sleeps = 0;
        int64_t now_ns() override { return now; }
        void sleep_until(int64_t deadline) override
        {
            ++sleeps;
            now = deadline;
        }
    } clock;
    frame_pacer pacer(clock);
    const int64_t p = 16'666'666;
    pacer.restart();
    clock.now += 5'000'000; // a short frame: sleep to the end of the period
    pacer.pace(p);
    EXPECT_EQ(clock.now, p);
    clock.now += p + 3'000'000; // late by less than a period: the next deadline keeps its phase
    pacer.pace(p);
    EXPECT_EQ(pacer.deadline(), 2 * p);
    clock.now = 2 * p + 100'000'000; // a 100 ms stall
    const int64_t after_stall = clock.now;
    pacer.pace(p);
    EXPECT_EQ(pacer.deadline(), after_stall);
    const int sleeps = clock.sleeps;
    pacer.pace(p);
    EXPECT_EQ(clock.sleeps, sleeps + 1);
    EXPECT_EQ(clock.now, after_stall + p);
}

TEST(frame_pacing_test, sleep_resumes_after_a_signal)
{
    struct sigaction action{};
    action.sa_handler = [](int) {};
    struct sigaction previous{};
    sigaction(SIGUSR1, &action, &previous);
    const pthread_t sleeper = pthread_self();
    std::thread interrupter([sleeper] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        pthread_kill(sleeper, SIGUSR1);
    });
    const int64_t start = steady_now_ns();
    sleep_until_ns(start + 80'000'000);
    const int64_t slept = steady_now_ns() - start;
    interrupter.join();
    sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_GE(slept, 79'000'000);
}

// Each turn's deadline lies a whole period after the last deadline, counted from the loop's start, so
// a sleep that ends late delays only its own turn: the test clock oversleeps every deadline by a third
// of a period and the turns keep their phase. The period never falls below a sixtieth of a second.
TEST_F(loop_test, paces_turns_to_deadlines_that_do_not_drift)
{
    struct row {
        double period;
        int64_t period_ns;
    };
    host.fake_time = true;
    for (const row& r : {row{0.016693359375, 16'693'359}, row{0.01, 16'666'666}}) {
        SCOPED_TRACE(r.period);
        host.oversleep_ns = r.period_ns / 3;
        direct("/roms/galaxian.zip");
        fake_session& session = host.add_session();
        session.period = r.period;
        session.quit_after_polls = 30;
        std::vector<int64_t> starts;
        session.on_frame = [&](int) { starts.push_back(host.now); };
        ASSERT_EQ(run(), 0);
        ASSERT_EQ(starts.size(), 30u);
        for (std::size_t k = 1; k < starts.size(); ++k)
            EXPECT_EQ(starts[k] - starts[0], static_cast<int64_t>(k) * r.period_ns + host.oversleep_ns) << k;
    }
}

// Every paced turn tells the video how far past its deadline it ended (negative: the time it slept), so the
// pictures give way to a game falling behind; a turn that skips pacing (netplay catching up) tells nothing.
TEST_F(loop_test, each_paced_turn_tells_the_video_how_late_it_ended)
{
    const int64_t p = 16'666'666;
    host.fake_time = true;
    direct("/roms/galaxian.zip");
    fake_session& session = host.add_session();
    session.quit_after_polls = 6;
    // Three frames of 5 ms (on time), then three of 20 ms: each ends 20 ms - p later past its deadline.
    session.on_frame = [&](int frame) { host.now += frame <= 3 ? 5'000'000 : 20'000'000; };
    ASSERT_EQ(run(), 0);
    const std::vector<std::pair<int64_t, int64_t>> told = {{5'000'000 - p, p},      {5'000'000 - p, p},
                                                           {5'000'000 - p, p},      {20'000'000 - p, p},
                                                           {40'000'000 - 2 * p, p}, {60'000'000 - 3 * p, p}};
    EXPECT_EQ(video.paced_turns, told);

    video.paced_turns.clear();
    fake_session& catching_up = host.add_session();
    catching_up.skip_pacing = true;
    catching_up.quit_after_polls = 6;
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(catching_up.frames, 6);
    EXPECT_TRUE(video.paced_turns.empty()) << video.paced_turns.size() << " turns told";
}

// On the real clock the loop sleeps too: a turn never starts before its deadline, however busy the
// machine (a busy one only makes it later).
TEST_F(loop_test, on_the_real_clock_no_turn_starts_early)
{
    direct("/roms/galaxian.zip");
    fake_session& session = host.add_session();
    session.quit_after_polls = 30;
    const auto before = std::chrono::steady_clock::now();
    ASSERT_EQ(run(), 0);
    ASSERT_EQ(session.frame_times.size(), 30u);
    const auto period = std::chrono::nanoseconds(pacing_period_ns(session.period));
    for (std::size_t k = 0; k < session.frame_times.size(); ++k)
        EXPECT_GE(session.frame_times[k] - before, static_cast<int64_t>(k) * period) << k;
}

TEST_F(loop_test, a_stall_is_followed_by_at_most_one_frame_in_the_next_period)
{
    direct("/roms/galaxian.zip");
    fake_session& session = host.add_session();
    session.quit_after_polls = 12;
    std::chrono::steady_clock::time_point stall_end;
    session.on_frame = [&](int frame) {
        if (frame == 5) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            stall_end = std::chrono::steady_clock::now();
        }
    };
    ASSERT_EQ(run(), 0);
    const auto period = std::chrono::nanoseconds(pacing_period_ns(session.period));
    int in_next_period = 0;
    for (std::size_t i = 5; i < session.frame_times.size(); ++i)
        in_next_period += session.frame_times[i] < stall_end + period ? 1 : 0;
    EXPECT_LE(in_next_period, 1);
    EXPECT_GE(session.frame_times.size(), 12u);
}

TEST_F(loop_test, logs_the_first_three_frames_and_every_six_hundredth)
{
    direct("/roms/galaxian.zip");
    fake_session& session = host.add_session();
    session.skip_pacing = true;
    session.quit_after_polls = 1200;
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(session.frames, 1200);
    std::vector<std::string> frame_lines;
    for (const std::string& line : lines_of(log()))
        if (line.starts_with("frame "))
            frame_lines.push_back(line);
    EXPECT_EQ(frame_lines, (std::vector<std::string>{"frame 1", "frame 2", "frame 3", "frame 600", "frame 1200"}));
    EXPECT_THAT(log(), HasSubstr("identifying /roms/galaxian.zip\ninitialising board for galaxian\nboard running\n"));
    EXPECT_THAT(log(), HasSubstr("event loop ended, action=2\n"));
    EXPECT_EQ(host.plays, std::vector<std::string>{"galaxian"});
    EXPECT_EQ(video.board_names, std::vector<std::string>{"galaxian"});
    EXPECT_EQ(video.title_captures, std::vector<std::string>{"galaxian"});
    EXPECT_EQ(session.init_rom, "/roms/galaxian.zip");
    EXPECT_EQ(session.init_second, "/roms");
    EXPECT_EQ(session.choices.size(), 1u);
}

TEST_F(loop_test, games_that_cannot_start_end_with_code_one)
{
    enum class failure { unsupported, no_session, factory_throws, initialize_fails };
    for (failure f : {failure::unsupported, failure::no_session, failure::factory_throws, failure::initialize_fails}) {
        SCOPED_TRACE(static_cast<int>(f));
        host.factory_throws = f == failure::factory_throws;
        host.sessions.clear();
        if (f == failure::initialize_fails)
            host.add_session().init_ok = false;
        direct(f == failure::unsupported ? "/nonexistent.zip" : "/roms/ridgera2.zip");
        log_start = test_env::read_file(the_log->path).size();
        EXPECT_EQ(run(), 1);
        if (f == failure::unsupported) {
            EXPECT_EQ(err, "File not found: /nonexistent.zip\n");
            EXPECT_EQ(log(), "identifying /nonexistent.zip\n  File not found: /nonexistent.zip\n");
        } else {
            EXPECT_THAT(log(), HasSubstr("initialising board for ridgera2\ninitialise FAILED\n"));
        }
    }
}

// Picked in the launcher, a game that does not start goes back to the launcher with the loader's words,
// which also reach standard error and the log.
TEST_F(loop_test, games_picked_in_the_launcher_that_cannot_start_return_there_with_the_loaders_text)
{
    struct case_ {
        const char* rom;
        bool session;
        const char* said;
        const char* shown;
        const char* logged;  // after "initialise FAILED"
    };
    const case_ cases[] = {
        {"/roms/ridgera2.zip", true, "Missing ROM: rr2ccpu0.8k\nCheck the set.\n",
         "Missing ROM: rr2ccpu0.8k\nCheck the set.", "  Missing ROM: rr2ccpu0.8k\n  Check the set.\n"},
        {"/roms/ridgera2.zip", true, "", "The game's board gave no reason.", ""},
        {"/nonexistent.zip", false, "", "File not found: /nonexistent.zip", nullptr},
        // Other services' status lines printed while the board opened its controls are left out.
        {"/roms/ridgera2.zip", true,
         "Netplay link: off (node ?)\nVELK player 2 input link over the lobby channel\nMissing ROM: rr2ccpu0.8k\n",
         "Missing ROM: rr2ccpu0.8k", "  Missing ROM: rr2ccpu0.8k\n"},
        {"/roms/ridgera2.zip", true, "Netplay link: ON (node 1)\n\n", "The game's board gave no reason.", ""},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.shown);
        host.sessions.clear();
        host.failed_starts.clear();
        if (c.session) {
            fake_session& session = host.add_session();
            session.init_ok = false;
            session.init_error = c.said;
        }
        launcher(play(c.rom, false, 0));
        log_start = test_env::read_file(the_log->path).size();
        video.stops = 0;
        EXPECT_EQ(run(), 0);  // the second visit asks to exit
        EXPECT_EQ(host.failed_starts, (std::vector<std::string>{"", c.shown}));
        EXPECT_THAT(err, HasSubstr(c.said));
        if (c.session) {
            EXPECT_THAT(log(), HasSubstr(std::string("initialise FAILED\n") + c.logged));
            EXPECT_THAT(log(), Not(HasSubstr("Netplay link"))) << "the log keeps the loader's lines";
        }
        EXPECT_GE(video.stops, 1) << "the game's window closes for the launcher";
    }
}

// A game whose folder this user cannot read goes back to the launcher saying so, and why, naming that folder: the
// same line the launcher shows goes to the log. It is not called missing.
TEST_F(loop_test, a_game_in_a_folder_that_cannot_be_read_says_so_on_the_launcher_and_in_the_log)
{
    const test_env::temp_dir roms;
    const std::filesystem::path locked = roms.path() / "locked";
    std::filesystem::create_directories(locked);
    test_env::write_file(locked / "galaxian.zip", "x");
    const unreadable_folder shut(locked);
    ASSERT_TRUE(shut.unreadable()) << "this process reads a folder of mode 000 even without its override";
    launcher(play((locked / "galaxian.zip").string(), false, 0));
    EXPECT_EQ(run(), 0);
    const std::string said = "Folder cannot be read (Permission denied): " + locked.string();
    EXPECT_EQ(host.failed_starts, (std::vector<std::string>{"", said}));
    EXPECT_THAT(log(), HasSubstr("\n  " + said + "\n"));
}

// A game that ends by itself right after a frame that wrote to standard error stopped on an error
// (a board's CPU core that met what it cannot run): the next visit names the game and the error.
TEST_F(loop_test, a_game_that_stops_on_an_error_says_so_at_the_next_visit)
{
    struct case_ {
        const char* name;
        const char* said;    // by the last frame
        uint8_t stop_code;   // what the player asked for in the output window
        bool earlier;        // said one frame before the last instead
        const char* shown;
    };
    const case_ cases[] = {
        {"fatal error", "Netplay link: off (node ?)\nCPU - AM1 - 4 (PC=fffff0)\n", 0, false,
         "Ridge Racer 2 (World, RRS2) stopped with an error:\nCPU - AM1 - 4 (PC=fffff0)"},
        {"the player left", "CPU - AM1 - 4 (PC=fffff0)\n", 1, false, ""},
        {"said long before the end", "CPU - AM1 - 4 (PC=fffff0)\n", 0, true, ""},
        {"only a status line", "Netplay link: off (node ?)\n", 0, false, ""},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.name);
        host.sessions.clear();
        host.failed_starts.clear();
        host.setup_offers.clear();
        video.stop_code = c.stop_code;
        direct("/roms/ridgera2.zip");
        fake_session& session = host.add_session();
        const int last = 6;
        session.on_frame = [&](int frame) {
            if (frame == (c.earlier ? last - 1 : last)) std::fputs(c.said, stderr);
        };
        session.poll_result = [&](int) { return session.frames >= last ? 1 : 0; };
        log_start = test_env::read_file(the_log->path).size();
        EXPECT_EQ(run(), 0);  // the visit after the game asks to exit
        EXPECT_EQ(session.frames, last);
        EXPECT_THAT(err, HasSubstr(c.said)) << "still on the console";
        EXPECT_EQ(host.failed_starts, (std::vector<std::string>{c.shown}));
        EXPECT_EQ(host.setup_offers, (std::vector<bool>{false})) << "a player back from a game is not sent to setup";
        if (*c.shown) {
            EXPECT_THAT(log(), HasSubstr("Ridge Racer 2 (World, RRS2) stopped with an error:\n"
                                         "  CPU - AM1 - 4 (PC=fffff0)\n"));
        } else {
            EXPECT_THAT(log(), Not(HasSubstr("stopped with an error")));
        }
    }
}

// The first-run setup opens on the first visit; back from a game only when the player asked for it again.
TEST_F(loop_test, the_first_run_setup_waits_on_a_return_unless_it_was_asked_for_again)
{
    struct case_ {
        const char* name;
        bool launcher_mode;
        bool done_at_start, done_after_game;
        std::vector<bool> offers;
    };
    const case_ cases[] = {
        {"started on an archive in a fresh home", false, false, false, {false}},
        {"started on the launcher, setup not done", true, false, false, {true, false}},
        {"setup run again from the Settings", true, true, false, {true, true}},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.name);
        host.sessions.clear();
        host.setup_offers.clear();
        host.requests.clear();
        context.launcher_mode = false;
        context.options = launch_options{};
        host.stored_settings.library_setup_complete = c.done_at_start;
        context.settings = host.stored_settings;
        if (c.launcher_mode) launcher(play("/roms/galaxian.zip", false, 0));
        else direct("/roms/galaxian.zip");
        fake_session& session = host.add_session();
        session.poll_result = [&](int poll) {
            if (poll == 2) host.stored_settings.library_setup_complete = c.done_after_game;
            return poll >= 2 ? 1 : 0;
        };
        EXPECT_EQ(run(), 0);
        EXPECT_EQ(host.setup_offers, c.offers);
    }
}

// A launcher that could not open a window ends the program as a failure, except where no window is wanted.
TEST_F(loop_test, a_launcher_without_a_window_ends_with_code_one_unless_headless)
{
    test_env::scoped_env headless{"VELK_HEADLESS"};
    for (const char* mode : {"windowed", "headless"}) {
        SCOPED_TRACE(mode);
        if (std::string(mode) == "headless") setenv("VELK_HEADLESS", "1", 1);
        else unsetenv("VELK_HEADLESS");
        launch_request no_window;
        no_window.kind = launch_request::exit;
        no_window.no_window = 1;
        host.requests = {no_window};
        context.launcher_mode = true;
        EXPECT_EQ(run(), std::string(mode) == "headless" ? 0 : 1);
    }
}

// Back from a game, a launcher whose window does not open is tried again on the clock until it opens, or
// until the retry time is over: then the program ends with code 1 and says why on stderr and in the log.
TEST_F(loop_test, a_launcher_that_does_not_open_after_a_game_is_tried_again_for_a_bounded_time)
{
    test_env::scoped_env headless{"VELK_HEADLESS"};
    unsetenv("VELK_HEADLESS");
    launch_request no_window;
    no_window.kind = launch_request::exit;
    no_window.no_window = 1;
    no_window.no_window_reason = "Launcher SDL initialization failed: No available video device";
    struct case_ {
        const char* name;
        int failed_starts;  // visits after the game whose window does not open
        int code;
    };
    for (const case_& c : {case_{"opens on the third try", 2, 0}, case_{"never opens", 1000, 1}}) {
        SCOPED_TRACE(c.name);
        host.sessions.clear();
        host.requests.clear();
        host.selector_calls = 0;
        host.fake_time = true;
        const int64_t game_over_at = host.now;
        launcher(play("/roms/galaxian.zip", false, 0));
        for (int i = 0; i < c.failed_starts; ++i) host.requests.push_back(no_window);
        fake_session& session = host.add_session();
        session.poll_result = [](int poll) { return poll >= 2 ? 1 : 0; };
        EXPECT_EQ(run(), c.code);
        const std::string gave_up = "The launcher did not open again after the game (tried for 10 s): "
                                    "Launcher SDL initialization failed: No available video device";
        if (c.code == 0) {
            EXPECT_EQ(host.selector_calls, 1 + c.failed_starts + 1);
            EXPECT_EQ(err.find(gave_up), std::string::npos) << err;
        } else {
            EXPECT_GE(host.now - game_over_at, launcher_retry_ns);
            EXPECT_LT(host.now - game_over_at, launcher_retry_ns + 2'000'000'000);
            EXPECT_LE(host.selector_calls, 1 + 12) << "a pause between tries, not a busy loop";
            EXPECT_NE(err.find(gave_up + "\n"), std::string::npos) << err;
            EXPECT_NE(log().find(gave_up + "\n"), std::string::npos) << log();
        }
    }
}

TEST_F(loop_test, twin_cabinet_on_node_two_gets_the_c139_link_and_its_start_up_texts)
{
    direct("/roms/ridgera2.zip", 2);
    host.fake_time = true;
    fake_session& session = host.add_session();
    session.quit_after_polls = 420; // 7 s of fake time
    ASSERT_EQ(run(), 0);
    EXPECT_STREQ(env("SYSTEM22_C139_NODE"), "2");
    EXPECT_STREQ(env("SYSTEM22_C139_LOCAL_PORT"), "35113");
    EXPECT_STREQ(env("SYSTEM22_C139_PEER_PORT"), "35112");
    EXPECT_STREQ(env("VELK_TWO_PLAYER"), "1");
    for (const char* name : {"MODEL2_COMM_NODE", "MODEL2_COMM_COUNT", "MODEL2_COMM_LOCAL_PORT",
                             "MODEL2_COMM_PEER_PORT", "MODEL2_COMM_NETWORK", "MODEL2_COMM_PEER_HOST"})
        EXPECT_STREQ(env(name), "(unset)") << name;
    EXPECT_EQ(video.statuses, (std::vector<std::string>{"PLAYER 2 CABINET  |  STARTING UP - INSERT COIN TO JOIN",
                                                        "PLAYER 2 CABINET  |  INSERT COIN TO JOIN"}));
    EXPECT_TRUE(session.choices.empty()); // node 2 gets no game menu
    EXPECT_TRUE(video.title_captures.empty());
    EXPECT_TRUE(session.init_settings.fullscreen);
}

TEST_F(loop_test, start_up_text_turns_to_insert_coin_after_six_seconds)
{
    direct("/roms/ridgera2.zip", 1);
    host.fake_time = true;
    fake_session& session = host.add_session();
    std::vector<int> status_counts;
    session.on_poll = [&](fake_session&, int) { status_counts.push_back(static_cast<int>(video.statuses.size())); };
    session.quit_after_polls = 420;
    ASSERT_EQ(run(), 0);
    // The switch comes with the first turn that starts more than 6 s in: turn 362.
    EXPECT_EQ(status_counts[361], 1);
    EXPECT_EQ(status_counts[362], 2);
    EXPECT_EQ(video.statuses.back(), "PLAYER 1 CABINET  |  INSERT COIN TO PLAY");
}

TEST_F(loop_test, single_screen_game_started_linked_plays_unlinked)
{
    direct("/roms/ridgerac.zip", 2);
    fake_session& session = host.add_session();
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(err, "ridgerac has no supported Player 2 input path; starting single-screen mode instead\n");
    EXPECT_EQ(loop->link_state().cabinet_node, 0);
    EXPECT_FALSE(loop->link_state().linked);
    EXPECT_STREQ(env("VELK_CABINET_NODE"), "(unset)");
    EXPECT_STREQ(env("SYSTEM22_C139_NODE"), "(unset)");
    EXPECT_EQ(session.init_settings.display_index, -1);
}

TEST_F(loop_test, cabinets_are_placed_on_displays)
{
    struct row {
        bool linked;
        int node, machines, displays;
        bool twin;
        const char* line;
        int display_index;
        bool fullscreen;
    };
    const row rows[] = {
        {false, 3, 4, 2, false, "Starting cabinet 3 on display 1\n", 0, true},
        {false, 2, 4, 2, false, "Starting cabinet 2 on display 2\n", 1, true},
        {true, 1, 2, 1, true, "Starting cabinet 1 on the left half of display 1\n", 0, false},
        {true, 2, 2, 1, true, "Starting cabinet 2 on the right half of display 1\n", 0, false},
        // The launcher's link is a lobby's, one cabinet on each machine: three or more take their display as a lone
        // game does, not a cell of a grid.
        {true, 3, 4, 2, false, "Starting cabinet 3 on display 1\n", 0, true},
        {true, 6, 8, 1, false, "Starting cabinet 6 on display 1\n", 0, true},
        {true, 3, 4, 1, false, "Starting cabinet 3 on display 1\n", 0, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.line);
        launch_request request = play("/roms/galaxian.zip", r.linked, r.node, r.machines);
        request.twin_one_screen = r.twin;
        launcher(request);
        host.displays = r.displays;
        fake_session& session = host.add_session();
        ASSERT_EQ(run(), 0);
        EXPECT_THAT(out, HasSubstr(r.line));
        EXPECT_EQ(session.init_settings.display_index, r.display_index);
        EXPECT_EQ(session.init_settings.fullscreen, r.fullscreen);
        // Only a window in a share of display 1 is no full screen.
        EXPECT_EQ(session.init_settings.twin_one_screen, !r.fullscreen);
        EXPECT_EQ(session.init_settings.output, 0);
        // Alone on its machine, its window is sized and placed as a lone game's, windowed too.
        EXPECT_STREQ(env("VELK_CABINET_ALONE"), r.twin ? "(unset)" : "1");
    }
}

// Cabinets started together on one machine, each a program of its own from the command line (they link over its
// loopback): three or more share display 1 in a grid, each in the cell of its node, as the window is placed; two
// share it by halves when asked.
TEST_F(loop_test, cabinets_started_together_on_one_machine_share_its_display)
{
    struct row {
        int node, cabinets;
        bool twin;
        const char* line;
    };
    const row rows[] = {
        {3, 4, false, "Starting cabinet 3 in column 1, row 2 of the 2 x 2 cabinet grid on display 1\n"},
        {3, 3, false, "Starting cabinet 3 in column 1, row 2 of the 2 x 2 cabinet grid on display 1\n"},
        {6, 8, false, "Starting cabinet 6 in column 2, row 2 of the 4 x 2 cabinet grid on display 1\n"},
        {2, 2, true, "Starting cabinet 2 on the right half of display 1\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.line);
        direct("/roms/galaxian.zip", r.node);
        context.options.cabinet_count = r.cabinets;
        context.options.twin_one_screen = r.twin;
        host.displays = 2;
        fake_session& session = host.add_session();
        ASSERT_EQ(run(), 0);
        EXPECT_THAT(out, HasSubstr(r.line));
        EXPECT_EQ(session.init_settings.display_index, 0);
        EXPECT_TRUE(session.init_settings.twin_one_screen);
        EXPECT_FALSE(session.init_settings.fullscreen);
        EXPECT_STREQ(env("VELK_CABINET_COUNT"), std::to_string(r.cabinets).c_str());
        EXPECT_STREQ(env("VELK_CABINET_ALONE"), "(unset)");
    }
}

TEST_F(loop_test, machine_count_is_clamped_and_the_request_fills_the_settings)
{
    for (auto [machines, count] : {std::pair{0, 2}, {1, 2}, {5, 5}, {12, 8}}) {
        SCOPED_TRACE(machines);
        launch_request request = play("/roms/galaxian.zip", false, 0, machines);
        request.second_display = 1;
        launcher(request);
        host.stored_settings.master_volume = 77;
        fake_session& session = host.add_session();
        ASSERT_EQ(run(), 0);
        EXPECT_EQ(loop->link_state().cabinet_count, count);
        EXPECT_TRUE(session.init_settings.dual_output_displays);
        EXPECT_EQ(session.init_settings.master_volume, 77); // reloaded for the launch
        EXPECT_EQ(session.init_settings.display_index, -1);
        EXPECT_EQ(session.init_second, "/roms");
    }
}

TEST_F(loop_test, a_wall_list_starts_a_wall_of_at_most_the_machines_columns)
{
    launch_request request = play("", false, 0);
    request.wall_roms = {"/roms/galaxian.zip", "/roms/b.zip", "/roms/c.zip", "/roms/d.zip", "/roms/e.zip"};
    launcher(request);
    host.wall_columns = 3;
    fake_session& session = host.add_session();
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(host.wall_spawned.size(), 5u);
    EXPECT_EQ(host.wall_spawn_columns, 3);
    EXPECT_EQ(session.init_rom, "/roms/galaxian.zip");
    EXPECT_EQ(session.init_settings.wall_count, 3);
    EXPECT_EQ(session.init_settings.wall_slot, 0);
    EXPECT_FALSE(session.init_settings.fullscreen);
}

TEST_F(loop_test, back_to_the_launcher_depends_on_node_and_link)
{
    // Node 2 without a link: the other cabinet's launcher is in charge, so this one ends.
    launcher(play("/roms/galaxian.zip", false, 2));
    host.add_session().poll_result = [](int poll) { return poll >= 2 ? 1 : 0; };
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(host.selector_calls, 1);
    EXPECT_EQ(video.stops, 0);

    // Started with --cabinet-node 2: linked, so the launcher opens again.
    host.selector_calls = 0;
    context.launcher_mode = false;
    direct("/roms/galaxian.zip", 2);
    host.add_session().poll_result = [](int poll) { return poll >= 2 ? 1 : 0; };
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(host.selector_calls, 1);
    EXPECT_EQ(video.stops, 1);
    EXPECT_EQ(host.wall_stops, 1);
    EXPECT_EQ(host.mutes.back(), false);
    EXPECT_EQ(loop->link_state().cabinet_node, 0);
    EXPECT_FALSE(loop->link_state().linked);
    EXPECT_STREQ(env("VELK_CABINET_NODE"), "(unset)");
    EXPECT_EQ(context.settings.wall_count, 0);
}

TEST_F(loop_test, rom_switch_keeps_the_worker_and_clears_link_and_held_mute)
{
    direct("/roms/ridgera2.zip", 1);
    host.netplay = true;
    host.peer_connected = false; // frames held: muted
    fake_session& first = host.add_session();
    first.quit_after_polls = 100;
    first.on_poll = [](fake_session& s, int poll) {
        if (poll == 3)
            s.rom_switch = "/roms/sub/b.zip";
    };
    fake_session& second = host.add_session();
    bool first_destroyed_before_second_init = false;
    first.destroyed = [&] { first_destroyed_before_second_init = second.init_rom.empty(); };
    second.on_poll = [&](fake_session&, int) { host.netplay = false; };
    host.sets["/roms/sub/b.zip"] = {board_type::galaxian, "galaxian"};
    ASSERT_EQ(run(), 0);
    EXPECT_THAT(out, HasSubstr("Switching ROM board to: /roms/sub/b.zip\n"));
    EXPECT_EQ(host.selector_calls, 0);
    EXPECT_EQ(video.stops, 0);
    EXPECT_TRUE(first_destroyed_before_second_init);
    EXPECT_EQ(first.frames, 0);
    EXPECT_GT(first.keepalives, 0);
    ASSERT_GE(host.mutes.size(), 2u);
    EXPECT_EQ(host.mutes[0], true);
    EXPECT_EQ(host.mutes[1], false); // before the next game
    EXPECT_EQ(second.init_rom, "/roms/sub/b.zip");
    EXPECT_EQ(second.init_second, "/roms/sub");
    EXPECT_STREQ(env("VELK_CABINET_NODE"), "(unset)");
    EXPECT_STREQ(env("SYSTEM22_C139_NODE"), "(unset)");
    EXPECT_THAT(log(), HasSubstr("event loop ended, action=0\n"));
}

// A set kept as a folder holds its companions itself (a System 22 set's firmware archives): a launch from the
// launcher and a switch in game hand the session that folder, as the command line does; an archive, its folder.
TEST_F(loop_test, a_set_kept_as_a_folder_is_its_own_second_path)
{
    const std::string folder = (home.home() / "roms" / "ridgerac").string();
    std::filesystem::create_directories(folder);
    host.sets[folder] = {board_type::system22, "ridgerac"};
    struct launch_case {
        const char* name;
        std::string first, then, first_second, then_second;
    };
    for (const launch_case& c : {launch_case{"folder, then an archive", folder, "/roms/ridgera2.zip", folder, "/roms"},
                                 launch_case{"archive, then a folder", "/roms/ridgera2.zip", folder, "/roms", folder}}) {
        SCOPED_TRACE(c.name);
        launcher(play(c.first, false, 0));
        fake_session& first = host.add_session();
        first.quit_after_polls = 100;
        first.on_poll = [&c](fake_session& s, int poll) {
            if (poll == 3) s.rom_switch = c.then;
        };
        fake_session& then = host.add_session();
        ASSERT_EQ(run(), 0);
        EXPECT_EQ(first.init_rom, c.first);
        EXPECT_EQ(first.init_second, c.first_second);
        EXPECT_EQ(then.init_rom, c.then);
        EXPECT_EQ(then.init_second, c.then_second);
    }
}

TEST_F(loop_test, netplay_status_text_is_sent_once_while_unchanged)
{
    direct("/roms/galaxian.zip", 1);
    host.netplay = true;
    host.focus = false;
    host.desync = 1234;
    host.lobby = true;
    host.rtt = 40;
    fake_session& session = host.add_session();
    session.turn = 2;
    session.quit_after_polls = 6;
    ASSERT_EQ(run(), 0);
    const std::string text =
        "NETPLAY  |  PLAYER 1  |  POINT AT THIS SCREEN TO PLAY IT  |  DESYNC AT FRAME 1234 - RESTART THE SESSION"
        "  |  PING 40 ms";
    EXPECT_EQ(video.count(text), 1);
    // Alternating turns on node 1: the session's turn is shown and published.
    EXPECT_EQ(video.count("CABINET 1  |  NETWORK CONNECTED  |  PLAYER 2 TURN"), 1);
    EXPECT_EQ(host.published_players.front(), 2);
    EXPECT_EQ(video.statuses.front(), "PLAYER 1  |  WAITING FOR NETWORK PLAYER...");
    EXPECT_EQ(host.goodbyes, 1);
    EXPECT_EQ(host.ready_calls, (std::vector<bool>{true, false}));
    EXPECT_EQ(session.frames, 6);
}

TEST_F(loop_test, an_input_linked_game_learns_its_partners_address_after_initialize)
{
    direct("/roms/galaxian.zip", 2);
    host.lobby = true;
    host.partner_ipv4 = 0x0100007F;
    fake_session& session = host.add_session();
    session.quit_after_polls = 1;
    ASSERT_EQ(run(), 0);
    ASSERT_TRUE(loop->link_state().input_link);
    EXPECT_EQ(host.peer_addresses, (std::vector<uint32_t>{0x0100007F}));

    host.peer_addresses.clear();
    direct("/roms/ridgerac.zip", 2);  // no Player 2 input path: no input link
    host.add_session().quit_after_polls = 1;
    ASSERT_EQ(run(), 0);
    EXPECT_TRUE(host.peer_addresses.empty());
}

TEST_F(loop_test, netplay_text_parts)
{
    netplay_status_inputs in;
    in.node = 2;
    in.frames_buffered = 3;
    EXPECT_EQ(netplay_status_text(in), "NETPLAY  |  PLAYER 2  |  3 FRAMES BUFFERED");
    in.stalled = true;
    EXPECT_EQ(netplay_status_text(in), "NETPLAY  |  PLAYER 2  |  WAITING FOR PEER");
    EXPECT_EQ(network_player_status_text(1, false, cabinet_layout::alternating, 1),
              "CABINET 1  |  WAITING FOR NETWORK PLAYER...");
    EXPECT_EQ(network_player_status_text(2, true, cabinet_layout::shared_screen, 0),
              "CABINET 2  |  NETWORK CONNECTED  |  BOTH PLAYERS ACTIVE");
    EXPECT_EQ(network_player_status_text(2, true, cabinet_layout::alternating, 0),
              "CABINET 2  |  NETWORK CONNECTED  |  ALTERNATING TURNS");
    EXPECT_EQ(startup_status_text(3, 4), "CABINET 3  |  STARTING UP");
    EXPECT_EQ(insert_coin_status_text(3, 4), "CABINET 3  |  INSERT COIN TO PLAY");
    EXPECT_EQ(insert_coin_status_text(1, 2), "PLAYER 1 CABINET  |  INSERT COIN TO PLAY");
    EXPECT_EQ(insert_coin_status_text(2, 2), "PLAYER 2 CABINET  |  INSERT COIN TO JOIN");
}

TEST_F(loop_test, a_partner_that_leaves_ends_the_game_for_the_lobby)
{
    direct("/roms/galaxian.zip", 1);
    host.netplay = true;
    host.lobby = true;
    host.online = true;
    fake_session& session = host.add_session();
    session.quit_after_polls = 50;
    session.on_poll = [&](fake_session&, int poll) { host.peer_lost = poll >= 3; };
    ASSERT_EQ(run(), 0);
    EXPECT_THAT(out, HasSubstr("Another cabinet left the game - returning to the lobby\n"));
    EXPECT_EQ(host.mutes.front(), true);
    EXPECT_GE(host.game_choice_clears, 1);
    EXPECT_GE(host.online_leaves, 1);
    EXPECT_EQ(session.frames, 3);
    EXPECT_EQ(host.selector_calls, 1); // linked by the command line: back to the launcher
}

TEST_F(loop_test, cabinet_wait_counts_down_then_starts_alone)
{
    launcher(play("/roms/ridgera2.zip", true, 1));
    host.lobby = true;
    host.fake_time = true;
    fake_session& session = host.add_session();
    int frames_at_start = -1;
    session.quit_after_polls = 1300;
    session.on_poll = [&](fake_session& s, int) {
        if (frames_at_start < 0 && s.frames > 0)
            frames_at_start = s.polls;
    };
    ASSERT_EQ(run(), 0);
    std::vector<std::string> countdown;
    for (const std::string& status : video.statuses)
        if (status.starts_with("WAITING FOR THE OTHER CABINET"))
            countdown.push_back(status);
    ASSERT_EQ(countdown.size(), 20u);
    EXPECT_EQ(countdown.front(), "WAITING FOR THE OTHER CABINET  |  20s THEN STARTING ANYWAY");
    EXPECT_EQ(countdown[1], "WAITING FOR THE OTHER CABINET  |  19s THEN STARTING ANYWAY");
    EXPECT_EQ(countdown.back(), "WAITING FOR THE OTHER CABINET  |  1s THEN STARTING ANYWAY");
    EXPECT_THAT(out, HasSubstr("The other cabinet did not appear - starting anyway\n"));
    // No frame before the 20 s: about 1200 turns of a sixtieth presented the last frame.
    EXPECT_GE(frames_at_start, 1199);
    EXPECT_GT(session.refreshes, 1190);
}

TEST_F(loop_test, cabinet_wait_ends_when_the_peers_are_ready)
{
    launcher(play("/roms/ridgera2.zip", true, 2));
    host.lobby = true;
    host.fake_time = true;
    lobby_peer other;
    other.id = 7;
    other.name = "other";
    other.ready = 1;
    host.peers = {other};
    fake_session& session = host.add_session();
    session.quit_after_polls = 5;
    ASSERT_EQ(run(), 0);
    EXPECT_THAT(out, HasSubstr("All 2 cabinets are up - starting together\n"));
    EXPECT_EQ(session.frames, 5);
    EXPECT_EQ(host.game_choice_clears, 1);
}

TEST_F(loop_test, modal_screens_restore_the_pause_state)
{
    direct("/roms/galaxian.zip");
    fake_session& session = host.add_session();
    session.quit_after_polls = 8;
    std::vector<bool> paused_after;
    session.on_poll = [&](fake_session& s, int poll) {
        if (poll == 1) {
            s.paused = true; // paused in the output window, then the controls screen
            s.controls_pending = true;
        }
        if (poll == 2)
            paused_after.push_back(s.paused);
        if (poll == 3) {
            s.paused = false;
            s.browser_pending = true;
        }
        if (poll == 4)
            paused_after.push_back(s.paused);
    };
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(paused_after, (std::vector<bool>{true, false}));
    EXPECT_EQ(host.controls_calls, 1);
    EXPECT_EQ(host.controls_game, "galaxian");
    EXPECT_EQ(host.browser_calls, 1);
    EXPECT_EQ(session.reloads, 1);
    EXPECT_EQ(video.modals, 2);
    EXPECT_EQ(session.frames, 8 - 2); // the two paused turns presented instead
}

// A quit (a closed window, SIGTERM) that ends the controls screen or the game browser ends the
// program, as one in play does: the game ends at once with action 2 and no launcher follows.
TEST_F(loop_test, a_quit_on_an_in_game_screen_ends_the_program)
{
    for (bool browser : {false, true}) {
        for (bool from_launcher : {false, true}) {
            SCOPED_TRACE(std::string(browser ? "game browser" : "controls") + (from_launcher ? ", launcher" : ""));
            host.selector_calls = 0;
            log_start = test_env::read_file(the_log->path).size();
            if (from_launcher) {
                context.options.rom_paths.clear();
                launcher(play("/roms/galaxian.zip", false, 0));
            } else {
                context.launcher_mode = false;
                direct("/roms/galaxian.zip");
            }
            host.controls_quit = !browser;
            host.browser_quits = browser;
            host.browser_choice = "/roms/b.zip";
            fake_session& session = host.add_session();
            session.quit_after_polls = 50;
            session.on_poll = [browser](fake_session& s, int poll) {
                if (poll == 1) (browser ? s.browser_pending : s.controls_pending) = true;
            };
            bool destroyed = false;
            session.destroyed = [&destroyed] { destroyed = true; };
            ASSERT_EQ(run(), 0);
            EXPECT_EQ(session.polls, 2) << "no turn after the screen";
            EXPECT_TRUE(destroyed);
            EXPECT_EQ(host.selector_calls, from_launcher ? 1 : 0);
            EXPECT_EQ(video.stops, 0);
            EXPECT_THAT(log(), HasSubstr("event loop ended, action=2\n"));
            EXPECT_THAT(out, Not(HasSubstr("Switching ROM board")));
        }
    }
}

TEST_F(loop_test, game_browser_choice_switches_the_rom)
{
    // Started directly or from the launcher, the switch goes straight to the next game.
    for (bool from_launcher : {false, true}) {
        SCOPED_TRACE(from_launcher);
        host.selector_calls = 0;
        if (from_launcher) {
            context.options.rom_paths.clear();
            launcher(play("/roms/galaxian.zip", false, 0));
        } else {
            direct("/roms/galaxian.zip");
        }
        fake_session& first = host.add_session();
        first.quit_after_polls = 50;
        first.on_poll = [](fake_session& s, int poll) { s.browser_pending = poll == 2; };
        host.browser_choice = "/roms/b.zip";
        fake_session& second = host.add_session();
        ASSERT_EQ(run(), 0);
        EXPECT_THAT(out, HasSubstr("Switching ROM board to: /roms/b.zip\n"));
        EXPECT_EQ(second.init_rom, "/roms/b.zip");
        EXPECT_EQ(host.selector_calls, from_launcher ? 1 : 0);
        EXPECT_EQ(video.stops, 0);
    }
}

TEST_F(loop_test, settings_changes_are_saved_except_on_node_two)
{
    for (int node : {1, 2}) {
        SCOPED_TRACE(node);
        host.saved.clear();
        direct("/roms/galaxian.zip", node);
        fake_session& session = host.add_session();
        emulator_settings edited;
        edited.master_volume = 42;
        session.on_poll = [edited](fake_session& s, int poll) {
            if (poll == 1)
                s.settings_change = edited;
        };
        ASSERT_EQ(run(), 0);
        EXPECT_EQ(context.settings.master_volume, 42);
        EXPECT_EQ(host.saved.size(), node == 2 ? 0u : 1u);
    }
}

// The session's own window choices (full screen, one output, its display) never reach settings.ini:
// an in-game save writes the player's values for them, with the change made in game on top.
TEST_F(loop_test, an_in_game_save_keeps_the_players_own_window_choices)
{
    struct row {
        const char* name;
        bool from_launcher;
        int player_output;
        std::function<void(emulator_settings&)> change;  // on the record the game runs with
        bool saved_fullscreen;
        int saved_output;
        int saved_width;
    };
    const auto wider = [](emulator_settings& s) { s.window_width += 20; };
    const row rows[] = {
        {"window width, started directly", false, 1, wider, false, 1, 1300},
        {"window width, from the launcher", true, 1, wider, false, 1, 1300},
        {"full screen turned off in game", false, 1, [](emulator_settings& s) { s.fullscreen = false; }, false, 1,
         1280},
        {"dual output chosen in game", true, 0, [](emulator_settings& s) { s.output = 1; }, false, 1, 1280},
        // Two presses the game took as one: what the row shows is the player's choice.
        {"full screen pressed off and on again", false, 1, [](emulator_settings& s) { s.fullscreen_presses += 2; },
         true, 1, 1280},
        {"dual output pressed on and off again", true, 1, [](emulator_settings& s) { s.output_presses += 2; }, false,
         0, 1280},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        host.saved.clear();
        emulator_settings player;
        player.fullscreen = false;
        player.output = r.player_output;
        player.window_width = 1280;
        host.stored_settings = player;
        if (r.from_launcher) {
            context.options.rom_paths.clear();
            launcher(play("/roms/galaxian.zip", false, 0));
        } else {
            context.launcher_mode = false;
            direct("/roms/galaxian.zip");
            context.settings = player;
        }
        fake_session& session = host.add_session();
        session.on_poll = [&](fake_session& s, int poll) {
            if (poll != 1) return;
            emulator_settings running = s.init_settings;
            r.change(running);
            s.settings_change = running;
        };
        ASSERT_EQ(run(), 0);
        EXPECT_TRUE(session.init_settings.fullscreen) << "the game itself starts full screen on one output";
        EXPECT_EQ(session.init_settings.output, 0);
        ASSERT_EQ(host.saved.size(), 1u);
        EXPECT_EQ(host.saved[0].fullscreen, r.saved_fullscreen);
        EXPECT_EQ(host.saved[0].output, r.saved_output);
        EXPECT_EQ(host.saved[0].window_width, r.saved_width);
        EXPECT_EQ(host.saved[0].display_index, -1);
    }
}

// After a ROM switch the next game's session values are its own too: a save in it still writes
// the player's, and a choice made in the first game stays the player's.
TEST_F(loop_test, a_rom_switch_keeps_the_players_window_choices_for_the_next_save)
{
    direct("/roms/galaxian.zip");
    context.settings.fullscreen = false;
    context.settings.output = 1;
    fake_session& first = host.add_session();
    first.quit_after_polls = 50;
    first.on_poll = [](fake_session& s, int poll) {
        if (poll == 1) {
            emulator_settings running = s.init_settings;
            running.vsync = false;
            s.settings_change = running;
        }
        if (poll == 2) s.rom_switch = "/roms/b.zip";
    };
    fake_session& second = host.add_session();
    second.on_poll = [](fake_session& s, int poll) {
        if (poll != 1) return;
        emulator_settings running = s.init_settings;
        running.output = 1;  // dual chosen in the second game
        s.settings_change = running;
    };
    ASSERT_EQ(run(), 0);
    ASSERT_EQ(host.saved.size(), 2u);
    EXPECT_FALSE(second.init_settings.vsync);
    EXPECT_EQ(second.init_settings.output, 0);
    for (const emulator_settings& saved : host.saved) {
        EXPECT_FALSE(saved.fullscreen);
        EXPECT_EQ(saved.output, 1);
        EXPECT_FALSE(saved.vsync);
    }
}

// A game's one-off saves (a title capture, an in-game settings change) are on the disk when its session ends, also
// one that still waits for the saver's pace: the launcher reads and writes those files next.
TEST_F(loop_test, a_games_last_one_off_save_is_on_the_disk_when_its_session_ends)
{
    direct("/roms/galaxian.zip");
    const test_env::temp_dir folder;
    const std::filesystem::path capture = folder.path() / "galaxian.bmp";
    const auto bytes = [](const std::string& text) { return std::vector<std::uint8_t>(text.begin(), text.end()); };
    std::atomic<bool> second_handed_in{false};
    fake_session& session = host.add_session();
    session.on_poll = [&](fake_session&, int poll) {
        if (poll == 0) {
            // The second capture comes while the first is written: it waits a pace after that write.
            platform::save_in_background(capture, bytes("first"), "Could not save the capture", {}, [&] {
                platform::save_in_background(capture, bytes("second"), "Could not save the capture");
                second_handed_in = true;
            });
        } else if (poll == 1) {
            const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!second_handed_in && std::chrono::steady_clock::now() < bound)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    std::string at_the_end;
    session.destroyed = [&] { at_the_end = test_env::read_file(capture); };
    ASSERT_EQ(run(), 0);
    ASSERT_TRUE(second_handed_in) << "the first capture was not written in 30 s";
    EXPECT_EQ(at_the_end, "second");
    platform::finish_background_saves();
}

TEST_F(loop_test, slow_wall_column_logs_each_window_and_shows_the_status_once)
{
    direct("/roms/galaxian.zip");
    context.settings.wall_count = 2;
    host.fake_time = true;
    video.focus = 0;
    fake_session& session = host.add_session();
    session.on_frame = [&](int) { host.now += 22'222'222; }; // 45 frames a second
    session.quit_after_polls = 400;
    ASSERT_EQ(run(), 0);
    int slow_lines = 0;
    for (const std::string& line : lines_of(log()))
        slow_lines += line == "45.0 fps (target 60.0)  SLOW" ? 1 : 0;
    EXPECT_EQ(slow_lines, 2);
    EXPECT_EQ(video.count("TOO MANY CABINETS FOR THIS MACHINE  |  45 FPS"), 1);
    EXPECT_EQ(host.mutes.front(), true); // this column's window lost focus
}

TEST_F(loop_test, hidden_output_window_is_shown_again)
{
    direct("/roms/galaxian.zip");
    host.add_session().hides_window = true;
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(video.window_visible, (std::vector<bool>{false, true}));
}

// A netplay partner that never starts its game: the window says whom it waits for and how long, each
// second, and after the bound the game ends with a line on the screen, on standard output and in the log,
// and the next launcher visit says why. Frames are held all the while.
TEST_F(loop_test, a_netplay_partner_that_never_starts_is_waited_for_on_the_screen_then_given_up)
{
    launcher(play("/roms/galaxian.zip", true, 1));
    host.lobby = true;
    host.netplay = true;
    host.peer_connected = false;
    host.fake_time = true;
    lobby_peer guest;
    guest.name = "Hall 2";
    guest.player_number = 2;
    host.peers = {guest};
    fake_session& session = host.add_session();
    session.quit_after_polls = 5000;  // long after the bound
    ASSERT_EQ(run(), 0);
    std::vector<std::string> countdown;
    for (const std::string& status : video.statuses)
        if (status.find("WAITING FOR PLAYER 2 (Hall 2) TO START") != std::string::npos)
            countdown.push_back(status);
    ASSERT_EQ(countdown.size(), 20u);
    EXPECT_EQ(countdown.front(),
              "NETPLAY  |  PLAYER 1  |  WAITING FOR PLAYER 2 (Hall 2) TO START  |  20s THEN BACK TO THE LOBBY");
    EXPECT_EQ(countdown.back(),
              "NETPLAY  |  PLAYER 1  |  WAITING FOR PLAYER 2 (Hall 2) TO START  |  1s THEN BACK TO THE LOBBY");
    EXPECT_EQ(video.statuses.back(), "NETPLAY  |  PLAYER 1  |  PLAYER 2 (Hall 2) DID NOT START  |  BACK TO THE LOBBY");
    const std::string line = "Player 2 (Hall 2) did not start the game within 20 s - returning to the lobby";
    EXPECT_THAT(out, HasSubstr(line + "\n"));
    EXPECT_THAT(log(), HasSubstr(line + "\n"));
    EXPECT_EQ(session.frames, 0);
    EXPECT_NEAR(session.polls, 1200, 5) << "about 20 s of sixtieths";
    EXPECT_GE(host.game_choice_clears, 1);
    ASSERT_EQ(host.failed_starts.size(), 2u);
    EXPECT_EQ(host.failed_starts[1],
              "Player 2 (Hall 2) did not start the game within 20 seconds, so it was ended here. Look at that "
              "machine's screen, then choose the game again from the Network Play lobby.");
}

// A machine of the lobby game says it could not start it (a damaged archive): the host's wait for it, by netplay or
// for the board's cabinets, ends at the next turn, and the launcher names the machine and its reason.
TEST_F(loop_test, a_lobby_partner_that_cannot_start_the_game_ends_the_wait_at_once_with_its_reason)
{
    for (const char* rom : {"/roms/galaxian.zip", "/roms/ridgera2.zip"}) {
        SCOPED_TRACE(rom);
        const bool netplay = std::string(rom) == "/roms/galaxian.zip";
        host.sessions.clear();
        host.failed_starts.clear();
        host.game_choice_clears = 0;
        host.start_failure.reset();
        launcher(play(rom, true, 1));
        host.lobby = true;
        host.netplay = netplay;
        host.peer_connected = false;
        host.fake_time = true;
        lobby_peer guest;
        guest.name = "Hall 2";
        guest.player_number = 2;
        host.peers = {guest};
        fake_session& session = host.add_session();
        session.quit_after_polls = 5000;
        session.on_poll = [&](fake_session&, int poll) {
            if (poll == 30)  // half a second into the wait
                host.start_failure =
                    multiplayer_lobby::start_failure{7, 2, "Hall 2", "Galaxian ROM damaged: galmidw.u"};
        };
        ASSERT_EQ(run(), 0);
        EXPECT_NEAR(session.polls, 31, 1);
        EXPECT_EQ(session.frames, 0);
        EXPECT_THAT(out, HasSubstr("Player 2 (Hall 2) could not start the game - returning to the lobby\n"));
        EXPECT_THAT(log(), HasSubstr("Player 2 (Hall 2) could not start the game: Galaxian ROM damaged: galmidw.u\n"));
        EXPECT_GE(host.game_choice_clears, 1);
        ASSERT_EQ(host.failed_starts.size(), 2u);
        EXPECT_EQ(host.failed_starts[1], "Player 2 (Hall 2) could not start the game, so it was ended here too:\n"
                                         "Galaxian ROM damaged: galmidw.u");
    }
}

// A game from the lobby that cannot start here: its loader's words go to the host through the lobby, as to this
// machine's launcher. A game not from the lobby tells nobody.
TEST_F(loop_test, a_lobby_game_that_cannot_start_here_tells_its_host_why)
{
    for (const bool linked : {true, false}) {
        SCOPED_TRACE(linked ? "from the lobby" : "on its own");
        host.sessions.clear();
        host.failed_starts.clear();
        host.start_failures_told.clear();
        host.lobby = true;
        fake_session& session = host.add_session();
        session.init_ok = false;
        session.init_error = "Galaxian ROM damaged: galmidw.u\n";
        launcher(play("/roms/galaxian.zip", linked, linked ? 2 : 0));
        EXPECT_EQ(run(), 0);
        EXPECT_EQ(host.start_failures_told,
                  linked ? std::vector<std::string>{"Galaxian ROM damaged: galmidw.u"} : std::vector<std::string>{});
        EXPECT_EQ(host.failed_starts, (std::vector<std::string>{"", "Galaxian ROM damaged: galmidw.u"}));
    }
}

// A failed start tells the board's own lines as they are: every board names each file it did not get, a damaged one
// damaged, so the loop adds nothing about the set's archive (a damaged member the board never needs is no reason the
// start failed) and reads none of it.
TEST_F(loop_test, a_failed_start_tells_the_boards_lines_and_nothing_of_the_archive)
{
    const test_env::temp_dir dir;
    const std::filesystem::path zip = dir.path() / "galaxian.zip";
    const rom_fixture::bytes pattern(64, 'Q');
    rom_fixture::write_zip(zip, {{"galmidw.u", pattern}, {"readme.bin", pattern}}, true);
    std::string data = test_env::read_file(zip);
    for (std::size_t at = data.find(std::string(64, 'Q')); at != std::string::npos;
         at = data.find(std::string(64, 'Q'), at + 64))
        data[at + 10] = 'R';  // each member's data now fails the CRC its directory records
    test_env::write_file(zip, data);
    host.sets[zip.string()] = {board_type::galaxian, "galaxian"};
    fake_session& session = host.add_session();
    session.init_ok = false;
    session.init_error = "Galaxian ROM missing: galmidw.v\nGalaxian ROM missing: galmidw.u\n";
    launcher(play(zip.string(), false, 0));
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(host.failed_starts,
              (std::vector<std::string>{"", "Galaxian ROM missing: galmidw.v\nGalaxian ROM missing: galmidw.u"}));
}

// The partner's machine dies after the choice and before play: the wait is on the screen until the lobby
// sees it leave, and the launcher then says why (a cabinet has no console).
TEST_F(loop_test, a_cabinet_that_dies_before_play_is_waited_for_on_the_screen_and_the_launcher_says_why)
{
    launcher(play("/roms/galaxian.zip", true, 2));
    host.lobby = true;
    host.netplay = true;
    host.peer_connected = false;
    host.fake_time = true;
    lobby_peer hosting;
    hosting.name = "Hall 1";
    hosting.player_number = 1;
    host.peers = {hosting};
    fake_session& session = host.add_session();
    session.quit_after_polls = 5000;
    session.on_poll = [&](fake_session& s, int poll) {
        if (!host.peers.empty())
            host.peers[0].silent_ms = poll * 1000 / 60;  // died at the start: not heard since
        if (poll == 360) {  // the lobby's keep of a silent machine ran out (6 s)
            host.waiting_for_others = true;
            host.peers.clear();
        }
        EXPECT_EQ(s.frames, 0);
    };
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(video.count("NETPLAY  |  PLAYER 2  |  WAITING FOR PLAYER 1 (Hall 1) TO START  |  20s THEN BACK TO THE LOBBY"),
              1);
    ASSERT_FALSE(video.statuses.empty());
    EXPECT_EQ(video.statuses.back(), "NETPLAY  |  PLAYER 2  |  WAITING FOR PLAYER 1 (Hall 1) TO START  |  NOT HEARD FOR "
                                     "5s  |  1s THEN BACK TO THE LOBBY");
    EXPECT_THAT(out, HasSubstr("Another cabinet left the game - returning to the lobby\n"));
    const std::string told = "The game was ended here before play began: Player 1 (Hall 1) was not heard for 6.0 s.";
    EXPECT_THAT(log(), HasSubstr(told + "\n"));
    EXPECT_NEAR(session.polls, 361, 2);
    ASSERT_EQ(host.failed_starts.size(), 2u);
    EXPECT_EQ(host.failed_starts[1], told);
}

// Each end before play says what happened, on the host and on the guest: a partner that fell silent is not heard, one
// that gave the game up left it, and a host that gave up this machine while it was slow to start, or stood still in
// the wait, ended it, with this machine's own part said. None of them is "gone from the lobby" of a machine that is
// there.
TEST_F(loop_test, each_end_before_play_says_what_happened_on_either_side)
{
    struct row {
        const char* name;
        int node;
        bool falls_silent;    // else it withdraws from the game, still listed
        int64_t start_s;      // this machine's load takes this long; the partner goes during it
        int64_t stand_still_s;  // this machine stands still this long in the wait; the partner goes during it
        const char* told;
    };
    const row rows[] = {
        {"host, its guest falls silent", 1, true, 0, 0,
         "The game was ended here before play began: Player 2 (Hall 2) was not heard for 6.0 s."},
        {"host, its guest leaves the game", 1, false, 0, 0,
         "The game was ended here before play began: Player 2 (Hall 2) left the game."},
        {"guest, its host falls silent", 2, true, 0, 0,
         "The game was ended here before play began: Player 1 (Hall 1) was not heard for 6.0 s."},
        {"guest, its host leaves the game", 2, false, 0, 0,
         "The game was ended here before play began: Player 1 (Hall 1) left the game."},
        {"guest slow to load, its host gives it up", 2, false, 25, 0,
         "The game was ended here before play began: Player 1 (Hall 1) ended the game, after this machine took "
         "25.0 s to start it."},
        {"guest stood still in the wait, its host gives it up", 2, false, 0, 10,
         "The game was ended here before play began: Player 1 (Hall 1) ended the game, after this machine stood "
         "still for 10.0 s."},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        host.failed_starts.clear();
        host.failed_titles.clear();
        launcher(play("/roms/galaxian.zip", true, r.node));
        host.lobby = true;
        host.netplay = true;
        host.peer_connected = false;
        host.fake_time = true;
        host.waiting_for_others = false;
        host.hosting = r.node == 1;
        lobby_peer partner;
        partner.id = r.node == 1 ? 102 : 101;
        partner.name = r.node == 1 ? "Hall 2" : "Hall 1";
        partner.player_number = r.node == 1 ? 2 : 1;
        partner.invite = r.node == 1 ? 2 : 1;
        partner.asked = r.node == 1;
        host.peers = {partner};
        const auto goes = [&] {
            if (host.peers.empty()) return;
            host.peers[0].player_number = 0;
            host.peers[0].invite = 0;
            host.waiting_for_others = true;
        };
        fake_session& session = host.add_session();
        session.quit_after_polls = 5000;
        session.on_initialize = [&] {
            if (r.start_s == 0) return;
            host.now += r.start_s * 1'000'000'000;
            goes();
        };
        session.on_poll = [&](fake_session&, int poll) {
            if (r.falls_silent) {
                if (host.peers.empty()) return;
                host.peers[0].silent_ms = poll * 1000 / 60;
                if (host.peers[0].silent_ms > lobby_session_keep_ms) {
                    host.peers.clear();
                    host.waiting_for_others = true;
                }
            } else if (r.stand_still_s > 0 && poll == 60) {
                host.now += r.stand_still_s * 1'000'000'000;
                goes();
            } else if (r.start_s == 0 && r.stand_still_s == 0 && poll == 120) {
                goes();
            }
        };
        ASSERT_EQ(run(), 0);
        EXPECT_EQ(session.frames, 0);
        EXPECT_THAT(out, HasSubstr("Another cabinet left the game - returning to the lobby\n"));
        ASSERT_EQ(host.failed_starts.size(), 2u);
        EXPECT_EQ(host.failed_starts[1], r.told);
        EXPECT_EQ(host.failed_titles[1], "") << "the launcher says the game did not start";
        EXPECT_THAT(log(), HasSubstr(std::string(r.told) + "\n"));
        EXPECT_GE(host.game_choice_clears, 1);
    }
}

namespace {

// When each status went to the screen, on the fake clock.
struct timed_status {
    int64_t at = 0;
    std::string text;
};

// The seconds a netplay wait line gives until it goes back to the lobby; -1 for any other line.
int64_t seconds_left(const std::string& status)
{
    const std::size_t end = status.find("s THEN BACK TO THE LOBBY");
    if (end == std::string::npos)
        return -1;
    const std::size_t start = status.rfind("  |  ", end);
    return std::stoll(status.substr(start + 5, end - start - 5));
}

} // namespace

// A partner that stops while its game starts (its lobby falls silent with it) is gone at the end of the lobby's
// keep; a partner still heard is waited for up to the whole bound. Each second the screen shows the bound that
// ends the wait: the wait never outlasts an "Ns" line, and from a second into a silence it ends when it says.
TEST_F(loop_test, the_start_wait_shows_the_bound_that_ends_it)
{
    struct row {
        const char* name;
        int64_t silent_from_s;  // -1: heard throughout
        double ends_at_s;
        bool silence_shown;
    };
    const row rows[] = {
        {"stopped at once", 0, 6.0, true},
        {"stopped after 9 s", 9, 15.0, true},
        {"stopped after 16 s", 16, 20.0, false},  // the 20 s come before the keep runs out
        {"heard throughout", -1, 20.0, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        video.statuses.clear();
        host.failed_starts.clear();
        launcher(play("/roms/galaxian.zip", true, 2));
        host.lobby = true;
        host.netplay = true;
        host.peer_connected = false;
        host.fake_time = true;
        host.waiting_for_others = false;
        lobby_peer hosting;
        hosting.name = "Hall 1";
        hosting.player_number = 1;
        host.peers = {hosting};
        fake_session& session = host.add_session();
        session.quit_after_polls = 5000;
        int64_t start = -1;
        std::vector<timed_status> shown;
        session.on_poll = [&](fake_session&, int) {
            if (start < 0)
                start = host.now;
            const int64_t silent_since = start + r.silent_from_s * 1'000'000'000;
            if (r.silent_from_s >= 0 && !host.peers.empty() && host.now > silent_since) {
                host.peers[0].silent_ms = static_cast<int32_t>((host.now - silent_since) / 1'000'000);
                if (host.peers[0].silent_ms > lobby_session_keep_ms) {  // the lobby's keep ran out
                    host.peers.clear();
                    host.waiting_for_others = true;
                }
            }
            if (shown.size() < video.statuses.size())
                shown.push_back({host.now, video.statuses.back()});
        };
        ASSERT_EQ(run(), 0);
        const int64_t end = host.now;
        EXPECT_NEAR((end - start) / 1e9, r.ends_at_s, 0.05);
        bool silence_shown = false;
        int64_t last_left = 21;
        for (const timed_status& each : shown) {
            const int64_t left = seconds_left(each.text);
            if (left < 0)
                continue;
            SCOPED_TRACE(each.text);
            EXPECT_LE(left, last_left) << "a countdown never goes up";
            last_left = left;
            // Never past what it says; and once a silence is seen (or while nothing changes), just what it says.
            EXPECT_LE(end - each.at, left * 1'000'000'000 + 20'000'000);
            if (r.silent_from_s < 0 || each.at - start >= (r.silent_from_s + 1) * 1'000'000'000) {
                EXPECT_GT(end - each.at, (left - 1) * 1'000'000'000);
            }
            silence_shown = silence_shown || each.text.find("NOT HEARD FOR") != std::string::npos;
        }
        EXPECT_EQ(last_left, 1) << "the last second is shown";
        EXPECT_EQ(silence_shown, r.silence_shown);
    }
    EXPECT_EQ(video.count("NETPLAY  |  PLAYER 2  |  WAITING FOR PLAYER 1 (Hall 1) TO START  |  20s THEN BACK TO THE LOBBY"),
              1);
}

// Each cabinet of a link of four names its own node, from its start to its insert-coin text.
TEST_F(loop_test, every_cabinet_of_a_four_cabinet_link_names_its_own_node)
{
    for (int node = 1; node <= 4; ++node) {
        SCOPED_TRACE(node);
        video.statuses.clear();
        launcher(play("/roms/ridgera2.zip", true, node, 4));
        host.lobby = true;
        host.fake_time = true;
        lobby_peer other;
        other.ready = 1;
        host.peers = {other, other, other};
        fake_session& session = host.add_session();
        session.quit_after_polls = 420;  // 7 s
        ASSERT_EQ(run(), 0);
        const std::string cabinet = "CABINET " + std::to_string(node);
        EXPECT_EQ(video.statuses,
                  (std::vector<std::string>{cabinet + "  |  STARTING UP", cabinet + "  |  INSERT COIN TO PLAY"}));
    }
}

// A partner that leaves while the game plays: the launcher names it and says how its leaving was seen, for the
// two machines of a netplay game and for a ring of linked cabinets alike.
TEST_F(loop_test, a_partner_that_leaves_during_play_is_named_on_the_launcher)
{
    struct row {
        const char* name;
        int node;
        bool netplay;
        int32_t lost_silence_ms;  // netplay: 0 for a goodbye
        int leaver;               // ring: the player number that goes; 1 on a guest: its host gives up the game
        bool withdraws;           // ring: it leaves the game (still listed) rather than falling silent
        int follower;             // ring: another guest out of the game at the same look, following its host
        const char* told;
    };
    const row rows[] = {
        {"netplay goodbye", 1, true, 0, 2, false, 0,
         "Another cabinet left the game during play, so it was ended here: Player 2 (Cab 2) said goodbye."},
        {"netplay silence", 2, true, 1234, 1, false, 0,
         "Another cabinet left the game during play, so it was ended here: Player 1 (Cab 1) was not heard for "
         "1.2 s."},
        {"ring host, a guest killed", 1, false, 0, 3, false, 0,
         "Another cabinet left the game during play, so it was ended here: Player 3 (Cab 3) was not heard for "
         "6.0 s."},
        {"ring guest, its host gives up", 2, false, 0, 1, true, 0,
         "Another cabinet left the game during play, so it was ended here: Player 1 (Cab 1) left the game."},
        {"ring guest, its host gives up and another guest follows", 2, false, 0, 1, true, 3,
         "Another cabinet left the game during play, so it was ended here: Player 1 (Cab 1) left the game."},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        host.failed_starts.clear();
        host.failed_titles.clear();
        launcher(play(r.netplay ? "/roms/galaxian.zip" : "/roms/ridgera2.zip", true, r.node, r.netplay ? 2 : 4));
        host.lobby = true;
        host.fake_time = true;
        host.netplay = r.netplay;
        host.peer_connected = true;
        host.peer_lost = false;
        host.lost_silence_ms = r.lost_silence_ms;
        host.waiting_for_others = false;
        host.hosting = r.node == 1;
        host.peers.clear();
        for (int number = 1; number <= (r.netplay ? 2 : 4); ++number) {
            if (number == r.node)
                continue;
            lobby_peer peer;
            peer.id = 100 + number;
            peer.name = "Cab " + std::to_string(number);
            peer.player_number = number;
            peer.invite = number == 1 ? 1 : 2;
            peer.ready = 1;
            peer.asked = r.node == 1;
            host.peers.push_back(peer);
        }
        fake_session& session = host.add_session();
        session.quit_after_polls = 2000;
        const int leaves_at = 300;  // 5 s into play
        session.on_poll = [&](fake_session&, int poll) {
            if (poll < leaves_at)
                return;
            if (r.netplay) {
                host.peer_lost = true;
                return;
            }
            auto leaver = std::find_if(host.peers.begin(), host.peers.end(),
                                       [&](const lobby_peer& p) { return p.player_number == r.leaver || p.id == 100u + r.leaver; });
            if (leaver == host.peers.end())
                return;
            if (r.withdraws) {
                leaver->player_number = 0;
                leaver->invite = 0;
                for (lobby_peer& peer : host.peers)
                    if (peer.player_number == r.follower)
                        peer.player_number = 0;
                host.waiting_for_others = true;
                return;
            }
            leaver->silent_ms = (poll - leaves_at) * 1000 / 60;
            if (leaver->silent_ms > lobby_session_keep_ms) {
                host.peers.erase(leaver);
                host.waiting_for_others = true;
            }
        };
        ASSERT_EQ(run(), 0);
        EXPECT_THAT(out, HasSubstr("Another cabinet left the game - returning to the lobby\n"));
        ASSERT_EQ(host.failed_starts.size(), 2u);
        EXPECT_EQ(host.failed_starts[1], r.told);
        EXPECT_EQ(host.failed_titles[1], "The game ended");
        EXPECT_THAT(log(), HasSubstr(std::string(r.told) + "\n"));
    }
}

// A guest whose host gives the game up during play says why it may have: in a ring of three, the other guest that
// went before (the host's reason), or this machine's own stand-still; the host then ended the game, and did not
// just leave it. The player's own screen held open is no stand-still, nor is one long over.
TEST_F(loop_test, a_guest_says_its_host_ended_the_game_for_a_machine_that_went_or_for_its_own_stand_still)
{
    enum class meanwhile { other_guest_falls_silent, stands_still, stood_still_long_before, controls_screen_open };
    struct row {
        const char* name;
        meanwhile what;
        const char* told;
    };
    const row rows[] = {
        {"the other guest fell silent", meanwhile::other_guest_falls_silent,
         "Another cabinet left the game during play, so it was ended here: Player 2 (Cab 2) was not heard for 6.0 s "
         "and Player 1 (Cab 1) ended the game."},
        {"this machine stood still", meanwhile::stands_still,
         "Another cabinet left the game during play, so it was ended here: Player 1 (Cab 1) ended the game, after "
         "this machine stood still for 10.0 s."},
        {"this machine stood still 10 s before", meanwhile::stood_still_long_before,
         "Another cabinet left the game during play, so it was ended here: Player 1 (Cab 1) left the game."},
        {"the player's controls screen was open", meanwhile::controls_screen_open,
         "Another cabinet left the game during play, so it was ended here: Player 1 (Cab 1) left the game."},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        host.failed_starts.clear();
        host.failed_titles.clear();
        launcher(play("/roms/ridgera2.zip", true, 3, 3));
        host.lobby = true;
        host.fake_time = true;
        host.netplay = false;
        host.waiting_for_others = false;
        host.hosting = false;
        host.peers.clear();
        for (int number : {1, 2}) {
            lobby_peer peer;
            peer.id = 100 + number;
            peer.name = "Cab " + std::to_string(number);
            peer.player_number = number;
            peer.invite = number == 1 ? 1 : 2;
            peer.ready = 1;
            host.peers.push_back(peer);
        }
        const auto host_gives_up = [&] {
            host.peers[0].player_number = 0;
            host.peers[0].invite = 0;
            host.waiting_for_others = true;
        };
        host.on_controls = [&] {
            host.now += 10'000'000'000;
            host_gives_up();
        };
        fake_session& session = host.add_session();
        session.quit_after_polls = 2000;
        const int goes_at = 300;  // 5 s into play
        session.on_poll = [&](fake_session& s, int poll) {
            if (poll < goes_at || host.waiting_for_others)
                return;
            if (r.what == meanwhile::stands_still || r.what == meanwhile::stood_still_long_before) {
                if (poll == goes_at)
                    host.now += 10'000'000'000;
                if (r.what == meanwhile::stands_still || poll == goes_at + 600)
                    host_gives_up();
                return;
            }
            if (r.what == meanwhile::controls_screen_open) {
                s.controls_pending = true;
                return;
            }
            // This guest drops the silent one from its list at once; the host keeps it the lobby's keep.
            const int32_t silent_ms = (poll - goes_at) * 1000 / 60;
            if (host.peers.size() == 2) {
                host.peers[1].silent_ms = silent_ms;
                if (silent_ms > static_cast<int32_t>(lobby_peer_silence_ms))
                    host.peers.pop_back();
            }
            if (silent_ms > lobby_session_keep_ms)
                host_gives_up();
        };
        ASSERT_EQ(run(), 0);
        EXPECT_GT(session.frames, 0);
        ASSERT_EQ(host.failed_starts.size(), 2u);
        EXPECT_EQ(host.failed_starts[1], r.told);
        EXPECT_EQ(host.failed_titles[1], "The game ended");
        EXPECT_THAT(log(), HasSubstr(std::string(r.told) + "\n"));
    }
}

// A netplay host whose partner dies waits in the lockstep for its input before it gives the partner up: that wait is
// the partner's silence, no stand-still of this machine's own. A turn longer than the wait in it still is one.
TEST_F(loop_test, the_wait_for_a_silent_partner_is_no_stand_still_of_this_machine)
{
    struct row {
        const char* name;
        int64_t turn_ms;    // the frame in which the partner is given up takes this long
        int64_t waited_ms;  // of which the lockstep waited for the partner's input
        const char* told;
    };
    const row rows[] = {
        {"the whole turn waited for the partner", 1000, 1000,
         "Another cabinet left the game during play, so it was ended here: Player 2 (Cab 2) was not heard for 1.1 s."},
        {"the turn stood still without waiting", 1000, 0,
         "Another cabinet left the game during play, so it was ended here: Player 2 (Cab 2) was not heard for 1.1 s, "
         "after this machine stood still for 1.0 s."},
        {"the turn stood still beside the wait", 2200, 1000,
         "Another cabinet left the game during play, so it was ended here: Player 2 (Cab 2) was not heard for 1.1 s, "
         "after this machine stood still for 1.2 s."},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        host.failed_starts.clear();
        host.failed_titles.clear();
        launcher(play("/roms/galaxian.zip", true, 1));
        host.lobby = true;
        host.fake_time = true;
        host.netplay = true;
        host.hosting = true;
        host.peer_connected = true;
        host.peer_lost = false;
        host.lost_silence_ms = 1100;
        host.waiting_for_others = false;
        lobby_peer guest;
        guest.id = 102;
        guest.name = "Cab 2";
        guest.player_number = 2;
        guest.invite = 2;
        guest.ready = 1;
        guest.asked = true;
        host.peers = {guest};
        fake_session& session = host.add_session();
        session.quit_after_polls = 2000;
        session.on_frame = [&](int frame) {
            if (frame != 300)  // 5 s into play
                return;
            host.now += r.turn_ms * 1'000'000;
            host.partner_wait_ns += r.waited_ms * 1'000'000;
            host.peer_lost = true;
        };
        ASSERT_EQ(run(), 0);
        ASSERT_EQ(host.failed_starts.size(), 2u);
        EXPECT_EQ(host.failed_starts[1], r.told);
        EXPECT_EQ(host.failed_titles[1], "The game ended");
    }
}

// A guest names as partners the machines of its game alone: its host (known by id) and the other guests listed when
// the game was taken, the first listed for each place. Machines that say they have a place (a flood's made-up ones,
// during play or already when the game was taken, claiming the host's place, this machine's or another guest's) are
// named nowhere.
TEST_F(loop_test, a_guest_names_only_the_machines_of_its_game_when_its_host_goes)
{
    struct row {
        const char* name;
        bool flood_at_start;  // else the flood comes during play
    };
    const row rows[] = {{"a flood during play", false}, {"a flood already when the game was taken", true}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        host.failed_starts.clear();
        host.failed_titles.clear();
        launcher(play("/roms/ridgera2.zip", true, 2, 3));
        host.lobby = true;
        host.fake_time = true;
        host.netplay = false;
        host.waiting_for_others = false;
        host.hosting = false;
        host.peers.clear();
        const auto made_up = [&](int i) {
            lobby_peer peer;
            peer.id = 900 + i;
            peer.name = "F" + std::to_string(31359 + i);
            peer.player_number = 1 + i % 3;  // the host's place, this machine's and the other guest's
            peer.invite = 1;
            peer.ready = 1;
            return peer;
        };
        // Listed before the machines of the game, made-up ones say they have the host's place and this machine's;
        // after them (the lobby lists machines in the order it first heard them), the other guest's.
        if (r.flood_at_start)
            for (int i = 0; i < 2; ++i) host.peers.push_back(made_up(i));
        for (int number : {1, 3}) {
            lobby_peer peer;
            peer.id = 100 + number;
            peer.name = "Cab " + std::to_string(number);
            peer.player_number = number;
            peer.invite = number == 1 ? 1 : 0;
            peer.ready = 1;
            host.peers.push_back(peer);
        }
        if (r.flood_at_start)
            host.peers.push_back(made_up(2));
        host.host_id = 101;
        fake_session& session = host.add_session();
        session.quit_after_polls = 3000;
        session.on_poll = [&](fake_session&, int poll) {
            // Made-up machines come and go, each heard a moment and then dropped by the lobby.
            if (!r.flood_at_start && poll >= 100 && poll < 400 && poll % 20 == 0) {
                std::erase_if(host.peers, [](const lobby_peer& p) { return p.id >= 900; });
                for (int i = 0; i < 5; ++i) host.peers.push_back(made_up(poll + i));
            }
            if (poll == 400 || (r.flood_at_start && poll == 100))
                std::erase_if(host.peers, [](const lobby_peer& p) { return p.id >= 900; });
            if (poll < 600)
                return;
            // The host dies: this guest keeps it the lobby's keep, then no longer lists it.
            auto hosting = std::find_if(host.peers.begin(), host.peers.end(),
                                        [](const lobby_peer& p) { return p.id == 101; });
            if (hosting == host.peers.end())
                return;
            hosting->silent_ms = (poll - 600) * 1000 / 60;
            if (hosting->silent_ms > lobby_session_keep_ms) {
                host.peers.erase(hosting);
                host.waiting_for_others = true;
            }
        };
        ASSERT_EQ(run(), 0);
        EXPECT_GT(session.frames, 0);
        ASSERT_EQ(host.failed_starts.size(), 2u);
        EXPECT_EQ(host.failed_starts[1],
                  "Another cabinet left the game during play, so it was ended here: Player 1 (Cab 1) was not heard "
                  "for 6.0 s.");
    }
}

// A machine name another machine chose (a tab, an escape sequence, a newline with a forged log line after it) is made
// safe the one way, wherever it is printed, logged, shown on the cabinet or told on the launcher, on every end path:
// the wait and its bound, a partner gone before play or during it, and a partner's own start failure.
TEST_F(loop_test, a_machine_name_from_another_machine_is_made_safe_wherever_it_is_written_or_drawn)
{
    const std::string forged = "Hall\t2\x1b[31m\nframe 7777";
    const std::string shown = "Hall?2?[31m?frame 7777";
    enum class path { start_bound, silent_before_play, lost_during_play, could_not_start };
    for (const path p : {path::start_bound, path::silent_before_play, path::lost_during_play, path::could_not_start}) {
        SCOPED_TRACE(static_cast<int>(p));
        video.statuses.clear();
        host.failed_starts.clear();
        host.start_failure.reset();
        launcher(play("/roms/galaxian.zip", true, 1));
        host.lobby = true;
        host.netplay = true;
        host.hosting = true;
        host.peer_connected = p == path::lost_during_play;
        host.peer_lost = false;
        host.lost_silence_ms = 3000;
        host.fake_time = true;
        host.waiting_for_others = false;
        lobby_peer guest;
        guest.id = 102;
        guest.name = forged;
        guest.player_number = 2;
        guest.invite = 2;
        guest.asked = true;
        host.peers = {guest};
        fake_session& session = host.add_session();
        session.quit_after_polls = 5000;
        session.on_poll = [&](fake_session&, int poll) {
            if (p == path::silent_before_play && !host.peers.empty()) {
                host.peers[0].silent_ms = poll * 1000 / 60;
                if (host.peers[0].silent_ms > lobby_session_keep_ms) {
                    host.peers.clear();
                    host.waiting_for_others = true;
                }
            }
            if (p == path::lost_during_play && poll == 120)
                host.peer_lost = true;
            if (p == path::could_not_start && poll == 30)
                host.start_failure = multiplayer_lobby::start_failure{102, 2, forged, "ROM damaged\nframe 8888"};
        };
        ASSERT_EQ(run(), 0);
        std::vector<std::string> written{out, log()};
        written.insert(written.end(), video.statuses.begin(), video.statuses.end());
        written.insert(written.end(), host.failed_starts.begin(), host.failed_starts.end());
        bool named = false;
        for (const std::string& text : written) {
            named = named || text.find(shown) != std::string::npos;
            EXPECT_TRUE(std::none_of(text.begin(), text.end(),
                                     [](char c) { return c != '\n' && static_cast<unsigned char>(c) < 0x20; }))
                << "a control byte in: " << text;
            EXPECT_EQ(text.find(forged), std::string::npos) << text;
        }
        EXPECT_TRUE(named) << "the name is not shown anywhere";
        for (const std::string& line : lines_of(log()))
            EXPECT_TRUE(line.rfind("frame 7777", 0) != 0 && line.rfind("frame 8888", 0) != 0)
                << "a forged line stands on its own in the log: " << line;
        ASSERT_EQ(host.failed_starts.size(), 2u);
        EXPECT_NE(host.failed_starts[1].find("Player 2 (" + shown + ")"), std::string::npos) << host.failed_starts[1];
    }
}
