// Stands in for a wall column: records its arguments, then waits to be ended.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    const char* dir = std::getenv("VELK_TEST_WALL_DIR");
    if (!dir) return 2;
    std::string path = std::string(dir) + "/" + std::to_string(getpid()) + ".argv";
    std::string temporary = path + ".tmp";
    std::FILE* file = std::fopen(temporary.c_str(), "w");
    if (!file) return 2;
    for (int i = 0; i < argc; ++i) std::fprintf(file, "%s\n", argv[i]);
    std::fclose(file);
    std::printf("column %s says hello\n", argc > 2 ? argv[2] : "?");
    std::fflush(stdout);
    std::rename(temporary.c_str(), path.c_str());
    sleep(60);
    return 0;
}
