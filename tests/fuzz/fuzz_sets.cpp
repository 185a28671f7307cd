/*
 * Turns one fuzz input into a ROM set on disk, as a folder or zip with companion archives beside
 * or inside it, and returns the path for a loader to open. A layout byte fixes the form, then each
 * member takes a control byte and whatever operands its change needs. All of it is read from one
 * cursor in a fixed order, so adding, removing or moving a read changes what saved inputs produce.
 * Every run rebuilds the same scratch folder.
 */
#include "tests/fuzz/fuzz_sets.h"

#include "tests/catalog/rom_fixture.h"
#include "tests/fuzz/fuzz_targets.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>

namespace fs = std::filesystem;

namespace fuzz_sets {

// Little-endian: the bytes 0x34 0x12 give 0x1234. More than four would shift past the width of the
// value.
uint32_t input::number(int bytes)
{
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= uint32_t(byte()) << (8 * i);
    return value;
}

// Clamped to what is left, so a length read from the input may ask for more than there is and get
// a shorter or empty result.
bytes input::take(std::size_t n)
{
    n = std::min(n, size_ - std::min(at_, size_));
    bytes out(data_ + at_, data_ + at_ + n);
    at_ += n;
    return out;
}

namespace {

// A container being written: a folder, or a zip archive filled one member at a time.
class container {
public:
    container(fs::path path, bool zip, bool store) : path_(std::move(path)), store_(store)
    {
        if (!zip) {
            fs::create_directories(path_);
            return;
        }
        fs::create_directories(path_.parent_path());
        zip_ = zipOpen64(path_.c_str(), APPEND_STATUS_CREATE);
        if (!zip_)
            std::abort();
    }
    // Closing writes the zip's central directory, without which a reader finds no members. A
    // copied container would close the same handle twice, hence the deleted copies.
    ~container()
    {
        if (zip_)
            zipClose(zip_, nullptr);
    }
    container(const container&) = delete;
    container& operator=(const container&) = delete;

