// Runs console capture in a process of its own; the test reads its streams and report.
#include "app/arcade_wall.h"
#include "app/console_capture.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

namespace {

bool wait_for_count(uint32_t count)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (console_line_count() < count) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Reports as key=value lines on a file, since stdout itself is what is being captured.
int history(const char* report_path)
{
    std::FILE* report = std::fopen(report_path, "w");
    if (!report) return 2;
    start_console_capture();
    start_console_capture();
    std::printf("abc\r\n");
    wait_for_count(1);
    std::fprintf(report, "line0=%s\n", console_lines_since(0, 10)[0].c_str());
    std::printf("%s\n", std::string(1000, 'x').c_str());
    std::fprintf(stderr, "\n");
    wait_for_count(3);
    auto lines = console_lines_since(1, 10);
    std::fprintf(report, "line1_length=%zu\nline2=[%s]\n", lines[0].size(), lines[1].c_str());
    for (int i = 3; i < 450; ++i) std::printf("line %d\n", i);
    wait_for_count(450);
    std::fprintf(report, "count=%u\n", console_line_count());
    int32_t first = -1;
    lines = console_lines_since(0, 1000, &first);
    std::fprintf(report, "since0_size=%zu\nsince0_first=%d\nsince0_front=%s\n", lines.size(), first,
                 lines.front().c_str());
    lines = console_lines_since(440, 5, &first);
    std::fprintf(report, "since440_first=%d\nsince440=%s..%s (%zu)\n", first, lines.front().c_str(),
                 lines.back().c_str(), lines.size());
    std::fprintf(report, "since450_size=%zu\n", console_lines_since(450, 5).size());
    std::printf("unfinished");
    std::fclose(report);
    return 0;
}

// Many lines on both streams right before returning: the exit path must deliver them all.
int flood()
{
    start_console_capture();
    for (int i = 0; i < 10000; ++i) std::printf("out %d\n", i);
    std::fprintf(stderr, "err last\n");
    return 0;
}

// A wall column prints to the console itself; its lines never enter this process's history.
int wall(const char* child_program, const char* record_dir)
{
    start_console_capture();
    std::printf("parent line\n");
    wait_for_count(1);  // echoed before the column can print
    uint32_t before = 0;
    {
        arcade_wall columns([](const std::string&) { return 1; });
        columns.spawn(child_program, {"a.zip", "b.zip"}, 2);
        if (columns.processes().size() != 1) return 3;
        std::string record = std::string(record_dir) + "/" + std::to_string(columns.processes()[0].pid) + ".argv";
        for (int i = 0; i < 500 && !std::filesystem::exists(record); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        before = console_line_count();
    }
    std::fprintf(stderr, "history=%u\n", before);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "history") == 0) return history(argv[2]);
    if (argc >= 2 && std::strcmp(argv[1], "flood") == 0) return flood();
    if (argc >= 4 && std::strcmp(argv[1], "wall") == 0) return wall(argv[2], argv[3]);
    return 2;
}
