// Every saver of the user's files meets a rename it cannot make, or a link planted at its temporary's name.
#include "boards/model1/model1_machine.h"
#include "config/settings.h"
#include "input/input_mapping_file.h"
#include "launcher/coverflow_layout_file.h"
#include "media/banner_library.h"
#include "media/bezel_library.h"
#include "net/online_identity.h"
#include "net/secret_store.h"
#include "platform/atomic_file.h"
#include "platform/background_saver.h"
#include "saves/high_score_store.h"
#include "saves/play_stats.h"
#include "saves/save_operations.h"
#include "saves/saved_data.h"
#include "saves/system22_eeprom.h"
#include "video/title_capture.h"

#include "tests/boards/model1/mb86233_code.h"
#include "tests/boards/model1/model1_kit.h"
#include "tests/cpu/v60/v60_harness.h"
#include "tests/media/artwork_png.h"
#include "tests/saves/high_score_test_data.h"
#include "tests/saves/saves_fixture.h"
#include "tests/support/fake_cloud.h"
#include "tests/support/refused_renames.h"

#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <thread>

namespace saves_test {
namespace {

// Everything under a folder, by relative path: "folder", or a file's size and a hash of its bytes. The lock
// file play_stats.txt keeps beside itself is not part of what is saved.
std::map<std::string, std::string> tree(const fs::path& folder)
{
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.path().extension() == ".lock") continue;
        std::string& seen = entries[fs::relative(entry.path(), folder).string()];
        if (entry.is_directory()) {
            seen = "folder";
            continue;
        }
        const std::vector<uint8_t> bytes = read_bytes(entry.path());
        uint64_t hash = 0xcbf29ce484222325ull;
        for (const uint8_t byte : bytes) hash = (hash ^ byte) * 0x100000001b3ull;
        seen = std::to_string(bytes.size()) + " bytes, hash " + std::to_string(hash);
    }
    return entries;
}

// A file's bytes; nothing for a folder or a missing file.
std::vector<uint8_t> saved_bytes(const fs::path& path)
{
    return fs::is_regular_file(fs::symlink_status(path)) ? read_bytes(path) : std::vector<uint8_t>{};
}

class no_secrets : public secret_store {
public:
    std::optional<std::string> load() override { return std::nullopt; }
    bool save(const std::string&) override { return true; }
    void erase() override {}
};

// A Wing War board spinning in place, on a kit set written once per test.
fs::path spinning_wingwar(const fs::path& folder)
{
    model1_kit::boot_program program;
    std::vector<uint8_t> jump{0xD6};  // jmp /0xFE1000
    const v60_test::specifier to = v60_test::direct(0xFE1000);
    jump.insert(jump.end(), to.bytes.begin(), to.bytes.end());
    program.code[0xFFFFF0] = jump;
    program.code[0xFE1000] = {0x6A, 0x00};
    program.tgp_program = mb86233_code::echo_region();
    return model1_kit::write_set(model1_kit::boot_set(4, program), 4, folder, false);
}

struct saver {
    const char* name;
    fs::path target;
    std::vector<uint8_t> old;
    // Saves a new image; true when it went through. `answer` takes what it told the player beside stderr.
    std::function<bool(std::string& answer)> save;
    std::string told;
    const char* temporary_suffix = ".tmp";
    // Runs once the old file is in place, before anything blocks the save (a board loads its file here).
    std::function<void()> start = {};
};

