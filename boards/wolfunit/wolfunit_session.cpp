/*
 * Runs one Wolf unit game as a session. initialize loads the ROM set, opens the disc, lays saved
 * sectors over it, creates the CPU and starts the video worker. After that run_frame samples the
 * keys, runs 2,000,000 CPU cycles with the vertical blank interrupt five sixths of the way
 * through, and presents the picture. board_ is the state shared with the bus callbacks, which
 * reach it through the session pointer. SDL events are only noted in event_watch and take effect
 * in poll_host_requests.
 */
#include "boards/wolfunit/wolfunit_session.h"

#include "boards/wolfunit/wolfunit_parts.h"
#include "boards/wolfunit/wolfunit_picture.h"
#include "input/input_controller.h"
#include "saves/bad_file.h"
#include "saves/saved_data.h"

#include <SDL3/SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

namespace {

// With the 1/60 s of frame_period this makes 120 million cycles a second.
constexpr uint64_t cycles_per_frame = 2000000;
constexpr uint64_t vblank_cycle = 1666667;  // the first count past 1,666,666
constexpr uint64_t sample_interval = 8000;
constexpr std::size_t max_samples = 256;
constexpr uint32_t frames_between_saves = 300;

bool boot_log_enabled = false;
uint32_t frames_run = 0;  // frames run by any Wolf unit session in this process

// Only the boot log's own opener may create it, never through a link planted in its place.
void boot_log(const char* format, ...)
{
    if (!boot_log_enabled)
        return;
    const int fd = ::open("/tmp/ki_boot.log", O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    char line[1024];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (length > 0) {
        // vsnprintf returns the length the text needed, which may exceed the buffer; a longer line
        // is cut at 1023 bytes.
        const std::size_t size = std::min<std::size_t>(std::size_t(length), sizeof line - 1);
        [[maybe_unused]] const ssize_t written = ::write(fd, line, size);
    }
    ::close(fd);
}

bool SDLCALL watch_trampoline(void* user, SDL_Event* event)
{
    return static_cast<wolfunit_session*>(user)->event_watch(*event);
}

// The error_code overload lets a missing file come back as nullopt instead of throwing; the file
// itself is not opened.
std::optional<uint64_t> readable_size(const std::string& path)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(std::filesystem::path(path), error);
    if (error)
        return std::nullopt;
    return uint64_t(size);
}

// SDL scancodes of the players' input bits 0 to 11, then keypad 2, which also clears player 2's bit 1.
constexpr std::array<int, 25> player_keys = {
    82, 81, 80, 79, 4,  22, 7,  29, 27, 6,  40, 34,  // player 1
    96, 93, 92, 94, 89, 95, 97, 98, 99, 88, 87, 35,  // player 2
    90};

}  // namespace

// Only the variable's presence counts, so KI_BOOT_LOG=0 turns the log on too. Lines logged before
// this call are dropped.
void ki_boot_log_init()
{
    boot_log_enabled = std::getenv("KI_BOOT_LOG") != nullptr;
}

uint32_t ki_frames_run()
{
    return frames_run;
}

std::filesystem::path wolfunit_nvram_path(const std::string& name)
{
    const char* home = std::getenv("HOME");
    if (!home)
        return std::filesystem::path("nvram") / (name + ".nvram");
    return std::filesystem::path(home) / ".local" / "share" / "VELK" / "nvram" / (name + ".nvram");
}

// The context must be the wolfunit_session pointer itself, as initialize passes it: a void pointer
// made from a base class pointer could give a wrong address after this cast.
wolfunit_board& wolfunit_board_of(void* session)
{
    return static_cast<wolfunit_session*>(session)->board();
}

wolfunit_session::wolfunit_session(std::shared_ptr<arcade_video_worker> worker,
                                   std::shared_ptr<arcade_cabinet_state> cabinet)
    : worker(std::move(worker)), cabinet(std::move(cabinet))
{
}

// The watch goes first, so that SDL stops calling into a session being torn down. save_nvram needs
// only the board and its own saver, so it can run after the CPU is gone.
wolfunit_session::~wolfunit_session()
{
    remove_event_watch();
    mips_destroy(board_.cpu);
    board_.cpu = nullptr;
    save_nvram();
}

void wolfunit_session::remove_event_watch()
{
    std::lock_guard lock(input_device_mutex());
    if (watch_installed) {
        SDL_RemoveEventWatch(watch_trampoline, this);
        watch_installed = false;
    }
}

