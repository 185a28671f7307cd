// The built program on a private network and an X server of its own opens Network Play beside a machine whose
// lobby speaks an older version of the records (the test, sending that version's announces as such a machine
// does): its page, first looking for machines, says that a VELK of another version is there and cannot be seen.
#include <gtest/gtest.h>

#include "config/settings.h"
#include "net/udp_socket.h"
#include "tests/app/private_x_server.h"
#include "tests/app/test_env.h"
#include "tests/boards/galaxian/discrete_fixture.h"
#include "tests/boards/program_run.h"
#include "tests/catalog/rom_fixture.h"
#include "tests/net/lobby_test_kit.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

class LobbyVersionProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        ENTER_PRIVATE_NETWORK();
        unsetenv("WAYLAND_DISPLAY");
        const fs::path roms = home.root() / "roms";
        board_kit::write_rom_zip(roms / "galaxian.zip", discrete_fixture::set_files(discrete_fixture::galaxian_kind));
        emulator_settings settings = load_settings();
        settings.library_setup_complete = true;
        settings.rom_directory = roms.string();
        settings.network_play = true;
        save_settings(settings);
        x = std::make_unique<private_x_server>();
        ASSERT_FALSE(x->display().empty()) << "the private Xvfb did not start";
        setenv("DISPLAY", x->display().c_str(), 1);
        board_kit::run_options options;
        for (const char* variable : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
            options.environment.emplace_back(variable, std::getenv(variable));
        options.environment.insert(options.environment.end(),
                                   {{"DISPLAY", x->display()}, {"VELK_MACHINE_NAME", "Hall A"},
                                    {"VELK_MENU_WINDOWED", "1"}, {"VELK_AUTOPILOT", std::nullopt},
                                    {"VELK_HEADLESS", std::nullopt}, {"ALSOFT_DRIVERS", "null"},
                                    {"SDL_VIDEO_DRIVER", std::nullopt}});
        velk = std::make_unique<board_kit::program_run>(std::vector<std::string>{VELK_PROGRAM}, options);
        ASSERT_TRUE(velk->started());
        ASSERT_TRUE(velk->focus_window("")) << velk->wait_failure();
        ASSERT_TRUE(velk->wait_for_title("Namco", 60000)) << "no grid";
    }
    void TearDown() override
    {
        stop = true;
        if (older.joinable()) older.join();
    }

    fs::path log() const { return home.data() / "VELK" / "session.log"; }

    test_env::scoped_env saved{"DISPLAY", "WAYLAND_DISPLAY"};
    rom_fixture::temp_home home;
    std::unique_ptr<private_x_server> x;
    std::unique_ptr<board_kit::program_run> velk;
    std::atomic<bool> stop{false};
    std::thread older;
};

TEST_F(LobbyVersionProgram, ALobbyBesideAnOlderVersionSaysOneIsThere)
{
    velk->tap_key("Escape");
    ASSERT_TRUE(velk->wait_for_title("VELK", 60000));
    for (const char* key : {"Right", "Right", "Return"}) velk->tap_key(key);
    const std::string page = "Lobby screen: Multiplayer Lobby - Looking For Machines: ";
    ASSERT_TRUE(velk->wait_for_file_line(log(), page + "Open VELK on the other computers.", 60000));

    // The older version's 88-byte announce, as its lobby sends it to the discovery port a few times a second.
    std::vector<uint8_t> record = lobby_kit::announce({.id = 0x01D, .name = "Hall B", .addressed = false});
    record.resize(88);
    record[4] = 2;
    older = std::thread([this, record] {
        const int fd = net::open_udp_socket();
        while (!stop) {
            net::send_datagram(fd, record.data(), record.size(), net::loopback_address(), lobby_port);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        net::close_socket(fd);
    });
    EXPECT_TRUE(velk->wait_for_file_line(log(),
                                         page + "A VELK of another version is on this network: it cannot be seen here.",
                                         60000))
        << test_env::read_file(log());
}

}  // namespace
