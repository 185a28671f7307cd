// The baselines a ROM loader benchmark measures itself against in the same run: this thread's
// processor time (page faults included, which a loaded machine disturbs least) and one plain
// minizip pass that inflates and CRC-checks every member of an archive through one buffer.
#pragma once

#include <unzip.h>
#include <zlib.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace rom_zip_baseline {

inline double thread_seconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

inline uint32_t read_and_crc_members(const std::string& zip_path, std::vector<uint8_t>& buffer)
{
    unzFile zip = unzOpen64(zip_path.c_str());
    uint32_t combined = 0;
    for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip)) {
        unzOpenCurrentFile(zip);
        uLong crc = crc32(0L, Z_NULL, 0);
        for (int got; (got = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size()))) > 0;)
            crc = crc32(crc, buffer.data(), static_cast<uInt>(got));
        unzCloseCurrentFile(zip);
        combined ^= static_cast<uint32_t>(crc);
    }
    unzClose(zip);
    return combined;
}

}  // namespace rom_zip_baseline
