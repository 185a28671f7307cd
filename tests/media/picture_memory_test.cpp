// What large decodes hold and leave behind: an interlaced picture drawn nearly at its own size stays
// within the bound of one full-size picture, and the buffers of a decode go back to the system once
// freed, so a process that decodes a 4K bezel at every window size holds what one decoding the same
// picture not interlaced holds.
#include "media/picture_decode.h"
#include "tests/boards/largest_allocation.h"
#include "tests/catalog/rom_fixture.h"
#include "tests/media/picture_files.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
namespace pf = picture_files;

namespace {

long resident_kib()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// In a child of its own, so that no other test's memory counts: the resident KiB after `file` is
// decoded at four window sizes, each picture dropped; -1 when the child failed. The C library's
// threshold is set where it grows to after a few large frees (32 MiB): a block freed below it stays
// with the process.
long resident_after_decodes(const fs::path& file)
{
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(pipe_ends[0]);
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
        long kib = -1;
        bool shown = true;
        for (const picture::bound box : {picture::bound{1280, 720}, picture::bound{1920, 1080}, picture::bound{2560, 1440},
                                         picture::bound{3840, 2160}})
            shown = picture::decode_file(file, box).picture.usable() && shown;
        if (shown) kib = resident_kib();
        const bool written = write(pipe_ends[1], &kib, sizeof kib) == sizeof kib;
        _exit(written ? 0 : 1);
    }
    close(pipe_ends[1]);
    long kib = -1;
    if (child < 0 || read(pipe_ends[0], &kib, sizeof kib) != sizeof kib) kib = -1;
    close(pipe_ends[0]);
    int status = 0;
    if (child > 0) waitpid(child, &status, 0);
    return kib;
}

TEST(picture_memory, an_interlaced_bezel_at_four_window_sizes_leaves_what_the_plain_one_leaves)
{
    rom_fixture::temp_home home;
    const fs::path plain = home.root() / "plain.png", interlaced = home.root() / "interlaced.png";
    std::ofstream(plain, std::ios::binary) << pf::png(3840, 2160, {6, 8, false, false}).bytes;
    std::ofstream(interlaced, std::ios::binary) << pf::png(3840, 2160, {6, 8, false, true}).bytes;
    const long plain_kib = resident_after_decodes(plain);
    const long interlaced_kib = resident_after_decodes(interlaced);
    ASSERT_GT(plain_kib, 0);
    ASSERT_GT(interlaced_kib, 0);
    std::printf("resident after decodes at 720p, 1080p, 1440p and 4K: plain %.1f MB, interlaced %.1f MB (%+.1f MB)\n",
                plain_kib * 1024 / 1e6, interlaced_kib * 1024 / 1e6, (interlaced_kib - plain_kib) * 1024 / 1e6);
    // The interlaced decodes' own buffers are 15 to 33 MB each: one kept passes this at once.
    EXPECT_LE(interlaced_kib, plain_kib + 8 * 1024);
}

// Drawn just under its own size, a 4096 x 4096 interlaced picture is decoded whole and reduced over
// itself: no more than the 64 MiB of the whole picture (and its rows) is held at once. Cut and
// covering boxes give what scaled() gives too.
TEST(picture_memory, an_interlaced_picture_drawn_nearly_whole_stays_within_one_full_picture)
{
    const pf::made png = pf::png(4096, 4096, {6, 8, false, true});
    const picture::image whole{png.rgba, png.width, png.height};
    for (const picture::bound box : {picture::bound{4000, 4000, picture::fit::inside}, picture::bound{3000, 1200, picture::fit::cut},
                                     picture::bound{2500, 2400, picture::fit::cover}}) {
        const picture::image expected = picture::scaled(whole, box);
        largest_allocation::arm();
        const picture::outcome got = picture::decode_memory(png.bytes, box);
        largest_allocation::disarm();
        const std::string what = std::to_string(box.width) + "x" + std::to_string(box.height);
        EXPECT_EQ(got.refusal, "") << what;
        EXPECT_EQ(got.picture.width, expected.width) << what;
        EXPECT_TRUE(got.picture.rgba == expected.rgba) << what;
        std::printf("4096 x 4096 interlaced drawn at %s: %.1f MB held at most\n", what.c_str(),
                    static_cast<double>(largest_allocation::peak()) / 1e6);
        EXPECT_LE(largest_allocation::peak(), (std::size_t{64} << 20) + (std::size_t{1} << 20)) << what;
    }
}

}  // namespace
