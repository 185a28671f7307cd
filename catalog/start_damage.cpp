/*
 * Rewords the messages of a failed start so that files which are present but unreadable are called
 * damaged. It gathers the archive and, for a clone, its parent, checks the members of each against
 * their recorded CRC, then matches the bad ones to the message lines by file name. One byte budget
 * is shared by the archives, which bounds the reading.
 */
#include "catalog/start_damage.h"

#include "catalog/identify.h"
#include "romset/catalogue.h"
#include "romset/rom_archive.h"

#include <cctype>
#include <cstdint>

namespace fs = std::filesystem;

namespace {

// Reading every member of a set's archives is a failed start's cost; a far larger archive is left unread.
constexpr std::uint64_t most_bytes_read = 1ull << 30;

struct damaged_member {
    std::string name;  // the member's last component, as the boards name it
    std::string archive;
};

// Appends to found, and takes each member's size off budget, so the parent archive gets what the
// first one left. An archive whose directory cannot be listed adds nothing.
void add_damaged(const std::string& archive, std::vector<damaged_member>& found, std::uint64_t& budget)
{
    const auto listing = rom_archive::list_zip(archive);
    if (!listing) return;
    for (const rom_archive::zip_entry& entry : listing->entries) {
        if (entry.name.empty() || entry.name.back() == '/') continue;
        // Checked before the subtraction, as the unsigned budget would wrap. With 1,073,741,824
        // bytes to spend and 1,000,000,000 used, an 80,000,000-byte member ends this archive; what
        // was found so far stays.
        if (entry.size > budget) return;
        budget -= entry.size;
        std::uint32_t crc = 0;
        if (!rom_archive::zip_member_crc(archive, entry, crc) || crc != entry.crc)
            found.push_back({std::string(rom_archive::last_component(entry.name)), archive});
    }
}

// True when no letter or digit touches the span on either side. "c1.bin" is refused in "pc1.bin"
// but accepted in "a-c1.bin", as punctuation counts as an edge.
bool word_at(const std::string& line, std::size_t at, std::size_t length)
{
    const auto letter = [&](std::size_t i) { return std::isalnum(static_cast<unsigned char>(line[i])) != 0; };
    return (at == 0 || !letter(at - 1)) && (at + length >= line.size() || !letter(at + length));
}

// "missing" (or "Missing") in the line, as a word, becomes "damaged" (or "Damaged"); false when there is none.
bool say_damaged(std::string& line)
{
    // Offsets found in the lowered copy are applied to the original line, so lowering must keep
    // the length unchanged.
    const std::string lowered = rom_archive::lower_ascii(line);
    for (std::size_t at = lowered.find("missing"); at != std::string::npos; at = lowered.find("missing", at + 1)) {
        if (!word_at(line, at, 7)) continue;
        const bool capital = std::isupper(static_cast<unsigned char>(line[at])) != 0;
        line.replace(at, 7, capital ? "Damaged" : "damaged");
        return true;
    }
    return false;
}

bool names(const std::string& line, const std::string& member)
{
    // Searching on from at + 1 lets a later whole-word match count after an earlier one was part
    // of a longer name.
    for (std::size_t at = line.find(member); at != std::string::npos; at = line.find(member, at + 1))
        if (word_at(line, at, member.size())) return true;
    return false;
}

}  // namespace

std::vector<std::string> name_damaged_members(std::vector<std::string> lines, const std::string& archive_path)
{
    const fs::path path = rom_archive::from_utf8(archive_path);
    if (rom_archive::lower_extension(path) != ".zip" || !rom_archive::is_file(path)) return lines;
    std::vector<std::string> archives{archive_path};
    // An empty parent_archive marks a set without a parent, hence the test of its first character.
    if (const auto set = identify_rom_set(archive_path))
        if (const game_catalogue_entry* game = find_game(set->set_name); game && *game->parent_archive) {
            const fs::path parent = path.parent_path() / (std::string(game->parent_archive) + ".zip");
            if (parent != path && rom_archive::is_file(parent)) archives.push_back(rom_archive::to_utf8(parent));
        }
    std::vector<damaged_member> damaged;
    std::uint64_t budget = most_bytes_read;
    for (const std::string& archive : archives) add_damaged(archive, damaged, budget);
    // A line that names the member counts even if it has no "missing" to replace. Added lines are
    // searched too, so a file of the same name damaged in both archives gets one added line, for
    // the first archive.
    for (const damaged_member& member : damaged) {
        bool named = false;
        for (std::string& line : lines) {
            if (!names(line, member.name)) continue;
            named = true;
            say_damaged(line);
        }
        if (!named)
            lines.push_back(member.name + " in " + member.archive + " cannot be read (damaged or incomplete zip)");
    }
    return lines;
}
