// The boards' parsers of outside input: the ROM set loaders on synthetic sets the input lays out,
// the CHD reader, the Model 2 link's datagrams, and the saved memories each board reads back.
#include "tests/fuzz/fuzz_targets.h"

#include "boards/model1/model1_machine.h"
#include "boards/model1/model1_roms.h"
#include "boards/model2/model2_board.h"
#include "boards/model2/model2_link.h"
#include "boards/model2/model2_sets.h"
#include "boards/namco/namco_sets.h"
#include "boards/system16b/system16b_sets.h"
#include "boards/system22/system22_sets.h"
#include "boards/taitoz/taitoz_sets.h"
#include "boards/wolfunit/chd_reader.h"
#include "boards/wolfunit/wolfunit_session.h"
#include "boards/wolfunit/wolfunit_sets.h"
#include "config/paths.h"
#include "net/udp_socket.h"
#include "saves/saved_data.h"
#include "saves/system22_eeprom.h"
#include "tests/boards/model1/model1_kit.h"
#include "tests/boards/model2/model2_kit.h"
#include "tests/boards/namco/galaga_fixture.h"
#include "tests/boards/namco/system1_fixture.h"
#include "tests/boards/system16b/system16b_fixture.h"
#include "tests/boards/taitoz/taitoz_fixture.h"
#include "tests/boards/wolfunit/wolfunit_kit.h"
#include "tests/fuzz/fuzz_sets.h"
#include "tests/support/recorded_link_sends.h"

#include <array>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using fuzz_sets::bytes;
using fuzz_sets::input;
using fuzz_sets::member;
using fuzz_sets::synthetic_set;

