// coverflow_layout.ini: the reader's rules, the writer's exact lines, and a save that goes through a
// temporary file and leaves nothing behind when it cannot write.
#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "launcher/launcher_menu_impl.h"
#include "platform/atomic_file.h"
#include "platform/background_saver.h"
#include "tests/support/lock_holder.h"

namespace {

// The exact text the writer gives for a default-constructed layout. Tests compare it byte for
// byte, so a change to a default area, to the order of the lines or to the four decimals must be
// made here too.
const std::string default_text = "version=2\n"
                                 "box=0.1800,0.4000,1.0000\n"
                                 "snap=0.8200,0.4000,1.0000\n"
                                 "marquee=0.5000,0.4000,1.0000\n"
                                 "text=0.5000,0.7200,1.0000\n";

// Binary mode keeps line endings as they are on disk. A file that cannot be opened reads as an
// empty string, so a caller may poll for a file that does not exist yet.
std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A fresh XDG_CONFIG_HOME for one test.
class config_folder {
public:
    config_folder()
    {
        // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/velk-layout-XXXXXX";
        root = mkdtemp(pattern);
        setenv("XDG_CONFIG_HOME", root.c_str(), 1);
    }
    ~config_folder()
    {
        // The error_code overload keeps a failed removal from throwing out of the destructor,
        // which would end the whole test run.
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    std::filesystem::path root;
};

} // namespace

TEST(CoverflowLayoutFile, ReaderAppliesOnlyVersionTwoWithLaterLinesWinning)
{
    struct read_case {
        const char* name;
        std::string text;
        layout_area box;
        layout_area textarea;
    };
    // Cases that expect no change compare with the shared defaults, so they hold no second copy of
    // those numbers.
    const layout_area box0 = default_layout_areas[layout_box], text0 = default_layout_areas[layout_text];
    // Numbers out of range are clamped, but a malformed line is dropped whole. So -1,3,9 becomes
    // 0,1,2.5 and a size of 0.1 becomes 0.3. Infinity counts as too large and gives 2.5, while a
    // NaN discards its line and leaves the next line in force.
    const read_case cases[] = {
        {"no version line changes nothing", "box=0.3,0.3,2\n", box0, text0},
        {"version 1 changes nothing", "version=1\nbox=0.3,0.3,2\n", box0, text0},
        {"the later of two lines wins", "version=2\nbox=0.3,0.3,2\nbox=0.25,0.5,1.5\n", {0.25f, 0.5f, 1.5f}, text0},
        {"version anywhere, carriage returns", "box=0.3,0.3,2\r\nversion=2\r\n", {0.3f, 0.3f, 2.0f}, text0},
        {"keys are case-sensitive", "version=2\nBox=0.3,0.3,2\n", box0, text0},
        {"out of range clamps", "version=2\nbox=-1,3,9\ntext=0.5,0.5,0.1\n", {0, 1, 2.5f}, {0.5f, 0.5f, 0.3f}},
        {"two numbers skip the line", "version=2\ntext=0.1,0.2\n", box0, text0},
        {"a NaN skips the line", "version=2\nbox=nan,0.5,1\ntext=0.1,0.2,inf\n", box0, {0.1f, 0.2f, 2.5f}},
        {"a space before a comma skips the line", "version=2\nbox=0.3 ,0.3,2\n", box0, text0},
        {"lines without = and unknown keys", "version=2\nnothing here\nbogus=1,1,1\n", box0, text0},
    };
    for (const auto& c : cases) {
        // A fresh layout for each case, so an area the text does not set must still hold its
        // default.
        coverflow_layout layout;
        read_coverflow_layout(c.text, layout);
        const layout_area& b = layout.areas[layout_box];
        const layout_area& t = layout.areas[layout_text];
        EXPECT_FLOAT_EQ(b.x, c.box.x) << c.name;
        EXPECT_FLOAT_EQ(b.y, c.box.y) << c.name;
        EXPECT_FLOAT_EQ(b.size, c.box.size) << c.name;
        EXPECT_FLOAT_EQ(t.x, c.textarea.x) << c.name;
        EXPECT_FLOAT_EQ(t.y, c.textarea.y) << c.name;
        EXPECT_FLOAT_EQ(t.size, c.textarea.size) << c.name;
    }
}

TEST(CoverflowLayoutFile, WriterGivesFiveLinesThatReadBack)
{
    coverflow_layout layout;
    EXPECT_EQ(coverflow_layout_text(layout), default_text);
    layout.areas[layout_marquee] = {0.123456f, 1.0f, 0.3f};
    const std::string text = coverflow_layout_text(layout);
    // The leading newline ties the match to the start of a line, and the closing one proves
    // nothing follows the third number.
    EXPECT_NE(text.find("\nmarquee=0.1235,1.0000,0.3000\n"), std::string::npos) << text;
    coverflow_layout back;
    read_coverflow_layout(text, back);
    // The value read back is the rounded one: 0.123456 was written as 0.1235, so a save keeps four
    // decimals and no more.
    EXPECT_FLOAT_EQ(back.areas[layout_marquee].x, 0.1235f);

    // Numbers keep their point under a locale that writes a comma.
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") || std::setlocale(LC_ALL, "fr_FR.UTF-8")) {
        // Reached only where one of the two locales is installed, since setlocale returns null
        // otherwise. A decimal comma would be fatal here because commas also separate the three
        // numbers.
        EXPECT_EQ(coverflow_layout_text(coverflow_layout{}), default_text);
        coverflow_layout german;
        read_coverflow_layout("version=2\nbox=0.25,0.5,1.5\n", german);
        EXPECT_FLOAT_EQ(german.areas[layout_box].x, 0.25f);
        // The locale belongs to the whole process, so it is put back before later tests format
        // numbers.
        std::setlocale(LC_ALL, "C");
    }
}

