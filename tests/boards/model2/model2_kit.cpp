/*
 * Builds ROM files for tests by running the board's file-to-region layout backwards: each file's
 * bytes are picked out of the program or sound image, then its last four are set so that the
 * CRC-32 matches its row. The set builders walk the rows and pass each name to kit_file, which
 * looks the row up again by name, so a name placed twice gets the contents of its first row.
 * write_set then stores a finished set with its companions.
 */
#include "tests/boards/model2/model2_kit.h"

#include <set>
#include <stdexcept>

namespace model2_kit {

const row& find_row(model2_set set, const std::string& name)
{
    for (const row& r : rows(set))
        if (name == r.name)
            return r;
    throw std::out_of_range("no kit row " + name);
}

bytes kit_file(model2_set set, const std::string& name, const images& given)
{
    const row& r = find_row(set, name);
    bytes data(r.size, 0);
    if (r.region == 0) {
        // Word lane: file bytes 2i, 2i + 1 are region bytes offset + 4i, offset + 4i + 1.
        for (std::size_t i = 0; i < r.size / 2; ++i)
            for (std::size_t k = 0; k < 2; ++k) {
                const std::size_t at = r.offset + 4 * i + k;
                if (at < given.program.size())
                    data[2 * i + k] = given.program[at];
            }
    } else if (r.region == 8) {
        for (std::size_t i = 0; i < r.size; ++i) {
            // Swaps each pair of bytes: file byte 0 comes from offset + 1, file byte 1 from offset
            // + 0.
            const std::size_t at = r.offset + (i ^ 1);
            if (at < given.sound_program.size())
                data[i] = given.sound_program[at];
        }
    }
    // Forging comes last because the four bytes depend on all the others; image data dealt into
    // them is overwritten.
    board_kit::forge_crc_at(data, data.size() - 4, r.crc);
    return data;
}

rom_set complete_set(model2_set set, const images& given)
{
    rom_set out;
    std::set<std::string> written;
    for (const row& r : rows(set))
        if (r.kind == where::placed && written.insert(r.name).second)
            out.add(r.name, kit_file(set, r.name, given));
    return out;
}

rom_set companion_set(model2_set set)
{
    rom_set out;
    for (const row& r : rows(set))
        if (r.kind == where::io_companion)
            out.add(r.name, kit_file(set, r.name));
    return out;
}

std::filesystem::path write_set(const rom_set& set, model2_set id, const std::filesystem::path& dir, bool zip)
{
    const std::string name = model2_set_name(id);
    const std::filesystem::path out = zip ? set.write_zip(dir / (name + ".zip"), false) : set.write_folder(dir / name);
    // The loader looks for companions inside a game folder, or beside a game archive.
    const rom_set beside = companion_set(id);
    if (!beside.files().empty())
        beside.write_zip((zip ? dir : out) / "model1io.zip", false);
    return out;
}

bytes function_rom(const std::map<uint32_t, uint32_t>& words)
{
    // Room for 0x10000 words; at() throws for an index beyond that.
    bytes out(0x40000, 0);
    for (const auto& [index, value] : words)
        for (std::size_t k = 0; k < 4; ++k)
            out.at(4 * static_cast<std::size_t>(index) + k) = static_cast<uint8_t>(value >> (8 * k));
    return out;
}

}  // namespace model2_kit