class saved_data : public saves_fixture {
protected:
    std::vector<saver> savers()
    {
        const std::vector<uint8_t> image = pattern(8192, 9);
        std::vector<saver> list{
            {"the writer", nvram() / "game" / "eeprom", pattern(8192, 1),
             [this, image](std::string&) {
                 return platform::write_file_atomically(nvram() / "game" / "eeprom", image.data(), image.size());
             },
             ""},
            {"the writer into a folder that is there", nvram() / "game" / "eeprom", pattern(8192, 1),
             [this, image](std::string&) {
                 return platform::write_file_atomically(nvram() / "game" / "eeprom", image.data(), image.size(),
                                                        {.make_folders = false});
             },
             ""},
            {"System 22 EEPROM", nvram() / "ridgerac" / "eeprom", pattern(8192, 2),
             [image](std::string&) { return save_system22_eeprom("ridgerac", image.data(), image.size()); }, ""},
            {"restore", nvram() / "ridgerac" / "eeprom", pattern(8192, 3),
             [this, image](std::string& answer) {
                 write_bytes(root_ / "import.bin", image);
                 const saved_data_result result = import_saved_data("ridgerac", (root_ / "import.bin").string());
                 if (!result.ok) answer = result.message;
                 return result.ok;
             },
             "Could not install 8 KiB board EEPROM."},
            // Restored (or started afresh), changed, saved every 60th frame and at teardown: told once.
            {"high-score store", config_ / "VELK" / "hi" / "gng.hi", gng_table(),
             [](std::string&) {
                 std::vector<uint8_t> ram(0x10000, 0);
                 const auto lay_out = [&](const std::vector<uint8_t>& table) {
                     size_t j = 0;
                     for (const score_ram_range& range : find_high_score_decoder("gng")->range_list())
                         for (uint64_t k = 0; k < range.length; ++k) ram[range.address + k] = table[j++];
                 };
                 const auto read = [&](uint32_t a) { return ram[a & 0xFFFF]; };
                 const auto write = [&](uint32_t a, uint8_t v) { ram[a & 0xFFFF] = v; };
                 high_score_store store("gng");
                 lay_out(gng_table());
                 store.service(read, write);
                 EXPECT_TRUE(store.loaded());
                 auto better = gng_table();
                 put_bcd(better, 20 + 7 * 9, 99990000, 4);
                 lay_out(better);
                 for (int frame = 0; frame < 180; ++frame) store.service(read, write);
                 store.flush(read);
                 return saved_bytes(high_score_path("gng")) == better;
             },
             "Could not save high scores for gng\n"},
            // Changed every frame for 125 frames, then torn down: told once, tried now and then.
            {"Model 1 NVRAM", nvram() / "wingwar.nv", pattern(128, 4),
             [this](std::string&) {
                 for (int frame = 0; frame < 125; ++frame) {
                     machine_->write_byte(0xC00200, 0x21);
                     machine_->run_frame();
                 }
                 machine_.reset();
                 const std::vector<uint8_t> saved = saved_bytes(nvram() / "wingwar.nv");
                 return saved.size() == 128 && saved[0] == 0x21;
             },
             "Could not save Model 1 NVRAM for wingwar\n", ".tmp",
             [this] {
                 if (wingwar_.empty()) wingwar_ = spinning_wingwar(root_ / "sets");
                 machine_ = std::make_unique<model1_machine>();
                 std::string error;
                 if (!machine_->initialize(wingwar_.string(), &error)) throw std::runtime_error(error);
             }},
            {"settings.ini", config_ / "VELK" / "settings.ini", {'a', '=', '1', '\n'},
             [](std::string&) { return save_settings(emulator_settings{}); },
             settings_kept_line()},
            {"input.ini", config_ / "VELK" / "input.ini", {'#', '\n'},
             [](std::string&) { return load_input_mapping_file("").save(); },
             kept_line("Controls kept but not saved yet: they", config_ / "VELK" / "input.ini")},
            {"coverflow_layout.ini", config_ / "VELK" / "coverflow_layout.ini", {'v', '=', '2', '\n'},
             [this](std::string&) {
                 return save_coverflow_layout(coverflow_layout{}) &&
                        saved_bytes(config_ / "VELK" / "coverflow_layout.ini").size() > 4;
             },
             kept_line("Cover flow layout kept but not saved yet: it", config_ / "VELK" / "coverflow_layout.ini")},
            {"play_stats.txt", data_ / "VELK" / "play_stats.txt", {'g', 'n', 'g', ' ', '3', ' ', '9', '\n'},
             [](std::string&) {
                 record_play("gng");
                 return load_play_stats()["gng"].plays == 4;
             },
             "Could not save play statistics to " + (data_ / "VELK" / "play_stats.txt").string() + "\n"},
            {"title capture", data_ / "VELK" / "titles" / "gng.bmp", {'B', 'M'},
             [](std::string&) {
                 const unsigned char pixel[4] = {1, 2, 3, 255};
                 return write_title_capture("gng", pixel, 1, 1, true);
             },
             "Could not save the title capture to " + (data_ / "VELK" / "titles" / "gng.bmp").string() + "\n"},
            {"title capture in play", data_ / "VELK" / "titles" / "gng.bmp", {'B', 'M'},
             [this](std::string&) {
                 const unsigned char pixel[4] = {1, 2, 3, 255};
                 EXPECT_TRUE(save_title_capture("gng", std::vector<uint8_t>(pixel, pixel + 4), 1, 1, true, {}));
                 platform::finish_background_saves();
                 return saved_bytes(data_ / "VELK" / "titles" / "gng.bmp").size() == 58;
             },
             "Could not save the title capture to " + (data_ / "VELK" / "titles" / "gng.bmp").string() + "\n"},
            {"settings.ini in game", config_ / "VELK" / "settings.ini", {'a', '=', '1', '\n'},
             [this](std::string&) {
                 EXPECT_TRUE(save_settings_in_background(emulator_settings{}));
                 platform::finish_background_saves();
                 return saved_bytes(config_ / "VELK" / "settings.ini").size() > 4;
             },
             settings_kept_line()},
            // An empty cache file counts as none: the picture is fetched again and cached.
            {"banner cache", data_ / "VELK" / "artwork" / "banners" / "board_system22.img", {},
             [this](std::string&) {
                 artwork_server();
                 {
                     banner::library library;
                     library.request("board_system22", banner::library::kind::article, "Namco System 22");
                     wait_for_one(library);
                 }
                 return saved_bytes(data_ / "VELK" / "artwork" / "banners" / "board_system22.img") ==
                        std::vector<uint8_t>(picture_.begin(), picture_.end());
             },
             "Could not save a banner to " + (data_ / "VELK" / "artwork" / "banners" / "board_system22.img").string() +
                 "\n",
             ".part"},
            {"bezel cache", data_ / "VELK" / "artwork" / "bezels" / "vf.png", {},
             [this](std::string&) {
                 artwork_server();
                 {
                     bezel::library library;
                     library.request("vf");
                     wait_for_one(library);
                 }
                 return saved_bytes(data_ / "VELK" / "artwork" / "bezels" / "vf.png") ==
                        std::vector<uint8_t>(bezel_.begin(), bezel_.end());
             },
             "Could not save a bezel to " + (data_ / "VELK" / "artwork" / "bezels" / "vf.png").string() + "\n",
             ".part"},
            {"cloud.ini", config_ / "VELK" / "cloud.ini", {'u', 'i', 'd', '=', '\n'},
             [this](std::string&) {
                 no_secrets store;
                 write_cloud_credentials(cloud_credentials{"M", "u", "e", ""}, store);
                 return saved_bytes(config_ / "VELK" / "cloud.ini").size() > 5;
             },
             "Could not save the online account to " + (config_ / "VELK" / "cloud.ini").string() + "\n", ".part"},
        };
        return list;
    }

