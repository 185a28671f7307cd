// TMS320C25 programs put together word by word from the maker's published encodings, and the
// 8,192-byte internal ROM image (C71) that holds them. Words are big-endian in the image.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace board_kit {

class tms320c25_code {
public:
    // One-word instructions of the 0xCE group.
    enum : uint16_t {
        eint = 0xCE00, dint = 0xCE01, rovm = 0xCE02, sovm = 0xCE03, cnfd = 0xCE04, cnfp = 0xCE05,
        rsxm = 0xCE06, ssxm = 0xCE07, pac = 0xCE14, apac = 0xCE15, spac = 0xCE16, sfl = 0xCE18,
        sfr = 0xCE19, abs_ = 0xCE1B, push = 0xCE1C, pop = 0xCE1D, trap = 0xCE1E, idle = 0xCE1F,
        neg = 0xCE23, cala = 0xCE24, bacc = 0xCE25, ret = 0xCE26, cmpl = 0xCE27, rc = 0xCE30, sc = 0xCE31,
        rtc = 0xCE32, stc = 0xCE33, rol = 0xCE34, ror = 0xCE35, nop = 0xCE3F,
    };
    // Main-table operation bytes of instructions with a data operand, and of the branches.
    enum : uint8_t {
        add_ = 0x00, sub_ = 0x10, lac_ = 0x20, lar_ = 0x30, mpy_ = 0x38, lt_ = 0x3C, ltd_ = 0x3F, zalh_ = 0x40,
        zals_ = 0x41, addc_ = 0x43, subh_ = 0x44, subc_ = 0x47, addh_ = 0x48, rpt_ = 0x4B, subb_ = 0x4F,
        lst_ = 0x50, lst1_ = 0x51, mar_ = 0x55, dmov_ = 0x56, tblr_ = 0x58, tblw_ = 0x59, macd_ = 0x5C,
        mac_ = 0x5D, bc_ = 0x5E, bnc_ = 0x5F, sacl_ = 0x60, sach_ = 0x68, sar_ = 0x70, sst_ = 0x78,
        sst1_ = 0x79, spl_ = 0x7C, sph_ = 0x7D, in_ = 0x80, out_ = 0xE0, bv_ = 0xF0, bgz_ = 0xF1,
        blez_ = 0xF2, blz_ = 0xF3, bgez_ = 0xF4, bnz_ = 0xF5, bz_ = 0xF6, bnv_ = 0xF7, bbz_ = 0xF8,
        bbnz_ = 0xF9, bioz_ = 0xFA, banz_ = 0xFB, blkp_ = 0xFC, blkd_ = 0xFD, call_ = 0xFE, b_ = 0xFF,
    };

    // Operand byte of an indirect access: update 0-7 of AR(ARP), optionally then ARP = next.
    static uint8_t ind(unsigned update = 0, int next = -1)
    {
        return static_cast<uint8_t>(0x80 | (update & 7) << 4 | (next >= 0 ? 8 | (next & 7) : 0));
    }
    static uint8_t dir(unsigned offset) { return static_cast<uint8_t>(offset & 0x7F); }

    explicit tms320c25_code(uint16_t origin = 0) : origin_(origin) {}

    uint16_t here() const { return static_cast<uint16_t>(origin_ + words_.size()); }
    const std::vector<uint16_t>& words() const { return words_; }

    tms320c25_code& w(uint16_t value)
    {
        words_.push_back(value);
        return *this;
    }
    tms320c25_code& ws(std::initializer_list<uint16_t> values)
    {
        words_.insert(words_.end(), values);
        return *this;
    }
    // op is the main-table byte; for shifted forms add the shift (ADD, SUB, LAC, IN, OUT, BIT) or
    // register number (LAR, SAR, SACL, SACH) to it.
    tms320c25_code& data(unsigned op, uint8_t operand) { return w(static_cast<uint16_t>(op << 8 | operand)); }
    tms320c25_code& branch(uint8_t op, uint16_t target, uint8_t operand = 0x80)
    {
        return w(static_cast<uint16_t>(op << 8 | operand)).w(target);
    }
    tms320c25_code& lack(uint8_t k) { return w(static_cast<uint16_t>(0xCA00 | k)); }
    tms320c25_code& addk(uint8_t k) { return w(static_cast<uint16_t>(0xCC00 | k)); }
    tms320c25_code& subk(uint8_t k) { return w(static_cast<uint16_t>(0xCD00 | k)); }
    tms320c25_code& rptk(uint8_t k) { return w(static_cast<uint16_t>(0xCB00 | k)); }
    tms320c25_code& ldpk(uint16_t page) { return w(static_cast<uint16_t>(0xC800 | (page & 0x1FF))); }
    tms320c25_code& lark(unsigned n, uint8_t k) { return w(static_cast<uint16_t>(0xC000 | n << 8 | k)); }
    tms320c25_code& mpyk(int k) { return w(static_cast<uint16_t>(0xA000 | (k & 0x1FFF))); }
    tms320c25_code& adrk(uint8_t k) { return w(static_cast<uint16_t>(0x7E00 | k)); }
    tms320c25_code& spm(unsigned pm) { return w(static_cast<uint16_t>(0xCE08 | (pm & 3))); }
    tms320c25_code& cmpr(unsigned condition) { return w(static_cast<uint16_t>(0xCE50 | (condition & 3))); }
    tms320c25_code& norm(unsigned update) { return w(static_cast<uint16_t>(0xCE82 | (update & 7) << 4)); }
    // Long immediates: row 0 LRLK, 1 LALK, 2 ADLK, 3 SBLK, 4 ANDK, 5 ORK, 6 XORK.
    tms320c25_code& long_immediate(unsigned row, unsigned shift_or_register, uint16_t value)
    {
        return w(static_cast<uint16_t>(0xD000 | (shift_or_register & 0xF) << 8 | row)).w(value);
    }
    tms320c25_code& lrlk(unsigned n, uint16_t value) { return long_immediate(0, n, value); }
    tms320c25_code& lalk(uint16_t value, unsigned shift = 0) { return long_immediate(1, shift, value); }
    tms320c25_code& ork(uint16_t value, unsigned shift = 0) { return long_immediate(5, shift, value); }
    // ACC = any 32-bit value without touching a flag, through B2 words 0x60 and 0x61 (DP must be 0).
    tms320c25_code& load_acc(uint32_t value)
    {
        return lalk(static_cast<uint16_t>(value >> 16))
            .data(sacl_, dir(0x60))
            .lalk(static_cast<uint16_t>(value))
            .data(sacl_, dir(0x61))
            .data(zalh_, dir(0x60))
            .data(0x4D, dir(0x61));  // OR
    }
    // A branch to itself: the program ends here, each turn costing 8 cycles.
    tms320c25_code& halt() { return branch(b_, here()); }

    // Internal ROM image with the code at its origin, 0xFF elsewhere unless fill says otherwise.
    std::vector<uint8_t> image(uint16_t fill = 0xFFFF) const
    {
        std::vector<uint8_t> out(8192);
        for (std::size_t i = 0; i < 4096; ++i) {
            uint16_t v = fill;
            if (i >= origin_ && i - origin_ < words_.size())
                v = words_[i - origin_];
            out[2 * i] = static_cast<uint8_t>(v >> 8);
            out[2 * i + 1] = static_cast<uint8_t>(v);
        }
        return out;
    }

private:
    uint16_t origin_;
    std::vector<uint16_t> words_;
};

}  // namespace board_kit