TEST(CoverflowLayoutFile, PathFollowsTheConfigurationFolder)
{
    const config_folder folder;
    EXPECT_EQ(coverflow_layout_path(), folder.root / "VELK" / "coverflow_layout.ini");
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("LOCALAPPDATA");
    const char* home = std::getenv("HOME");
    // Copied before the unsetenv below, because the pointer from getenv may not outlive a change
    // to the environment.
    const std::string saved_home = home ? home : "";
    unsetenv("HOME");
    // With none of the three variables set, the path falls back to the bare file name, relative to
    // the working directory.
    EXPECT_EQ(coverflow_layout_path(), std::filesystem::path("coverflow_layout.ini"));
    if (!saved_home.empty()) setenv("HOME", saved_home.c_str(), 1);
}

TEST(CoverflowLayoutFile, SaveReplacesTheFileThroughATemporaryAndAFailureSaysOneLine)
{
    const config_folder folder;
    const std::filesystem::path file = folder.root / "VELK" / "coverflow_layout.ini";
    coverflow_layout layout;
    layout.areas[layout_box].x = 0.19f;
    EXPECT_TRUE(save_coverflow_layout(layout));
    EXPECT_EQ(read_file(file), coverflow_layout_text(layout));
    // The second save finds a file already there, so this covers replacing it as well as creating
    // it.
    EXPECT_TRUE(save_coverflow_layout(coverflow_layout{}));
    EXPECT_EQ(read_file(file), default_text);
    EXPECT_FALSE(std::filesystem::exists(folder.root / "VELK" / "coverflow_layout.ini.tmp"));

    // A file where the folder should be: nothing is written, and one line says the layout is kept.
    std::filesystem::remove_all(folder.root / "VELK");
    // A plain file under the folder's name stops the folder from being created whatever the user's
    // rights. The temporary stream closes at the end of this statement, so the text is on disk
    // before the save runs.
    std::ofstream(folder.root / "VELK") << "not a folder";
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(save_coverflow_layout(layout));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Cover flow layout kept but not saved yet: it will be saved to " +
                                                          file.string() + " once its folder can be written\n");
    EXPECT_EQ(read_file(folder.root / "VELK"), "not a folder");
    // The only entry left is the blocking file itself, so the failed save dropped no temporary
    // beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.root), std::filesystem::directory_iterator()), 1);
    std::filesystem::remove(folder.root / "VELK");
    // The failed save kept its layout. With the blocking file gone, this call writes it out before
    // returning, which is why the next line reads the file without polling.
    platform::finish_background_saves();
    EXPECT_EQ(read_file(file), coverflow_layout_text(layout));
}

