/*
 * Drives high_score_store through its life beside a running game: wait until the board has built
 * its score table, restore a saved one over it, then write changes back. The board is a plain byte
 * array reached through read and write callbacks, and the files live in the folders the fixture
 * provides. A test loads a table into that memory, calls service as often as the case needs, then
 * compares memory, files and the counters kept by the file hook. The remaining tests cover where
 * files are looked for and the texts shown for a saved table. The number of service calls matters,
 * because it is the store's only clock here.
 */
#include "saves/high_score_store.h"
#include "config/paths.h"
#include "platform/background_saver.h"
#include "saves/high_score_text.h"

#include "tests/saves/high_score_test_data.h"
#include "tests/saves/saves_fixture.h"

namespace saves_test {
namespace {

// The board's main-CPU address space, large enough for Shinobi's 0xFFFxxx work RAM.
struct board_memory {
    // Zero-filled memory stands for a board that has not built its table yet: Ghosts'n Goblins'
    // first range must begin with 0x15, so nothing is ready until load_table runs.
    std::vector<uint8_t> ram = std::vector<uint8_t>(1u << 24, 0);
    // The mask keeps each index inside the 1 << 24 bytes. load_table indexes without it and relies
    // on the decoder's addresses being in range.
    uint8_t read(uint32_t address) const { return ram[address & 0xFFFFFF]; }
    void write(uint32_t address, uint8_t value) { ram[address & 0xFFFFFF] = value; }

    // Lays `bytes` out over the decoder's ranges, as the game would once its table is built.
    void load_table(const char* set, const std::vector<uint8_t>& bytes)
    {
        // One running index spans all ranges, so bytes are taken in the decoder's range order, not
        // by address. The set must have a decoder, and `bytes` must hold at least its total
        // length.
        size_t j = 0;
        for (const score_ram_range& range : find_high_score_decoder(set)->range_list())
            for (uint64_t k = 0; k < range.length; ++k) ram[range.address + k] = bytes[j++];
    }
    std::vector<uint8_t> table(const char* set) const
    {
        // The inverse of load_table, done with the real capture function, so a whole table can be
        // compared with one EXPECT_EQ.
        return capture_high_score_bytes(*find_high_score_decoder(set), [this](uint32_t a) { return read(a); });
    }
};

class high_scores : public saves_fixture {
protected:
    void SetUp() override
    {
        saves_fixture::SetUp();
        // The hook counts each reported access, which lets a test prove that no file was touched,
        // something the file contents alone cannot show.
        set_high_score_file_hook([this](const fs::path&, high_score_file_access access) {
            (access == high_score_file_access::write ? writes_ : reads_)++;
        });
    }
    void TearDown() override
    {
        // The hook captures this fixture, so it has to be removed before the object goes away; a
        // later file access would otherwise call into a dead test.
        set_high_score_file_hook({});
        saves_fixture::TearDown();
    }

    void service(high_score_store& store, int calls = 1)
    {
        for (int i = 0; i < calls; ++i)
            store.service([this](uint32_t a) { return memory_.read(a); },
                          [this](uint32_t a, uint8_t v) { memory_.write(a, v); });
        // Waits once after the whole batch. Without it, a check of the file or of writes_ could
        // run before the save has finished.
        platform::finish_background_saves();  // the tables handed over are on the disk
    }
    // Does not wait for background saves as service does, yet tests read the file straight
    // afterwards: flush must have the table on the disk when it returns.
    void flush(high_score_store& store) { store.flush([this](uint32_t a) { return memory_.read(a); }); }

    // Spelled out by hand instead of calling high_score_path, so that a change to the real path
    // rule makes the tests fail.
    fs::path own(const char* file) const { return config_ / "VELK" / "hi" / file; }