// SDL may call a watch from whichever thread adds the event, so this only sets atomic flags and a
// counter, and poll_host_requests acts on them. Escape ignores auto-repeat, so holding the key
// asks once.
bool wolfunit_session::event_watch(const SDL_Event& event)
{
    if (event.type == SDL_EVENT_QUIT) {
        quit_seen = true;
    } else if (event.type == SDL_EVENT_KEY_DOWN) {
        if (event.key.key == SDLK_ESCAPE && !event.key.repeat)
            escape_seen = true;
        else if (event.key.key == SDLK_F2)
            f2_down = true;
        else if (event.key.key == SDLK_F3)
            ++f3_downs;
    } else if (event.type == SDL_EVENT_KEY_UP && event.key.key == SDLK_F2) {
        f2_down = false;
    }
    return true;
}

::board_type wolfunit_session::board_type() const
{
    // The leading :: is needed, as the plain name means this method inside the class.
    return ::board_type::midway;
}

// Tries the path as a CHD, then a .raw file of the same name beside it, then the path itself as
// raw sectors. For game.chd the second try is game.raw. A raw image must hold at least one
// 512-byte sector.
bool wolfunit_session::open_disc()
{
    board_.disc = open_chd(board_.disc_path);
    if (board_.disc.error.empty()) {
        board_.raw_disc = false;
        return true;
    }
    std::fprintf(stderr, "[KI]   CHD open failed (%s)\n", board_.disc.error.c_str());
    std::string raw;
    const std::string& path = board_.disc_path;
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".chd") == 0) {
        const std::string candidate = path.substr(0, path.size() - 4) + ".raw";
        const auto size = readable_size(candidate);
        if (size && *size >= 512)
            raw = candidate;
        else
            std::fprintf(stderr, "[KI]   No extracted image at %s - run: chdman extracthd -i %s -o %s\n",
                         candidate.c_str(), path.c_str(), candidate.c_str());
    }
    if (raw.empty()) {
        const auto size = readable_size(path);
        if (size && *size >= 512)
            raw = path;
    }
    if (raw.empty()) {
        std::fprintf(stderr, "[KI]   No usable disc image\n");
        return false;
    }
    const uint64_t size = *readable_size(raw);
    // From here disc_path names the raw file, which read_raw opens later. A partial last sector is
    // left out of the size: 1300 bytes count as 1024.
    board_.disc_path = raw;
    board_.disc = chd_image{};
    board_.disc.logical_bytes = size - size % 512;
    board_.disc.hunk_bytes = 4096;
    board_.disc.unit_bytes = 512;
    board_.raw_disc = true;
    std::fprintf(stderr, "[KI]   Raw disk: %s (%llu bytes, %llu sectors)\n", raw.c_str(),
                 (unsigned long long)board_.disc.logical_bytes, (unsigned long long)(board_.disc.logical_bytes / 512));
    return true;
}

// The file is taken whole or not at all: records of 520 bytes in ascending sector order, every sector on
// the disc. Anything else is no file this program wrote; it is kept aside and the disc stays as read.
void wolfunit_session::load_nvram()
{
    const std::filesystem::path path = wolfunit_nvram_path(wolfunit_set_name(board_.set_id));
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return;
    const uint64_t disc_sectors = board_.disc.logical_bytes / 512;
    const uint64_t size = std::filesystem::file_size(path, error);
    std::string reason;
    std::vector<uint8_t> bytes;
    // file_size returns all ones on failure, so the error has to be tested before the size is
    // used.
    if (error) {
        reason = "it could not be read";
    } else if (size % 520 != 0) {
        reason = std::to_string(size) + " bytes is not a whole number of 520-byte records";
    } else if (size / 520 > disc_sectors) {
        reason = "more records than the disc has sectors";
    } else {
        std::ifstream in(path, std::ios::binary);
        bytes.resize(std::size_t(size));
        if (!in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size)))
            reason = "it could not be read";
    }
    // Filled apart from the board, so a bad record halfway leaves written_sectors untouched.
    written_sector_map sectors;
    for (std::size_t at = 0; reason.empty() && at < bytes.size(); at += 520) {
        uint64_t sector = 0;
        for (int i = 0; i < 8; ++i)
            sector = sector << 8 | bytes[at + i];
        if (sector >= disc_sectors)
            reason = "sector " + std::to_string(sector) + " is past the disc's " + std::to_string(disc_sectors) +
                     " sectors";
        else if (!sectors.empty() && sector <= sectors.rbegin()->first)
            reason = "sector " + std::to_string(sector) + " is out of order";
        else
            std::memcpy(sectors[sector].data(), bytes.data() + at + 8, 512);
    }
    // When the file is refused, the result of set_aside_bad_file becomes nvram_writable, and a
    // false there keeps save_nvram from writing to the path.
    if (reason.empty())
        board_.written_sectors = std::move(sectors);
    else
        nvram_writable = set_aside_bad_file(path, "Wolf unit NVRAM", reason, "starting from the disc as read");
}

