// An archive opened with minizip for reading, closed on every path out.
#pragma once

#include <unzip.h>

#include <string>

namespace rom_archive {

struct archive_handle {
    unzFile file;
    explicit archive_handle(const std::string& utf8_path) : file(unzOpen64(utf8_path.c_str())) {}
    ~archive_handle()
    {
        if (file)
            unzClose(file);
    }
    archive_handle(const archive_handle&) = delete;
    archive_handle& operator=(const archive_handle&) = delete;
};

}  // namespace rom_archive