    board_memory memory_;
    int writes_ = 0, reads_ = 0;
};

TEST_F(high_scores, FilePathsFollowTheCabinetAndTheOverride)
{
    EXPECT_EQ(high_score_directory(), config_ / "VELK" / "hi");
    EXPECT_EQ(high_score_path("shinobi4"), own("shinobi4.hi"));
    // Nodes 2 and 3 get a suffix, which keeps cabinets that share a folder from writing the same
    // file; node 1 keeps the plain name.
    for (const auto& [node, file] : {std::pair<const char*, const char*>{"2", "shinobi4-cab2.hi"},
                                     {"3", "shinobi4-cab3.hi"}, {"1", "shinobi4.hi"}, {"", "shinobi4.hi"}}) {
        set("VELK_CABINET_NODE", node);
        EXPECT_EQ(high_score_path("shinobi4"), own(file)) << node;
    }
    set("VELK_HISCORE_PATH", (root_ / "custom" / "scores").c_str());
    EXPECT_EQ(high_score_directory_utf8(), (root_ / "custom" / "scores").string());
    EXPECT_TRUE(write_high_score_file(high_score_path("gng"), gng_table()));  // creates the folder
    EXPECT_EQ(read_bytes(root_ / "custom" / "scores" / "gng.hi"), gng_table());

    const fs::path cwd = use_working_folder_only();
    EXPECT_EQ(high_score_directory(), cwd / "VELK" / "hi");
}

TEST_F(high_scores, FileReaderTakesWholeFiles)
{
    // Begins with a stray byte, so reading an empty file has to clear the buffer. An empty file
    // counts as read; a missing one does not.
    std::vector<uint8_t> bytes{9};
    write_bytes(root_ / "empty.hi", {});
    ASSERT_TRUE(read_high_score_file(root_ / "empty.hi", bytes));
    EXPECT_TRUE(bytes.empty());
    write_bytes(root_ / "some.hi", pattern(300));
    ASSERT_TRUE(read_high_score_file(root_ / "some.hi", bytes));
    EXPECT_EQ(bytes, pattern(300));
    EXPECT_FALSE(read_high_score_file(root_ / "missing.hi", bytes));
}

TEST_F(high_scores, FirstRunWritesTheDefaultTableOnceItIsReady)
{
    high_score_store store("gng");
    service(store, 5);  // table not built yet
    EXPECT_FALSE(store.loaded());
    EXPECT_EQ(writes_ + reads_, 0);

    memory_.load_table("gng", gng_table());
    service(store);
    EXPECT_TRUE(store.loaded());
    EXPECT_EQ(read_bytes(own("gng.hi")), gng_table());
    EXPECT_EQ(writes_, 1);

    // Synchronised and unchanged: no file access at all.
    writes_ = reads_ = 0;
    // 600 calls span ten save intervals of 60, so the store must compare the table with what it
    // last saved and skip the write when they are equal.
    service(store, 600);
    flush(store);
    EXPECT_EQ(writes_ + reads_, 0);
}

TEST_F(high_scores, ReadinessNeedsFirstAndLastByteOfEveryRange)
{
    high_score_store store("gng");
    auto table = gng_table();
    memory_.load_table("gng", table);
    // The second range holds the top score 123400 as 00 12 34 00. Only its last byte is spoiled
    // here, so a check of first bytes alone would wrongly report the table as ready.
    memory_.ram[0x00D0 + 3] = 0x01;  // second range's last byte not yet 0x00
    service(store);
    EXPECT_FALSE(store.loaded());
    memory_.ram[0x00D0 + 3] = 0x00;
    service(store);
    EXPECT_TRUE(store.loaded());
}

TEST_F(high_scores, SavedTableIsRestoredAndChangesAreSavedEverySixtiethCall)
{
    auto saved = gng_table();
    put_bcd(saved, 20 + 7 * 9, 99990000, 4);  // the top record improved in an earlier run
    put_bcd(saved, 90, 99990000, 4);
    write_bytes(own("gng.hi"), saved);

    high_score_store store("gng");
    // The board needs its own default table first, since that is what shows it is ready; only then
    // is the saved one written over it.
    memory_.load_table("gng", gng_table());
    service(store);  // restoring call
    EXPECT_EQ(memory_.table("gng"), saved);
    EXPECT_EQ(writes_, 0);  // own file is not rewritten

    service(store, 9);
    auto changed = saved;
    changed[24 + 7 * 9] = 'Z';
    memory_.load_table("gng", changed);  // 10 calls after the restore
    // 9 + 50 makes 59 calls since the restore, one short of the interval, so the changed name must
    // still be in memory only.
    service(store, 50);
    EXPECT_EQ(writes_, 0);
    EXPECT_EQ(read_bytes(own("gng.hi")), saved);
    service(store);  // the 60th call after the restoring one
    EXPECT_EQ(writes_, 1);
    EXPECT_EQ(read_bytes(own("gng.hi")), changed);

    // A change followed by teardown is caught by the flush.
    changed[25 + 7 * 9] = 'Y';
    memory_.load_table("gng", changed);
    // Three calls are far from the next interval, so only the flush can have written this change.
    service(store, 3);
    flush(store);
    EXPECT_EQ(read_bytes(own("gng.hi")), changed);
}

TEST_F(high_scores, BadFilesAreKeptAsideToldOnceAndANewTableStarts)
{
    fs::create_directories(log_directory());
    ASSERT_TRUE(open_session_log());  // each test runs in a process of its own
    auto short_table = gng_table();
    short_table.pop_back();
    auto bad_pointer = gng_table();
    // This table has the right length but a pointer that falls between two records, so the store
    // has to decode a file, not just measure it, before restoring it.
    bad_pointer[1] = 0x2D;
    write_bytes(own("gng.hi.bad"), {1, 2, 3});  // an earlier bad file is never written over
    int round = 0;
    for (const std::vector<uint8_t>& bad : {short_table, bad_pointer}) {
        // The increment inside the trace is what advances `round`; the name chosen on the next
        // line depends on it. Round 1 finds .bad taken and uses .bad.2, round 2 finds both taken
        // and uses .bad.3.
        SCOPED_TRACE(++round);
        const fs::path kept = own(round == 1 ? "gng.hi.bad.2" : "gng.hi.bad.3");
        write_bytes(own("gng.hi"), bad);
        high_score_store store("gng");
        memory_.load_table("gng", gng_table());
        // The capture spans both loads, so the searches below can show that the message comes
        // first and appears once.
        testing::internal::CaptureStderr();
        service(store);
        store.reset();
        service(store);  // the bad file is gone, so there is nothing more to tell
        const std::string told = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(store.disabled());
        EXPECT_TRUE(store.loaded());
        EXPECT_EQ(read_bytes(kept), bad);
        EXPECT_EQ(read_bytes(own("gng.hi.bad")), (std::vector<uint8_t>{1, 2, 3}));
        EXPECT_EQ(read_bytes(own("gng.hi")), gng_table());  // as on a first play
        const std::string line = "High scores: the saved table " + own("gng.hi").string() + " could not be read (";
        EXPECT_EQ(told.find(line), 0u) << told;
        EXPECT_NE(told.find("kept as " + kept.string() + ", a new table starts.\n"), std::string::npos) << told;
        EXPECT_EQ(told.find(line, 1), std::string::npos) << told;
        const std::vector<uint8_t> log = read_bytes(session_log_path());
        EXPECT_NE(std::string(log.begin(), log.end()).find(line), std::string::npos);
        // Byte 30 is the last score byte of record 1, turning 2000 into 2099. The table still
        // decodes, and 60 calls after the reload the change is due to be saved.
        memory_.ram[0x1518 + 30] = 0x99;  // later scores are saved again
        service(store, 60);
        EXPECT_EQ(read_bytes(own("gng.hi")), memory_.table("gng"));
    }
}

TEST_F(high_scores, MameFileIsRestoredAndCopiedIntoOurFolder)
{
    auto mame = shinobi_table();
    put_bcd(mame, 0, 4242, 4);
    const fs::path mame_file = home_ / ".local" / "share" / "mame" / "hi" / "shinobi.hi";
    // The file carries the name shinobi while the store runs shinobi4, so it is found through the
    // second name. Unlike a table from our own folder, it is written out once, and the source
    // stays as it was.
    write_bytes(mame_file, mame);

    high_score_store store("shinobi4");
    memory_.load_table("shinobi4", shinobi_table());
    service(store);
    EXPECT_EQ(memory_.table("shinobi4"), mame);
    EXPECT_EQ(read_bytes(own("shinobi4.hi")), mame);
    EXPECT_EQ(read_bytes(mame_file), mame);
}

TEST_F(high_scores, ResetStartsOverAndRestoresTheSavedTable)
{
    high_score_store store("mooncrst");
    memory_.load_table("mooncrst", mooncrst_table());
    service(store);
    auto better = mooncrst_table();
    put_bcd(better, 0, 99999, 3);
    memory_.load_table("mooncrst", better);
    service(store, 60);
    EXPECT_EQ(read_bytes(own("mooncrst.hi")), better);

    // Without the reset, the rebuilt defaults would pass for a changed table and be saved over the
    // better one. After it, the store waits for a ready table and loads the file again.
    store.reset();
    EXPECT_FALSE(store.loaded());
    memory_.load_table("mooncrst", mooncrst_table());  // the game rebuilt its defaults
    service(store);
    EXPECT_EQ(memory_.table("mooncrst"), better);
}

TEST_F(high_scores, GamesWithoutDecoderNeverTouchFiles)
{
    high_score_store store("galaxian");
    service(store, 200);
    flush(store);
    EXPECT_EQ(writes_ + reads_, 0);
    EXPECT_FALSE(fs::exists(config_ / "VELK"));
}

TEST_F(high_scores, CandidateListPrefersOurOwnFile)
{
    // Our own file comes first, then both MAME folders under the set's own name, then both under
    // shinobi. Ghosts'n Goblins has no second name, which leaves three candidates.
    const std::vector<fs::path> expected{own("shinobi4.hi"),
                                         home_ / ".mame/hi/shinobi4.hi",
                                         home_ / ".local/share/mame/hi/shinobi4.hi",
                                         home_ / ".mame/hi/shinobi.hi",
                                         home_ / ".local/share/mame/hi/shinobi.hi"};
    EXPECT_EQ(find_mame_high_score_file("shinobi4"), expected);
    EXPECT_EQ(find_mame_high_score_file("gng").size(), 3u);
    set("USERPROFILE", (root_ / "profile").c_str());
    // A set USERPROFILE takes precedence over HOME. With neither available, the MAME folders drop
    // out and just our own path remains.
    EXPECT_EQ(find_mame_high_score_file("gng")[1], root_ / "profile/.mame/hi/gng.hi");
    ::unsetenv("USERPROFILE");
    set("HOME", "");
    EXPECT_EQ(find_mame_high_score_file("shinobi4"), std::vector<fs::path>{own("shinobi4.hi")});
}

TEST_F(high_scores, FolderNamedLikeTheFileIsSkipped)
{
    write_bytes(own("gng.hi") / "inside", {1});  // non-empty, so it cannot be replaced either
    write_bytes(home_ / ".mame" / "hi" / "gng.hi", gng_table());
    fs::path source;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(load_high_score_bytes("gng", source, bytes));
    EXPECT_EQ(source, home_ / ".mame" / "hi" / "gng.hi");
    EXPECT_EQ(bytes, gng_table());

    // The store still restores; its own write fails against the folder and is not retried.
    high_score_store store("gng");
    memory_.load_table("gng", gng_table());
    service(store);
    EXPECT_TRUE(store.loaded());
    EXPECT_TRUE(fs::is_directory(own("gng.hi")));
}

TEST_F(high_scores, SummaryAndDetailOfAMameTable)
{
    const fs::path mame_file = home_ / ".mame" / "hi" / "gng.hi";
    write_bytes(mame_file, gng_table());
    high_score_table table;
    // A preset text shows that success leaves the message alone, so a caller must go by the return
    // value.
    std::string message = "untouched";
    ASSERT_TRUE(high_score_summary("gng", table, message));
    EXPECT_EQ(message, "untouched");
    EXPECT_EQ(table.entries.size(), 10u);

    const std::string text = format_high_scores("gng");
    EXPECT_TRUE(text.starts_with("Ghosts'n Goblins high scores\n\n 1.       10000   JBr\n 2.        9000   IBC\n"))
        << text;
    EXPECT_NE(text.find("\n10.        1000   ABC\nTop score record: 123400\n"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("\nSource: " + mame_file.string()));
}

TEST_F(high_scores, ShortOwnFileHidesAValidMameFile)
{
    // The first file found decides, even if it cannot be decoded: the valid MAME table is not used
    // as a fallback. A folder of that name, by contrast, is passed over.
    write_bytes(home_ / ".mame" / "hi" / "gng.hi", gng_table());
    auto short_table = gng_table();
    short_table.pop_back();
    write_bytes(own("gng.hi"), short_table);
    high_score_table table;
    std::string message;
    EXPECT_FALSE(high_score_summary("gng", table, message));
    EXPECT_EQ(message, "The saved score file could not be decoded safely.\nGhosts'n Goblins score data must be "
                       "exactly 94 bytes.");
    EXPECT_EQ(format_high_scores("gng"),
              "The saved score file could not be decoded safely.\n\nGhosts'n Goblins score data must be exactly 94 "
              "bytes.\nExpected 94 bytes; found 93.\n\nSource: " +
                  own("gng.hi").string());
}

TEST_F(high_scores, DetailTextListsTenRanksAndNamelessEntries)
{
    write_bytes(own("shinobi4.hi"), shinobi_table());
    const std::string shinobi = format_high_scores("shinobi4");
    // The table holds 20 entries but the text stops at rank 10. Rank 9 is record 8, with (20 - 8)
    // * 100 = 1200 points and the name S plus I.
    EXPECT_NE(shinobi.find("\n 9.        1200   SI\n10.        1100   SJ\nTop score record: 50000\n\nSource: "),
              std::string::npos)
        << shinobi;
    EXPECT_EQ(shinobi.find("11."), std::string::npos);

    write_bytes(own("phoenix.hi"), phoenix_table());
    // A nameless entry ends right after its score, with no padding left at the end of the line.
    EXPECT_EQ(format_high_scores("phoenix"), "Phoenix high scores\n\n 1.        3000\nPlayer 1: 1250\nPlayer 2: 2000\n\n"
                                             "Source: " + own("phoenix.hi").string());
}

TEST_F(high_scores, TextsWithoutDecoderOrTable)
{
    // A game without a decoder leaves the caller's table as it was, whereas decode_high_scores
    // clears it for an unknown set.
    high_score_table table{"kept", {}, {}};
    std::string message;
    EXPECT_FALSE(high_score_summary("galaga", table, message));
    EXPECT_EQ(message, "No verified high-score decoder is available for this game yet.");
    EXPECT_EQ(table.title, "kept");
    EXPECT_EQ(format_high_scores("galaga"),
              "No verified high-score decoder is available for this game yet.\n\nIts operator EEPROM/NVRAM remains "
              "available in the data manager; VELK will not display guessed values.");

    EXPECT_FALSE(high_score_summary("mooncrst", table, message));
    EXPECT_EQ(message, "No saved score table yet. Play Moon Cresta once and the board's own table appears here; "
                       "existing MAME .hi files are picked up automatically.");
    EXPECT_EQ(format_high_scores("mooncrst"),
              "No saved high-score table exists yet.\n\nPlay Moon Cresta once and VELK will create one after the "
              "game's score table is initialized. Existing MAME .hi files are detected automatically.");
}

TEST(high_score_numbers, DecimalText)
{
    EXPECT_EQ(to_decimal_string(0), "0");
    EXPECT_EQ(to_decimal_string(1250), "1250");
    // The largest 64-bit value has 20 digits and would turn negative if it passed through a signed
    // type.
    EXPECT_EQ(to_decimal_string(UINT64_MAX), "18446744073709551615");
}

} // namespace
} // namespace saves_test
