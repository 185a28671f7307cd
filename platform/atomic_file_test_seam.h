// For tests only: a file system that refuses renames, met by the atomic writer.
#pragma once

namespace platform {

// While set, every rename of platform::write_file_atomically fails as on a file system that refuses it.
void test_seam_refuse_file_renames(bool refuse);

}  // namespace platform
