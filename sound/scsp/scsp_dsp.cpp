/*
 * Holds the effect program, its coefficients and its addresses as written through the register
 * window, and runs the program once per step() call. Program words are decoded as they arrive, but
 * the number of steps to run is worked out only at the commit write; until the first one, step()
 * just clears the slot sends. Inside step(), program steps pass values on through the accumulator,
 * the latches and the memory register, so the order of statements in the loop is part of the
 * result. TEMP and the delay ring move with mdec_ct_, which falls by one per sample.
 */
#include "sound/scsp/scsp_dsp.h"

#include <algorithm>
#include <bit>

namespace scsp {
namespace {

// Keeps the low 24 bits and copies bit 23 upwards, so values wrap instead of saturating: 0x800000
// becomes -0x800000.
int32_t sx24(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v) << 8) >> 8; }

}  // namespace

// Assigning a fresh object also drops the ring setting and the program: set_ring and the commit
// write have to come again afterwards.
void scsp_dsp::reset(uint8_t* sound_ram, size_t ram_size) {
  *this = scsp_dsp{};
  ram_ = sound_ram;
  ram_size_ = ram_size;
}

void scsp_dsp::set_ring(uint32_t rbp, uint32_t length) {
  rbp_ = rbp;
  // step() wraps ring addresses with the mask ring_length_ - 1, which suits powers of two only. A
  // length of 0 would make that mask all ones; 1 makes it 0.
  ring_length_ = length == 0 ? 1 : length;
}

void scsp_dsp::write_register(uint32_t offset, uint16_t word) {
  if (offset >= 0x700 && offset < 0x780) {
    coef_[(offset - 0x700) / 2] = word;
  } else if (offset >= 0x780 && offset < 0x800) {
    // The range has 64 words for 32 entries, so 0x7C0 lands on entry 0 again.
    madrs_[((offset - 0x780) / 2) & 31] = word;
  } else if (offset >= 0x800 && offset < 0xC00) {
    mpro_[(offset - 0x800) / 2] = word;
    decode(static_cast<int>((offset - 0x800) / 8));
    // (0xBF0 - 0x800) / 8 is step 126, first word. Other program writes refresh their decoded step
    // at once but leave length_ alone.
    if ((offset & ~1u) == 0xBF0) recount();
  }
}

uint16_t scsp_dsp::read_register(uint32_t offset) const {
  auto half = [offset](int32_t v) {
    return static_cast<uint16_t>(((offset >> 1) & 1) == 0 ? static_cast<uint32_t>(v) >> 16 : v & 0xFFFF);
  };
  if (offset >= 0x800 && offset < 0xC00) return mpro_[(offset - 0x800) / 2];
  // These are the raw cells, without the mdec_ct_ offset that step() adds to its TEMP addresses.
  if (offset >= 0xC00 && offset < 0xE00) return half(temp_[(offset >> 2) & 127]);
  if (offset >= 0xE00 && offset < 0xE80) return half(mems_[(offset >> 2) & 31]);
  if (offset >= 0xE80 && offset < 0xEC0) return half(mixs_[(offset >> 2) & 15]);
  if (offset >= 0xEC0 && offset < 0xEE0) return static_cast<uint16_t>(efreg_[(offset - 0xEC0) / 2]);
  if (offset >= 0xEE0 && offset < 0xEE4) return static_cast<uint16_t>(exts_[(offset - 0xEE0) / 2]);
  return 0;
}

void scsp_dsp::decode(int s) {
  const uint16_t* w = &mpro_[static_cast<size_t>(s) * 4];
  auto f = [](uint16_t word, int shift, int mask) { return static_cast<uint8_t>((word >> shift) & mask); };
  // The values are positional: their order must match the declaration order of decoded_step.
  steps_[static_cast<size_t>(s)] = decoded_step{
      f(w[0], 8, 0x7F), f(w[0], 7, 1),  f(w[0], 0, 0x7F), f(w[1], 15, 1), f(w[1], 13, 3), f(w[1], 6, 0x3F),
      f(w[1], 5, 1),    f(w[1], 0, 0x1F), f(w[2], 15, 1), f(w[2], 14, 1), f(w[2], 13, 1), f(w[2], 12, 1),
      f(w[2], 8, 15),   f(w[2], 7, 1),  f(w[2], 6, 1),    f(w[2], 4, 3),  f(w[2], 3, 1),  f(w[2], 2, 1),
      f(w[2], 1, 1),    f(w[2], 0, 1),  f(w[3], 15, 1),   f(w[3], 9, 0x3F), f(w[3], 2, 0x1F), f(w[3], 1, 1),
      f(w[3], 0, 1)};
}

