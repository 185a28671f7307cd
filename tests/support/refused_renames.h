// For tests only: a file system that refuses renames, met by the atomic writer. Linked in place of the writer's
// own last step (velk_refused_renames), so the shipped program holds neither the switch nor its flag.
#pragma once

#include <cstddef>
#include <thread>
#include <vector>

namespace platform {

// While set, every rename of platform::write_file_atomically fails as on a file system that refuses it.
void test_seam_refuse_file_renames(bool refuse);

// The threads that put a file in place, one entry per file, since the last call.
std::vector<std::thread::id> test_seam_take_placing_threads();

}  // namespace platform