// Each save builds the full image of all written sectors. The map walks in ascending order, which
// is the order load_nvram insists on.
void wolfunit_session::save_nvram()
{
    // With no written sectors an existing file is left as it is. The destructor gets here after a
    // failed start too, when set_id may still be 0.
    if (board_.written_sectors.empty() || board_.set_id == 0 || !nvram_writable)
        return;
    const char* name = wolfunit_set_name(board_.set_id);
    const std::filesystem::path path = wolfunit_nvram_path(name);
    std::vector<uint8_t> image;
    image.reserve(board_.written_sectors.size() * 520);
    for (const auto& [sector, bytes] : board_.written_sectors) {
        // The sector number goes high byte first, as load_nvram reads it: 0x1234 becomes six zero
        // bytes, then 12 and 34 in hex.
        for (int i = 7; i >= 0; --i)
            image.push_back(uint8_t(sector >> (8 * i)));
        image.insert(image.end(), bytes.begin(), bytes.end());
    }
    // Told once, not every 300 frames, until a save goes through again.
    if (!nvram_saver || nvram_saver->path() != path) {
        nvram_saver.reset();
        nvram_saver = std::make_unique<platform::background_file>(
            path, std::string("Could not save Wolf unit NVRAM for ") + name);
    }
    nvram_saver->save(image);
    board_.frames_since_save = 0;
}