    // A launcher save that fails stays queued for a later try, and says so.
    static std::string kept_line(const std::string& kept, const fs::path& file)
    {
        return kept + " will be saved to " + file.string() + " once its folder can be written\n";
    }
    std::string settings_kept_line() const
    {
        return kept_line("Settings kept but not saved yet: they", config_ / "VELK" / "settings.ini");
    }

    // Puts the old file in place and starts the saver over it.
    void start(const saver& s)
    {
        fs::remove_all(s.target);
        write_bytes(s.target, s.old);
        if (s.start) s.start();
    }

    // The artwork hosts pointed at a local fake service that has the banner and the bezel, each answer scripted
    // afresh for every save.
    void artwork_server()
    {
        if (!server_) server_.emplace();
        picture_ = artwork_png::solid(6, 3);
        bezel_ = artwork_png::solid(8, 8, 100, 2, 2, 4, 4);
        server_->script("/api/rest_v1/page/summary/Namco_System_22",
                        {200, nlohmann::json{{"thumbnail", {{"source", server_->origin() + "/thumb/s22.png"}}}}.dump()});
        server_->script("/thumb/s22.png", {200, picture_});
        server_->script("/thebezelproject/bezelproject-MAME/master/retroarch/overlay/ArcadeBezels/vf.png",
                        {200, bezel_});
        ::setenv("VELK_ARTWORK_BASE_URL", server_->origin().c_str(), 1);
    }
    // A library's one answer, which comes whether or not its cache could be written.
    template <class Library>
    static void wait_for_one(Library& library)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (library.take_finished().empty() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    void TearDown() override
    {
        ::unsetenv("VELK_ARTWORK_BASE_URL");
        server_.reset();
        saves_fixture::TearDown();
    }

    fs::path wingwar_;
    std::unique_ptr<model1_machine> machine_;
    std::optional<fake_cloud::service> server_;
    std::string picture_, bezel_;
};

// Every saver over a last save that its rename cannot replace: a file system that refuses renames, or a
// folder under the file's name. What was there stays byte for byte, no temporary is left, and the player is
// told once (the System 22 session tells for its EEPROM); once a save goes through, the next failure is told
// again.
TEST_F(saved_data, ASaveThatCannotBeRenamedInPlaceKeepsWhatWasThereAndSaysSo)
{
    enum class refusal { rename, empty_folder, folder };
    for (const saver& s : savers()) {
        for (const refusal how : {refusal::rename, refusal::empty_folder, refusal::folder}) {
            SCOPED_TRACE(std::string(s.name) + (how == refusal::rename         ? ", renames refused"
                                                : how == refusal::empty_folder ? ", an empty folder"
                                                                               : ", a folder with a file"));
            const fs::path temporary = s.target.string() + s.temporary_suffix;
            fs::remove(temporary);
            start(s);
            if (how != refusal::rename) fs::remove_all(s.target);
            if (how == refusal::empty_folder) fs::create_directories(s.target);
            if (how == refusal::folder) write_bytes(s.target / "inner", s.old);
            const auto before = tree(s.target.parent_path());
            platform::test_seam_refuse_file_renames(how == refusal::rename);
            testing::internal::CaptureStderr();
            std::string answer;
            EXPECT_FALSE(s.save(answer));
            const std::string printed = testing::internal::GetCapturedStderr();
            platform::test_seam_refuse_file_renames(false);
            EXPECT_EQ(printed + answer, s.told);
            EXPECT_EQ(tree(s.target.parent_path()), before);
            EXPECT_FALSE(fs::exists(fs::symlink_status(temporary)));

            // The way cleared, the save goes through.
            start(s);
            answer.clear();
            testing::internal::CaptureStderr();
            EXPECT_TRUE(s.save(answer));
            EXPECT_EQ(testing::internal::GetCapturedStderr() + answer, "");
        }
    }
}

// A link planted at the temporary's name, pointing at another file of the user, or a temporary a cut run left:
// the save replaces it with a file of its own and never writes through it.
TEST_F(saved_data, ALinkAtTheTemporarysNameIsReplacedNeverWrittenThrough)
{
    const fs::path victim = home_ / "documents" / "letter.txt";
    for (const saver& s : savers()) {
        for (const bool link : {true, false}) {
            SCOPED_TRACE(std::string(s.name) + (link ? ", a link" : ", a stale temporary"));
            write_bytes(victim, {'k', 'e', 'e', 'p'});  // each row meets the victim whole
            const fs::path temporary = s.target.string() + s.temporary_suffix;
            fs::remove(temporary);
            start(s);
            if (link) fs::create_symlink(victim, temporary);
            else write_bytes(temporary, pattern(100, 4));
            std::string answer;
            EXPECT_TRUE(s.save(answer));
            EXPECT_EQ(read_bytes(victim), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(s.target)));
            EXPECT_NE(read_bytes(s.target), s.old);
            EXPECT_FALSE(fs::exists(fs::symlink_status(temporary)));
        }
    }
}

