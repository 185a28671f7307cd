// The mode and size sets of the add, subtract and decimal instance tables (instances_1.cpp to _3.cpp).
#pragma once

#include "cpu/kestrel/exec_arith.h"
#include "cpu/kestrel/exec_system.h"
#include "cpu/kestrel/registration.h"

namespace kestrel::arith_sets {

using AllSources = Modes<Mode::Dn, Mode::An, Mode::AddrInd, Mode::PostInc, Mode::PreDec, Mode::Disp, Mode::Index,
                         Mode::AbsShort, Mode::AbsLong, Mode::PcDisp, Mode::PcIndex, Mode::Immediate>;
using ByteSources = Modes<Mode::Dn, Mode::AddrInd, Mode::PostInc, Mode::PreDec, Mode::Disp, Mode::Index,
                          Mode::AbsShort, Mode::AbsLong, Mode::PcDisp, Mode::PcIndex, Mode::Immediate>;
using Alterable = Modes<Mode::AddrInd, Mode::PostInc, Mode::PreDec, Mode::Disp, Mode::Index, Mode::AbsShort,
                        Mode::AbsLong>;
using Looped = Modes<Mode::AddrInd, Mode::PostInc, Mode::PreDec>;
using DataReg = Modes<Mode::Dn>;
using AddrReg = Modes<Mode::An>;
using PreDec = Modes<Mode::PreDec>;
using AllSizes = Sizes<Size::Byte, Size::Word, Size::Long>;
using WordLong = Sizes<Size::Word, Size::Long>;
using ByteOnly = Sizes<Size::Byte>;

}  // namespace kestrel::arith_sets