// initialized is set only at the very end, so after a failed start run_frame does nothing. The
// event watch is installed before anything can fail, and the destructor removes it.
bool wolfunit_session::initialize(const std::string& path, const std::string&, const emulator_settings& settings)
{
    {
        std::lock_guard lock(input_device_mutex());
        if (!watch_installed) {
            SDL_AddEventWatch(watch_trampoline, this);
            watch_installed = true;
        }
    }
    rom_path = path;
    std::fprintf(stderr, "[KI] initialize: rom_path=%s\n", rom_path.c_str());
    boot_log("[KI] initialize called: rom_path=%s\n", rom_path.c_str());
    const std::string chd_folder = settings.chd_directory;
    std::fprintf(stderr, "[KI]   chd_dir=%s\n", chd_folder.c_str());

    wolfunit_rom_set set = load_wolfunit_roms(rom_path, chd_folder);
    if (!set.error.empty() || set.set_id == 0 || set.boot_rom.empty()) {
        std::fprintf(stderr, "[KI]   ROM LOAD FAILED: %s\n", set.error.c_str());
        boot_log("[KI] ROM LOAD FAILED: %s\n", set.error.c_str());
        // Every file the set lacks is named, the sound chips it could have run without too.
        for (const std::string& line : set.left_out)
            std::fprintf(stderr, "[KI]   %s\n", line.c_str());
        return false;
    }
    board_.set_id = set.set_id;
    const char* name = wolfunit_set_name(board_.set_id);
    // The board runs without a sound chip it did not get; the start says which.
    for (const std::string& line : set.left_out)
        std::fprintf(stderr, "[KI]   %s runs without a file: %s\n", name, line.c_str());
    std::fprintf(stderr, "[KI]   ROM set=%s boot_rom=%zu bytes disc=%s\n", name, set.boot_rom.size(),
                 set.disc_path.c_str());
    // The smaller size bounds the copy: a short ROM leaves zeros after it and a long one is cut.
    std::copy_n(set.boot_rom.begin(), std::min(set.boot_rom.size(), board_.boot_rom.size()), board_.boot_rom.begin());
    if (!set.dcs_sound_data.empty())
        std::fprintf(stderr, "[KI]   DCS sound data: %zu bytes\n", set.dcs_sound_data.size());
    std::string bytes_text;
    for (int i = 0; i < 16; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X ", board_.boot_rom[i]);
        bytes_text += hex;
    }
    std::fprintf(stderr, "[KI]   Boot ROM at reset vector (offset 0x%X): %s\n", 0u, bytes_text.c_str());
    const uint32_t first = uint32_t(board_.boot_rom[0]) | uint32_t(board_.boot_rom[1]) << 8 |
                           uint32_t(board_.boot_rom[2]) << 16 | uint32_t(board_.boot_rom[3]) << 24;
    std::fprintf(stderr, "[KI]   First instruction: 0x%08X\n", first);

    board_.disc_path = set.disc_path;
    if (board_.disc_path.empty()) {
        std::fprintf(stderr, "[KI]   CHD: no disc path (fatal)\n");
        return false;
    }
    if (!open_disc())
        return false;
    // Needs the open disc, whose size bounds the sector numbers, and must come before the CPU can
    // read the disk.
    load_nvram();

    board_.cpu = mips_create(this, wolfunit_bus_read32, wolfunit_bus_write32, wolfunit_bus_read16,
                             wolfunit_bus_write16, wolfunit_bus_read8, wolfunit_bus_write8);
    if (!board_.cpu) {
        std::fprintf(stderr, "[KI]   CPU creation failed\n");
        return false;
    }
    // Plain memory straight to the interpreter; the ROM's stores still reach the bus, which drops them.
    const mips_memory_region regions[] = {
        {0, wolfunit_main_ram_bytes, board_.main_ram.data(), true},
        {wolfunit_work_ram_base, wolfunit_work_ram_bytes, board_.work_ram.data(), true},
        {wolfunit_boot_rom_base, wolfunit_boot_rom_bytes, board_.boot_rom.data(), false},
    };
    // The CPU works on these data pointers directly, so the three vectors must not be resized from
    // now on. The ROM bytes were copied before this, so they need no mips_invalidate.
    mips_set_memory(board_.cpu, regions, 3);
    std::fprintf(stderr, "[KI]   CPU created, PC=0x%08X\n", board_.cpu->pc);

    if (!worker->start(settings)) {
        std::fprintf(stderr, "[KI]   Video init failed\n");
        return false;
    }
    std::fprintf(stderr, "[KI]   Reset PC=0x%08X phys=0x%08X\n", board_.cpu->pc, board_.cpu->pc & 0x1FFFFFFF);
    initialized = true;
    std::fprintf(stderr, "[KI] initialize OK\n");
    boot_log("[KI] initialize OK\n");
    return true;
}

// Inputs are active low: bits start as ones and a held key clears its bit, so player 1's bit 4
// alone gives 0xFFFFFFEF. The result stands for the whole frame.
void wolfunit_session::read_player_keys()
{
    std::array<bool, player_keys.size()> held{};
    wolfunit_held_keys(player_keys, held);
    uint32_t p1 = 0xFFFFFFFF, p2 = 0xFFFFFFFF;
    for (int bit = 0; bit < 12; ++bit) {
        if (held[bit])
            p1 &= ~(1u << bit);
        if (held[12 + bit] || (bit == 1 && held[24]))
            p2 &= ~(1u << bit);
    }
    board_.player1_inputs = p1;
    board_.player2_inputs = p2;
}

