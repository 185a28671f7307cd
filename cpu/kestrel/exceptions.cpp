// Kestrel's exception entry, stack frames, vector jumps, fault processing and reset, once per core.
// None of it counts cycles: the code that raised the exception reports the whole cost.
#include "cpu/kestrel/access.h"

namespace kestrel {

template <Core C>
void Kestrel::jumpToVector(u32 vector) {
  const u32 address = C == Core::C68000 ? vector * 4 : (reg.vbr & ~1u) + vector * 4;
  reg.pc = readM<C, AddressSpace::DATA, Size::Long>(address);
  queue.irc = static_cast<u16>(readM<C, AddressSpace::PROGRAM, Size::Word>(reg.pc));
  prefetch<C, SAMPLE_IPL>();
  // Catchpoints are consulted on every vector jump, whatever the flags say.
  if (debugger.catchpointMatches(vector)) catchpointReached(static_cast<u8>(vector));
  didJumpToVector(vector, reg.pc);
}

template <Core C>
void Kestrel::writeStackFrame0(u16 sr, u32 pc, u16 vector) {
  push<C, Size::Word>(static_cast<u16>(vector << 2));
  push<C, Size::Long>(pc);
  push<C, Size::Word>(sr);
}

template <Core C>
void Kestrel::writeStackFrame8(const FaultRecord& fault, u16 sr, u32 pc, u16 vector) {
  for (int i = 0; i < 8; ++i) push<C, Size::Long>(0);
  push<C, Size::Word>(queue.irc);
  reg.a(7) -= 2;
  push<C, Size::Word>(readBuffer);
  reg.a(7) -= 2;
  push<C, Size::Word>(writeBuffer);
  reg.a(7) -= 2;
  push<C, Size::Long>(fault.addr);
  push<C, Size::Word>(fault.ssw);
  push<C, Size::Word>(static_cast<u16>(0x8000 | vector << 2));
  push<C, Size::Long>(pc);
  push<C, Size::Word>(sr);
}

template <Core C>
void Kestrel::writeStackFrameB(u16 sr, u32, u32 pc0, u16 vector) {
  // 84 bytes of zeros, pushed in the internal-register order of the frame.
  const auto longs = [this](int n) { for (int i = 0; i < n; ++i) push<C, Size::Long>(0); };
  const auto words = [this](int n) { for (int i = 0; i < n; ++i) push<C, Size::Word>(0); };
  longs(9);
  words(1);
  longs(1);
  words(1);
  longs(6);
  words(2);
  longs(1);
  words(4);
  push<C, Size::Word>(static_cast<u16>(0xB000 | vector << 2));
  push<C, Size::Long>(pc0);
  push<C, Size::Word>(sr);
}

template <Core C>
void Kestrel::writeFaultFrame(const FaultRecord& fault) {
  push<C, Size::Word>(fault.pc & 0xFFFF);
  push<C, Size::Word>(fault.pc >> 16);
  push<C, Size::Word>(fault.sr);
  push<C, Size::Word>(fault.ird);
  push<C, Size::Word>(fault.addr & 0xFFFF);
  push<C, Size::Word>(fault.addr >> 16);
  push<C, Size::Word>(fault.code);
}

template <Core C>
void Kestrel::execException(ExceptionType type, u16 number) {
  const u16 sr = getSR();
  const u16 vector = type == ExceptionType::Trap   ? static_cast<u16>(32 + number)
                     : type == ExceptionType::Bkpt ? u16{4}
                                                    : static_cast<u16>(type);
  willExecuteException(type, vector);
  exception = vector;
  setSupervisorMode(true);
  reg.sr.t1 = reg.sr.t0 = false;
  // Every exception ends a 68010 loop, so the handler's first opcode runs from the normal table.
  flags &= ~(flagTracing | flagLooping);

  // The short frame of the 68000; format 0 on the others.
  const auto frame = [&](u32 pc) {
    if constexpr (C == Core::C68000) {
      push<C, Size::Long>(pc);
      push<C, Size::Word>(sr);
    } else {
      writeStackFrame0<C>(sr, pc, vector);
    }
  };
  const u32 pc = reg.pc;
  switch (type) {
    case ExceptionType::BusError:
      writeStackFrameB<C>(sr, pc, reg.pc0, vector);
      break;
    case ExceptionType::Illegal:
    case ExceptionType::LineA:
    case ExceptionType::LineF:
      flags &= ~flagTraceException;
      frame(C == Core::C68000 ? pc - 2 : reg.pc0);
      break;
    case ExceptionType::DivideByZero:
    case ExceptionType::Chk:
    case ExceptionType::Trapv:
      if constexpr (C == Core::C68020) {
        push<C, Size::Long>(reg.pc0);
        push<C, Size::Word>(static_cast<u16>(0x2000 | vector << 2));
        push<C, Size::Long>(pc);
        push<C, Size::Word>(sr);
      } else {
        frame(pc);
      }
      break;
    case ExceptionType::Privilege:
      flags &= ~flagTraceException;
      frame(pc - 2);
      break;
    case ExceptionType::Trace:
      flags &= ~(flagTraceException | flagStopped);
      frame(pc);
      break;
    case ExceptionType::FormatError:
      flags &= ~flagTraceException;
      frame(pc);
      break;
    case ExceptionType::Trap:
      frame(pc);
      break;
    case ExceptionType::Bkpt:
      flags &= ~flagTraceException;
      readM<C, AddressSpace::DATA, Size::Word>(pc);
      frame(pc - 2);
      break;
    default:
      // No frame and no jump for kinds without one.
      didExecuteException(type, vector);
      return;
  }
  jumpToVector<C>(vector);
  didExecuteException(type, vector);
}

template <Core C>
void Kestrel::processException(const std::exception& e) {
  const FaultRecord* fault = nullptr;
  u16 vector = 0;
  if (const auto* address = dynamic_cast<const AddressError*>(&e)) {
    fault = &address->fault;
    vector = 3;
  } else if (const auto* bus = dynamic_cast<const BusError*>(&e)) {
    fault = &bus->fault;
    vector = 2;
  } else if (dynamic_cast<const DoubleFault*>(&e)) {
    halt();
    return;
  } else {
    throw std::exception();
  }

  const u16 sr = getSR();
  const auto kind = static_cast<ExceptionType>(vector);
  willExecuteException(kind, vector);
  sync(0);
  setSupervisorMode(true);
  reg.sr.t1 = reg.sr.t0 = false;
  // A fault in a loop step ends the loop: the vector's code runs from the normal table.
  flags &= ~(flagTracing | flagTraceException | flagLooping);
  // A fault while the frame is written or the vector fetched is a double fault: the core halts.
  try {
    if constexpr (C == Core::C68000) writeFaultFrame<C>(*fault);
    else writeStackFrame8<C>(*fault, sr, fault->pc, vector);
    jumpToVector<C>(vector);
  } catch (const AddressError&) {
    halt();
    return;
  } catch (const BusError&) {
    halt();
    return;
  }
  didExecuteException(kind, vector);
}

// The loop's own exceptions have no handler whose fault could be processed, so a fault halts the core.
void Kestrel::execLoopException(ExceptionType type) {
  try {
    execException(type);
  } catch (const AddressError&) {
    halt();
  } catch (const BusError&) {
    halt();
  }
}

template <Core C>
void Kestrel::reset() {
  flags = flagCheckIrq;
  reg = Registers{};
  reg.sr.s = true;
  reg.sr.ipl = 7;
  ipl = 0;
  fcl = 2;
  fcSource = 0;

  const auto vectorLong = [this](u32 address) {
    const u32 high = read16OnReset(address);
    const u32 low = read16OnReset(address + 2);
    return high << 16 | (low & 0xFFFE);
  };
  reg.a(7) = reg.isp = vectorLong(0);
  reg.pc = vectorLong(4);
  queue.irc = read16OnReset(busAddress<C>(reg.pc));
  prefetch<C>();
  debugger.reset();
  didReset();
}

#define KESTREL_PER_CORE(C)                                                                    \
  template void Kestrel::jumpToVector<C>(u32);                                                 \
  template void Kestrel::writeStackFrame0<C>(u16, u32, u16);                                   \
  template void Kestrel::writeStackFrame8<C>(const FaultRecord&, u16, u32, u16);               \
  template void Kestrel::writeStackFrameB<C>(u16, u32, u32, u16);                              \
  template void Kestrel::writeFaultFrame<C>(const FaultRecord&);                               \
  template void Kestrel::execException<C>(ExceptionType, u16);                                 \
  template void Kestrel::processException<C>(const std::exception&);                           \
  template void Kestrel::reset<C>();

KESTREL_PER_CORE(Core::C68000)
KESTREL_PER_CORE(Core::C68010)
KESTREL_PER_CORE(Core::C68020)

#undef KESTREL_PER_CORE

}  // namespace kestrel
