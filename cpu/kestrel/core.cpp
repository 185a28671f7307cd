// Kestrel's execution loop, interrupts, status register and stack banking, and the model and table set-up.
#include "cpu/kestrel/access.h"

namespace kestrel {

namespace {

// The accesses of a core that is not the board's: each goes on to the core's own virtual slot. Defined only
// here, so the handlers see no implementation of m68000_bus to guess their calls would reach.
class SlotBus final : public m68000_bus {
 public:
  // Only the reference is stored, so the bus can be created while the Kestrel constructor is still
  // running.
  explicit SlotBus(Kestrel& k) : core(k) {}
  u8 read8(u32 address) override { return core.read8(address); }
  u16 read16(u32 address) override { return core.read16(address); }
  void write8(u32 address, u8 value) override { core.write8(address, value); }
  void write16(u32 address, u16 value) override { core.write16(address, value); }

 private:
  Kestrel& core;
};

}  // namespace

Kestrel::Kestrel() : bus(nullptr), debugger(this), slotBus(std::make_unique<SlotBus>(*this)) {
  // By default accesses loop back into the core's own virtual read and write functions. The tables
  // below must be allocated before createJumpTable() has them built.
  bus = slotBus.get();
  exec.reset(new ExecHandler[tableSize]);
  loop.reset(new ExecHandler[tableSize]);
  info.reset(new InstrInfo[tableSize]);
  dasm.reset(new DasmHandler[tableSize]);
  createJumpTable(Model::M68000, Model::M68000);
}

Kestrel::~Kestrel() = default;

namespace {

// Every model above the 68010 shares the 68020 core; what still differs between them is decided at
// run time from cpuModel, as in busAddress() and cacrMask().
Core coreOf(Model model) {
  return model == Model::M68000 ? Core::C68000 : model == Model::M68010 ? Core::C68010 : Core::C68020;
}

}  // namespace

void Kestrel::createJumpTable(Model cpu, Model disassembler) {
  const auto build = [this](Model model, bool registerDasm) {
    switch (coreOf(model)) {
      case Core::C68000: buildJumpTable68000(model, registerDasm); break;
      case Core::C68010: buildJumpTable68010(model, registerDasm); break;
      case Core::C68020: buildJumpTable68020(model, registerDasm); break;
    }
  };
  // The disassembler's model goes first, so that where both builds write the same entry the
  // executing model's handler wins. If the models are equal, one build serves both.
  build(disassembler, true);
  if (cpu != disassembler) build(cpu, false);
}

void Kestrel::setModel(Model cpu, Model disassembler) {
  if (cpu == cpuModel && disassembler == dasmModel) return;
  cpuModel = cpu;
  dasmModel = disassembler;
  createJumpTable(cpu, disassembler);
  // Registers and queue survive a model change, but cache control bits the new model lacks must
  // go, and loop mode must not continue into a rebuilt loop table.
  reg.cacr &= cacrMask();
  flags &= ~flagLooping;
}

u32 Kestrel::cacrMask() const {
  switch (cpuModel) {
    case Model::M68EC020:
    case Model::M68020: return 0x0003;
    case Model::M68EC030:
    case Model::M68030: return 0x3F13;
    default: return 0xFFFF;
  }
}

// Turns the run-time model into a template argument, so the chosen instance needs no further core
// tests; the two functions below do the same.
void Kestrel::reset() {
  switch (coreOf(cpuModel)) {
    case Core::C68000: reset<Core::C68000>(); break;
    case Core::C68010: reset<Core::C68010>(); break;
    case Core::C68020: reset<Core::C68020>(); break;
  }
}

void Kestrel::execException(ExceptionType type, u16 number) {
  switch (coreOf(cpuModel)) {
    case Core::C68000: execException<Core::C68000>(type, number); break;
    case Core::C68010: execException<Core::C68010>(type, number); break;
    case Core::C68020: execException<Core::C68020>(type, number); break;
  }
}

void Kestrel::processException(const std::exception& e) {
  switch (coreOf(cpuModel)) {
    case Core::C68000: processException<Core::C68000>(e); break;
    case Core::C68010: processException<Core::C68010>(e); break;
    case Core::C68020: processException<Core::C68020>(e); break;
  }
}

namespace {

// The whole step while flags is 0: no interrupt check, no guards.
KESTREL_INLINE void fastStep(Kestrel& k) {
  // Moves pc from the opcode to the word in irc, which is where handlers expect it. Only
  // exceptions derived from std::exception become CPU exceptions; others leave the loop.
  k.reg.pc += 2;
  try {
    (k.*Kestrel::plainHandler(k.exec[k.queue.ird]))(k.queue.ird);
  } catch (const std::exception& e) {
    k.processException(e);
  }
}

}  // namespace

// Runs one step, in fixed priority: halt, pending trace, interrupt, stop state, then the
// instruction. A step that takes a trace exception or an interrupt does not also run an
// instruction.
void Kestrel::execute() {
  if (flags == 0) [[likely]] {
    fastStep(*this);
    return;
  }

  bool dispatch = true;
  if (flags & (flagHalted | flagTracing | flagTraceException)) {
    if (flags & flagHalted) {
      // A halted core still spends cycles, so executeUntil() reaches its target. Returning here
      // also means that no interrupt can wake it.
      sync(2);
      return;
    }
    if (flags & flagTraceException) {
      execLoopException(ExceptionType::Trace);
      dispatch = false;
    } else if ((flags & flagTracing) && !(flags & flagStopped)) {
      // Tracing takes two steps: this one marks the trace and still runs the instruction, and the
      // next takes the exception instead of dispatching.
      flags |= flagTraceException;
    }
  }

  if (dispatch && (flags & flagCheckIrq)) {
    try {
      if (checkForIrq()) dispatch = false;
    } catch (const std::exception& e) {
      processException(e);
    }
  }

  if (dispatch) {
    if (flags & flagStopped) {
      if (reg.sr.s) {
        // No instruction runs to sample the lines while stopped, so each idle step does it;
        // otherwise checkForIrq() would never see the level that ends the stop.
        reg.ipl = ipl;
        sync(1);
      } else {
        sync(4);
        reg.pc -= 2;
        // Cleared before the exception, so that the next step dispatches the handler instead of
        // idling.
        flags &= ~flagStopped;
        execLoopException(ExceptionType::Privilege);
      }
      return;
    }
    if (flags & flagLogging) debugger.logInstruction();
    reg.pc += 2;
    // A loop instance touches the bus too, so its faults take the same trap.
    try {
      // An opcode without a loop instance met in loop mode runs its normal handler.
      ExecHandler handler = flags & flagLooping ? loop[queue.ird] : nullptr;
      if (!handler) handler = exec[queue.ird];
      (this->*plainHandler(handler))(queue.ird);
    } catch (const std::exception& e) {
      processException(e);
    }
  }

  // reg.pc0 is now the next instruction, so the hooks fire before it runs.
  if ((flags & flagCheckBreakpoints) && !(flags & flagTraceException)) {
    // Skipped while a trace is pending, since the trace exception comes before the instruction at
    // pc0.
    if (debugger.softstopMatches(reg.pc0)) softstopReached(reg.pc0);
    if (debugger.breakpointMatches(reg.pc0)) breakpointReached(reg.pc0);
  }
}

void Kestrel::executeUntil(i64 target) {
  // A step that reports no cycles (a software trap mapped onto a line-A opcode, a zero-cycle fault) could
  // repeat forever; a long enough run of them ends the call.
  int idle = 0;
  // Steps are never split, so the clock can overshoot: from 98 with target 100, a 4-cycle step
  // ends at 102. After the idle limit it can also return short of the target.
  while (clock < target) {
    const i64 before = clock;
    // The fast step inline, so the loop makes no call of its own.
    if (flags == 0) [[likely]] fastStep(*this);
    else execute();
    if (clock != before) idle = 0;
    else if (++idle >= idleStepLimit) return;
  }
}

void Kestrel::setIPL(int level) {
  // Out-of-range levels are clamped: -1 becomes 0 and 9 becomes 7.
  const u8 lines = static_cast<u8>(level < 0 ? 0 : level > 7 ? 7 : level);
  if (lines == ipl) return;
  ipl = lines;
  // A nonzero flag also takes the loop off its fast path. The new level counts only once it has
  // been sampled into reg.ipl.
  flags |= flagCheckIrq;
}

bool Kestrel::checkForIrq() {
  const u8 level = reg.ipl;
  // Level 7 ignores the mask.
  if (level > reg.sr.ipl || level == 7) {
    flags &= ~flagLooping;
    execInterrupt(level);
    return true;
  }
  // The check stays armed until the sample has caught up with the lines. If the lines are at 5 but
  // reg.ipl is still 0, clearing it now would lose the interrupt. A masked level may disarm it,
  // because setSR() arms it again.
  if (level == ipl) flags &= ~flagCheckIrq;
  return false;
}

void Kestrel::execInterrupt(u8 level) {
  willInterrupt(level);
  // Captured first, so the stacked SR has the old mask, mode and trace bits.
  const u16 sr = getSR();
  const bool master = reg.sr.m;
  // Drops the accepted sample; a level 7 would otherwise be taken again at once, as the mask does
  // not hold it back.
  reg.ipl = 0;
  reg.sr.ipl = level;
  // Must precede the stacking below, because it switches A7 to a supervisor stack.
  setSupervisorMode(true);
  reg.sr.t1 = reg.sr.t0 = false;
  flags &= ~(flagStopped | flagLooping | flagTracing | flagTraceException);

  const u32 pc = reg.pc;
  switch (coreOf(cpuModel)) {
    case Core::C68000: {
      constexpr Core C = Core::C68000;
      // Room for the frame is reserved at once, since the words are not written in address order:
      // PC low, then the vector fetch, SR and PC high.
      reg.a(7) -= 6;
      const u32 sp = reg.a(7);
      writeM<C, Size::Word>(sp + 4, pc & 0xFFFF);
      const u8 vector = getIrqVector(level);
      queue.ird = vector;
      writeM<C, Size::Word>(sp, sr);
      writeM<C, Size::Word>(sp + 2, pc >> 16);
      jumpToVector<C>(vector);
      break;
    }
    case Core::C68010: {
      constexpr Core C = Core::C68010;
      reg.a(7) -= 8;
      const u32 sp = reg.a(7);
      writeM<C, Size::Word>(sp + 4, pc & 0xFFFF);
      const u8 vector = getIrqVector(level);
      queue.ird = vector;
      writeM<C, Size::Word>(sp, sr);
      writeM<C, Size::Word>(sp + 2, pc >> 16);
      // The 68010 frame adds a format word holding the vector offset; vector 26 gives 0x0068,
      // format 0.
      writeM<C, Size::Word>(sp + 6, (vector << 2) & 0x0FFF);
      jumpToVector<C>(vector);
      break;
    }
    case Core::C68020: {
      constexpr Core C = Core::C68020;
      const u8 vector = getIrqVector(level);
      queue.ird = vector;
      // Written before master mode is left, so with M set this frame lands on the master stack.
      writeStackFrame0<C>(sr, pc, vector);
      if (master) {
        // The handler runs on the interrupt stack, which gets the throwaway frame.
        setMasterMode(false);
        // Pushed from the highest address down, leaving SR at the top of the stack. Vector 26
        // gives the format word 0x1068.
        push<C, Size::Word>(0x1000 + (vector << 2));
        push<C, Size::Long>(pc);
        push<C, Size::Word>(sr);
      }
      jumpToVector<C>(vector);
      break;
    }
  }
}

void Kestrel::checkWatchpoint(u32 address, u32 size) {
  if (debugger.watchpointMatches(address, size)) watchpointReached(address);
}

void Kestrel::halt() {
  flags |= flagHalted;
  // Back to the address of the last opcode loaded into the queue.
  reg.pc = reg.pc0;
  didHalt();
}

u8 Kestrel::getCCR() const {
  return static_cast<u8>(reg.sr.x << 4 | reg.sr.n << 3 | reg.sr.z << 2 | reg.sr.v << 1 | reg.sr.c);
}

void Kestrel::setCCR(u8 value) {
  reg.sr.c = value & 0x01;
  reg.sr.v = value & 0x02;
  reg.sr.z = value & 0x04;
  reg.sr.n = value & 0x08;
  reg.sr.x = value & 0x10;
}

u16 Kestrel::getSR() const {
  return static_cast<u16>(reg.sr.t1 << 15 | reg.sr.t0 << 14 | reg.sr.s << 13 | reg.sr.m << 12 | (reg.sr.ipl & 7) << 8 |
                          getCCR());
}

void Kestrel::setSR(u16 value) {
  reg.sr.ipl = (value >> 8) & 7;
  reg.sr.t1 = value & 0x8000;
  // Both branches request an interrupt check, because the new mask may admit a level that was held
  // back.
  if (reg.sr.t1) flags |= flagTracing | flagCheckIrq;
  else flags = (flags & ~flagTracing) | flagCheckIrq;
  setCCR(static_cast<u8>(value));
  setSupervisorMode(value & 0x2000);
  // T0 and M are left alone on the 68000 and 68010.
  if (cpuModel > Model::M68010) {
    reg.sr.t0 = value & 0x4000;
    setMasterMode(value & 0x1000);
  }
}

void Kestrel::setSupervisorMode(bool s) {
  if (s != reg.sr.s) setSupervisorFlags(s, reg.sr.m);
}

void Kestrel::setMasterMode(bool m) {
  if (m != reg.sr.m) setSupervisorFlags(reg.sr.s, m);
}

void Kestrel::setSupervisorFlags(bool s, bool m) {
  u32& sp = reg.a(7);
  (!reg.sr.s ? reg.usp : !reg.sr.m ? reg.isp : reg.msp) = sp;
  reg.sr.s = s;
  reg.sr.m = m;
  sp = !s ? reg.usp : !m ? reg.isp : reg.msp;
}

u8 Kestrel::readFC() const {
  if (fcSource == 1) return static_cast<u8>(reg.sfc);
  if (fcSource == 2) return static_cast<u8>(reg.dfc);
  return static_cast<u8>((reg.sr.s ? 4 : 0) + fcl);
}

u8 Kestrel::getIrqVector(u8 level) {
  switch (irqMode) {
    // Level 3 gives vector 27.
    case IrqMode::Auto: return static_cast<u8>(24 + level);
    case IrqMode::User: return static_cast<u8>(readIrqUserVector(level));
    case IrqMode::Spurious: return 24;
    case IrqMode::Uninitialized: return 15;
  }
  return 24;
}

void Kestrel::setCACR(u32 value) {
  reg.cacr = value & cacrMask();
  // The hook receives the value as written, not the masked one that was stored.
  didChangeCACR(value);
}

void Kestrel::setCAAR(u32 value) {
  reg.caar = value;
  didChangeCAAR(value);
}

}  // namespace kestrel