void scsp_dsp::recount() {
  idle_ = false;
  length_ = 0;
  // Scans down for the last step with a set bit, so empty steps in the middle still run. An
  // all-zero program gives length 0 but is no longer idle.
  for (int s = 127; s >= 0; --s) {
    const auto* w = &mpro_[static_cast<size_t>(s) * 4];
    if (w[0] | w[1] | w[2] | w[3]) {
      length_ = s + 1;
      break;
    }
  }
}

uint16_t scsp_dsp::encode_float(int32_t value) {
  const auto v = static_cast<uint32_t>(value);
  // A bit of diff is set where two neighbouring bits of v differ, so its highest one marks the end
  // of the repeated sign bits. For 0x001000 that is bit 13: exponent 10, mantissa 0, word 0x5000.
  const uint32_t diff = v ^ (v << 1);
  uint32_t exponent = 12;
  uint32_t mantissa = v << 11;
  // The smallest shift that brings a set bit of diff to bit 23: 23 minus its highest set bit.
  const uint32_t top = diff & 0xFFF000;
  if (top != 0) {
    exponent = static_cast<uint32_t>(std::countl_zero(top)) - 8;
    mantissa = (v << exponent) & 0x3FFFFF;
  }
  return static_cast<uint16_t>(((v >> 23) & 1) << 15 | exponent << 11 | ((mantissa >> 11) & 0x7FF));
}

int32_t scsp_dsp::decode_float(uint16_t word) {
  const uint32_t h = word >> 8;
  const uint32_t sign = (h >> 7) & 1;
  const uint32_t e = (h >> 3) & 15;
  const uint32_t m = (static_cast<uint32_t>(word) << 11) & 0x3FF800;
  // Below exponent 12, bit 22 is the inverse of the sign and is not stored, so it is put back
  // here: 0x5000 gives 0x400000 >> 10 = 0x1000. From 12 up, bit 22 repeats the sign and the
  // mantissa is the low 11 bits.
  if (e < 12) return sx24(m | sign << 23 | ((sign << 22) ^ 0x400000)) >> e;
  return sx24(m | sign << 22 | sign << 23) >> 11;
}

uint16_t scsp_dsp::read_ram(uint32_t byte, bool& inside) const {
  inside = ram_ != nullptr && static_cast<size_t>(byte) + 2 <= ram_size_;
  if (!inside) return 0;
  return static_cast<uint16_t>(ram_[byte] << 8 | ram_[byte + 1]);
}

void scsp_dsp::write_ram(uint32_t byte, uint16_t word) {
  if (ram_ == nullptr || static_cast<size_t>(byte) + 2 > ram_size_) return;
  ram_[byte] = static_cast<uint8_t>(word >> 8);
  ram_[byte + 1] = static_cast<uint8_t>(word);
}

