// The plugin session end to end: real plugin libraries from the games folder, a started video
// worker, a virtual gamepad read through a focused window and the plugin's cues on OpenAL.
#include <gtest/gtest.h>

#include "session/plugin_session.h"

#include "config/settings.h"
#include "romset/catalogue.h"
#include "input/rumble.h"
#include "boards/session_factory.h"
#include "session/sound_level.h"
#include "tests/app/test_env.h"
#include "tests/input/input_test_env.h"
#include "tests/input/virtual_pad.h"
#include "tests/input/x11_test_window.h"
#include "tests/session/wav_fixture.h"

#include <AL/al.h>
#include <dlfcn.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Fixture for sessions that load real libraries. The two paths are computed from env.folder(), so
// env has to stay declared above them. The worker belongs to the fixture and outlives each session
// a test makes and resets.
struct plugin_session_test : ::testing::Test {
    isolated_input_env env;
    test_env::scoped_env variables{"XDG_DATA_HOME", "VELK_HEADLESS", "VELK_TEST_PLUGIN_LOG", "ALSOFT_DRIVERS"};
    fs::path games = env.folder() / "VELK" / "games";
    fs::path log = env.folder() / "plugin.log";
    std::unique_ptr<x11_test_window> window;
    std::shared_ptr<arcade_video_worker> worker = std::make_shared<arcade_video_worker>();

    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "needs the X server of scripts/test";
        setenv("XDG_DATA_HOME", env.folder().c_str(), 1);
        setenv("VELK_HEADLESS", "1", 1);
        setenv("VELK_TEST_PLUGIN_LOG", log.c_str(), 1);
        setenv("ALSOFT_DRIVERS", "null", 0);  // unless the run chose an output
        set_global_mute(false);
        // The returned value is dropped here. The test that reads the peak later wants the sound
        // of its own frame and nothing played before it.
        rumble_take_audio_peak();
        window = std::make_unique<x11_test_window>(320, 240);
        ASSERT_TRUE(window->focus());
    }
    void TearDown() override
    {
        // gtest runs TearDown after a skipped SetUp as well, so this also stops a worker that was
        // never started.
        worker->stop();
        // The list of installed plugins is held outside the fixture. Left filled, it would carry
        // paths from this test's folder into the next test.
        set_plugin_games({});
    }

    void install(const char* module, const fs::path& as)
    {
        fs::create_directories(as.parent_path());
        fs::copy_file(module, as, fs::copy_options::overwrite_existing);
    }
    // Has to follow the install calls: initialize looks a game up in the list set here, so a
    // library copied in later is not found until another scan.
    void scan()
    {
        plugin_scan_result result;
        scan_game_plugins(result, games.string());
        set_plugin_games(std::move(result.installed));
    }
    std::string at(const std::string& name) const { return (games / name).string(); }

    // Every session gets a cabinet record of its own but shares the fixture's worker, so a test
    // can drop one session and make the next on the same worker.
    std::unique_ptr<plugin_session> session()
    {
        return std::make_unique<plugin_session>(worker, std::make_shared<arcade_cabinet_state>());
    }
    // initialize with its standard output and error captured.
    bool start(plugin_session& s, const std::string& path, std::string* out = nullptr, std::string* err = nullptr)
    {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const bool ok = s.initialize(path, "", emulator_settings{});
        // Both captures are closed before the result is looked at, whatever initialize returned.
        // gtest allows one capturer per stream, so one left open would abort the next start.
        const std::string printed = ::testing::internal::GetCapturedStdout();
        const std::string complained = ::testing::internal::GetCapturedStderr();
        if (out)
            *out = printed;
        if (err)
            *err = complained;
        return ok;
    }
    // Reads the whole log again on each call. The plugin appends, so the lines accumulate over the
    // test and an index names the same entry call throughout.
    std::vector<std::string> entries() const
    {
        std::istringstream text(test_env::read_file(log));
        std::vector<std::string> lines;
        for (std::string line; std::getline(text, line);)
            lines.push_back(line);
        return lines;
    }
    static bool loaded(const std::string& path)
    {
        // RTLD_NOLOAD loads nothing and yields a handle only if the library is already in the
        // process. That handle counts as a reference, so it has to be closed, or the check itself
        // would keep the library loaded.
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (handle)
            dlclose(handle);
        return handle != nullptr;
    }
};

} // namespace

