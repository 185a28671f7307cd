/*
 * Builds 32-bit machine words at compile time or run time, so that a test can list a program as
 * plain numbers and store it in emulated memory. Nearly all encoders pass through one of two
 * packers, one for register-form words and one for words with a 16-bit immediate; jumps,
 * coprocessor words and a few fixed words are put together directly. The functions keep no state
 * and report no errors: a field that is too wide is cut to its bits, so a bad operand yields a
 * different valid-looking word. Registers are plain numbers, 0 to 31.
 */
#pragma once
// MIPS III instruction encoders by mnemonic, for hand-written test programs. Register operands in
// assembler order (rd, rs, rt / rt, rs, imm / rt, offset(base) written as rt, base, offset).
#include <cstdint>

namespace mips_code {

// Parameters follow the bit fields from high to low, not assembler order, so each encoder below
// has to reorder its operands. The top six bits stay 0, which makes fn the selector of the
// operation. For addu(3, 1, 2) the parts are 0x00200000, 0x00020000, 0x1800 and 0x21, giving
// 0x00221821.
constexpr uint32_t r_type(uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa, uint32_t fn) {
    return (rs & 31) << 21 | (rt & 31) << 16 | (rd & 31) << 11 | (sa & 31) << 6 | (fn & 63);
}
// The cast to unsigned before the mask keeps the two's complement low half and stops a negative
// immediate from spilling into the register and opcode fields: addiu(3, 1, -1) gives 0x2423FFFF.
// Values beyond 16 bits wrap silently, so 0x18000 is encoded as 0x8000.
constexpr uint32_t i_type(uint32_t op, uint32_t rs, uint32_t rt, int32_t imm) {
    return (op & 63) << 26 | (rs & 31) << 21 | (rt & 31) << 16 | (static_cast<uint32_t>(imm) & 0xFFFF);
}

// The all-zero word is also sll r0, r0, 0, so zero-filled memory executes as NOPs.
constexpr uint32_t nop() { return 0; }
constexpr uint32_t sll(uint32_t rd, uint32_t rt, uint32_t sa) { return r_type(0, rt, rd, sa, 0x00); }
constexpr uint32_t srl(uint32_t rd, uint32_t rt, uint32_t sa) { return r_type(0, rt, rd, sa, 0x02); }
constexpr uint32_t sra(uint32_t rd, uint32_t rt, uint32_t sa) { return r_type(0, rt, rd, sa, 0x03); }
// The value to shift is rt and the count register is rs, so the count comes last here, unlike the
// three-register arithmetic below, where rs comes before rt.
constexpr uint32_t sllv(uint32_t rd, uint32_t rt, uint32_t rs) { return r_type(rs, rt, rd, 0, 0x04); }
constexpr uint32_t srlv(uint32_t rd, uint32_t rt, uint32_t rs) { return r_type(rs, rt, rd, 0, 0x06); }
constexpr uint32_t srav(uint32_t rd, uint32_t rt, uint32_t rs) { return r_type(rs, rt, rd, 0, 0x07); }
constexpr uint32_t jr(uint32_t rs) { return r_type(rs, 0, 0, 0, 0x08); }
// The link register must be named, as there is no default of r31. It should differ from rs,
// because the architecture does not allow the jump to be restarted once its own source is
// overwritten.
constexpr uint32_t jalr(uint32_t rd, uint32_t rs) { return r_type(rs, 0, rd, 0, 0x09); }
// The code field in bits 6 to 25 is left 0, here and in break_.
constexpr uint32_t syscall() { return 0x0C; }
constexpr uint32_t break_() { return 0x0D; }
constexpr uint32_t sync() { return 0x0F; }
constexpr uint32_t mfhi(uint32_t rd) { return r_type(0, 0, rd, 0, 0x10); }
constexpr uint32_t mthi(uint32_t rs) { return r_type(rs, 0, 0, 0, 0x11); }
constexpr uint32_t mflo(uint32_t rd) { return r_type(0, 0, rd, 0, 0x12); }
constexpr uint32_t mtlo(uint32_t rs) { return r_type(rs, 0, 0, 0, 0x13); }
constexpr uint32_t dsllv(uint32_t rd, uint32_t rt, uint32_t rs) { return r_type(rs, rt, rd, 0, 0x14); }
constexpr uint32_t dsrlv(uint32_t rd, uint32_t rt, uint32_t rs) { return r_type(rs, rt, rd, 0, 0x16); }
constexpr uint32_t dsrav(uint32_t rd, uint32_t rt, uint32_t rs) { return r_type(rs, rt, rd, 0, 0x17); }
// There is no destination operand: multiplies and divides leave their results in HI and LO, which
// mfhi and mflo fetch.
constexpr uint32_t mult(uint32_t rs, uint32_t rt) { return r_type(rs, rt, 0, 0, 0x18); }
constexpr uint32_t multu(uint32_t rs, uint32_t rt) { return r_type(rs, rt, 0, 0, 0x19); }
// With the namespace opened by a using directive, a plain div(1, 2) could resolve to the C
// library's div(int, int); the underscore keeps the two apart.
constexpr uint32_t div_(uint32_t rs, uint32_t rt) { return r_type(rs, rt, 0, 0, 0x1A); }
constexpr uint32_t divu(uint32_t rs, uint32_t rt) { return r_type(rs, rt, 0, 0, 0x1B); }
constexpr uint32_t dmult(uint32_t rs, uint32_t rt) { return r_type(rs, rt, 0, 0, 0x1C); }
constexpr uint32_t dmultu(uint32_t rs, uint32_t rt) { return r_type(rs, rt, 0, 0, 0x1D); }
constexpr uint32_t ddiv(uint32_t rs, uint32_t rt) { return r_type(rs, rt, 0, 0, 0x1E); }
constexpr uint32_t ddivu(uint32_t rs, uint32_t rt) { return r_type(rs, rt, 0, 0, 0x1F); }
constexpr uint32_t add(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(rs, rt, rd, 0, 0x20); }
constexpr uint32_t addu(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(rs, rt, rd, 0, 0x21); }
constexpr uint32_t sub(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(rs, rt, rd, 0, 0x22); }
constexpr uint32_t subu(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(rs, rt, rd, 0, 0x23); }
// The words and, or and xor are operator tokens in C++, hence the underscores; nor is not one.
constexpr uint32_t and_(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(rs, rt, rd, 0, 0x24); }
constexpr uint32_t or_(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(rs, rt, rd, 0, 0x25); }
constexpr uint32_t xor_(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(rs, rt, rd, 0, 0x26); }
constexpr uint32_t nor(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(rs, rt, rd, 0, 0x27); }
constexpr uint32_t slt(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(rs, rt, rd, 0, 0x2A); }
constexpr uint32_t sltu(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(rs, rt, rd, 0, 0x2B); }
constexpr uint32_t dadd(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(rs, rt, rd, 0, 0x2C); }
constexpr uint32_t daddu(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(rs, rt, rd, 0, 0x2D); }
constexpr uint32_t dsub(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(rs, rt, rd, 0, 0x2E); }
constexpr uint32_t dsubu(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(rs, rt, rd, 0, 0x2F); }
// A register trap has no destination; its code field in bits 6 to 15 is left 0.
constexpr uint32_t tge(uint32_t rs, uint32_t rt) { return r_type(rs, rt, 0, 0, 0x30); }
constexpr uint32_t tgeu(uint32_t rs, uint32_t rt) { return r_type(rs, rt, 0, 0, 0x31); }
constexpr uint32_t tlt(uint32_t rs, uint32_t rt) { return r_type(rs, rt, 0, 0, 0x32); }
constexpr uint32_t tltu(uint32_t rs, uint32_t rt) { return r_type(rs, rt, 0, 0, 0x33); }
constexpr uint32_t teq(uint32_t rs, uint32_t rt) { return r_type(rs, rt, 0, 0, 0x34); }
constexpr uint32_t tne(uint32_t rs, uint32_t rt) { return r_type(rs, rt, 0, 0, 0x36); }
// Only counts 0 to 31 fit: dsll with 40 would be encoded as a shift by 8.
constexpr uint32_t dsll(uint32_t rd, uint32_t rt, uint32_t sa) { return r_type(0, rt, rd, sa, 0x38); }
constexpr uint32_t dsrl(uint32_t rd, uint32_t rt, uint32_t sa) { return r_type(0, rt, rd, sa, 0x3A); }
constexpr uint32_t dsra(uint32_t rd, uint32_t rt, uint32_t sa) { return r_type(0, rt, rd, sa, 0x3B); }
// The CPU adds 32 to the encoded count, so dsll32(3, 2, 31) shifts by 63 and a shift by 40 is
// written with sa 8.
constexpr uint32_t dsll32(uint32_t rd, uint32_t rt, uint32_t sa) { return r_type(0, rt, rd, sa, 0x3C); }
constexpr uint32_t dsrl32(uint32_t rd, uint32_t rt, uint32_t sa) { return r_type(0, rt, rd, sa, 0x3E); }
constexpr uint32_t dsra32(uint32_t rd, uint32_t rt, uint32_t sa) { return r_type(0, rt, rd, sa, 0x3F); }

// Branch offsets are in instructions, counted from the delay slot.
constexpr uint32_t bltz(uint32_t rs, int32_t off) { return i_type(1, rs, 0x00, off); }
// This group shares opcode 1, and the number in the rt position picks the operation, so these
// encoders have no rt operand.
constexpr uint32_t bgez(uint32_t rs, int32_t off) { return i_type(1, rs, 0x01, off); }
// The likely forms cancel the delay slot when the branch is not taken; the plain forms run it
// either way.
constexpr uint32_t bltzl(uint32_t rs, int32_t off) { return i_type(1, rs, 0x02, off); }
constexpr uint32_t bgezl(uint32_t rs, int32_t off) { return i_type(1, rs, 0x03, off); }
// The last operand is a signed value to compare with, not a branch distance.
constexpr uint32_t tgei(uint32_t rs, int32_t imm) { return i_type(1, rs, 0x08, imm); }
// r31 receives the link whether or not the branch is taken, so a program must save r31 first if it
// still needs it.
constexpr uint32_t bltzal(uint32_t rs, int32_t off) { return i_type(1, rs, 0x10, off); }
constexpr uint32_t bgezal(uint32_t rs, int32_t off) { return i_type(1, rs, 0x11, off); }
constexpr uint32_t bltzall(uint32_t rs, int32_t off) { return i_type(1, rs, 0x12, off); }
constexpr uint32_t bgezall(uint32_t rs, int32_t off) { return i_type(1, rs, 0x13, off); }

// The target is a full byte address, unlike a branch offset. Its low two bits and top four are
// dropped: j(0x80002000) gives 0x08000800. The CPU takes the top four bits from the delay slot's
// address, so the target must lie in the same 256 MB region.
constexpr uint32_t j(uint32_t target) { return 0x02u << 26 | (target >> 2 & 0x03FFFFFF); }
constexpr uint32_t jal(uint32_t target) { return 0x03u << 26 | (target >> 2 & 0x03FFFFFF); }
// An offset of 3 from a branch at +0 lands at +16, that is the slot at +4 plus 12 bytes; -1
// branches to itself.
constexpr uint32_t beq(uint32_t rs, uint32_t rt, int32_t off) { return i_type(0x04, rs, rt, off); }
constexpr uint32_t bne(uint32_t rs, uint32_t rt, int32_t off) { return i_type(0x05, rs, rt, off); }
constexpr uint32_t blez(uint32_t rs, int32_t off) { return i_type(0x06, rs, 0, off); }
constexpr uint32_t bgtz(uint32_t rs, int32_t off) { return i_type(0x07, rs, 0, off); }
constexpr uint32_t addi(uint32_t rt, uint32_t rs, int32_t imm) { return i_type(0x08, rs, rt, imm); }
constexpr uint32_t addiu(uint32_t rt, uint32_t rs, int32_t imm) { return i_type(0x09, rs, rt, imm); }
constexpr uint32_t slti(uint32_t rt, uint32_t rs, int32_t imm) { return i_type(0x0A, rs, rt, imm); }
// The CPU sign-extends the immediate and then compares unsigned, so -1 stands for the largest
// 64-bit value.
constexpr uint32_t sltiu(uint32_t rt, uint32_t rs, int32_t imm) { return i_type(0x0B, rs, rt, imm); }
// The logical immediates are zero-extended by the CPU, so they are taken as unsigned; the cast
// only fits i_type's parameter and changes none of the 16 bits kept.
constexpr uint32_t andi(uint32_t rt, uint32_t rs, uint32_t imm) { return i_type(0x0C, rs, rt, int32_t(imm)); }
constexpr uint32_t ori(uint32_t rt, uint32_t rs, uint32_t imm) { return i_type(0x0D, rs, rt, int32_t(imm)); }
constexpr uint32_t xori(uint32_t rt, uint32_t rs, uint32_t imm) { return i_type(0x0E, rs, rt, int32_t(imm)); }
// Takes the upper half itself, not the full constant: for 0xBF000000 pass 0xBF00, or the address
// shifted right by 16.
constexpr uint32_t lui(uint32_t rt, uint32_t imm) { return i_type(0x0F, 0, rt, int32_t(imm)); }
constexpr uint32_t mfc0(uint32_t rt, uint32_t rd) { return 0x10u << 26 | 0u << 21 | (rt & 31) << 16 | (rd & 31) << 11; }
// The general register comes first although it is the source here; rd names the COP0 register. The
// 4 in the rs position marks a move to COP0, where mfc0 has 0. mtc0(1, 12) gives 0x40816000.
constexpr uint32_t mtc0(uint32_t rt, uint32_t rd) { return 0x10u << 26 | 4u << 21 | (rt & 31) << 16 | (rd & 31) << 11; }
// Unlike the jumps, ERET has no delay slot.
constexpr uint32_t eret() { return 0x42000018u; }
// The argument fills all 26 bits below the opcode, so the caller supplies any format and register
// fields already in place.
constexpr uint32_t cop1(uint32_t fn) { return 0x11u << 26 | (fn & 0x03FFFFFF); }
constexpr uint32_t beql(uint32_t rs, uint32_t rt, int32_t off) { return i_type(0x14, rs, rt, off); }
constexpr uint32_t bnel(uint32_t rs, uint32_t rt, int32_t off) { return i_type(0x15, rs, rt, off); }
constexpr uint32_t blezl(uint32_t rs, int32_t off) { return i_type(0x16, rs, 0, off); }
constexpr uint32_t bgtzl(uint32_t rs, int32_t off) { return i_type(0x17, rs, 0, off); }
constexpr uint32_t daddi(uint32_t rt, uint32_t rs, int32_t imm) { return i_type(0x18, rs, rt, imm); }
constexpr uint32_t daddiu(uint32_t rt, uint32_t rs, int32_t imm) { return i_type(0x19, rs, rt, imm); }
// From here on, base goes into the rs field and the offset counts bytes, not instructions.
constexpr uint32_t ldl(uint32_t rt, uint32_t base, int32_t off) { return i_type(0x1A, base, rt, off); }
constexpr uint32_t ldr(uint32_t rt, uint32_t base, int32_t off) { return i_type(0x1B, base, rt, off); }
constexpr uint32_t lb(uint32_t rt, uint32_t base, int32_t off) { return i_type(0x20, base, rt, off); }
constexpr uint32_t lh(uint32_t rt, uint32_t base, int32_t off) { return i_type(0x21, base, rt, off); }
// In little-endian order a whole unaligned word takes lwr at its first byte and lwl at its last,
// such as offsets 0 and 3, both into the same rt.
constexpr uint32_t lwl(uint32_t rt, uint32_t base, int32_t off) { return i_type(0x22, base, rt, off); }
// Offsets reach from -32768 to 32767; 0x8000 would address 32768 bytes below the base.
constexpr uint32_t lw(uint32_t rt, uint32_t base, int32_t off) { return i_type(0x23, base, rt, off); }
constexpr uint32_t lbu(uint32_t rt, uint32_t base, int32_t off) { return i_type(0x24, base, rt, off); }
constexpr uint32_t lhu(uint32_t rt, uint32_t base, int32_t off) { return i_type(0x25, base, rt, off); }
constexpr uint32_t lwr(uint32_t rt, uint32_t base, int32_t off) { return i_type(0x26, base, rt, off); }
constexpr uint32_t lwu(uint32_t rt, uint32_t base, int32_t off) { return i_type(0x27, base, rt, off); }
constexpr uint32_t sb(uint32_t rt, uint32_t base, int32_t off) { return i_type(0x28, base, rt, off); }
constexpr uint32_t sh(uint32_t rt, uint32_t base, int32_t off) { return i_type(0x29, base, rt, off); }
constexpr uint32_t swl(uint32_t rt, uint32_t base, int32_t off) { return i_type(0x2A, base, rt, off); }
constexpr uint32_t sw(uint32_t rt, uint32_t base, int32_t off) { return i_type(0x2B, base, rt, off); }
constexpr uint32_t sdl(uint32_t rt, uint32_t base, int32_t off) { return i_type(0x2C, base, rt, off); }
constexpr uint32_t sdr(uint32_t rt, uint32_t base, int32_t off) { return i_type(0x2D, base, rt, off); }
constexpr uint32_t swr(uint32_t rt, uint32_t base, int32_t off) { return i_type(0x2E, base, rt, off); }
// The first operand is a five-bit operation number placed where other words hold rt, not a
// register.
constexpr uint32_t cache(uint32_t op, uint32_t base, int32_t off) { return i_type(0x2F, base, op, off); }
constexpr uint32_t ll(uint32_t rt, uint32_t base, int32_t off) { return i_type(0x30, base, rt, off); }
constexpr uint32_t lld(uint32_t rt, uint32_t base, int32_t off) { return i_type(0x34, base, rt, off); }
constexpr uint32_t ld(uint32_t rt, uint32_t base, int32_t off) { return i_type(0x37, base, rt, off); }
// A store-conditional also writes rt, with 1 on success and 0 on failure, so the stored value is
// lost from that register.
constexpr uint32_t sc(uint32_t rt, uint32_t base, int32_t off) { return i_type(0x38, base, rt, off); }
constexpr uint32_t scd(uint32_t rt, uint32_t base, int32_t off) { return i_type(0x3C, base, rt, off); }
constexpr uint32_t sd(uint32_t rt, uint32_t base, int32_t off) { return i_type(0x3F, base, rt, off); }

}  // namespace mips_code
