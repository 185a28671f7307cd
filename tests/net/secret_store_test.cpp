#include "platform/process.h"
#include "tests/app/test_env.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

// A private session bus and a keyring unlocked with a throwaway password, in a throwaway home.
TEST(secret_store, the_token_goes_through_a_real_keyring)
{
    test_env::temp_dir home;
    test_env::scoped_env env{"HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "DBUS_SESSION_BUS_ADDRESS"};
    setenv("HOME", home.path().c_str(), 1);
    setenv("XDG_RUNTIME_DIR", home.path().c_str(), 1);
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string out_path = (home.path() / "out.txt").string();
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(out, 0);
    const std::string script =
        "printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || exit 77; "
        "exec \"$0\"";
    // A keyring daemon the bus starts on demand can outlive the session; it must not hold the test's own
    // standard error (the runner's pipe) open, or the runner waits on it for ever.
    const int err = ::open((home.path() / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(err, 0);
    platform::spawn_options options;
    options.stdout_fd = out;
    options.stderr_fd = err;
    auto child = platform::spawn_process({"dbus-run-session", "--", "sh", "-c", script, SECRET_STORE_HELPER}, options);
    ::close(out);
    ::close(err);
    if (!child) GTEST_SKIP() << "dbus-run-session cannot start";
    if (!platform::wait_process(*child, 20'000)) {
        platform::terminate_process(*child, 500);
        GTEST_SKIP() << "the session bus or the keyring did not come up in 20 s";
    }
    platform::terminate_process(*child, 0);
    if (child->exit_status == 77) GTEST_SKIP() << "gnome-keyring-daemon cannot unlock a keyring here";
    if (child->exit_status == 127) GTEST_SKIP() << "dbus-run-session or gnome-keyring-daemon is not installed";
    ASSERT_EQ(child->exit_status, 0);
    EXPECT_EQ(test_env::read_file(out_path), "saved=1\nloaded=token-1/+=\nafter=(none)\n");
}

} // namespace