// Follows one game from start to unload. The second library, d.so, is there to show that scanning
// leaves an unselected game out of the process while c.so runs.
TEST_F(plugin_session_test, a_game_runs_from_its_library_path_with_seats_events_and_pause)
{
    install(TEST_PLUGIN_RECORDER, games / "c.so");
    install(TEST_PLUGIN_TENNIS, games / "d.so");
    // The recorder names its event 0 "jump", and this sample is matched to it despite the
    // upper-case extension. The recorder's other two events have no file, which gives three cues
    // with one from the bundle.
    test_env::write_file(games / "sfx" / "jump.WAV", wav_fixture::pcm16(1, 22050, std::vector<std::int16_t>(500, 900)));
    scan();
    virtual_pad pad;

    auto game = session();
    std::string out;
    ASSERT_TRUE(start(*game, at("c.so"), &out));
    EXPECT_NE(out.find("plugin audio: 3 cue(s), 1 from bundle samples\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Recorder (native plugin) initialized, 2 seat(s)\n"), std::string::npos) << out;
    EXPECT_TRUE(loaded(at("c.so")));
    EXPECT_FALSE(loaded(at("d.so")));
    // The period is the inverse of the refresh_hz that the plugin's describe fills in, so 30 Hz
    // gives 1/30 s.
    EXPECT_DOUBLE_EQ(game->frame_period(), 1.0 / 30.0);
    EXPECT_EQ(game->board_type(), board_type::games);
    ASSERT_NE(game->audio_cues(), nullptr);
    EXPECT_EQ(game->audio_cues()->cue_source(0), at("sfx/jump.WAV"));
    EXPECT_EQ(game->audio_cues()->cue_source(1), "synthesised");
    // The plugin is handed the folder that holds its library, not the library path. The scan and
    // the start together have made just this one entry call.
    EXPECT_EQ(entries(), std::vector<std::string>{"create " + games.string()});

    // Stick full left and up, button 1 and start.
    pad.set_axis(SDL_GAMEPAD_AXIS_LEFTX, -32768);
    pad.set_axis(SDL_GAMEPAD_AXIS_LEFTY, -32768);
    pad.set_button(SDL_GAMEPAD_BUTTON_SOUTH, true);
    pad.set_button(SDL_GAMEPAD_BUTTON_START, true);
    // The pad is read through the focused window, so its events are pumped before the frame that
    // is to see them.
    window->pump();
    game->run_frame();
    ASSERT_EQ(entries().size(), 3u);
    // Four seats are passed although the game has two. Full deflection arrives as 0.441 and up as
    // positive. 0x11 is the button and start together, and the last two figures say that seat 0 is
    // in use and seat 1 is not.
    EXPECT_EQ(entries()[1], "step 4 -0.441 0.441 0.000 0.000 0x11 1 0");
    EXPECT_EQ(entries()[2], "drain 32");
    // The recorder reports event 1 at level 0.5 on each drain, so the peak is half of that cue's
    // 0.38, which is 0.19.
    EXPECT_NEAR(rumble_take_audio_peak(), 0.5f * 0.38f, 1e-4) << "the shot cue played at level 0.5";
    // The first source holds the buffer of cue 1, so a source's index does not tell which cue it
    // plays.
    const ALuint played = game->audio_cues()->sources[0];
    ALint buffer = 0;
    alGetSourcei(played, AL_BUFFER, &buffer);
    EXPECT_EQ(buffer, static_cast<ALint>(game->audio_cues()->cues[1].buffer));

    // The shell passes the pause state every frame; each call reaches the plugin once.
    game->set_paused(true);
    game->set_paused(true);
    game->set_paused(false);
    const auto lines = entries();
    // Three entries from the start and the frame plus three pause calls. The repeated pause is
    // passed on and not filtered out.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[3], "paused 1");
    EXPECT_EQ(lines[4], "paused 1");
    EXPECT_EQ(lines[5], "paused 0");
    game->set_paused(true);
    ALint state = 0;
    alGetSourcei(played, AL_SOURCE_STATE, &state);
    // Only AL_PLAYING is ruled out, so a paused source, a stopped one and one that has run to its
    // end are all accepted.
    EXPECT_NE(state, AL_PLAYING) << "pausing stops every cue";

    game.reset();
    // The 1 means that destroy received the same pointer create returned. It must run before the
    // library is released, since its code lives there.
    EXPECT_EQ(entries().back(), "destroy 1");
    EXPECT_FALSE(loaded(at("c.so")));
}