void wolfunit_session::run_frame()
{
    if (!initialized)
        return;
    mips_cpu* cpu = board_.cpu;
    boot_log("[KI] run_frame entry (frame=%d)\n", int(presented));
    read_player_keys();
    // The line raised late in the last frame stays up until here, so the CPU had the rest of that
    // frame to see it.
    if (vblank_asserted) {
        vblank_asserted = false;
        mips_clear_irq(cpu, wolfunit_vblank_irq);
    }
    const bool first_frame = frames_run == 0;
    pc_samples.clear();
    boot_log("[KI] run_frame: starting CPU loop, cycles_per_frame=%u\n", unsigned(cycles_per_frame));

    // Chunks end where the frame's loop acts on the count: each multiple of 8,000 (a PC sample when
    // a step lands on it exactly) and the first count past 1,666,666 (vertical blank).
    uint64_t cycles = 0;
    // frames_run is shared by the process, so only its first frame is traced: ten instructions go
    // one at a time to print each PC, and they charge cycles like the others.
    int traced = first_frame ? 10 : 0;
    while (cycles < cycles_per_frame) {
        if (cycles % sample_interval == 0 && pc_samples.size() < max_samples)
            pc_samples.push_back(mips_current_pc(cpu));
        // This is the next multiple strictly above cycles, so a chunk is never empty: 8,000 and
        // 8,003 both give 16,000. From 1,664,000 up to the vertical blank the end is cut to
        // 1,666,667.
        uint64_t end = (cycles / sample_interval + 1) * sample_interval;
        if (!vblank_asserted && cycles < vblank_cycle)
            end = std::min(end, vblank_cycle);
        end = std::min(end, cycles_per_frame);
        if (traced > 0) {
            const uint32_t pc_step = 10 - traced;
            cycles += mips_step(cpu);
            const uint32_t pc = mips_current_pc(cpu);
            std::fprintf(stderr, "[KI]   PC[%d]=0x%08X (phys 0x%08X)\n", int(pc_step), pc, pc & 0x1FFFFFFF);
            --traced;
        } else {
            cycles += mips_run(cpu, end - cycles);
        }
        // mips_run may overshoot the end it was given, so this tests for past the point, not for
        // equality. The loop leaves at 2,000,000 or more, so the interrupt is raised once in every
        // frame.
        if (!vblank_asserted && cycles > vblank_cycle - 1) {
            vblank_asserted = true;
            mips_set_irq(cpu, wolfunit_vblank_irq);
        }
    }
    if (first_frame)
        std::fprintf(stderr, "[KI] Frame 0: %u cycles, ide_reg_touches=%d, sector_reads=%d, PC=0x%08X\n",
                     unsigned(cycles), int(board_.ide_register_touches), int(board_.sector_reads_logged),
                     mips_current_pc(cpu));
    boot_log("[KI] run_frame: CPU loop done, ran=%u cycles, blits=%u, PC=0x%08X\n", unsigned(cycles), 0u,
             mips_current_pc(cpu));
    boot_log("[KI] run_frame: calling render_frame\n");
    wolfunit_picture(board_.main_ram.data(), board_.display_control, board_.set_id, presented, mips_current_pc(cpu),
                     pc_samples, rgba.data());
    worker->present_rgba_frame(rgba.data(), wolfunit_width, wolfunit_height, 0, 0);
    ++presented;
    boot_log("[KI] run_frame: render_frame done\n");
    // Counts frames since the last save or finished disk write; at 60 frames a second, 300 are
    // five seconds. While nothing was written save_nvram returns before resetting the count and is
    // simply called again next frame.
    if (++board_.frames_since_save >= frames_between_saves)
        save_nvram();
    ++frames_run;
}

// Each exchange takes a request and clears it, so it is reported once. Quit is tested first; an
// Escape noted at the same time stays for the next call.
std::uint8_t wolfunit_session::poll_host_requests()
{
    board_.f2_held = f2_down.load();
    // Only the parity of the presses matters: three flip the switch once, two cancel out.
    if (f3_downs.exchange(0) % 2 != 0)
        board_.f3_toggle = !board_.f3_toggle;
    if (quit_seen.exchange(false))
        return 2;
    if (escape_seen.exchange(false))
        return 1;
    return worker->host_stop_code();
}

// This and the other empty or false-returning methods below mean the session has no ROM choices,
// host actions, rebinding or settings changes to offer.
void wolfunit_session::set_rom_choices(const std::vector<rom_choice>&) {}

bool wolfunit_session::take_rom_switch_request(std::string&)
{
    return false;
}

bool wolfunit_session::host_action_pending()
{
    return false;
}

bool wolfunit_session::take_controls_request()
{
    return false;
}

void wolfunit_session::run_host_action() {}

void wolfunit_session::reload_input_bindings() {}

bool wolfunit_session::take_settings_change(emulator_settings&)
{
    return false;
}

bool wolfunit_session::is_paused() const
{
    return paused;
}

// Only recorded for is_paused; run_frame does not look at the flag.
void wolfunit_session::set_paused(bool value)
{
    paused = value;
}

void wolfunit_session::refresh_output() {}

double wolfunit_session::frame_period() const
{
    return 1.0 / 60.0;
}

std::unique_ptr<emulator_session> make_midway_session(std::shared_ptr<arcade_video_worker> worker,
                                                      std::shared_ptr<arcade_cabinet_state> cabinet)
{
    boot_log("[KI FACTORY] make_midway_session called\n");
    return std::make_unique<wolfunit_session>(std::move(worker), std::move(cabinet));
}
