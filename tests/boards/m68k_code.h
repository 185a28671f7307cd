// A 680x0 program put together word by word from the manufacturer's encodings, with labels
// for the branches, and the exception vectors in front of it. Words are big-endian.
#pragma once

#include "tests/boards/board_test_kit.h"

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace board_kit {

class m68k_code {
public:
    // Condition codes of Bcc.
    enum condition : uint8_t { hi = 2, ls = 3, cc = 4, cs = 5, ne = 6, eq = 7, pl = 10, mi = 11, ge = 12, lt = 13 };

    explicit m68k_code(uint32_t origin) : origin_(origin) {}

    uint32_t here() const { return origin_ + static_cast<uint32_t>(code_.size()); }
    m68k_code& label(const std::string& name)
    {
        labels_[name] = here();
        return *this;
    }
    m68k_code& word(uint16_t value)
    {
        code_.push_back(static_cast<uint8_t>(value >> 8));
        code_.push_back(static_cast<uint8_t>(value));
        return *this;
    }
    m68k_code& long_word(uint32_t value) { return word(uint16_t(value >> 16)).word(uint16_t(value)); }

    // MOVE.B/.W/.L #imm,(xxx).L
    m68k_code& move_b_imm_abs(uint8_t value, uint32_t address) { return word(0x13FC).word(value).long_word(address); }
    m68k_code& move_w_imm_abs(uint16_t value, uint32_t address) { return word(0x33FC).word(value).long_word(address); }
    m68k_code& move_l_imm_abs(uint32_t value, uint32_t address)
    {
        return word(0x23FC).long_word(value).long_word(address);
    }
    // MOVEA.L #imm,An (A7 is the active stack pointer)
    m68k_code& movea_l_imm(uint32_t value, unsigned an) { return word(uint16_t(0x207C | (an & 7) << 9)).long_word(value); }
    // MOVE.B (xxx).L,(xxx).L
    m68k_code& move_b_abs_abs(uint32_t from, uint32_t to) { return word(0x13F9).long_word(from).long_word(to); }
    // MOVE.B (xxx).L,Dn
    m68k_code& move_b_abs(uint32_t from, unsigned dn) { return word(uint16_t(0x1039 | (dn & 7) << 9)).long_word(from); }
    // CMPI.B #imm,Dn
    m68k_code& cmpi_b(uint8_t value, unsigned dn) { return word(uint16_t(0x0C00 | (dn & 7))).word(value); }
    // MOVE.W #imm,Dn
    m68k_code& move_w_imm(uint16_t value, unsigned dn) { return word(uint16_t(0x303C | (dn & 7) << 9)).word(value); }
    // MOVE.L (xxx).L,(xxx).L
    m68k_code& move_l_abs_abs(uint32_t from, uint32_t to) { return word(0x23F9).long_word(from).long_word(to); }
    // BTST #bit,(xxx).L
    m68k_code& btst_imm_abs(uint8_t bit, uint32_t address) { return word(0x0839).word(bit).long_word(address); }
    // ADDQ.B/.W/.L #q,(xxx).L, q 1-8
    m68k_code& addq_b_abs(uint8_t q, uint32_t address) { return word(uint16_t(0x5039 | (q & 7) << 9)).long_word(address); }
    m68k_code& addq_w_abs(uint8_t q, uint32_t address) { return word(uint16_t(0x5079 | (q & 7) << 9)).long_word(address); }
    m68k_code& addq_l_abs(uint8_t q, uint32_t address) { return word(uint16_t(0x50B9 | (q & 7) << 9)).long_word(address); }
    // MOVE.W (Ay)+,(Ax)+
    m68k_code& move_w_postinc(unsigned ay, unsigned ax)
    {
        return word(uint16_t(0x30D8 | (ax & 7) << 9 | (ay & 7)));
    }
    // STOP #sr
    m68k_code& stop(uint16_t sr) { return word(0x4E72).word(sr); }
    // MOVEQ #imm,Dn
    m68k_code& moveq(int8_t value, unsigned dn) { return word(uint16_t(0x7000 | (dn & 7) << 9 | uint8_t(value))); }
    m68k_code& andi_sr(uint16_t value) { return word(0x027C).word(value); }
    m68k_code& move_sr(uint16_t value) { return word(0x46FC).word(value); }
    m68k_code& rte() { return word(0x4E73); }
    m68k_code& nop() { return word(0x4E71); }

    // BRA.S / Bcc.S to a label (8-bit displacement from the word after the opcode).
    m68k_code& bra_s(const std::string& target) { return branch(0x6000, target); }
    m68k_code& bcc_s(condition cond, const std::string& target) { return branch(uint16_t(0x6000 | cond << 8), target); }
    // BRA.S * (the branch to itself).
    m68k_code& bra_self() { return word(0x60FE); }
    // DBF Dn,label (16-bit displacement from the displacement word).
    m68k_code& dbf(unsigned dn, const std::string& target)
    {
        word(uint16_t(0x51C8 | (dn & 7)));
        fixups_.push_back({code_.size(), target, false});
        return word(0);
    }

    // The code resolved; a missing label or one out of reach throws.
    bytes build() const
    {
        bytes out = code_;
        for (const fixup& f : fixups_) {
            const auto found = labels_.find(f.target);
            if (found == labels_.end())
                throw std::runtime_error("no label " + f.target);
            const long from = long(origin_) + long(f.at) + (f.short_branch ? 1 : 0);
            const long offset = long(found->second) - from;
            if (f.short_branch) {
                if (offset < -128 || offset > 127 || offset == 0)
                    throw std::runtime_error("short branch out of reach: " + f.target);
                out[f.at] = static_cast<uint8_t>(offset);
            } else {
                if (offset < -32768 || offset > 32767)
                    throw std::runtime_error("branch out of reach: " + f.target);
                out[f.at] = static_cast<uint8_t>(offset >> 8);
                out[f.at + 1] = static_cast<uint8_t>(offset);
            }
        }
        return out;
    }
    // Writes the code at its origin into a ROM image (origin relative to the image start).
    void place(bytes& image) const
    {
        const bytes built = build();
        if (origin_ + built.size() > image.size())
            throw std::runtime_error("program larger than its ROM");
        std::copy(built.begin(), built.end(), image.begin() + origin_);
    }

private:
    struct fixup {
        std::size_t at;  // byte to patch (short: the displacement byte; long: the displacement word)
        std::string target;
        bool short_branch;
    };
    m68k_code& branch(uint16_t opcode, const std::string& target)
    {
        word(opcode);
        fixups_.push_back({code_.size() - 1, target, true});
        return *this;
    }

    uint32_t origin_;
    bytes code_;
    std::map<std::string, uint32_t> labels_;
    std::vector<fixup> fixups_;
};

// Big-endian long at address of the image (a vector, a pointer).
inline void put_long(bytes& image, uint32_t address, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        image.at(address + static_cast<uint32_t>(i)) = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// Reset vectors (initial SSP at 0, PC at 4) and, for each given level, the autovector.
inline void put_vectors(bytes& image, uint32_t ssp, uint32_t pc)
{
    put_long(image, 0, ssp);
    put_long(image, 4, pc);
}
inline void put_autovector(bytes& image, int level, uint32_t handler)
{
    put_long(image, static_cast<uint32_t>(4 * (24 + level)), handler);
}

}  // namespace board_kit
