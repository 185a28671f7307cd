// The mode and size sets of the instance tables.
#pragma once

#include "cpu/kestrel/exec_arith.h"
#include "cpu/kestrel/exec_logic.h"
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
using PostInc = Modes<Mode::PostInc>;
using DataAlterable = Modes<Mode::Dn, Mode::AddrInd, Mode::PostInc, Mode::PreDec, Mode::Disp, Mode::Index,
                            Mode::AbsShort, Mode::AbsLong>;
using PcRelative = Modes<Mode::PcDisp, Mode::PcIndex>;
using ImmediateOnly = Modes<Mode::Immediate>;
using AllSizes = Sizes<Size::Byte, Size::Word, Size::Long>;
using WordLong = Sizes<Size::Word, Size::Long>;
using ByteOnly = Sizes<Size::Byte>;
using WordOnly = Sizes<Size::Word>;

}  // namespace kestrel::arith_sets