namespace {

// A set whose files are small enough to keep: each member hands out a copy.
synthetic_set kept_set(const std::string& stem, const std::vector<board_kit::rom_file>& files, bool forge)
{
    // Each member leaves its maker function empty and shares ownership of a copied buffer, so the
    // set stays usable after the caller's file list is gone. The forge flag goes unchanged to
    // every member.
    synthetic_set set;
    set.stem = stem;
    for (const board_kit::rom_file& file : files) {
        set.members.push_back({file.name, {}, std::make_shared<const bytes>(file.data), forge, ""});
    }
    return set;
}

// These members keep no bytes: each holds a function that builds its file when called. Kinds run
// from 1 to 4 and map to slots 0 to 3, so a kind outside that range would index past the array.
const synthetic_set& model1_set(model1_set_kind kind)
{
    // Built on the first call and kept for the process, so the returned reference stays valid from
    // one input to the next.
    static const std::array<synthetic_set, 4> sets = [] {
        std::array<synthetic_set, 4> out;
        for (model1_set_kind k = 1; k <= 4; ++k) {
            synthetic_set& set = out[k - 1];
            set.stem = model1_set_name(k);
            set.moved_home = "vr.zip";  // vformula's parent, beside it
            // Several rows can name the same file; only the first insertion of a name succeeds,
            // which keeps each file in the set once.
            std::set<std::string> seen;
            for (const model1_kit::row& r : model1_kit::rows(k))
                if (seen.insert(r.name).second) {
                    // The function outlives this loop, so it captures its own copy of the name and
                    // of the kind instead of referring to the row.
                    const std::string name = r.name;
                    set.members.push_back({name, [k, name] { return model1_kit::kit_file(k, name); }, nullptr, true, ""});
                }
        }
        return out;
    }();
    return sets[kind - 1];
}

// Works as model1_set does, for ids 1 to 7 in slots 0 to 6, but a member can also carry a home
// archive of its own.
const synthetic_set& model2_set_of(model2_set id)
{
    static const std::array<synthetic_set, 7> sets = [] {
        std::array<synthetic_set, 7> out;
        for (int i = 1; i <= 7; ++i) {
            const auto id = static_cast<model2_set>(i);
            synthetic_set& set = out[i - 1];
            set.stem = model2_set_name(id);
            set.moved_home = id == model2_set::srallyc ? "segabill.zip" : "model1io.zip";
            set.homes_inside_folder = true;  // a game folder holds its companions
            std::set<std::string> seen;
            for (const model2_kit::row& r : model2_kit::rows(id))
                if (seen.insert(r.name).second) {
                    const std::string name = r.name;
                    // Only I/O companion rows name an archive here; the others pass an empty home.
                    // This is separate from moved_home, so srallyc's companion rows still name
                    // model1io.zip.
                    const std::string home = r.kind == model2_kit::where::io_companion ? "model1io.zip" : "";
                    set.members.push_back({name, [id, name] { return model2_kit::kit_file(id, name); }, nullptr, true, home});
                }
        }
        return out;
    }();
    return sets[static_cast<std::size_t>(id) - 1];
}

// Fills a buffer with 1, 8, 15 and so on, wrapping at 256: index 36 gives 253 and index 37 gives
// 4. As 7 is odd, any 256 consecutive bytes are all different, and the pattern then repeats.
bytes counting(std::size_t size)
{
    bytes out(size);
    for (std::size_t i = 0; i < size; ++i)
        out[i] = static_cast<uint8_t>(i * 7 + 1);
    return out;
}

// The fixtures are expensive enough in bytes to build once; every input then reuses the same
// buffers through the members' shared pointers.
const std::vector<synthetic_set>& system16b_sets()
{
    namespace fx = system16b_fixture;
    static const std::vector<synthetic_set> sets{
        kept_set("aliensyn", fx::aliensyn(counting(0x30000), counting(0x8000)).files(), false),
        kept_set("altbeast", fx::altbeast(counting(0x40000), counting(fx::mcu_size()), counting(0x8000)).files(),
                 false),
        kept_set("shinobi4", fx::shinobi4(counting(0x40000)).files(), false),
    };
    return sets;
}

// Unlike the System 16B sets, these are built with the forge flag on.
const std::vector<synthetic_set>& namco_sets()
{
    static const std::vector<synthetic_set> sets{
        kept_set("galaga", galaga_fixture::set_files(), true),
        kept_set("pacmania", system1_fixture::pacmania_files(), true),
        kept_set("galaga88", system1_fixture::galaga88_files(), true),
    };
    return sets;
}

const std::vector<synthetic_set>& wolfunit_sets()
{
    static const std::vector<synthetic_set> sets = [] {
        std::vector<synthetic_set> out;
        // Boot names, chip lists and stems are parallel arrays: index 0 is kinst and index 1 is
        // kinst2, so a change to one must keep the order of the others.
        const char* boots[2] = {"ki-l15d.u98", "ki2-l14.u98"};
        const std::array<std::array<const char*, 8>, 2> chips{{
            {"u10-l1", "u11-l1", "u12-l1", "u13-l1", "u33-l1", "u34-l1", "u35-l1", "u36-l1"},
            {"ki2_l1.u10", "ki2_l1.u11", "ki2_l1.u12", "ki2_l1.u13", "ki2_l1.u33", "ki2_l1.u34", "ki2_l1.u35",
             "ki2_l1.u36"},
        }};
        const std::string stems[2] = {"kinst", "kinst2"};
        for (int k = 0; k < 2; ++k) {
            // The boot image comes first, followed by the eight chips, which all get their
            // contents from the same call and differ only in name.
            std::vector<board_kit::rom_file> files{{boots[k], wolfunit_kit::image_of({0x1000FFFF, 0})}};
            for (const char* chip : chips[k])
                files.push_back({chip, wolfunit_kit::counting_chip()});
            synthetic_set set = kept_set(stems[k], files, false);
            // The disc is appended by hand because kept_set gives every member an empty home,
            // while this one needs its own.
            set.members.push_back(
                {stems[k] + ".chd", {}, std::make_shared<const bytes>(wolfunit_kit::lzma_disc(counting(512), 4)), false, "."});
            set.moved_home = "chd";  // the CHD folder the loader is given
            set.homes_inside_folder = true;  // a folder set's disc lies in it
            out.push_back(std::move(set));
        }
        return out;
    }();
    return sets;
}

// Removes what a harness left, so every input starts from the same files.
void clear(const fs::path& path)
{
    // The error_code overload reports failure without throwing, and a path that does not exist is
    // no error, so this can run before anything has been written.
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

}  // namespace

int fuzz_model1_roms(const uint8_t* data, std::size_t size)
{
    fuzz_scratch::folder();
    input in(data, size);
    // One byte picks the set and the rest shapes its files: byte 0 gives kind 1, byte 5 gives kind
    // 2. The result stays within the 1 to 4 that model1_set needs.
    const model1_set_kind kind = static_cast<model1_set_kind>(1 + in.byte() % 4);
    const std::string path = fuzz_sets::write_fuzzed_set(model1_set(kind), in);
    const model1_rom_images images = load_model1_roms(path);
    // The answer is dropped: incomplete images are an expected outcome, and the check only has to
    // run to its end on them.
    images.is_complete();
    return 0;
}

int fuzz_model2_roms(const uint8_t* data, std::size_t size)
{
    fuzz_scratch::folder();
    input in(data, size);
    // The remainder plus one stays within 1 to 7, the range model2_set_of can index: byte 9 gives
    // id 3.
    const auto id = static_cast<model2_set>(1 + in.byte() % 7);
    const std::string path = fuzz_sets::write_fuzzed_set(model2_set_of(id), in);
    const model2_rom_load_result result = load_model2_roms(path);
    result.images.check_sizes();
    return 0;
}

int fuzz_system16b_roms(const uint8_t* data, std::size_t size)
{
    fuzz_scratch::folder();
    input in(data, size);
    const auto& sets = system16b_sets();
    // The selector byte is drawn while the arguments are evaluated, before the writer reads on.
    // With three sets, byte 4 picks index 1, altbeast.
    const std::string path = fuzz_sets::write_fuzzed_set(sets[in.byte() % sets.size()], in);
    const system16b_rom_set set = load_system16b_roms(path);
    system16b_rom_set_usable(set);
    return 0;
}

int fuzz_taitoz_roms(const uint8_t* data, std::size_t size)
{
    fuzz_scratch::folder();
    // There is one set here, so no byte goes on choosing it and the whole input shapes the files.
    static const synthetic_set set = kept_set("contcirc", taitoz_fixture::set_files().files(), false);
    input in(data, size);
    const std::string path = fuzz_sets::write_fuzzed_set(set, in);
    taitoz::find_rom_set(path).is_complete();
    return 0;
}

int fuzz_namco_roms(const uint8_t* data, std::size_t size)
{
    fuzz_scratch::folder();
    input in(data, size);
    const auto& sets = namco_sets();
    // The first byte modulo the three sets picks one: 0 is galaga, 1 pacmania, 2 galaga88.
    const std::string path = fuzz_sets::write_fuzzed_set(sets[in.byte() % sets.size()], in);
    load_namco_roms(path).detected_complete();
    return 0;
}

int fuzz_wolfunit_roms(const uint8_t* data, std::size_t size)
{
    fuzz_scratch::folder();
    input in(data, size);
    const auto& sets = wolfunit_sets();
    const std::string path = fuzz_sets::write_fuzzed_set(sets[in.byte() % sets.size()], in);
    std::error_code ignored;
    // A folder set has its chd folder inside it and an archive has it alongside: x/kinst gives
    // x/kinst/chd, x/kinst.zip gives x/chd. A failed directory test counts as an archive.
    const fs::path chd_folder = (fs::is_directory(path, ignored) ? fs::path(path) : fs::path(path).parent_path()) / "chd";
    const wolfunit_rom_set set = load_wolfunit_roms(path, chd_folder.string());
    if (!set.disc_path.empty()) {
        // The session's next step: the disc found is opened and its first sectors read.
        const chd_image disc = open_chd(set.disc_path);
        // Room for exactly the eight 512-byte sectors requested below; the two numbers must change
        // together.
        std::vector<uint8_t> sectors(8 * 512);
        if (disc.error.empty())
            read_disk_sectors(set.disc_path, disc, 0, sectors.data(), 8);
    }
    return 0;
}

// A disc image as the session opens it, then reads the input's sector ranges from it.
int fuzz_chd(const uint8_t* data, std::size_t size)
{
    const fs::path path = fuzz_scratch::folder() / "chd" / "kinst.chd";
    fuzz_scratch::write(path, data, size);
    const chd_image image = open_chd(path.string());
    if (!image.error.empty())
        return 0;
    // Sector ranges from the header's spare SHA-1 fields: first sector and count, a few times over.
    std::vector<uint8_t> sectors(64 * 512);
    // Whole sectors only: 1000 logical bytes count as one. A disc shorter than a sector gives 0,
    // which the modulo below has to guard against.
    const uint64_t total = image.logical_bytes / 512;
    read_disk_sectors(path.string(), image, 0, sectors.data(), std::min<uint64_t>(total, 64));
    // Each range takes three bytes, starting at 84, 87 and so on up to 120, so at most 13 ranges
    // are read. An input shorter than 87 bytes gives none.
    for (std::size_t at = 84; at + 3 <= std::min<std::size_t>(size, 124); at += 3) {
        // The first two bytes are big-endian and wrapped into the disc: 01 02 is 258, which on a
        // 100-sector disc starts at sector 58.
        const uint64_t first = total ? (uint64_t(data[at]) << 8 | data[at + 1]) % total : 0;
        // The count is 1 to 64, so it fits the buffer, but it is not clipped to the disc: a range
        // starting at the last sector can ask for 63 beyond the end.
        const uint64_t count = 1 + data[at + 2] % 64;
        read_disk_sectors(path.string(), image, first, sectors.data(), count);
    }
    return 0;
}

// Datagrams from two loopback senders to a cabinet's link, each read as the board's frame reads them.
int fuzz_model2_link_datagram(const uint8_t* data, std::size_t size)
{
    // Both sockets are opened once and serve every input. Port 0 lets the system choose free
    // ports, and a failure aborts because the harness would otherwise run without delivering
    // anything.
    struct senders {
        int fd[2];
        senders()
        {
            for (int& s : fd) {
                s = net::open_udp_socket();
                if (s == net::invalid_socket || !net::set_nonblocking(s) ||
                    !net::bind_ipv4(s, net::loopback_address(), 0))
                    std::abort();
            }
        }
    };
    static const senders from;
    input in(data, size);
    const uint8_t setup = in.byte();
    model2_link link;
    std::vector<model2_link_destination> sent;
    // Holds on to the link and the list, so it is declared after both and is destroyed before
    // either.
    const recorded_link_sends recorded(link, sent);
    link.enabled = true;
    // Setup 0x4D (77) gives node 6. For the count, 77 >> 3 is 9, whose remainder by 7 makes 4,
    // raised to 6 so that the node is never above the count. Bit 6 makes the countdown 0, and the
    // clear bit 7 leaves the peer unnamed.
    link.node = static_cast<uint8_t>(1 + setup % 8);
    link.count = static_cast<uint8_t>(std::max<int>(link.node, 2 + (setup >> 3) % 7));
    link.countdown = static_cast<uint16_t>(setup & 0x40 ? 0 : 2);
    link.peer_named = setup & 0x80;
    // The first sender is the configured peer. The second shares its address but not its port, so
    // the input can also send from a source that is not the peer.
    link.peer_port = net::bound_port(from.fd[0]);
    link.peer_address = net::loopback_address();
    if (!link.open_socket())
        return 0;
    // The port can be asked for only once open_socket has succeeded; the datagrams below are
    // addressed to it.
    const uint16_t port = net::bound_port(link.socket);
    std::vector<uint8_t> comm(model2_link::comm_ram_needed, 0);
    for (int datagrams = 0; datagrams < 16 && !in.empty(); ++datagrams) {
        const uint8_t how = in.byte();
        // Lengths run from 0 to one byte more than a whole datagram, so short, exact and overlong
        // ones all occur.
        bytes datagram = in.take(in.number(2) % (model2_link_datagram::size + 2));
        if (how & 2) {
            // A well-formed header, so the input spends its bytes past it.
            uint8_t header[model2_link_datagram::size];
            model2_link_datagram made;
            // Gives 0 to 8, so a sender can claim node 0, which the link itself is never given
            // above.
            made.node = static_cast<uint8_t>(in.byte() % 9);
            made.flags = in.byte();
            made.sequence = in.number(4);
            made.length = how & 4 ? in.number(4) : static_cast<uint32_t>(model2_link_datagram::payload_size);
            std::vector<uint8_t> payload(model2_link_datagram::payload_size, 0);
            // The bytes drawn earlier become the payload, cut to its size or followed by zeros.
            std::copy_n(datagram.begin(), std::min(datagram.size(), payload.size()), payload.begin());
            made.write(header, payload.data());
            datagram.assign(header, header + model2_link_datagram::size);
            // Cuts 1 to 16 bytes off the end, leaving a datagram whose header is well formed but
            // whose payload is incomplete.
            if (how & 8)
                datagram.resize(datagram.size() - 1 - in.byte() % 16);
        }
        net::send_datagram(from.fd[how & 1], datagram.data(), datagram.size(), net::loopback_address(), port);
        // Bit 4 chooses which of the link's two entry points takes the datagram just sent, so one
        // input can mix them.
        if (how & 16)
            link.service(comm);
        else
            link.receive_blocks(comm);
        link.read_fg(comm, 0, 0, static_cast<uint32_t>(datagrams));
    }
    // What the link sent back waits on the first sender; nothing reads it.
    uint8_t drain[model2_link_datagram::size + 1];
    uint32_t address = 0;
    uint16_t sender_port = 0;
    // The sender sockets outlive this input, so replies left queued would pile up across the run.
    // The loop ends only because the socket is nonblocking and an empty queue returns a negative
    // value.
    while (net::receive_datagram(from.fd[0], drain, sizeof drain, address, sender_port) >= 0) {
    }
    return 0;
}

// A Model 1 cabinet's .nv file: the first byte picks the set and whether its defaults region is there.
int fuzz_model1_nv(const uint8_t* data, std::size_t size)
{
    fuzz_scratch::folder();
    if (size == 0)
        return 0;
    // Modulo 5 lets kind 0 through as well, unlike the ROM harness, so the machine is also loaded
    // with a kind outside 1 to 4.
    const model1_set_kind kind = static_cast<model1_set_kind>(data[0] % 5);
    const fs::path folder = config_directory() / "VELK" / "nvram";
    {
        // The inner block ends the machine's life before its folder is removed.
        model1_machine machine;
        machine.images.kind = kind;
        if (data[0] & 0x80)
            machine.images.regions[11].assign(0x4000, 0x3C);
        std::string name = model1_set_name(kind);
        // A kind without a name still needs a file to load. This name has to agree with the one
        // load_nvram looks for, or the input would be written and not read.
        if (name.empty())
            name = "model1-unknown";
        fuzz_scratch::write(folder / (name + ".nv"), data + 1, size - 1);
        machine.load_nvram();
    }
    clear(folder);
    return 0;
}

// A Model 2 cabinet's saved memories: the first byte picks the set and the default EEPROM, two
// length bytes split the rest into its backup RAM, EEPROM and I/O board EEPROM files. One board
// per set serves the run (making its memories is most of the cost): a load sets all it reads.
int fuzz_model2_nvram(const uint8_t* data, std::size_t size)
{
    fuzz_scratch::folder();
    // The board keeps a pointer to the images beside it. The static array never moves them, and
    // the member order destroys the board first.
    struct cabinet {
        model2_rom_images images;
        std::unique_ptr<model2_board> board;
    };
    static std::array<cabinet, 7> cabinets;
    input in(data, size);
    const uint8_t setup = in.byte();
    // The flag bits count in the remainder too. Setup 0x83 is 131, which picks slot 5 and set id
    // 6, with a default EEPROM present and an EEPROM file written.
    cabinet& c = cabinets[setup % 7];
    // Runs on a set's first use only. The images and profile are in place before
    // install_cabinet_regions is called.
    if (!c.board) {
        c.images.set_id = static_cast<model2_set>(1 + setup % 7);
        const model2_set_profile profile = model2_set_profile_of(c.images.set_id);
        if (profile.profile_kind == 4 || profile.profile_kind == 5)
            c.images.io_board_rom.assign(65536, 0);
        c.board = std::make_unique<model2_board>();
        c.board->images = &c.images;
        c.board->profile = profile;
        c.board->install_cabinet_regions();
    }
    // Set anew for every input, because the cabinet still holds what an earlier one left: 0x80
    // bytes of 0x42, or nothing.
    c.images.default_eeprom.assign(setup & 0x80 ? 0x80 : 0, 0x42);
    const uint32_t backup_bytes = in.number(2);
    const uint32_t eeprom_bytes = in.number(1);
    const fs::path folder = c.board->nvram_folder();
    clear(folder);
    const bytes backup = in.take(backup_bytes);
    const bytes eeprom = in.take(eeprom_bytes);
    // Asking for the full input size takes whatever the two earlier pieces left, possibly nothing.
    const bytes io = in.take(size);
    fuzz_scratch::write(folder / "backup1", backup.data(), backup.size());
    // Bit 6 leaves the file out altogether, which is a different case for the loader from an empty
    // file.
    if (!(setup & 0x40))
        fuzz_scratch::write(folder / "eeprom", eeprom.data(), eeprom.size());
    fuzz_scratch::write(folder / "ioboard_eeprom", io.data(), io.size());
    c.board->load_nvram_files();
    clear(folder);
    return 0;
}

// A System 22 board EEPROM: the first byte picks the set.
int fuzz_system22_eeprom(const uint8_t* data, std::size_t size)
{
    fuzz_scratch::folder();
    if (size == 0)
        return 0;
    const std::string set = system22_set_name(static_cast<system22_set>(1 + data[0] % 10));
    const fs::path path = system22_eeprom_path(set);
    // A one-byte input writes an empty file, so the loader meets that case as well as short and
    // overlong ones.
    fuzz_scratch::write(path, data + 1, size - 1);
    std::vector<uint8_t> eeprom(system22_eeprom_size, 0xFF);
    load_system22_eeprom(set, eeprom.data(), eeprom.size());
    clear(path.parent_path());
    return 0;
}

// The Wolf unit's written-sector file: the first byte picks the set. One session serves the run
// (making its memories is most of the cost), its sectors cleared before each load.
int fuzz_wolfunit_nvram(const uint8_t* data, std::size_t size)
{
    fuzz_scratch::folder();
    if (size == 0)
        return 0;
    static wolfunit_session session(nullptr, nullptr);
    const wolfunit_set_id id = static_cast<wolfunit_set_id>(1 + data[0] % 2);
    const fs::path path = wolfunit_nvram_path(wolfunit_set_name(id));
    // The id must be set before load_nvram and must match the set whose path was built above,
    // since the session is shared and may still carry the other set's id.
    session.board().set_id = id;
    session.board().written_sectors.clear();
    fuzz_scratch::write(path, data + 1, size - 1);
    session.load_nvram();
    clear(path.parent_path());
    return 0;
}
