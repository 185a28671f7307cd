#pragma once
// The Wolf unit's test sets: a boot ROM and sound chips by their exact names, written as a folder
// or a zip beside a CHD disc image (lzma hunks from the CHD writer), and the boot programs the
// tests run, put together from the instruction encoders with labels for their branches.
#include <cstdint>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/boards/rom_set_kit.h"
#include "tests/boards/wolfunit/chd_writer.h"
#include "tests/boards/wolfunit/mips_code.h"

namespace wolfunit_kit {

using board_kit::bytes;

constexpr std::size_t rom_bytes = 524288;

// MIPS words at the start of a 512 KiB image, the rest zero.
inline bytes image_of(const std::vector<uint32_t>& words, std::size_t size = rom_bytes)
{
    bytes out(size, 0);
    for (std::size_t i = 0; i < words.size(); ++i)
        for (int b = 0; b < 4; ++b)
            out[4 * i + std::size_t(b)] = uint8_t(words[i] >> (8 * b));
    return out;
}

// A sound chip whose byte k is k & 0xFF.
inline bytes counting_chip(std::size_t size = rom_bytes)
{
    bytes out(size);
    for (std::size_t k = 0; k < size; ++k)
        out[k] = uint8_t(k);
    return out;
}

// A kinst set: the boot ROM "ki-l15d.u98", the chip "u10-l1" and the seven other sound chips erased (0xFF, as the
// board fills a chip it does not get), so the set is whole and sounds as u10-l1 alone.
inline board_kit::rom_set kinst_set(const std::vector<uint32_t>& boot)
{
    board_kit::rom_set set({{"ki-l15d.u98", image_of(boot)}, {"u10-l1", counting_chip()}});
    for (const char* chip : {"u11-l1", "u12-l1", "u13-l1", "u33-l1", "u34-l1", "u35-l1", "u36-l1"})
        set.add(chip, bytes(rom_bytes, 0xFF));
    return set;
}

// A hard-disk CHD of `hunks` 4 KiB hunks: hunk 0 lzma-compressed with `first` (zero-filled to a
// hunk), the others stored zeros.
inline std::vector<uint8_t> lzma_disc(const bytes& first, std::size_t hunks = 16)
{
    chd_layout layout;
    layout.codecs = {chd_fourcc("lzma"), 0, 0, 0};
    std::vector<chd_hunk> list(hunks);
    for (chd_hunk& h : list)
        h.bytes.assign(layout.hunk_bytes, 0);
    list[0].kind = chd_hunk::codec;
    std::copy(first.begin(), first.begin() + std::ptrdiff_t(std::min<std::size_t>(first.size(), layout.hunk_bytes)),
              list[0].bytes.begin());
    layout.logical_bytes = uint64_t(hunks) * layout.hunk_bytes;
    return chd_compressed_image(layout, list).file;
}

// Instruction words with labels; a branch to a label is fixed up when the program is built.
class program {
public:
    explicit program(uint32_t origin) : origin_(origin) {}
    program& operator()(uint32_t word)
    {
        words_.push_back(word);
        return *this;
    }
    program& label(const std::string& name)
    {
        labels_[name] = words_.size();
        return *this;
    }
    // A conditional branch (encoded with offset 0) to a label, then its delay slot.
    program& branch(uint32_t encoded, const std::string& target)
    {
        fixups_.push_back({words_.size(), target});
        words_.push_back(encoded);
        words_.push_back(mips_code::nop());
        return *this;
    }
    program& load_immediate(uint32_t reg, uint32_t value)
    {
        words_.push_back(mips_code::lui(reg, value >> 16));
        words_.push_back(mips_code::ori(reg, reg, value & 0xFFFF));
        return *this;
    }
    // Pads with zeros up to the address; throws when already past it.
    program& at(uint32_t address)
    {
        if (address < here())
            throw std::runtime_error("program already past the address");
        words_.resize((address - origin_) / 4, 0);
        return *this;
    }
    uint32_t here() const { return origin_ + 4 * uint32_t(words_.size()); }
    uint32_t address_of(const std::string& name) const { return origin_ + 4 * uint32_t(labels_.at(name)); }