TEST_F(plugin_session_test, a_game_without_event_names_runs_silently_at_60_hz)
{
    // The library sits in a folder of its own, so the folder given to create below is games/tennis
    // and not games.
    install(TEST_PLUGIN_TENNIS, games / "tennis" / "tennis.so");
    scan();
    auto game = session();
    std::string out;
    ASSERT_TRUE(start(*game, "tennis", &out));  // by short name
    EXPECT_TRUE(out.ends_with("Tennis (native plugin) initialized, 1 seat(s)\n")) << out;
    EXPECT_EQ(out.find("plugin audio"), std::string::npos) << out;
    // event_names returns 0 in this build, so no cue player is made and callers have to expect
    // null here.
    EXPECT_EQ(game->audio_cues(), nullptr);
    EXPECT_DOUBLE_EQ(game->frame_period(), 1.0 / 60.0);
    game->run_frame();
    game->set_paused(false);
    // The events are still drained each frame, and an unpause reaches the plugin even though no
    // pause came before it.
    EXPECT_EQ(entries(), (std::vector<std::string>{"create " + at("tennis"), "step 4 0.000 0.000 0.000 0.000 0x0 1 0",
                                                   "drain 32", "paused 0"}));
}

// Three starts that fail at different points: no such plugin in the list, a plugin whose create
// returns null, and a listed file that is no longer a library.
TEST_F(plugin_session_test, each_failing_start_says_why)
{
    install(TEST_PLUGIN_STUCK, games / "stuck.so");
    install(TEST_PLUGIN_PONG, games / "pong.so");
    scan();
    std::string err;
    auto game = session();
    EXPECT_FALSE(start(*game, games.string(), nullptr, &err));
    EXPECT_EQ(err, "No game plugin installed at " + games.string() + "\n");
    // Code 2 is what a worker that was never started reports, so the lookup failed before the
    // worker was touched.
    EXPECT_EQ(worker->host_stop_code(), 2) << "nothing was started";

    game = session();
    EXPECT_FALSE(start(*game, at("stuck.so"), nullptr, &err));
    EXPECT_TRUE(err.ends_with("Stuck would not start\n")) << err;
    // The session is destroyed before the log is read, because a wrong call to destroy would be
    // made by its destructor.
    game.reset();
    // The stuck plugin logs create before it returns null, so the attempt itself is in the log.
    EXPECT_EQ(entries(), std::vector<std::string>{"create " + games.string()}) << "no destroy without an instance";

    // The library went away after the scan.
    test_env::write_file(games / "pong.so", "gone");
    game = session();
    EXPECT_FALSE(start(*game, at("pong.so"), nullptr, &err));
    // rfind with position 0 tests for a prefix. What follows it is the reason the library would
    // not load.
    EXPECT_EQ(err.rfind("pong will not load: ", 0), 0u) << err << "(before the worker and the input start)";
    EXPECT_NE(err.back(), ' ');
}

TEST_F(plugin_session_test, the_factory_makes_plugin_sessions_for_native_games)
{
    auto made = make_arcade_session(board_type::games, worker, nullptr);
    ASSERT_NE(dynamic_cast<plugin_session*>(made.get()), nullptr);
    EXPECT_DOUBLE_EQ(made->frame_period(), 1.0 / 60.0);
    made.reset();
    // The session held a share of the worker while it lived. A count of 1 leaves only the
    // fixture's own pointer.
    EXPECT_EQ(worker.use_count(), 1);
}

