/*
 * Notes the calling thread, then either fails or goes on to rename_into_place; the flag and the
 * thread list are process-wide.
 */
#include "tests/support/refused_renames.h"

#include "platform/atomic_file_place.h"

#include <atomic>
#include <mutex>
#include <utility>

namespace platform {

namespace {

std::atomic<bool> renames_refused{false};
std::mutex placing_mutex;
std::vector<std::thread::id> placing_threads;

}  // namespace

bool put_in_place(int folder, const std::string& temporary, const std::string& name, bool replace)
{
    {
        std::lock_guard lock(placing_mutex);
        placing_threads.push_back(std::this_thread::get_id());
    }
    // With the flag set, && stops before rename_into_place, yet the thread has already been noted.
    return !renames_refused.load() && rename_into_place(folder, temporary, name, replace);
}

void test_seam_refuse_file_renames(bool refuse) { renames_refused.store(refuse); }

std::vector<std::thread::id> test_seam_take_placing_threads()
{
    std::lock_guard lock(placing_mutex);
    // Emptied under the lock, so no entry is returned twice.
    return std::exchange(placing_threads, {});
}

}  // namespace platform
