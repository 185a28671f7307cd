// Instance tables of the default families: ILLEGAL, line A and line F on the three cores.
#include "cpu/kestrel/exec_system.h"
#include "cpu/kestrel/registration.h"

namespace kestrel {

namespace {
using Defaults = Modes<Mode::Implied>;
using NoSize = Sizes<Size::Unsized>;
}  // namespace

constinit const ExecFamily execIllegalFamily = execFamily<IllegalFamily, Instr::ILLEGAL>(AllCores{}, Defaults{}, NoSize{});
constinit const ExecFamily execLineAFamily = execFamily<LineAFamily, Instr::LINE_A>(AllCores{}, Defaults{}, NoSize{});
constinit const ExecFamily execLineFFamily = execFamily<LineFFamily, Instr::LINE_F>(AllCores{}, Defaults{}, NoSize{});
constinit const DasmFamily dasmIllegalFamily = dasmFamily<IllegalFamily, Instr::ILLEGAL>(Defaults{}, NoSize{});
constinit const DasmFamily dasmLineAFamily = dasmFamily<LineAFamily, Instr::LINE_A>(Defaults{}, NoSize{});
constinit const DasmFamily dasmLineFFamily = dasmFamily<LineFFamily, Instr::LINE_F>(Defaults{}, NoSize{});

}  // namespace kestrel