void scsp_dsp::step() {
  if (idle_) {
    // Slot sends would otherwise pile up until the first program arrives.
    mixs_.fill(0);
    return;
  }
  // Outputs are summed over the steps of one sample, so they start from zero each time.
  efreg_.fill(0);
  int64_t acc = 0;
  int32_t yreg = 0, frc_reg = 0, adrs_reg = 0, memval = 0;
  for (int s = 0; s < length_; ++s) {
    const decoded_step& d = steps_[static_cast<size_t>(s)];
    const uint32_t tra = d.tra, twt = d.twt, twa = d.twa, xsel = d.xsel, ysel = d.ysel, ira = d.ira;
    const uint32_t iwt = d.iwt, iwa = d.iwa, table = d.table, mwt = d.mwt, mrd = d.mrd, ewt = d.ewt;
    const uint32_t ewa = d.ewa, adrl = d.adrl, frcl = d.frcl, shift = d.shift, yrl = d.yrl, negb = d.negb;
    const uint32_t zero = d.zero, bsel = d.bsel, nofl = d.nofl, coef = d.coef, masa = d.masa;
    const uint32_t adreb = d.adreb, nxadr = d.nxadr;

    // An ira of 50 or more skips the whole step: acc, memval and the latches keep their values and
    // nothing is written.
    int32_t inputs;
    if (ira < 32) inputs = sx24(mems_[ira]);
    else if (ira < 48) inputs = sx24(static_cast<int64_t>(mixs_[ira - 32]) << 4);
    else if (ira < 50) inputs = sx24(static_cast<int64_t>(exts_[ira - 48]) << 8);
    else continue;
    // memval comes from an earlier step, because the RAM access is further down. A step that
    // stores and reads the same MEMS entry sees the new value.
    if (iwt) {
      mems_[iwa] = memval;
      if (ira == iwa) inputs = memval;
    }
    // With mdec_ct_ falling, a value written at address n is found at n + 1 one sample later. The
    // read comes before this step's own write.
    const int32_t temp_in = sx24(temp_[(tra + mdec_ct_) & 127]);
    int64_t b = 0;
    if (!zero) {
      b = bsel ? acc : temp_in;
      if (negb) b = -b;
    }
    const int64_t x = xsel ? inputs : temp_in;
    int32_t y;
    switch (ysel) {
      case 0: y = frc_reg; break;
      case 1: y = coef_[coef] >> 3; break;
      case 2: y = (yreg >> 11) & 0x1FFF; break;
      default: y = (yreg >> 4) & 0xFFF; break;
    }
    // Sign-extends 13 bits. A coefficient of 0x4000 becomes 0x800 here, and after the product's
    // shift by 12 it halves x.
    y = static_cast<int32_t>(static_cast<uint32_t>(y) << 19) >> 19;
    int32_t shifted;
    // Works on acc as the previous step left it. With acc at 0x500000, case 1 saturates to
    // 0x7FFFFF while case 2 wraps to -0x600000.
    switch (shift) {
      case 0: shifted = static_cast<int32_t>(std::clamp<int64_t>(acc, -0x800000, 0x7FFFFF)); break;
      case 1: shifted = static_cast<int32_t>(std::clamp<int64_t>(2 * acc, -0x800000, 0x7FFFFF)); break;
      case 2: shifted = sx24(2 * acc); break;
      default: shifted = sx24(acc); break;
    }
    if (twt) temp_[(twa + mdec_ct_) & 127] = shifted;
    // y is already chosen, so the new value serves later steps only.
    if (frcl) frc_reg = shift == 3 ? (shifted & 0xFFF) : ((shifted >> 11) & 0x1FFF);
    // Only odd steps reach the sound RAM.
    if ((s & 1) && (mrd || mwt)) {
      uint32_t address = madrs_[masa] + nxadr;
      if (table) {
        if (adreb) address += static_cast<uint32_t>(adrs_reg) & 0xFFF;
        address &= 0xFFFF;
      } else {
        // The moving offset makes this a delay line: a word written at address A is read at A + n
        // after n samples. Table addresses above stay fixed.
        address += mdec_ct_ + (adreb ? (static_cast<uint32_t>(adrs_reg) & 0xFFF) : 0);
        address &= ring_length_ - 1;
      }
      const uint32_t byte = (address + rbp_ * 4096) * 2;
      if (mrd) {
        bool inside = false;
        const uint16_t word = read_ram(byte, inside);
        // Outside the RAM the float case yields 0x400000, which is also what decode_float returns
        // for a zero word.
        if (nofl) memval = inside ? static_cast<int32_t>(static_cast<uint32_t>(word) << 8) : 0;
        else memval = inside ? decode_float(word) : 0x400000;
      }
      if (mwt) write_ram(byte, nofl ? static_cast<uint16_t>(shifted >> 8) : encode_float(shifted));
    }
    // Must stay below every use of acc above, since those need the previous step's result.
    acc = ((x * y) >> 12) + b;
    if (yrl) yreg = inputs;
    if (ewt) efreg_[ewa] = static_cast<int16_t>(efreg_[ewa] + (shifted >> 8));
    if (adrl) adrs_reg = shift == 3 ? ((shifted >> 12) & 0xFFF) : (inputs >> 16);
  }
  --mdec_ct_;
  // add_input accumulates, so the sends must be emptied before the next sample's slots.
  mixs_.fill(0);
}

}  // namespace scsp
