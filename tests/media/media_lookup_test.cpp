/*
 * Checks how a game's pictures, videos and descriptions are found in a media folder, and how an
 * import fills a local folder from a source. Each fixture makes a temporary home, and the tests
 * plant small files there with `touch`, call the function under test and compare the paths, counts
 * or texts it gives. Lookups try a game's own name before its alias, and the import matches files
 * to the installed names it is given. Descriptions share one bound on both sides, which is why
 * `euro_text` and `expect_cut_from` serve the lookup tests and the import tests alike. The tests
 * of XML text and of name matching need no files.
 */
#include "media/media_import.h"
#include "media/media_lookup.h"

#include "config/settings.h"
#include "tests/catalog/rom_fixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>

namespace fs = std::filesystem;

namespace {

// Makes the parent folders first, since a stream creates none, then replaces whatever the file
// held. The default text makes a file that is not empty, which matters where an empty file counts
// as none.
void touch(const fs::path& path, const std::string& text = "x")
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Read in binary, so line breaks and NUL bytes come back as they were written. A file that cannot
// be opened gives an empty string.
std::string slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The members are initialised in the order they are declared: `root` is derived from `home`, so
// `home` has to stay above it.
class media_lookup : public ::testing::Test {
protected:
    rom_fixture::temp_home home;
    test_env::scoped_env env{"VELK_MEDIA_ROOT"};
    // Not made by the fixture; the first `touch` below it creates it.
    fs::path root = home.root() / "media";
};

TEST_F(media_lookup, alias_serves_an_installed_name_and_the_category_limits_folders)
{
    // Only shinobi.png exists, and the lookup asks for shinobi4: the hit can come from the alias
    // alone.
    touch(root / "box2d" / "shinobi.png");
    EXPECT_EQ(find_box_art(root, std::vector<std::string>{"shinobi4"}, ""), root / "box2d" / "shinobi.png");

    // Only an exact folder name narrows the search: "Box2D" searches every folder, the root too.
    touch(root / "vf.png");
    // box2d holds nothing for vf, so the exact category finds nothing there, while an unknown
    // spelling falls back to the full search and reaches the root.
    EXPECT_EQ(find_box_art(root, "vf", "Box2D"), root / "vf.png");
    EXPECT_EQ(find_box_art(root, "vf", "box2d"), fs::path());
    EXPECT_EQ(find_box_art(root, "vf", "nosuchfolder"), root / "vf.png");
    // With no media root, or with no names to look for, the answer is an empty path.
    EXPECT_EQ(find_box_art(fs::path(), "vf", ""), fs::path());
    EXPECT_EQ(find_box_art(root, std::vector<std::string>{}, ""), fs::path());
}

// The folder table is the one source: the lookup searches its looked-up folders in its order, every
// picture file of a game in each of them; a category names one of them or none.
TEST_F(media_lookup, the_folder_table_gives_the_lookup_its_folders_and_order)
{
    // The last entry, an empty name, stands for the media root itself, which is searched after the
    // named folders.
    const std::vector<std::string> lookup_order = {
        "box2d", "box3d", "covers", "cover", "flyers", "boxback", "titles", "title", "images", "snap", "snaps",
        "thumbnails", "marquee", "marquees", "fanarts", "cartridges", "cabinets", "artwork", "icons", "icon", ""};
    for (const std::string& folder : lookup_order) touch((folder.empty() ? root : root / folder) / "gng.jpg");
    // These two lie in folders outside the lookup's order; the exact comparison below fails if
    // either turns up.
    touch(root / "fanart" / "gng.png");
    touch(root / "backgrounds" / "gng.png");
    std::vector<fs::path> expected;
    for (const std::string& folder : lookup_order) expected.push_back((folder.empty() ? root : root / folder) / "gng.jpg");
    EXPECT_EQ(find_picture_files(root, {"gng"}, ""), expected);
    // A folder only the cover flow's background asks for is no category: every looked-up folder is searched.
    EXPECT_EQ(find_picture_files(root, {"gng"}, "fanart"), expected);
    EXPECT_EQ(find_picture_files(root, {"gng"}, "marquees"), std::vector<fs::path>{root / "marquees" / "gng.jpg"});

    // The lists overlap and keep an order of their own: box3d is both box art and an extra, and
    // snaps comes before snap here but after it in the lookup.
    const struct {
        folder_list list;
        std::vector<std::string> folders;
    } cover_flow[] = {
        {folder_list::cover_flow_box_art, {"box2d", "box3d", "covers", "cover", "flyers"}},
        {folder_list::cover_flow_marquee, {"marquee", "marquees"}},
        {folder_list::cover_flow_screen_snap, {"images", "snaps", "snap", "thumbnails"}},
        {folder_list::cover_flow_background, {"fanarts", "fanart", "backgrounds"}},
        {folder_list::cover_flow_extra, {"box3d", "titles", "boxback", "cartridges", "cabinets"}},
    };
    for (const auto& row : cover_flow) EXPECT_EQ(folders_in(row.list), row.folders) << static_cast<int>(row.list);
    std::vector<std::string> captions;
    for (const std::string& folder : folders_in(folder_list::cover_flow_extra)) {
        const media_folder* found = find_media_folder(folder);
        // Ends the test on an unknown folder, since `found` is dereferenced next.
        ASSERT_NE(found, nullptr) << folder;
        captions.emplace_back(found->caption);
    }
    EXPECT_EQ(captions, (std::vector<std::string>{"3D BOX", "TITLE", "BACK", "CART", "CABINET"}));
}

TEST_F(media_lookup, every_folder_of_a_name_comes_before_its_alias)
{
    // The alias lies in box2d, the first folder searched, and the game's own name in the root, the
    // last one. The root's file still wins, so the search goes through the folders name by name.
    touch(root / "box2d" / "daytona93.png");
    touch(root / "daytona.bmp");
    EXPECT_EQ(find_box_art(root, "daytona", ""), root / "daytona.bmp");

    fs::remove(root / "daytona.bmp");
    // A folder bearing the picture's name is planted in place of the file; the lookup has to pass
    // over it and go on to the alias. The name is given in capitals to show that case does not
    // matter.
    fs::create_directories(root / "box2d" / "daytona.png");  // a folder is no hit
    EXPECT_EQ(find_box_art(root, std::vector<std::string>{"DAYTONA"}, ""), root / "box2d" / "daytona93.png");
}

TEST_F(media_lookup, video_snaps_search_their_own_folders)
{
    // vr is the alias of vformula. While both files exist the game's own name wins; once that file
    // is removed, the alias is found in the other folder.
    touch(root / "snap" / "vr.mkv");
    touch(root / "videos" / "vformula.webm");
    EXPECT_EQ(find_video_snap(root, {"VFormula"}), root / "videos" / "vformula.webm");
    fs::remove(root / "videos" / "vformula.webm");
    EXPECT_EQ(find_video_snap(root, {"VFormula"}), root / "snap" / "vr.mkv");
    EXPECT_EQ(find_video_snap(root, {"galaga"}), fs::path());
}

TEST_F(media_lookup, an_empty_description_gives_way_to_the_alias)
{
    // The file for the game's own name exists but holds nothing, so the alias's text is returned,
    // with its carriage return and line feed untouched.
    touch(root / "metadata" / "daytona.txt", "");
    touch(root / "metadata" / "daytona93.txt", "Daytona USA\r\n");
    EXPECT_EQ(find_game_description(root, "daytona"), "Daytona USA\r\n");
    EXPECT_EQ(find_game_description(root, "galaga"), "");
    EXPECT_EQ(find_game_description(root, std::vector<std::string>{}), "");
}

// Bytes no description holds are dropped; line breaks and tabs stay. A file mostly of NUL bytes (a
// sparse or binary file) is no description, so the next key is read.
TEST_F(media_lookup, control_bytes_are_dropped_and_a_mostly_nul_file_gives_way)
{
    // Each `bytes` goes into daytona.txt. The second case states its length, 18, because the
    // literal holds a NUL: four control bytes go and 14 bytes remain. Only the escape byte itself
    // is dropped, so the "[0m" after it stays as text.
    const struct {
        const char* name;
        std::string bytes;
        const char* found;  // with daytona93.txt holding "Daytona USA"
    } cases[] = {
        {"tabs and breaks kept", "Day\ttona\r\nUSA\n", "Day\ttona\r\nUSA\n"},
        {"controls dropped", std::string("Day\0to\x01na\x1b[0m \x7fUSA", 18), "Daytona[0m USA"},
        {"all NUL", std::string(64 * 1024, '\0'), "Daytona USA"},
        {"mostly NUL", "Daytona" + std::string(1000, '\0'), "Daytona USA"},
        {"only controls", "\x01\x02\x03", "Daytona USA"},
    };
    // Written once for the whole loop: this is the text a case falls back to when its own file is
    // no description.
    touch(root / "metadata" / "daytona93.txt", "Daytona USA");
    for (const auto& c : cases) {
        touch(root / "metadata" / "daytona.txt", c.bytes);
        const std::string found = find_game_description(root, "daytona");
        // Compared without printing 64 KiB when they differ.
        EXPECT_TRUE(found == c.found) << c.name << ": " << found.size() << " bytes, "
                                      << std::count(found.begin(), found.end(), '\0') << " of them NUL";
    }
    // A sparse file of a gigabyte reads as its first 64 KiB of NUL bytes.
    {
        std::ofstream(root / "metadata" / "daytona.txt", std::ios::binary | std::ios::trunc);
    }
    // Growing the empty file to 1 GiB adds NUL bytes without writing them, so the test stays quick
    // and takes little disk space.
    fs::resize_file(root / "metadata" / "daytona.txt", std::uintmax_t(1) << 30);
    EXPECT_TRUE(find_game_description(root, "daytona") == "Daytona USA");
}

// Three-byte characters, so that the bound falls inside one: the cut goes back to where it begins.
std::string euro_text(std::size_t bytes)
{
    // Whole characters are added until the size is reached, so the text may run over it: 65536
    // asks for 21846 characters, 65538 bytes.
    std::string text;
    while (text.size() < bytes) text += "\xe2\x82\xac";
    return text;
}
// 65536 is 3 x 21845 + 1, so a cut at the bound itself would keep one stray byte of the next
// character.
constexpr std::size_t cut_euro_size = 65535;  // 21845 whole characters of the 64 KiB

// Compared without printing a megabyte when they differ.
void expect_cut_from(const std::string& whole, const std::string& cut)
{
    // The size and the bytes are checked apart: a text cut too early, or one holding a broken
    // character at its end, fails here.
    EXPECT_EQ(cut.size(), cut_euro_size);
    EXPECT_TRUE(whole.compare(0, cut_euro_size, cut) == 0) << "not the start of the file";
}

TEST_F(media_lookup, a_description_file_is_read_when_regular_and_only_up_to_its_bound)
{
    // A pipe with no writer, a link to an endless device: refused at once, and the alias is read.
    fs::create_directories(root / "metadata");
    const fs::path pipe = root / "metadata" / "vformula.txt";
    // Opening a pipe for reading waits until someone opens it for writing, and here nobody does.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    touch(root / "metadata" / "vr.txt", "Virtua Formula");
    fs::create_symlink("/dev/zero", root / "metadata" / "daytona.txt");
    touch(root / "metadata" / "daytona93.txt", "Daytona USA");
    const std::string big = euro_text(1 << 20);
    touch(root / "metadata" / "ridgerac.txt", big);

    // Run on a thread of its own, so that a lookup that hangs is reported as a failure. The lambda
    // borrows `root`, which is why the result is fetched before the test returns.
    auto lookup = std::async(std::launch::async, [&] {
        return std::vector<std::string>{find_game_description(root, "vformula"),
                                        find_game_description(root, "daytona"),
                                        find_game_description(root, "ridgerac")};
    });
    // Only a lookup stuck in the pipe meets this; a writer that comes and goes then lets it go on.
    if (lookup.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "the lookup waits on the pipe";
        // O_NONBLOCK makes this open fail at once when nobody is reading the pipe; without it the
        // test itself could wait here.
        const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
    }
    const std::vector<std::string> found = lookup.get();
    EXPECT_EQ(found[0], "Virtua Formula");
    EXPECT_EQ(found[1], "Daytona USA");
    expect_cut_from(big, found[2]);
}

TEST_F(media_lookup, media_root_falls_back_to_the_rom_folders_sibling)
{
    // The test climbs from the weakest source to the strongest: first the folder beside the ROM
    // folder, then the environment variable, then the saved setting. The variable has to be gone
    // before the first step.
    unsetenv("VELK_MEDIA_ROOT");
    emulator_settings settings = load_settings();
    settings.media_directory.clear();
    settings.rom_directory = (home.root() / "Arcade" / "roms").string();
    ASSERT_TRUE(save_settings(settings));
    // The sibling folder does not exist yet, so it is not offered; once it is created, the same
    // call returns it.
    EXPECT_EQ(media_root(), fs::path());
    fs::create_directories(home.root() / "Arcade" / "media");
    EXPECT_EQ(media_root(), home.root() / "Arcade" / "media");

    // The variable's folder is returned although the test never made it, unlike the sibling, which
    // has to exist.
    setenv("VELK_MEDIA_ROOT", "/srv/media", 1);
    EXPECT_EQ(media_root(), fs::path("/srv/media"));
    settings.media_directory = "/mnt/nas/media";
    ASSERT_TRUE(save_settings(settings));
    EXPECT_EQ(media_root(), fs::path("/mnt/nas/media"));
}

TEST_F(media_lookup, default_media_folder_sits_in_the_data_folder)
{
    EXPECT_EQ(default_media_folder(), home.data() / "VELK" / "media");
}

TEST(xml_entities, decodes_names_and_references_within_32_bits)
{
    // "&#65abc;" is read up to its first non-digit, giving 65, an "A". 1114112 is 0x110000, one
    // past the last Unicode code point: the reference is dropped. 4294967296 is 2 to the 32nd and
    // no longer fits 32 bits, so that text is left as it stands, as are unknown names and a lone
    // ampersand.
    const std::pair<const char*, const char*> cases[] = {
        {"Race &amp; win", "Race & win"},
        {"&lt;&gt;&quot;&apos;", "<>\"'"},
        {"&#x21;", "!"},
        {"&#65abc;", "A"},
        {"&#233;", "\xC3\xA9"},
        {"&#x20AC;", "\xE2\x82\xAC"},
        {"&#x1F600;", "\xF0\x9F\x98\x80"},
        {"a&#1114112;b", "ab"},
        {"&#4294967296;", "&#4294967296;"},
        {"&#x100000000;", "&#x100000000;"},
        {"&#xZZ;", "&#xZZ;"},
        {"&copy;", "&copy;"},
        {"&;", "&;"},
        {"tom & jerry", "tom & jerry"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(decode_xml_entities(in), out) << in;
    EXPECT_EQ(extract_xml_tag("<a><b>x</b></a>", "b"), "x");
    // A tag that is never closed gives nothing, not the rest of the text.
    EXPECT_EQ(extract_xml_tag("<b>x", "b"), "");
}

TEST(media_match, stems_and_parent_folders)
{
    const std::set<std::string> names = {"daytona", "ridgerac", "ridgeracf"};
    // A name matches when a separator follows it, as in "Daytona-flyer" and "daytona_2", whatever
    // the case; "daytonausa" runs on with letters and is another name.
    EXPECT_TRUE(stem_matches_name("x/Daytona-flyer.jpg", names));
    EXPECT_TRUE(stem_matches_name("daytona_2.png", names));
    EXPECT_FALSE(stem_matches_name("daytonausa.png", names));
    std::string game;
    // The file's own stem names no known game, so the folder above it decides; with "snap" alone
    // above it there is no game.
    EXPECT_TRUE(game_from_parent_folders("snap/Daytona/daytonausa.png", names, game));
    EXPECT_EQ(game, "daytona");
    EXPECT_FALSE(game_from_parent_folders("snap/daytonausa.png", names, game));
    // A set that is known under ridgerac but installed as ridgeracf resolves to the installed
    // name; with neither installed the answer is empty.
    EXPECT_EQ(resolve_installed_name("ridgerac", {"ridgeracf"}), "ridgeracf");
    EXPECT_EQ(resolve_installed_name("ridgerac", {"vf"}), "");
    EXPECT_TRUE(path_is_within("/a/b/c", "/a/b"));
    // A folder counts as within itself.
    EXPECT_TRUE(path_is_within("/a/b", "/a/b"));
    EXPECT_FALSE(path_is_within("/a", "/a/b"));
}

class media_import : public ::testing::Test {
protected:
    rom_fixture::temp_home home;
    // One level below nas, because the gamelist is expected beside the source folder and not in
    // it.
    fs::path source = home.root() / "nas" / "media";
    fs::path local = home.root() / "local";
};

TEST_F(media_import, copies_installed_games_media_and_descriptions)
{
    // Three files match installed games: daytona.png with 4 bytes, Daytona-flyer.jpg with 2 and
    // ridgerac.png with 2, 8 bytes in all. ridgerac.png counts for the installed ridgeracf, so two
    // games have media. daytonausa.png and readme.txt belong to no installed game.
    touch(source / "box2d" / "daytona.png", "1234");
    touch(source / "flyers" / "Daytona-flyer.jpg", "56");
    touch(source / "snap" / "daytonausa.png", "7");
    touch(source / "box2d" / "ridgerac.png", "89");
    touch(source / "misc" / "readme.txt");
    touch(source.parent_path() / "gamelist.xml",
          "<gameList><game><path>./daytona.zip</path><desc>Race &amp; win</desc></game>"
          "<game id=\"1\"><path>./ridgeracf.zip</path><desc>ignored</desc></game></gameList>");
    const media_import_result result = import_curated_media(source, local, {"daytona", "RidgeRacF", ""});
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.files_copied, 3u);
    EXPECT_EQ(result.bytes_copied, 8u);
    EXPECT_EQ(result.games_with_media, 2u);
    // As many as the source has: box2d, flyers, snap and misc, even where no file of theirs is
    // copied.
    EXPECT_EQ(result.folders_created, 4u);
    EXPECT_EQ(result.descriptions_written, 1u);
    EXPECT_EQ(result.message, "Imported 3 media file(s) for 2 installed game(s), plus 1 game description(s).");
    EXPECT_EQ(slurp(local / "metadata" / "daytona.txt"), "Race & win");
    EXPECT_TRUE(fs::is_regular_file(local / "box2d" / "ridgerac.png"));
    EXPECT_FALSE(fs::exists(local / "snap" / "daytonausa.png"));
    EXPECT_TRUE(fs::is_directory(local / "misc"));
    EXPECT_FALSE(fs::exists(local / "misc" / "readme.txt"));
    EXPECT_FALSE(fs::exists(local / "metadata" / "ridgeracf.txt"));
}

TEST_F(media_import, descriptions_are_cut_at_the_bound_the_lookup_reads)
{
    touch(source.parent_path() / "gamelist.xml",
          "<gameList><game><path>./daytona.zip</path><desc>" + euro_text(100 * 1024) + "</desc></game></gameList>");
    // One description comes from the gamelist and the other is a file in the source's metadata
    // folder. The two take different ways into the local folder, and both have to end at the same
    // cut.
    const std::string big = euro_text(1 << 20);
    touch(source / "metadata" / "ridgeracf.txt", big);
    const media_import_result result = import_curated_media(source, local, {"daytona", "ridgeracf"});
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.descriptions_written, 1u);
    expect_cut_from(big, slurp(local / "metadata" / "daytona.txt"));
    expect_cut_from(big, slurp(local / "metadata" / "ridgeracf.txt"));
    // The gamelist's description is not counted in the copied bytes; the file counts with what was
    // written, not with its full size.
    EXPECT_EQ(result.bytes_copied, cut_euro_size);
}

// The bound is applied to the text as written, so that a long run of references costs no more to
// import than plain text: a reference the cut would split is left out whole.
TEST_F(media_import, a_description_is_cut_at_the_bound_before_it_is_decoded)
{
    // The text has 20480 references of 5 bytes. Of a bound of 65536 bytes, 13107 whole ones fit
    // with one byte over, and each becomes a single "&". Decoded first, all 20480 would have
    // fitted.
    std::string desc;
    while (desc.size() < 100 * 1024) desc += "&amp;";
    fs::create_directories(source);
    touch(source.parent_path() / "gamelist.xml",
          "<gameList><game><path>./daytona.zip</path><desc>" + desc + "</desc></game></gameList>");
    const media_import_result result = import_curated_media(source, local, {"daytona"});
    EXPECT_EQ(result.descriptions_written, 1u);
    const std::string written = slurp(local / "metadata" / "daytona.txt");
    EXPECT_EQ(written.size(), description_bound / 5);
    EXPECT_EQ(written.find_first_not_of('&'), std::string::npos);
}

// A gamelist over its bound is not read, and one line says so; one at the bound is read. Sparse files,
// so that neither takes the disk's room.
TEST_F(media_import, a_gamelist_over_its_bound_is_refused_with_one_line)
{
    const fs::path gamelist = source.parent_path() / "gamelist.xml";
    fs::create_directories(source);
    for (const std::uintmax_t size : {gamelist_bound + 1, gamelist_bound}) {
        SCOPED_TRACE(size);
        touch(gamelist, "<gameList><game><path>./daytona.zip</path><desc>Daytona USA</desc></game></gameList>");
        // The file grows with NUL bytes after its closing tag, so the game's entry is still at its
        // start.
        fs::resize_file(gamelist, size);
        // The second round must not find a description left by the first.
        fs::remove_all(local);
        testing::internal::CaptureStderr();
        const media_import_result result = import_curated_media(source, local, {"daytona"});
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(result.ok);
        if (size > gamelist_bound) {
            const std::string line = "gamelist.xml not read: " + gamelist.string() + " is larger than 64 MiB\n";
            EXPECT_EQ(said, line);
            EXPECT_EQ(result.descriptions_written, 0u);
            EXPECT_FALSE(fs::exists(local / "metadata" / "daytona.txt"));
            // The user sees the same sentence as the log, without its line break.
            EXPECT_NE(result.message.find(line.substr(0, line.size() - 1)), std::string::npos) << result.message;
        } else {
            EXPECT_EQ(said, "");
            EXPECT_EQ(result.descriptions_written, 1u);
            EXPECT_EQ(slurp(local / "metadata" / "daytona.txt"), "Daytona USA");
        }
    }
}

TEST_F(media_import, refuses_a_local_folder_inside_its_source_and_other_failures)
{
    fs::create_directories(source);
    // A local folder below the source and the source itself are refused with the same words.
    EXPECT_EQ(import_curated_media(source, source / "curated", {"vf"}).message,
              "The local media folder cannot be inside its source.");
    EXPECT_EQ(import_curated_media(source, source, {"vf"}).message,
              "The local media folder cannot be inside its source.");
    // An empty name is no name: a list holding nothing else counts as having no installed games.
    EXPECT_EQ(import_curated_media(source, local, {""}).message, "No installed ROM names were available to match.");
    const media_import_result missing = import_curated_media(home.root() / "none", local, {"vf"});
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.message, "The media source is unavailable: " + (home.root() / "none").string());
    // A source inside the local folder is fine.
    EXPECT_TRUE(import_curated_media(source, home.root() / "nas", {"vf"}).ok);
}

}  // namespace