    void add(const std::string& name, const bytes& data)
    {
        if (!zip_) {
            fuzz_scratch::write(path_ / name, data.data(), data.size());
            return;
        }
        zip_fileinfo info{};
        if (zipOpenNewFileInZip64(zip_, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, store_ ? 0 : Z_DEFLATED,
                                  store_ ? 0 : 1, 0) != ZIP_OK)
            return;  // a name minizip refuses is simply not there
        if (!data.empty())
            zipWriteInFileInZip(zip_, data.data(), static_cast<unsigned>(data.size()));
        zipCloseFileInZip(zip_);
    }

private:
    fs::path path_;
    bool store_;
    zipFile zip_ = nullptr;
};

std::string upper(std::string text)
{
    // toupper is undefined for negative values, which a plain char above 0x7F may have.
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

bool is_zip_name(const std::string& name)
{
    return name.size() > 4 && name.compare(name.size() - 4, 4, ".zip") == 0;
}

// Overwrites bytes at an input-chosen offset; true when something changed.
bool patch(bytes& data, input& in)
{
    // Offset, length and content are read before the empty check, so an empty file uses up as much
    // input as a full one. The offset wraps: 0x1234 in a 0x1000-byte file lands at 0x234, and a
    // patch running past the end is cut there.
    const uint32_t offset = in.number(3);
    const bytes with = in.take(in.byte());
    if (data.empty() || with.empty())
        return false;
    const std::size_t at = offset % data.size();
    const std::size_t n = std::min(with.size(), data.size() - at);
    std::copy_n(with.begin(), n, data.begin() + static_cast<std::ptrdiff_t>(at));
    return true;
}

// The last four bytes solved so the CRC is back to crc.
void forge_back(bytes& data, uint32_t crc)
{
    // A CRC-32 needs four free bytes to be steered to a chosen value, so a shorter file keeps its
    // patched CRC, and a patch in the last four bytes is overwritten.
    if (data.size() >= 4)
        rom_fixture::forge_crc_at(data, data.size() - 4, crc);
}

}  // namespace

std::string write_fuzzed_set(const synthetic_set& set, input& in)
{
    const fs::path root = fuzz_scratch::folder() / "set";
    std::error_code ignored;
    fs::remove_all(root, ignored);
    fs::create_directories(root);

    const uint8_t layout = in.byte();
    const int form = layout & 3;  // 0 folder, 1 stored zip, 2 deflated zip, 3 folder with the files one level down
    const bool zip = form == 1 || form == 2;
    const bool store = form == 1;
    const bool upper_names = layout & 4;
    const bool homes_zipped = !(layout & 8);
    const bool homes_renamed = layout & 16;  // a companion folder without the ".zip" of its archive's name

    const fs::path set_path = root / (set.stem + (zip ? ".zip" : ""));
    const std::string prefix = form == 3 ? "disk1/" : "";
    std::map<std::string, std::unique_ptr<container>> homes;
    // Opens each home once and reuses it, since opening an archive again would create it afresh
    // and lose the members already added. The empty name is the set itself and "." the plain
    // folder around it.
    const auto home = [&](const std::string& name) -> container& {
        auto& slot = homes[name];
        if (!slot) {
            if (name.empty()) {
                slot = std::make_unique<container>(set_path, zip, store);
            } else if (name == ".") {
                slot = std::make_unique<container>(!zip && set.homes_inside_folder ? set_path : root, false, store);
            } else {
                const fs::path beside = !zip && set.homes_inside_folder ? set_path : root;
                const bool as_zip = is_zip_name(name) && homes_zipped;
                fs::path where = beside / name;
                if (!as_zip && homes_renamed)
                    where.replace_extension();
                slot = std::make_unique<container>(where, as_zip, store);
            }
        }
        return *slot;
    };
    // Made up front so the returned path exists even when every member is dropped or moved
    // elsewhere.
    home("");

    for (const member& m : set.members) {
        // Bits 0-2 pick the change, bit 3 the moved home, and the high bits refine modes 2 and 3.
        const uint8_t control = in.byte();
        const int mode = control & 7;
        const std::string& where = (control & 8) && !set.moved_home.empty() ? set.moved_home : m.home;
        std::string name = upper_names ? upper(m.name) : m.name;
        if (mode == 1)
            continue;  // dropped
        // An unchanged member with kept content is written without a copy; one that has to be made
        // goes through the switch untouched.
        if (mode == 0 && m.kept) {
            home(where).add(prefix + name, *m.kept);
            continue;
        }
        bytes data = m.kept ? *m.kept : m.make();
        switch (mode) {
        case 2: {  // resized
            // With an operand of 0xFF, control 0x02 shortens the file by one byte, 0x82 leaves it
            // 255 bytes long, 0xC2 doubles it and 0xF2 empties it. The floor at zero stops a small
            // file from wrapping to a huge size.
            const int how = control >> 4;
            const int8_t delta = static_cast<int8_t>(in.byte());
            if (how < 8)
                data.resize(static_cast<std::size_t>(std::max<long>(0, long(data.size()) + delta)), 0xA5);
            else if (how < 12)
                data.resize(static_cast<uint8_t>(delta));
            else if (how < 15)
                data.resize(data.size() * 2, 0x5A);
            else
                data.clear();
            break;
        }
        case 3: {  // patched, its CRC kept unless the input says not to
            // Taken before the patch, as it is the value to restore.
            const uint32_t crc = m.forge && !(control & 0x80) ? rom_fixture::crc_of(data) : 0;
            if (patch(data, in) && m.forge && !(control & 0x80))
                forge_back(data, crc);
            break;
        }
        case 4:  // patched and left with whatever CRC that gives
            patch(data, in);
            break;
        case 5: {  // renamed
            const uint8_t how = in.byte();
            if (how % 4 == 0)
                name = upper(m.name);
            else if (how % 4 == 1)
                name = "sub/" + name;
            else if (how % 4 == 2)
                name = "a/b/" + name;
            else
                name += static_cast<char>('0' + how % 10);
            break;
        }
        case 6:  // replaced by a few bytes of the input
            data = in.take(in.number(2) % 4096);
            break;
        case 7: {  // doubled: a damaged copy first, one level down, then the file itself
            // The copy's CRC is not restored, and in a zip its entry precedes the intact one.
            bytes copy = data;
            patch(copy, in);
            home(where).add("copy/" + name, copy);
            break;
        }
        default:
            break;
        }
        home(where).add(prefix + name, data);
    }
    homes.clear();  // archives are finished before the loader opens them
    return set_path.string();
}

}  // namespace fuzz_sets
