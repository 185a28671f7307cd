// Two built programs on one private network, each on an X server of its own, play Galaxian from their Network
// Play lobby, taking turns; then one is killed while the game plays, and the other's launcher says who left and
// how long it was not heard.
#include <gtest/gtest.h>

#include "config/settings.h"
#include "tests/app/private_x_server.h"
#include "tests/app/test_env.h"
#include "tests/boards/galaxian/discrete_fixture.h"
#include "tests/boards/program_run.h"
#include "tests/catalog/rom_fixture.h"
#include "tests/net/lobby_test_kit.h"

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct machine {
    std::string name;
    std::unique_ptr<rom_fixture::temp_home> home;
    std::unique_ptr<private_x_server> x;
    std::unique_ptr<board_kit::program_run> velk;

    fs::path log() const { return home->data() / "VELK" / "session.log"; }
    // The program's calls look at the X server DISPLAY names.
    void here() const { setenv("DISPLAY", x->display().c_str(), 1); }
    bool tap(const char* key)
    {
        here();
        return velk->tap_key(key);
    }
    testing::AssertionResult title(const std::string& text, int bound_ms = 60000)
    {
        here();
        return velk->wait_for_title(text, bound_ms);
    }
    testing::AssertionResult log_line(const std::string& text, int bound_ms)
    {
        here();
        return velk->wait_for_file_line(log(), text, bound_ms);
    }
};

class PartnerLeftProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        ENTER_PRIVATE_NETWORK();
        unsetenv("WAYLAND_DISPLAY");
        for (machine* m : {&a, &b}) {
            m->name = m == &a ? "Hall A" : "Hall B";
            m->home = std::make_unique<rom_fixture::temp_home>();
            const fs::path roms = m->home->root() / "roms";
            board_kit::write_rom_zip(roms / "galaxian.zip",
                                     discrete_fixture::set_files(discrete_fixture::galaxian_kind));
            emulator_settings settings = load_settings();
            settings.library_setup_complete = true;
            settings.rom_directory = roms.string();
            settings.network_play = true;
            save_settings(settings);
            m->x = std::make_unique<private_x_server>();
            ASSERT_FALSE(m->x->display().empty()) << "the private Xvfb did not start";
            board_kit::run_options options;
            for (const char* variable :
                 {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
                options.environment.emplace_back(variable, std::getenv(variable));
            options.environment.insert(options.environment.end(),
                                       {{"DISPLAY", m->x->display()}, {"VELK_MACHINE_NAME", m->name},
                                        {"VELK_MENU_WINDOWED", "1"}, {"VELK_AUTOPILOT", std::nullopt},
                                        {"VELK_HEADLESS", std::nullopt}, {"ALSOFT_DRIVERS", "null"},
                                        {"SDL_VIDEO_DRIVER", std::nullopt}});
            m->velk = std::make_unique<board_kit::program_run>(std::vector<std::string>{VELK_PROGRAM}, options);
            ASSERT_TRUE(m->velk->started());
            m->here();
            ASSERT_TRUE(m->velk->focus_window("")) << m->velk->wait_failure();
            ASSERT_TRUE(m->title("Namco")) << m->name << " has no grid";
        }
    }

    // A asks B from its lobby, B allows, A picks Take Turns and Galaxian; both play until B is heard.
    void play_together()
    {
        a.tap("Escape");
        ASSERT_TRUE(a.title("VELK"));
        for (const char* key : {"Right", "Right", "Return"}) a.tap(key);
        ASSERT_TRUE(a.title("Multiplayer Lobby"));
        a.tap("Return");  // "Ask Hall B"
        ASSERT_TRUE(a.title("Multiplayer Lobby - You Are The Host"));
        ASSERT_TRUE(b.title("Multiplayer - Invitation"));
        int width = 0, height = 0;
        a.here();
        const std::vector<uint32_t> asked = a.velk->window_pixels(width, height);
        b.tap("Return");  // "Allow"
        ASSERT_TRUE(b.title("Namco"));
        // A's page is drawn anew once B is numbered, with the play styles.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (a.here(); a.velk->window_pixels(width, height) == asked;) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "A's page never counted B";
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        a.tap("Right");
        a.tap("Return");
        ASSERT_TRUE(a.title("Take Turns", 10000)) << "A's lobby did not offer Take Turns";
        a.tap("Return");
        for (machine* m : {&a, &b}) ASSERT_TRUE(m->log_line("frame 600", 120000)) << m->name << " did not play";
    }

    test_env::scoped_env saved{"DISPLAY", "WAYLAND_DISPLAY"};
    machine a, b;
};

// B's machine dies while the game plays: A's launcher comes back under "The game ended", naming B and how long
// nothing came from it, where before it came back with no word, and not taking its own wait for B for a stand-still.
TEST_F(PartnerLeftProgram, APartnerKilledDuringPlayIsNamedOnTheLauncher)
{
    ASSERT_NO_FATAL_FAILURE(play_together());
    const auto killed = std::chrono::steady_clock::now();
    ::kill(b.velk->pid(), SIGKILL);
    const std::string told = "Another cabinet left the game during play, so it was ended here: Player 2 (Hall B) "
                             "was not heard for ";
    ASSERT_TRUE(a.log_line(told, 30000));
    ASSERT_TRUE(a.title("The game ended", 30000)) << "A's launcher said nothing";
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - killed);
    const std::string log = test_env::read_file(a.log());
    const std::size_t at = log.find(told);
    ASSERT_NE(at, std::string::npos);
    const double seconds = std::stod(log.substr(at + told.size()));
    std::fprintf(stderr, "A's launcher told it %lld ms after the kill: %s\n", static_cast<long long>(took.count()),
                 log.substr(at, log.find('\n', at) - at).c_str());
    EXPECT_GE(seconds, 0.9) << "a second of silence gives a partner up";
    EXPECT_LT(seconds, 10.0);
    // A's own wait for B's input in that second is no stand-still of A's.
    const std::string line = log.substr(at, log.find('\n', at) - at);
    EXPECT_EQ(line.find("stood still"), std::string::npos) << line;
}

}  // namespace