    std::vector<uint32_t> build() const
    {
        std::vector<uint32_t> out = words_;
        for (const auto& [at, target] : fixups_) {
            const auto found = labels_.find(target);
            if (found == labels_.end())
                throw std::runtime_error("no label " + target);
            const int32_t offset = int32_t(found->second) - int32_t(at + 1);
            out[at] = (out[at] & 0xFFFF0000u) | (uint32_t(offset) & 0xFFFF);
        }
        return out;
    }

private:
    uint32_t origin_;
    std::vector<uint32_t> words_;
    std::map<std::string, std::size_t> labels_;
    std::vector<std::pair<std::size_t, std::string>> fixups_;
};

// IDE task-file registers through kseg1.
constexpr uint32_t ide_base = 0xB0000100;
constexpr uint32_t reg_count = 0x10, reg_sector = 0x18, reg_cyl_low = 0x20, reg_cyl_high = 0x28, reg_head = 0x30,
                   reg_command = 0x38;

// Sets the task file for `count` sectors from LBA `lba` (below 256) and issues `command`; uses t0, t1.
inline void ide_command(program& p, uint32_t lba, uint32_t count, uint32_t command)
{
    using namespace mips_code;
    p.load_immediate(8, ide_base);
    p(addiu(9, 0, int32_t(count)))(sw(9, 8, reg_count));
    p(addiu(9, 0, int32_t(lba)))(sw(9, 8, reg_sector));
    p(sw(0, 8, reg_cyl_low))(sw(0, 8, reg_cyl_high));
    p(addiu(9, 0, 0xE0))(sw(9, 8, reg_head));
    p(addiu(9, 0, int32_t(command)))(sw(9, 8, reg_command));
}

// Reads `halfwords` data words into memory from `destination` on; uses t0, t2, t3, t4.
inline void ide_read_into(program& p, uint32_t destination, uint32_t halfwords, const std::string& loop)
{
    using namespace mips_code;
    p.load_immediate(8, ide_base).load_immediate(10, destination);
    p(addiu(11, 0, int32_t(halfwords)));
    p.label(loop)(lhu(12, 8, 0))(sh(12, 10, 0))(addiu(10, 10, 2))(addiu(11, 11, -1));
    p.branch(bne(11, 0, 0), loop);
}

// The boot ROM of the end-to-end set: 8 sectors from LBA 0 into RAM at physical 0, then a jump
// to the loaded program's entry at 0x80000200.
inline std::vector<uint32_t> disc_boot_program()
{
    using namespace mips_code;
    program p(0xBFC00000);
    ide_command(p, 0, 8, 0x20);
    ide_read_into(p, 0xA0000000, 8 * 256, "copy");
    p.load_immediate(13, 0x80000200)(jr(13))(nop());
    return p.build();
}

constexpr uint32_t color_top = 0x1110;     // 15-bit (16, 8, 4)
constexpr uint32_t color_bottom = 0x281F;  // 15-bit (31, 0, 10)
constexpr uint32_t frame_counter = 0x80002000;

// The program the boot ROM loads from the disc (4 KiB at physical 0): it paints rows 0-119 with
// color_top, counts one vertical-blank interrupt a frame (the handler masks the line and the loop
// unmasks it once the line has dropped), and at the 60th paints rows 120-239 with color_bottom and
// writes sector 100 as 256 x 0x5AA5.
inline bytes disc_program()
{
    using namespace mips_code;
    program p(0x80000000);
    p.at(0x80000180);  // interrupt vector: count, mask IM2, return
    p.load_immediate(26, frame_counter)(lw(27, 26, 0))(addiu(27, 27, 1))(sw(27, 26, 0));
    p(mfc0(27, 12)).load_immediate(26, 0xFFFFFBFF)(and_(27, 27, 26))(mtc0(27, 12))(eret());
    p.at(0x80000200);
    const auto paint = [&](uint32_t first_row, uint32_t color, const std::string& loop) {
        p.load_immediate(8, 0x80030000 + 640 * first_row).load_immediate(9, color << 16 | color);
        p(addiu(10, 0, 120 * 160));
        p.label(loop)(sw(9, 8, 0))(addiu(8, 8, 4))(addiu(10, 10, -1));
        p.branch(bne(10, 0, 0), loop);
    };
    paint(0, color_top, "paint_top");
    p.load_immediate(14, 0x401)(mtc0(14, 12));  // IE with the vertical-blank line, BEV and ERL off
    p(addiu(15, 0, 0));                         // frames seen
    p.label("wait").load_immediate(16, frame_counter)(lw(17, 16, 0));
    p.branch(beq(17, 15, 0), "wait");
    p(addu(15, 17, 0));
    p.label("drop")(mfc0(18, 13))(andi(18, 18, 0x400));
    p.branch(bne(18, 0, 0), "drop");
    p(mtc0(14, 12))(addiu(19, 0, 60));
    p.branch(bne(15, 19, 0), "wait");
    paint(120, color_bottom, "paint_bottom");
    ide_command(p, 100, 1, 0x30);
    p(ori(9, 0, 0x5AA5))(addiu(10, 0, 256));
    p.label("write")(sh(9, 8, 0))(addiu(10, 10, -1));
    p.branch(bne(10, 0, 0), "write");
    p(j(p.address_of("wait")))(nop());
    return image_of(p.build(), 4096);
}

}  // namespace wolfunit_kit