TEST(plugin_seats, sticks_have_a_dead_zone_and_up_is_positive)
{
    struct row {
        std::uint8_t value;
        float x, y;
    };
    // An axis byte rests at 127 and the result is (value - 127) / 127, with y negated. 71 gives
    // -56/127 = -0.441. 102 and 152 are 25 steps away and give 0, while 101 is 26 away and gives
    // -0.205, so the dead zone is cut off without rescaling the rest.
    const row rows[] = {{71, -0.441f, 0.441f}, {102, 0, 0}, {127, 0, 0}, {152, 0, 0}, {101, -0.205f, 0.205f},
                        {183, 0.441f, -0.441f}};
    for (const row& r : rows) {
        cabinet_input_state state;
        state.p1_x = state.right_x = r.value;
        state.p1_y = state.right_y = r.value;
        const plugin_seat_input seat = plugin_session::seat_from(state);
        EXPECT_NEAR(seat.left_x, r.x, 1e-3) << int(r.value);
        EXPECT_NEAR(seat.left_y, r.y, 1e-3) << int(r.value);
        EXPECT_NEAR(seat.right_x, r.x, 1e-3) << int(r.value);
        EXPECT_NEAR(seat.right_y, r.y, 1e-3) << int(r.value);
        EXPECT_TRUE(seat.in_use);
    }
    cabinet_input_state state;
    state.p1_buttons = {true, false, true};
    state.start1 = true;
    // Three inputs are held but only two bits come out, so the third button adds no bit of its
    // own. The second button alone gives 0x04 below.
    EXPECT_EQ(plugin_session::seat_from(state).buttons, 0x11u);
    state.p1_buttons = {false, true};
    state.start1 = false;
    EXPECT_EQ(plugin_session::seat_from(state).buttons, 0x04u);
}

// With the output window (no headless renderer), a frame with pixels lays the picture out.
TEST(plugin_session_window, a_frame_with_pixels_places_the_picture)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs the X server of scripts/test";
    isolated_input_env env;
    test_env::scoped_env variables{"XDG_DATA_HOME", "VELK_HEADLESS", "VELK_TEST_PLUGIN_LOG"};
    setenv("XDG_DATA_HOME", env.folder().c_str(), 1);
    unsetenv("VELK_HEADLESS");
    unsetenv("VELK_TEST_PLUGIN_LOG");
    const fs::path games = env.folder() / "VELK" / "games";
    fs::create_directories(games);
    fs::copy_file(TEST_PLUGIN_RECORDER, games / "c.so");
    plugin_scan_result result;
    scan_game_plugins(result, games.string());
    set_plugin_games(std::move(result.installed));

    // Clears the installed list on every way out, including the early return of a failed ASSERT.
    // As a local declared before the worker, it is destroyed after it.
    struct uninstall {
        ~uninstall() { set_plugin_games({}); }
    } uninstall_after;
    auto worker = std::make_shared<arcade_video_worker>();
    {
        plugin_session game(worker, std::make_shared<arcade_cabinet_state>());
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const bool started = game.initialize((games / "c.so").string(), "", emulator_settings{});
        ::testing::internal::GetCapturedStdout();
        ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(started);
        std::int32_t x = 0, y = 0, width = 0, height = 0, window_width = 0, window_height = 0;
        EXPECT_FALSE(worker->picture_geometry(x, y, width, height, window_width, window_height));
        bool placed = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        // The picture is laid out on the render thread some time after a frame is handed over, so
        // frames are repeated until the geometry is known. The minute only bounds a run that never
        // gets there.
        while (!placed && std::chrono::steady_clock::now() < deadline) {
            game.run_frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            placed = worker->picture_geometry(x, y, width, height, window_width, window_height);
        }
        EXPECT_TRUE(placed);
        EXPECT_GT(width, 0);
        EXPECT_GT(height, 0);
        EXPECT_GE(window_width, width);
    }
    // The inner block has already destroyed the session, so the game is unloaded before the worker
    // stops.
    worker->stop();
}
