// The writer's folder lock and its bound, the background saver's coalescing and pace, and the shipped program
// without the writer's test seam.
#include "platform/atomic_file.h"
#include "platform/background_saver.h"
#include "platform/last_line.h"
#include "tests/support/lock_holder.h"
#include "tests/support/refused_renames.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using bytes = std::vector<uint8_t>;

struct temp_folder {
    fs::path path = fs::temp_directory_path() / ("velk-saver-" + std::to_string(std::random_device{}()));
    temp_folder() { fs::create_directories(path); }
    ~temp_folder()
    {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

bytes read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A writer that meets a lock another process keeps gives up after its bound and leaves the file as it was.
TEST(AtomicFile, ALockHeldElsewhereFailsTheWriteAfterItsBound)
{
    temp_folder folder;
    const fs::path file = folder.path / "eeprom";
    ASSERT_TRUE(platform::write_file_atomically(file, std::string_view("old")));
    lock_holder holder(folder.path);
    ASSERT_GT(holder.pid, 0);
    EXPECT_FALSE(platform::write_file_atomically(file, std::string_view("new"), {.lock_wait = std::chrono::milliseconds(50)}));
    EXPECT_EQ(read_file(file), (bytes{'o', 'l', 'd'}));
    EXPECT_FALSE(fs::exists(folder.path / "eeprom.tmp"));
    holder.free();
    EXPECT_TRUE(platform::write_file_atomically(file, std::string_view("new")));
    EXPECT_EQ(read_file(file), (bytes{'n', 'e', 'w'}));
}

// Waits (half a minute at most) until the file holds the bytes; the time it saw them.
std::chrono::steady_clock::time_point wait_for_bytes(const fs::path& file, const bytes& wanted)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (read_file(file) != wanted && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return std::chrono::steady_clock::now();
}

// Bytes handed in faster than the pace, after a first write has landed: only the newest are written, by
// themselves a pace later, never on the thread that hands them in, and the last ones always.
TEST(BackgroundSaver, CoalescesPacesAndAlwaysWritesTheLastBytes)
{
    temp_folder folder;
    const fs::path file = folder.path / "game.nv";
    platform::test_seam_take_placing_threads();
    const auto value = [](int i) { return bytes{static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8)}; };
    {
        platform::background_file saver(file, "Could not save it");
        const auto started = std::chrono::steady_clock::now();
        saver.save(value(0));
        const auto deadline = started + std::chrono::seconds(30);
        while (!saver.up_to_date() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(saver.up_to_date());  // the first write has landed and its pace begun
        ASSERT_EQ(read_file(file), value(0));
        const auto landed = std::chrono::steady_clock::now();
        for (int i = 1; i < 2000; ++i) saver.save(value(i));  // all inside the pace
        const auto last_landed = wait_for_bytes(file, value(1999));  // no finish(): the saver's own pace
        EXPECT_EQ(read_file(file), value(1999));
        EXPECT_GE(last_landed - started, platform::background_save_pace);
        const double seconds = std::chrono::duration<double>(last_landed - landed).count();
        // Held up by a busy machine, a later pace may write a newer value on the way.
        const std::vector<std::thread::id> placed = platform::test_seam_take_placing_threads();
        EXPECT_EQ(std::count(placed.begin(), placed.end(), std::this_thread::get_id()), 0);
        EXPECT_GE(placed.size(), 2u);
        EXPECT_LE(placed.size(), static_cast<std::size_t>(seconds) + 2) << seconds << " s";
        // The same bytes again: the file still holds them, so nothing is written.
        saver.save(value(1999));
        EXPECT_TRUE(saver.finish());
        EXPECT_TRUE(saver.up_to_date());
    }
    EXPECT_TRUE(platform::test_seam_take_placing_threads().empty());
    EXPECT_EQ(read_file(file), value(1999));
}

// One-off saves of one file handed in from another thread while the saver tries it: each replaces what waits,
// never what is being written, and the newest bytes end up in the file (under ThreadSanitizer: with no report).
TEST(BackgroundSaver, OneOffsHandedInWhileTheirFileIsTriedLeaveTheNewest)
{
    temp_folder folder;
    const fs::path file = folder.path / "settings.ini";
    const platform::atomic_write_options options{.lock_wait = std::chrono::milliseconds(50)};
    const auto value = [](int i) { return bytes{static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8)}; };
    lock_holder holder(folder.path);  // every try fails after its wait, and says so
    ASSERT_GT(holder.pid, 0);
    testing::internal::CaptureStderr();
    std::atomic<bool> tried{false};
    std::atomic<int> last{0};
    std::thread other([&] {
        // The last one is handed in after the save in place has returned: it is the newest.
        for (int i = 1;; ++i) {
            const bool after = tried;
            platform::save_in_background(file, value(i), "Could not save settings " + std::to_string(i), options);
            last = i;
            if (after) break;
        }
    });
    EXPECT_FALSE(platform::save_in_place(file, value(0), "Could not save settings 0", options));
    tried = true;
    other.join();
    holder.free();
    platform::finish_background_saves();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(read_file(file), value(last));
}

// A save held up by another process's lock counts as failed, says so once, and goes through once the lock is
// free; the one that hands its bytes in never waits.
TEST(BackgroundSaver, ASaveHeldUpByALockIsTriedAgainLater)
{
    temp_folder folder;
    const fs::path file = folder.path / "backup1";
    lock_holder holder(folder.path);
    ASSERT_GT(holder.pid, 0);
    testing::internal::CaptureStderr();
    platform::background_file saver(file, "Could not save backup1");
    const auto handed = std::chrono::steady_clock::now();
    saver.save(bytes{1, 2, 3});
    EXPECT_LT(std::chrono::steady_clock::now() - handed, platform::folder_lock::default_wait);
    // A try made now waits out the lock's bound and fails.
    EXPECT_FALSE(saver.finish());
    EXPECT_FALSE(fs::exists(file));
    holder.free();
    // Tried again a pace later, by itself.
    const auto freed = std::chrono::steady_clock::now();
    while (!saver.up_to_date() && std::chrono::steady_clock::now() - freed < std::chrono::seconds(30))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(saver.up_to_date());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Could not save backup1\n");
    EXPECT_EQ(read_file(file), (bytes{1, 2, 3}));
}

// A save in place while another process keeps the folder's lock and the saver's thread waits for it with a
// one-off of the same file: it takes over at once instead of waiting for the lock, fails, and leaves its bytes
// as the file's newest, which land by themselves once the lock is free.
TEST(BackgroundSaver, ASaveInPlaceNeverWaitsForALockAndKeepsItsBytes)
{
    temp_folder folder;
    const fs::path file = folder.path / "settings.ini";
    lock_holder holder(folder.path);
    ASSERT_GT(holder.pid, 0);
    testing::internal::CaptureStderr();
    platform::save_in_background(file, bytes{1}, "Kept 1", {}, {}, "Lost 1");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(platform::save_in_place(file, bytes{2}, "Kept 2", {}, "Lost 2"));
    EXPECT_LT(std::chrono::steady_clock::now() - started, platform::folder_lock::default_wait);
    EXPECT_EQ(platform::bytes_not_yet_written(file), bytes{2});
    holder.free();
    const auto freed = std::chrono::steady_clock::now();
    while (platform::bytes_not_yet_written(file) && std::chrono::steady_clock::now() - freed < std::chrono::seconds(30))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(platform::bytes_not_yet_written(file), std::nullopt);
    EXPECT_EQ(read_file(file), bytes{2});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Kept 2\n");
}

// A kept one-off is told once with why it could not be written (until it is written), and a save that still fails
// at the exit says so on standard error and in the session log too.
TEST(BackgroundSaver, AKeptSaveIsToldOnceWithWhyAndAtTheExitInTheLog)
{
    temp_folder folder, logs;
    const fs::path file = folder.path / "input.ini";
    lock_holder holder(folder.path);
    ASSERT_GT(holder.pid, 0);
    const fs::path blocked = logs.path / "a file" / "layout.ini";
    std::ofstream(logs.path / "a file") << "x";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(platform::save_in_place(file, bytes{1}, "Kept", {}, "Could not save the controls"));
    EXPECT_EQ(platform::kept_notice_due(file), platform::write_failure::held);
    EXPECT_EQ(platform::kept_notice_due(file), std::nullopt) << "told once";
    EXPECT_FALSE(platform::save_in_place(file, bytes{2}, "Kept", {}, "Could not save the controls"));
    EXPECT_EQ(platform::kept_notice_due(file), std::nullopt) << "still kept: nothing new to tell";
    EXPECT_FALSE(platform::save_in_place(blocked, bytes{3}, "Kept too", {}, "Could not save the layout"));
    EXPECT_EQ(platform::kept_notice_due(blocked), platform::write_failure::not_a_folder);
    EXPECT_EQ(std::string(platform::write_failure_words(platform::write_failure::not_a_folder)),
              "a file stands where its folder should be");
    std::vector<std::string> failing = platform::failing_save_lines();
    std::sort(failing.begin(), failing.end());
    EXPECT_EQ(failing, (std::vector<std::string>{"Could not save the controls", "Could not save the layout"}));

    const fs::path log = logs.path / "session.log";
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    platform::keep_log_descriptor(fd);
    platform::finish_background_saves_at_exit();
    platform::keep_log_descriptor(-1);
    ::close(fd);
    const std::string err = testing::internal::GetCapturedStderr();
    const bytes logged = read_file(log);
    const std::string text(logged.begin(), logged.end());
    EXPECT_NE(text.find("Could not save the controls\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Could not save the layout\n"), std::string::npos) << text;
    EXPECT_NE(err.find("Could not save the controls\n"), std::string::npos) << err;

    // Written at last: a later failure is told again.
    holder.free();
    fs::remove(logs.path / "a file");
    platform::finish_background_saves();
    EXPECT_EQ(read_file(file), bytes{2});
    lock_holder again(folder.path);
    ASSERT_GT(again.pid, 0);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(platform::save_in_place(file, bytes{4}, "Kept", {}, "Could not save the controls"));
    EXPECT_EQ(platform::kept_notice_due(file), platform::write_failure::held);
    again.free();
    platform::finish_background_saves();
    testing::internal::GetCapturedStderr();
}

// The writer's test seam lives in a test-only object: the program itself holds neither it nor its flag.
TEST(ShippedProgram, HoldsNoTestSeamOfTheWriter)
{
    std::ifstream in(VELK_PROGRAM, std::ios::binary);
    ASSERT_TRUE(in) << VELK_PROGRAM;
    const std::string program((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(program.find("test_seam_refuse_file_renames"), std::string::npos);
    EXPECT_EQ(program.find("renames_refused"), std::string::npos);
}

}  // namespace
