// Stands in for a wall column: records its arguments and the descriptors it inherited, then
// waits to be ended.
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <unistd.h>

namespace {

// One line per descriptor above 2: the file it refers to.
void record_descriptors(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (!file) return;
    // This file and the directory listing below are opened here, not inherited, so both are
    // skipped.
    const int own = fileno(file);
    if (DIR* dir = opendir("/proc/self/fd")) {
        const int listing = dirfd(dir);
        while (dirent* entry = readdir(dir)) {
            const int fd = std::atoi(entry->d_name);
            if (entry->d_name[0] == '.' || fd <= 2 || fd == own || fd == listing) continue;
            // readlink adds no terminator; the zeroed buffer and the size less one provide it.
            char target[4096] = {};
            const std::string link = std::string("/proc/self/fd/") + entry->d_name;
            if (readlink(link.c_str(), target, sizeof target - 1) < 0) continue;
            std::fprintf(file, "%s\n", target);
        }
        closedir(dir);
    }
    std::fclose(file);
}

} // namespace

int main(int argc, char** argv)
{
    const char* dir = std::getenv("VELK_TEST_WALL_DIR");
    if (!dir) return 2;
    std::string path = std::string(dir) + "/" + std::to_string(getpid()) + ".argv";
    // Written before the .argv file, whose appearance tells the waiting test that both records are
    // ready.
    record_descriptors(std::string(dir) + "/" + std::to_string(getpid()) + ".fds");
    // Filled under another name and then renamed, so the test never sees a half-written .argv
    // file.
    std::string temporary = path + ".tmp";
    std::FILE* file = std::fopen(temporary.c_str(), "w");
    if (!file) return 2;
    for (int i = 0; i < argc; ++i) std::fprintf(file, "%s\n", argv[i]);
    std::fclose(file);
    std::printf("column %s says hello\n", argc > 2 ? argv[2] : "?");
    // The process is normally ended during the sleep, which would lose buffered output.
    std::fflush(stdout);
    std::rename(temporary.c_str(), path.c_str());
    // Long enough to be stopped by the wall, yet it ends by itself if nobody does so.
    sleep(60);
    return 0;
}
