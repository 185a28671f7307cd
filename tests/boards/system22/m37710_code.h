// M37710 programs put together byte by byte from the maker's published encodings, with labels for
// the branches, and the 16 KiB internal ROM image (c74.bin) that holds them at 0xC000-0xFFFF.
// Operand widths follow the register-width mode the program is written for: after reset M0X0, so
// immediates of A and X are 16 bits unless SEP has set m or x.
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace board_kit {

class m37710_code {
public:
    static constexpr uint32_t rom_base = 0xC000;

    explicit m37710_code(uint16_t origin = rom_base) : origin_(origin) {}

    uint16_t here() const { return static_cast<uint16_t>(origin_ + code_.size()); }
    m37710_code& label(const std::string& name)
    {
        labels_[name] = here();
        return *this;
    }
    m37710_code& byte(uint8_t value)
    {
        code_.push_back(value);
        return *this;
    }
    m37710_code& word(uint16_t value) { return byte(static_cast<uint8_t>(value)).byte(static_cast<uint8_t>(value >> 8)); }

    // Immediate loads at the current width (16 bits by default).
    m37710_code& lda_imm(uint16_t value, bool wide = true) { return wide ? byte(0xA9).word(value) : byte(0xA9).byte(uint8_t(value)); }
    m37710_code& ldx_imm(uint16_t value, bool wide = true) { return wide ? byte(0xA2).word(value) : byte(0xA2).byte(uint8_t(value)); }
    // Absolute addresses lie in the data bank (0 after reset).
    m37710_code& lda_abs(uint16_t address) { return byte(0xAD).word(address); }
    m37710_code& lda_long(uint32_t address) { return byte(0xAF).word(uint16_t(address)).byte(uint8_t(address >> 16)); }
    m37710_code& sta_abs(uint16_t address) { return byte(0x8D).word(address); }
    m37710_code& sta_abs_x(uint16_t address) { return byte(0x9D).word(address); }
    // A 16-bit store of value at address (LDA #value; STA address).
    m37710_code& store(uint16_t address, uint16_t value) { return lda_imm(value).sta_abs(address); }
    m37710_code& clc() { return byte(0x18); }
    m37710_code& adc_imm(uint16_t value) { return byte(0x69).word(value); }
    m37710_code& inx() { return byte(0xE8); }
    m37710_code& dex() { return byte(0xCA); }
    m37710_code& nop() { return byte(0xEA); }
    m37710_code& cli() { return byte(0x58); }
    m37710_code& sei() { return byte(0x78); }
    m37710_code& rti() { return byte(0x40); }
    // SEP / CLP: set or clear the flag bits (0x20 m, 0x10 x).
    m37710_code& sep(uint8_t bits) { return byte(0xE2).byte(bits); }
    m37710_code& clp(uint8_t bits) { return byte(0xC2).byte(bits); }
    m37710_code& jmp(const std::string& target)
    {
        byte(0x4C);
        fixups_.push_back({code_.size(), target, false});
        return word(0);
    }
    m37710_code& bra(const std::string& target) { return branch(0x80, target); }
    m37710_code& bne(const std::string& target) { return branch(0xD0, target); }
    m37710_code& beq(const std::string& target) { return branch(0xF0, target); }
    // BRA to itself: the program ends here.
    m37710_code& halt() { return byte(0x80).byte(0xFE); }

    // The code at its origin in a 0x4000-byte internal ROM image, the reset vector at 0xFFFE on
    // the origin and each given vector (address, handler label) filled in.
    std::vector<uint8_t> image(const std::map<uint16_t, std::string>& vectors = {}) const
    {
        std::vector<uint8_t> out(0x4000, 0xFF);
        const std::vector<uint8_t> built = build();
        if (origin_ < rom_base || origin_ - rom_base + built.size() > 0x3F80)
            throw std::runtime_error("program outside the internal ROM");
        std::copy(built.begin(), built.end(), out.begin() + (origin_ - rom_base));
        auto put = [&out](uint16_t at, uint16_t value) {
            out[at - rom_base] = static_cast<uint8_t>(value);
            out[at - rom_base + 1] = static_cast<uint8_t>(value >> 8);
        };
        put(0xFFFE, origin_);
        for (const auto& [at, name] : vectors)
            put(at, resolve(name));
        return out;
    }

    std::vector<uint8_t> build() const
    {
        std::vector<uint8_t> out = code_;
        for (const fixup& f : fixups_) {
            const uint16_t target = resolve(f.target);
            if (f.relative) {
                const long offset = long(target) - long(origin_ + f.at + 1);
                if (offset < -128 || offset > 127)
                    throw std::runtime_error("branch out of reach: " + f.target);
                out[f.at] = static_cast<uint8_t>(offset);
            } else {
                out[f.at] = static_cast<uint8_t>(target);
                out[f.at + 1] = static_cast<uint8_t>(target >> 8);
            }
        }
        return out;
    }

private:
    struct fixup {
        std::size_t at;
        std::string target;
        bool relative;
    };
    m37710_code& branch(uint8_t opcode, const std::string& target)
    {
        byte(opcode);
        fixups_.push_back({code_.size(), target, true});
        return byte(0);
    }
    uint16_t resolve(const std::string& name) const
    {
        const auto found = labels_.find(name);
        if (found == labels_.end())
            throw std::runtime_error("no label " + name);
        return found->second;
    }

    uint16_t origin_;
    std::vector<uint8_t> code_;
    std::map<std::string, uint16_t> labels_;
    std::vector<fixup> fixups_;
};

}  // namespace board_kit