// Another program keeps the configuration folder's lock (another VELK, a backup tool): leaving the editor never
// waits for it. The layout is kept and is what a new window loads, one line says so, the exit says once more that
// it is not saved yet, and it lands by itself once the lock is free.
TEST(CoverflowLayoutFile, ASaveUnderAHeldFolderLockIsKeptAndLandsOnceTheLockIsFree)
{
    const config_folder folder;
    const std::filesystem::path file = folder.root / "VELK" / "coverflow_layout.ini";
    // Creates the folder for the holder to lock, and gives the file known contents that must
    // survive while the lock is held.
    save_coverflow_layout(coverflow_layout{});
    ASSERT_EQ(read_file(file), default_text);
    coverflow_layout moved;
    moved.areas[layout_text].y = 0.6f;
    lock_holder holder(file.parent_path());
    ASSERT_GT(holder.pid, 0);

    testing::internal::CaptureStderr();
    const auto started = std::chrono::steady_clock::now();
    save_coverflow_layout(moved);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    std::printf("the save under the held lock took %lld ms\n", static_cast<long long>(took.count()));
    // Returning sooner than the usual lock wait shows that the caller did not sit through it.
    EXPECT_LT(took, platform::folder_lock::default_wait);
    // Loading gives the moved layout while the file still holds the defaults, so the load must
    // take the kept copy over the disk.
    coverflow_layout loaded;
    load_coverflow_layout_file(loaded);
    EXPECT_EQ(coverflow_layout_text(loaded), coverflow_layout_text(moved));
    EXPECT_EQ(read_file(file), default_text);
    // The lock is still held, so this attempt fails and adds the second of the two lines expected
    // below.
    platform::finish_background_saves_at_exit();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Cover flow layout kept but not saved yet: it will be saved to " + file.string() +
                  " once its folder can be written\nCould not save the cover flow layout to " + file.string() + "\n");

    holder.free();
    const auto freed = std::chrono::steady_clock::now();
    // Nothing here saves again; the loop only watches for the kept layout to arrive. After 30
    // seconds it gives up and the final comparison reports the failure.
    while (read_file(file) != coverflow_layout_text(moved) &&
           std::chrono::steady_clock::now() - freed < std::chrono::seconds(30))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(read_file(file), coverflow_layout_text(moved));
}

static lobby_peer peer_named(const std::string& name, const std::string& address)
{
    lobby_peer peer;
    peer.name = name;
    peer.address_text = address;
    return peer;
}

TEST(LobbyPeerLabel, NameFirstThenAddress)
{
    EXPECT_EQ(preferred_label(peer_named("", "10.0.0.5")), "10.0.0.5");
    EXPECT_EQ(preferred_label(peer_named("Cab 2", "10.0.0.5")), "Cab 2");
}

// A grid tile's tag at the tile widths of the narrowest to the widest windows: a tag that fits keeps its
// size at the bottom right; a bigger one is scaled into the tile, never past its edges.
TEST(TileTagPlace, StaysInsideTheTileAtEveryWidth)
{
    struct text_size {
        float w, h;
    };
    // The second size is exactly the widest that fits, so the limit is inclusive. At width 150 the
    // tile is 200 high and text up to 126 by 182 stays unscaled; 164 is too wide for all three
    // tiles, and 60x400 is too tall.
    for (const float tile_w : {150.0f, 158.0f, 171.0f})
        for (const text_size text : {text_size{40, 18}, text_size{tile_w - 24, 18}, text_size{164, 18},
                                     text_size{400, 36}, text_size{60, 400}}) {
            SCOPED_TRACE(std::to_string(tile_w) + " " + std::to_string(text.w) + "x" + std::to_string(text.h));
            const float tile_h = tile_w * 4 / 3;
            const tile_tag_place p = place_tile_tag(30, 116, tile_w, tile_h, text.w, text.h);
            EXPECT_GE(p.badge.x, 30 + 6);
            EXPECT_GE(p.badge.y, 116 + 6);
            // Equality, not a bound: a scaled tag must still sit 6 from the right and bottom
            // edges.
            EXPECT_FLOAT_EQ(p.badge.x + p.badge.w, 30 + tile_w - 6);
            EXPECT_FLOAT_EQ(p.badge.y + p.badge.h, 116 + tile_h - 6);
            EXPECT_FLOAT_EQ(p.text.x, p.badge.x + 6);
            EXPECT_FLOAT_EQ(p.text.y, p.badge.y + 3);
            EXPECT_FLOAT_EQ(p.text.w / text.w, p.text.h / text.h) << "the text keeps its shape";
            // The 24 is a 6 margin and 6 of padding on both sides; the 18 is a 6 margin and 3 of
            // padding above and below.
            const bool fits = text.w <= tile_w - 24 && text.h <= tile_h - 18;
            if (fits) EXPECT_EQ(p.text.w, text.w);
            else EXPECT_LT(p.text.w, text.w);
        }
}
