// A launcher window that cannot start because the X server refuses the connection: tried again (as after a
// game), its failure is one line that names the server's reason, said once, where SDL says only "No available
// video device" and the X library prints the reason again on every try.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/launcher_menu.h"
#include "tests/app/private_x_server.h"
#include "tests/app/test_env.h"
#include "tests/launcher/forked_child.h"

namespace {

// An authority file with one MIT-MAGIC-COOKIE-1 entry for any display: a server started on it refuses
// clients that do not bring the cookie.
std::string cookie_file_bytes()
{
    std::string bytes;
    const auto field = [&](const std::string& value) {
        bytes += static_cast<char>(value.size() >> 8);
        bytes += static_cast<char>(value.size() & 0xFF);
        bytes += value;
    };
    bytes += "\xFF\xFF";  // FamilyWild
    field("");
    field("");
    field("MIT-MAGIC-COOKIE-1");
    field("0123456789abcdef");
    return bytes;
}

TEST(LauncherStartFailure, ARefusedConnectionIsOneLineNamingTheServersReason)
{
    const test_env::temp_dir folder;
    const std::filesystem::path authority = folder.path() / "server.auth";
    test_env::write_file(authority, cookie_file_bytes());
    const private_x_server server({"-auth", authority.string()});
    ASSERT_FALSE(server.display().empty()) << "the private Xvfb did not start";
    const std::filesystem::path no_cookie = folder.path() / "empty.auth";
    test_env::write_file(no_cookie, "");

    const forked_result child = run_forked([&] {
        setenv("DISPLAY", server.display().c_str(), 1);
        setenv("XAUTHORITY", no_cookie.c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("SDL_VIDEO_DRIVER");
        unsetenv("VELK_AUTOPILOT");
        for (int start = 0; start < 3; ++start) {
            const launcher_menu menu;
            std::printf("ready %d\n", menu.ready());
        }
    });
    ASSERT_TRUE(child.finished) << child.err;
    EXPECT_EQ(child.out, "ready 0\nready 0\nready 0\n");
    EXPECT_EQ(test_env::lines_of(child.err),
              std::vector<std::string>{"Launcher SDL initialization failed: the X server on " + server.display() +
                                       " refused the connection: Authorization required, but no authorization "
                                       "protocol specified"});
}

} // namespace