// A settings.ini or input.ini the player keeps as a link into a folder of their own: the link stays, the file it
// leads to holds the new content and keeps its permission bits; a link planted at the temporary's name beside
// that file is still never followed.
TEST_F(saved_data, AFileKeptAsALinkKeepsItsLinkAndItsMode)
{
    struct linked {
        const char* name;
        fs::path file;
        std::function<bool()> save;
    };
    const linked files[] = {
        {"settings.ini", config_ / "VELK" / "settings.ini", [] { return save_settings(emulator_settings{}); }},
        {"settings.ini in game", config_ / "VELK" / "settings.ini",
         [] {
             save_settings_in_background(emulator_settings{});
             platform::finish_background_saves();
             return true;
         }},
        {"input.ini", config_ / "VELK" / "input.ini", [] { return load_input_mapping_file("").save(); }},
    };
    const fs::path victim = home_ / "documents" / "letter.txt";
    for (const linked& f : files) {
        for (const mode_t mode : {mode_t{0600}, mode_t{0640}}) {
            SCOPED_TRACE(std::string(f.name) + ", mode " + std::to_string(mode));
            const fs::path dotfiles = home_ / "dotfiles" / "velk";
            const fs::path kept = dotfiles / f.file.filename();
            fs::remove_all(dotfiles);
            fs::remove(f.file);
            write_bytes(kept, {'#', '\n'});
            ASSERT_EQ(::chmod(kept.c_str(), mode), 0);
            fs::create_directories(f.file.parent_path());
            fs::create_symlink(kept, f.file);
            write_bytes(victim, {'k', 'e', 'e', 'p'});
            fs::create_symlink(victim, kept.string() + ".tmp");

            EXPECT_TRUE(f.save());
            EXPECT_TRUE(fs::is_symlink(fs::symlink_status(f.file)));
            EXPECT_EQ(fs::read_symlink(f.file), kept);
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(kept)));
            EXPECT_GT(read_bytes(kept).size(), 2u) << "the new content is in the file the link leads to";
            struct stat st {};
            ASSERT_EQ(::stat(kept.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, mode);
            EXPECT_EQ(read_bytes(victim), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
            EXPECT_FALSE(fs::exists(fs::symlink_status(kept.string() + ".tmp")));
        }
    }
}

}  // namespace
}  // namespace saves_test
