// Kestrel: a table-driven 680x0 interpreter. One step dispatches IRD through a 65,536-entry table of
// member-function handlers; memory goes through the `bus` pointer, the board's bus or an adapter to the
// virtual bus slots a subclass supplies. This header holds the enumerations, the fault types and the class;
// the primitive bodies live in access.h, the handler families in exec_<group>.h and the table builders in
// jump_table_*.cpp. A core belongs to one thread.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>

#include "cpu/kestrel/dasm_writer.h"
#include "cpu/kestrel/debugger.h"

class m68000_bus;

// The per-access primitives: every handler instance gets them inline, whatever the compiler's size estimate.
#if defined(__GNUC__)
#define KESTREL_INLINE [[gnu::always_inline]] inline
#else
#define KESTREL_INLINE inline
#endif

namespace kestrel {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using i8 = std::int8_t;
using i16 = std::int16_t;
using i32 = std::int32_t;
using i64 = std::int64_t;
using u64 = std::uint64_t;

enum class Model : i32 { M68000, M68010, M68EC020, M68020, M68EC030, M68030, M68EC040, M68LC040, M68040 };
enum class Core : i32 { C68000, C68010, C68020 };
enum class Mode : i32 { Dn, An, AddrInd, PostInc, PreDec, Disp, Index, AbsShort, AbsLong, PcDisp, PcIndex, Immediate, Implied };
enum class Size : i32 { Unsized = 0, Byte = 1, Word = 2, Long = 4 };
enum class AddressSpace : u8 { DATA = 1, PROGRAM = 2 };

// Access options, fixed when the caller is compiled.
inline constexpr u32 SAMPLE_IPL = 1;      // copy the IPL lines into reg.ipl just before the last bus cycle
inline constexpr u32 LOW_WORD_FIRST = 2;  // long writes: address + 2 first
inline constexpr u32 NO_EXT_FETCH = 4;    // computeEA: step over the last extension word without reading

// The numbering is stored in the info table and must not change.
enum class Instr : i32 {
  ABCD, ADD, ADDA, ADDI, ADDQ, ADDX, AND, ANDI, ANDI_CCR, ANDI_SR, ASL, ASR,
  BCC, BCS, BEQ, BGE, BGT, BHI, BLE, BLS, BLT, BMI, BNE, BPL, BVC, BVS,
  BCHG, BCLR, BRA, BSET, BSR, BTST, CHK, CLR, CMP, CMPA, CMPI, CMPM,
  DBCC, DBCS, DBEQ, DBGE, DBGT, DBHI, DBLE, DBLS, DBLT, DBMI, DBNE, DBPL, DBVC, DBVS, DBF, DBT,
  DIVS, DIVU, EOR, EORI, EORI_CCR, EORI_SR, EXG, EXT, ILLEGAL, JMP, JSR, LEA, LINE_A, LINE_F, LINK, LSL, LSR,
  MOVE, MOVEA, MOVE_FROM_CCR, MOVE_TO_CCR, MOVE_FROM_SR, MOVE_TO_SR, MOVE_USP, MOVEM, MOVEP, MOVEQ,
  MULS, MULU, NBCD, NEG, NEGX, NOP, NOT, OR, ORI, ORI_CCR, ORI_SR, PEA, RESET, ROL, ROR, ROXL, ROXR,
  RTE, RTR, RTS, SBCD,
  SCC, SCS, SEQ, SGE, SGT, SHI, SLE, SLS, SLT, SMI, SNE, SPL, SVC, SVS, SF, ST,
  STOP, SUB, SUBA, SUBI, SUBQ, SUBX, SWAP, TAS, TRAP, TRAPV, TST, UNLK,
  BKPT, MOVEC, MOVES, RTD,
  BFCHG, BFCLR, BFEXTS, BFEXTU, BFFFO, BFINS, BFSET, BFTST, CALLM, CAS, CAS2, CHK2,
  CPBCC = 147, CPDBCC, CPGEN, CPRESTORE, CPSAVE, CPSCC, CPTRAPCC, DIVL, EXTB, MULL, PACK, RTM,
  TRAPCC, TRAPCS, TRAPEQ, TRAPGE, TRAPGT, TRAPHI, TRAPLE, TRAPLS, TRAPLT, TRAPMI, TRAPNE, TRAPPL,
  TRAPVC, TRAPVS, TRAPF, TRAPT, UNPK, CINV, CPUSH, MOVE16, PFLUSH, PFLUSHA = 180, PLOAD = 183, PMOVE, PTEST,
  FBCC = 188, FDBCC = 190, FMOVE = 192, FMOVEM, FRESTORE = 197, FSAVE, FSCC, FTRAPCC = 202, FMOVECR = 237,
};

struct InstrInfo {
  Instr instr;
  Mode mode;
  Size size;
  friend bool operator==(const InstrInfo&, const InstrInfo&) = default;
};

enum class ExceptionType : u16 {
  BusError = 2, AddressError = 3, Illegal = 4, DivideByZero = 5, Chk = 6, Trapv = 7, Privilege = 8,
  Trace = 9, LineA = 10, LineF = 11, FormatError = 14, Trap = 32, Bkpt = 33,
};

enum class IrqMode : u8 { Auto, User, Spurious, Uninitialized };

// What a faulting access leaves for the fault frame.
struct FaultRecord {
  u16 code;  // IRD bits 15-5, bit 4 set for a read, function code in bits 2-0
  u32 addr;
  u16 ird;
  u16 sr;
  u32 pc;
  u16 fc;
  u16 ssw;
};

// makeFrame options: the access kind and which PC, address and special status word the record holds.
inline constexpr u32 FaultWrite = 0x001;         // a write: code bit 4 clear
inline constexpr u32 FaultSpaceData = 0x002;     // fcl = 1 before the function code is sampled
inline constexpr u32 FaultSpaceProgram = 0x004;  // fcl = 2 before the function code is sampled
inline constexpr u32 FaultNotInstr = 0x008;      // code bit 3 set
inline constexpr u32 FaultPcPlus2 = 0x010;
inline constexpr u32 FaultPcMinus2 = 0x020;
inline constexpr u32 FaultAddrPlus2 = 0x040;
inline constexpr u32 FaultSswData = 0x080;   // ssw = fc | 0x1100
inline constexpr u32 FaultSswInstr = 0x100;  // ssw = fc | 0x2100

struct AddressError : std::exception {
  explicit AddressError(const FaultRecord& record) : fault(record) {}
  FaultRecord fault;
};

struct BusError : std::exception {
  explicit BusError(const FaultRecord& record) : fault(record) {}
  FaultRecord fault;
};

struct DoubleFault : std::exception {};

struct StatusRegister {
  bool t1, t0, s, m, x, n, z, v, c;
  u8 ipl;  // interrupt mask
};

// The register file; reset clears it as one block, so the order is fixed.
struct Registers {
  u32 pc;
  u32 pc0;
  StatusRegister sr;
  u32 r[16];  // D0-D7, then A0-A7
  u32 usp, isp, msp;
  u8 ipl;  // the IPL lines as last sampled
  u32 vbr, sfc, dfc, cacr, caar;

  u32& d(int n) { return r[n]; }
  u32& a(int n) { return r[8 + n]; }
  u32 d(int n) const { return r[n]; }
  u32 a(int n) const { return r[8 + n]; }
};

struct PrefetchQueue {
  u16 irc;  // the next program word
  u16 ird;  // the opcode being executed
};

class Kestrel {
 public:
  using ExecHandler = void (Kestrel::*)(u16);
  using DasmHandler = void (Kestrel::*)(DasmWriter&, u32&, u16) const;
  static constexpr int tableSize = 65536;

  static constexpr u32 flagHalted = 0x001;
  static constexpr u32 flagStopped = 0x002;
  static constexpr u32 flagLooping = 0x004;
  static constexpr u32 flagLogging = 0x008;
  static constexpr u32 flagTracing = 0x010;
  static constexpr u32 flagTraceException = 0x020;
  static constexpr u32 flagCheckIrq = 0x040;
  static constexpr u32 flagCheckBreakpoints = 0x080;
  static constexpr u32 flagCheckWatchpoints = 0x100;
  static constexpr u32 flagCheckCatchpoints = 0x200;

  // Executes zero-cycle steps at most this often in a row before executeUntil gives up its run.
  static constexpr int idleStepLimit = 1024;

  Kestrel();
  virtual ~Kestrel();
  Kestrel(const Kestrel&) = delete;
  Kestrel& operator=(const Kestrel&) = delete;

  // Virtual slots 2-24, in this order.
  virtual void sync(int cycles) { clock += cycles; }
  virtual u8 read8(u32 address) = 0;
  virtual u16 read16(u32 address) = 0;
  virtual u16 read16OnReset(u32 address) { return read16(address); }
  virtual u16 read16Dasm(u32 address) { return read16(address); }
  virtual void write8(u32 address, u8 value) = 0;
  virtual void write16(u32 address, u16 value) = 0;
  virtual u16 readIrqUserVector(u8) { return 0; }
  virtual void didReset() {}
  virtual void didHalt() {}
  virtual void willExecute(const char*, Instr, Mode, Size, u16) {}
  virtual void didExecute(const char*, Instr, Mode, Size, u16) {}
  virtual void willExecuteException(ExceptionType, u16) {}
  virtual void didExecuteException(ExceptionType, u16) {}
  virtual void willInterrupt(u8) {}
  virtual void didJumpToVector(u32, u32) {}
  virtual void didChangeCACR(u32) {}
  virtual void didChangeCAAR(u32) {}
  virtual void softstopReached(u32) {}
  virtual void breakpointReached(u32) {}
  virtual void watchpointReached(u32) {}
  virtual void catchpointReached(u8) {}
  virtual void softwareTrapReached(u32) {}

  // Model and tables.
  void setModel(Model cpu, Model disassembler);
  void createJumpTable(Model cpu, Model disassembler);
  void buildJumpTable68000(Model model, bool registerDasm);
  void buildJumpTable68010(Model model, bool registerDasm);
  void buildJumpTable68020(Model model, bool registerDasm);
  InstrInfo getInfo(u16 opcode) const { return info[opcode]; }
  // The same handler with its this-adjustment written as a literal zero and its virtual bit clear. Every
  // handler is a non-virtual member of Kestrel itself, so both are zero anyway; but read from the table the
  // adjustment makes the handler's `this`, and so every access the handler makes, wait for that load,
  // which chains each step to the one before. Needs the common two-word layout (code pointer, then
  // adjustment; the virtual bit in bit 0 of either).
  static ExecHandler plainHandler(ExecHandler handler) {
    struct Words {
      std::uintptr_t code;
      std::ptrdiff_t adjustment;
    };
    if constexpr (sizeof(ExecHandler) == sizeof(Words)) {
      const std::uintptr_t code = std::bit_cast<Words>(handler).code & ~std::uintptr_t{1};
      return std::bit_cast<ExecHandler>(Words{code, 0});
    } else {
      return handler;
    }
  }

  bool hasCPI() const { return cpuModel >= Model::M68EC020 && cpuModel <= Model::M68030; }
  bool hasMMU() const { return cpuModel == Model::M68030 || cpuModel == Model::M68LC040 || cpuModel == Model::M68040; }
  bool hasFPU() const { return cpuModel == Model::M68040; }
  u32 cacrMask() const;
  u32 addrMask() const { return cpuModel <= Model::M68EC020 ? 0x00FFFFFF : 0xFFFFFFFF; }

  // Running.
  void reset();
  void execute();
  void executeUntil(i64 target);
  void executeCycles(i64 cycles) { executeUntil(clock + cycles); }
  void setIPL(int level);
  bool checkForIrq();
  void execInterrupt(u8 level);
  void execException(ExceptionType type, u16 number = 0);
  void processException(const std::exception& e);
  // The trace entry and the stopped state's privilege violation: a fault while they run halts the core.
  void execLoopException(ExceptionType type);
  void halt();

  // Status register and stack banking.
  u8 getCCR() const;
  void setCCR(u8 value);
  u16 getSR() const;
  void setSR(u16 value);
  void setSupervisorMode(bool s);
  void setMasterMode(bool m);
  void setSupervisorFlags(bool s, bool m);
  u8 readFC() const;
  void setFC(u8 value) { fcl = value; }
  u8 getIrqVector(u8 level);
  void setCACR(u32 value);
  void setCAAR(u32 value);
  u32 getD(int n) const { return reg.d(n); }
  u32 getA(int n) const { return reg.a(n); }

  // Memory, queue, addressing and operands (access.h).
  template <Core C> u32 busAddress(u32 address) const;
  // Out of line so the inline accesses stay small: watchpointReached on a hit, then the access goes on.
  void checkWatchpoint(u32 address, u32 size);
  void syncCycles(int cycles);  // sync, called directly on the board's core
  u8 busRead8(u32 address);
  u16 busRead16(u32 address);
  void busWrite8(u32 address, u8 value);
  void busWrite16(u32 address, u16 value);
  template <Core C, AddressSpace AS, Size S, u32 O = 0> u32 readM(u32 address);
  template <Core C, Size S, u32 O = 0> void writeM(u32 address, u32 value);
  template <Core C, Size S, u32 O = 0> void push(u32 value);
  template <Core C, Size S> u32 pop();
  template <Core C, u32 O = 0> void prefetch();
  template <Core C, u32 O = SAMPLE_IPL> void fullPrefetch();
  template <Core C> void fetchNextWord();
  template <Core C> u32 fetchNextLong();
  template <Core C, Size S> u32 readExt();
  template <Core C, Mode M, Size S, u32 O = 0> u32 computeEA(int n);
  template <Core C, AddressSpace AS> u32 computeEAfull(u32 base);
  template <Core C, Mode M, Size S, u32 O = 0> u32 readOp(int n, u32& ea, u32& value);
  template <Core C, Mode M, Size S, u32 O = 0> void writeOp(int n, u32 value);
  template <Core C, Mode M, Size S, u32 O = 0> void writeOp(int n, u32 ea, u32 value);
  void writeA(int n, u32 value) { reg.a(n) = value; }
  template <Size S> void writeD(int n, u32 value) { writeR<S>(n, value); }
  template <Size S> void writeR(int n, u32 value);
  template <Size S> void predecrementAn(int n);
  template <Size S> void postincrementAn(int n);
  static constexpr int baseDispWords(u16 ext) { return ext & 0x20 ? ((ext >> 4) & 3) - 1 : 0; }
  static constexpr int outerDispWords(u16 ext) { return ext & 0x02 ? (ext & 3) - 1 : 0; }
  static int indexPenaltyCycles(u16 ext);

  // Operation primitives (alu.h).
  template <Core C, Instr I, Size S> u32 arith(u32 src, u32 dst);
  template <Core C, Size S> void cmp(u32 src, u32 dst);
  template <Core C, Instr I, Size S> u32 logic(u32 src, u32 dst = 0);
  template <Core C, Instr I> u32 bcd(u32 src, u32 dst);
  template <Core C, Instr I, Size S> u32 shift(int count, u64 value);
  template <Core C, Instr I> u32 bitOp(u32 value, u32 bit);
  template <Core C> u32 muluW(u16 src, u16 dst);
  template <Core C> u32 mulsW(u16 src, u16 dst);
  template <Core C> u32 divuW(u32 dividend, u16 divisor);
  template <Core C> u32 divsW(u32 dividend, u16 divisor);

  // Exceptions, frames, faults and reset (exceptions.cpp; instantiated there for the three cores).
  template <Core C> void execException(ExceptionType type, u16 number);
  template <Core C> void jumpToVector(u32 vector);
  template <Core C> void writeStackFrame0(u16 sr, u32 pc, u16 vector);
  template <Core C> void writeStackFrame8(const FaultRecord& fault, u16 sr, u32 pc, u16 vector);
  template <Core C> void writeStackFrameB(u16 sr, u32 pc, u32 pc0, u16 vector);
  template <Core C> void writeFaultFrame(const FaultRecord& fault);
  template <Core C> void processException(const std::exception& e);
  template <Core C> void reset();

  // Default handler families (exec_system.h).
  template <Core C, Instr I, Mode M, Size S> void execIllegal(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execLineA(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execLineF(u16 opcode);
  template <Instr I, Mode M, Size S> void dasmIllegal(DasmWriter& out, u32& address, u16 opcode) const;
  template <Instr I, Mode M, Size S> void dasmLineA(DasmWriter& out, u32& address, u16 opcode) const;
  template <Instr I, Mode M, Size S> void dasmLineF(DasmWriter& out, u32& address, u16 opcode) const;

  // Disassembler (disassembler.cpp, dasm_operands.h, dasm_<group>.h). Every text call takes the buffer's
  // capacity right after the buffer and writes at most capacity - 1 characters and a terminator.
  int disassemble(char* buffer, std::size_t capacity, u32 address);  // the instruction's length in bytes
  void disassembleSR(const StatusRegister& sr, char* buffer, std::size_t capacity) const;
  template <int Bits> void dump(u32 value, char* buffer, std::size_t capacity) const;
  void dumpWords(char* buffer, std::size_t capacity, const u16* words, int count) const;
  void dumpMemory(char* buffer, std::size_t capacity, u32 address, int count);
  void setDasmSyntax(DasmSyntax syntax) { instrStyle.syntax = syntax; }
  void setDasmLetterCase(int letterCase) { instrStyle.letterCase = letterCase; }
  // Throws std::runtime_error for a null prefix or a radix other than 10 or 16, leaving the style as it was.
  static void setNumberFormat(DasmStyle& style, const DasmNumberStyle& numberStyle);
  static u16 availabilityMask(Instr instr);
  static u16 availabilityMask(Instr instr, Mode mode, Size size);
  static u16 availabilityMask(Instr instr, Mode mode, Size size, u16 ext);
  static bool isAvailable(Model model, Instr instr);
  static bool isAvailable(Model model, Instr instr, Mode mode, Size size);
  static bool isAvailable(Model model, Instr instr, Mode mode, Size size, u16 ext);
  static const char* availabilityString(Instr instr, Mode mode, Size size, u16 ext);
  static bool isValidExt(Instr instr, u32 ext);
  static bool isValidExtMMU(Instr instr, Mode mode, u16 opcode, u16 ext);
  static bool isValidExtFPU(Instr instr, Mode mode, u16 opcode, u16 ext);
  template <Size S> u32 dasmReadWord(u32& address) const;
  u32 dasmReadLong(u32& address) const;
  template <Instr I, Mode M, Size S> void dasmAbcdSbcd(DasmWriter& out, u32& address, u16 opcode) const;
  template <Instr I, Mode M, Size S> void dasmAddxSubx(DasmWriter& out, u32& address, u16 opcode) const;
  template <Instr I, Mode M, Size S> void dasmAddiSubi(DasmWriter& out, u32& address, u16 opcode) const;
  template <Instr I, Mode M, Size S> void dasmAddqSubq(DasmWriter& out, u32& address, u16 opcode) const;
  template <Instr I, Mode M, Size S> void dasmLogicImmediate(DasmWriter& out, u32& address, u16 opcode) const;
  template <Instr I, Mode M, Size S> void dasmCmpi(DasmWriter& out, u32& address, u16 opcode) const;
  template <Instr I, Mode M, Size S> void dasmAddEaRg(DasmWriter& out, u32& address, u16 opcode) const;
  template <Instr I, Mode M, Size S> void dasmAddRgEa(DasmWriter& out, u32& address, u16 opcode) const;
  template <Instr I, Mode M, Size S> void dasmAndEaRg(DasmWriter& out, u32& address, u16 opcode) const;
  template <Instr I, Mode M, Size S> void dasmAndRgEa(DasmWriter& out, u32& address, u16 opcode) const;
  template <Instr I, Mode M, Size S> void dasmExgDxDy(DasmWriter& out, u32& address, u16 opcode) const;
  template <Instr I, Mode M, Size S> void dasmExgAxAy(DasmWriter& out, u32& address, u16 opcode) const;
  template <Instr I, Mode M, Size S> void dasmExgDxAy(DasmWriter& out, u32& address, u16 opcode) const;
  // D is MOVE's destination mode; MOVEA writes the address register of bits 9-11 whatever D says.
  template <Instr I, Mode M, Size S, Mode D = Mode::An>
  void dasmMove(DasmWriter& out, u32& address, u16 opcode) const;
  template <Instr I, Mode M, Size S> void dasmMoveq(DasmWriter& out, u32& address, u16 opcode) const;
  template <Instr I, Mode M, Size S> void dasmBcc(DasmWriter& out, u32& address, u16 opcode) const;
  template <Instr I, Mode M, Size S> void dasmBra(DasmWriter& out, u32& address, u16 opcode) const;
  template <Instr I, Mode M, Size S> void dasmBsr(DasmWriter& out, u32& address, u16 opcode) const;
  template <Instr I, Mode M, Size S> void dasmDbcc(DasmWriter& out, u32& address, u16 opcode) const;
  template <Instr I, Mode M, Size S> void dasmJmp(DasmWriter& out, u32& address, u16 opcode) const;
  template <Instr I, Mode M, Size S> void dasmJsr(DasmWriter& out, u32& address, u16 opcode) const;
  template <Instr I, Mode M, Size S> void dasmNop(DasmWriter& out, u32& address, u16 opcode) const;
  template <Instr I, Mode M, Size S> void dasmRtd(DasmWriter& out, u32& address, u16 opcode) const;
  template <Instr I, Mode M, Size S> void dasmRte(DasmWriter& out, u32& address, u16 opcode) const;
  template <Instr I, Mode M, Size S> void dasmRtr(DasmWriter& out, u32& address, u16 opcode) const;
  template <Instr I, Mode M, Size S> void dasmRts(DasmWriter& out, u32& address, u16 opcode) const;
  // NBCD, shifts, bit operations, word multiply and divide (dasm_bits.h); the one-operand and compare
  // families (dasm_unary.h); the special-register moves, MOVEC, MOVES, MOVEM, MOVEP and the trap, frame and
  // register instructions (dasm_system.h).
  template <Instr I, Mode M, Size S> void dasmNbcd(DasmWriter& out, u32& address, u16 opcode) const;
  template <Instr I, Mode M, Size S> void dasmShiftEa(DasmWriter& out, u32& address, u16 opcode) const;
  template <Instr I, Mode M, Size S> void dasmShiftIm(DasmWriter& out, u32& address, u16 opcode) const;
  template <Instr I, Mode M, Size S> void dasmShiftRg(DasmWriter& out, u32& address, u16 opcode) const;
  template <Instr I, Mode M, Size S> void dasmBitDxDy(DasmWriter& out, u32& address, u16 opcode) const;
  template <Instr I, Mode M, Size S> void dasmBitDxEa(DasmWriter& out, u32& address, u16 opcode) const;
  template <Instr I, Mode M, Size S> void dasmBitImDy(DasmWriter& out, u32& address, u16 opcode) const;
  template <Instr I, Mode M, Size S> void dasmBitImEa(DasmWriter& out, u32& address, u16 opcode) const;
  template <Instr I, Mode M, Size S> void dasmDiv(DasmWriter& out, u32& address, u16 opcode) const;
  template <Instr I, Mode M, Size S> void dasmMul(DasmWriter& out, u32& address, u16 opcode) const;
  template <Instr I, Mode M, Size S> void dasmChk(DasmWriter& out, u32& address, u16 opcode) const;
  template <Instr I, Mode M, Size S> void dasmClr(DasmWriter& out, u32& address, u16 opcode) const;
  template <Instr I, Mode M, Size S> void dasmCmp(DasmWriter& out, u32& address, u16 opcode) const;
  template <Instr I, Mode M, Size S> void dasmCmpa(DasmWriter& out, u32& address, u16 opcode) const;
  template <Instr I, Mode M, Size S> void dasmCmpm(DasmWriter& out, u32& address, u16 opcode) const;
  template <Instr I, Mode M, Size S> void dasmTst(DasmWriter& out, u32& address, u16 opcode) const;
  template <Instr I, Mode M, Size S> void dasmAdda(DasmWriter& out, u32& address, u16 opcode) const;
  template <Instr I, Mode M, Size S> void dasmLea(DasmWriter& out, u32& address, u16 opcode) const;
  template <Instr I, Mode M, Size S> void dasmPea(DasmWriter& out, u32& address, u16 opcode) const;
  template <Instr I, Mode M, Size S> void dasmExt(DasmWriter& out, u32& address, u16 opcode) const;
  template <Instr I, Mode M, Size S> void dasmNegEa(DasmWriter& out, u32& address, u16 opcode) const;
  template <Instr I, Mode M, Size S> void dasmNegRg(DasmWriter& out, u32& address, u16 opcode) const;
  template <Instr I, Mode M, Size S> void dasmSccEa(DasmWriter& out, u32& address, u16 opcode) const;
  template <Instr I, Mode M, Size S> void dasmSccRg(DasmWriter& out, u32& address, u16 opcode) const;
  template <Instr I, Mode M, Size S> void dasmTasEa(DasmWriter& out, u32& address, u16 opcode) const;
  template <Instr I, Mode M, Size S> void dasmTasRg(DasmWriter& out, u32& address, u16 opcode) const;
  template <Instr I, Mode M, Size S> void dasmMoveFromSrEa(DasmWriter& out, u32& address, u16 opcode) const;
  template <Instr I, Mode M, Size S> void dasmMoveFromSrRg(DasmWriter& out, u32& address, u16 opcode) const;
  template <Instr I, Mode M, Size S> void dasmMoveToSr(DasmWriter& out, u32& address, u16 opcode) const;
  template <Instr I, Mode M, Size S> void dasmMoveFromCcrEa(DasmWriter& out, u32& address, u16 opcode) const;
  template <Instr I, Mode M, Size S> void dasmMoveFromCcrRg(DasmWriter& out, u32& address, u16 opcode) const;
  template <Instr I, Mode M, Size S> void dasmMoveToCcr(DasmWriter& out, u32& address, u16 opcode) const;
  template <Instr I, Mode M, Size S> void dasmMoveAnUsp(DasmWriter& out, u32& address, u16 opcode) const;
  template <Instr I, Mode M, Size S> void dasmMoveUspAn(DasmWriter& out, u32& address, u16 opcode) const;
  template <Instr I, Mode M, Size S> void dasmMovecRcRx(DasmWriter& out, u32& address, u16 opcode) const;
  template <Instr I, Mode M, Size S> void dasmMovecRxRc(DasmWriter& out, u32& address, u16 opcode) const;
  template <Instr I, Mode M, Size S> void dasmMoves(DasmWriter& out, u32& address, u16 opcode) const;
  template <Instr I, Mode M, Size S> void dasmMovemEaRg(DasmWriter& out, u32& address, u16 opcode) const;
  template <Instr I, Mode M, Size S> void dasmMovemRgEa(DasmWriter& out, u32& address, u16 opcode) const;
  template <Instr I, Mode M, Size S> void dasmMovepDxEa(DasmWriter& out, u32& address, u16 opcode) const;
  template <Instr I, Mode M, Size S> void dasmMovepEaDx(DasmWriter& out, u32& address, u16 opcode) const;
  template <Instr I, Mode M, Size S> void dasmBkpt(DasmWriter& out, u32& address, u16 opcode) const;
  template <Instr I, Mode M, Size S> void dasmTrap(DasmWriter& out, u32& address, u16 opcode) const;
  template <Instr I, Mode M, Size S> void dasmStop(DasmWriter& out, u32& address, u16 opcode) const;
  template <Instr I, Mode M, Size S> void dasmLink(DasmWriter& out, u32& address, u16 opcode) const;
  template <Instr I, Mode M, Size S> void dasmUnlk(DasmWriter& out, u32& address, u16 opcode) const;
  template <Instr I, Mode M, Size S> void dasmSwap(DasmWriter& out, u32& address, u16 opcode) const;
  template <Instr I, Mode M, Size S> void dasmExtb(DasmWriter& out, u32& address, u16 opcode) const;
  template <Instr I, Mode M, Size S> void dasmReset(DasmWriter& out, u32& address, u16 opcode) const;
  template <Instr I, Mode M, Size S> void dasmTrapv(DasmWriter& out, u32& address, u16 opcode) const;
  // FPU (dasm_fpu.h). The sub-disassemblers expect the address at the opcode and read the command word again;
  // an arithmetic member is named by its opmode (fsincos by 0x30).
  template <Instr I, Mode M, Size S> void dasmFGen(DasmWriter& out, u32& address, u16 opcode) const;
  template <unsigned OpMode, Mode M> void dasmFpuArithmetic(DasmWriter& out, u32& address, u16 opcode) const;
  template <Instr I, Mode M, Size S> void dasmFmove(DasmWriter& out, u32& address, u16 opcode) const;
  template <Instr I, Mode M, Size S> void dasmFmovem(DasmWriter& out, u32& address, u16 opcode) const;
  template <Instr I, Mode M, Size S> void dasmFmovecr(DasmWriter& out, u32& address, u16 opcode) const;
  template <Instr I, Mode M, Size S> void dasmFTrapcc(DasmWriter& out, u32& address, u16 opcode) const;
  template <Instr I, Mode M, Size S> void dasmFBcc(DasmWriter& out, u32& address, u16 opcode) const;
  template <Instr I, Mode M, Size S> void dasmFScc(DasmWriter& out, u32& address, u16 opcode) const;
  template <Instr I, Mode M, Size S> void dasmFDbcc(DasmWriter& out, u32& address, u16 opcode) const;
  template <Instr I, Mode M, Size S> void dasmFSave(DasmWriter& out, u32& address, u16 opcode) const;
  template <Instr I, Mode M, Size S> void dasmFRestore(DasmWriter& out, u32& address, u16 opcode) const;
  // The 68020 family's printers (dasm_68020.h, dasm_coproc.h, dasm_mmu.h).
#define KESTREL_DASM_DECLARE(Name) \
  template <Instr I, Mode M, Size S> void Name(DasmWriter& out, u32& address, u16 opcode) const;
  KESTREL_DASM_DECLARE(dasmBitField)
  KESTREL_DASM_DECLARE(dasmBitFieldEa)
  KESTREL_DASM_DECLARE(dasmCas)
  KESTREL_DASM_DECLARE(dasmCas2)
  KESTREL_DASM_DECLARE(dasmChkCmp2)
  KESTREL_DASM_DECLARE(dasmDivl)
  KESTREL_DASM_DECLARE(dasmMull)
  KESTREL_DASM_DECLARE(dasmPackUnpk)
  KESTREL_DASM_DECLARE(dasmPack)
  KESTREL_DASM_DECLARE(dasmUnpk)
  KESTREL_DASM_DECLARE(dasmTrapcc)
  KESTREL_DASM_DECLARE(dasmCallm)
  KESTREL_DASM_DECLARE(dasmRtm)
  KESTREL_DASM_DECLARE(dasmCinv)
  KESTREL_DASM_DECLARE(dasmCpush)
  KESTREL_DASM_DECLARE(dasmCpBcc)
  KESTREL_DASM_DECLARE(dasmCpGen)
  KESTREL_DASM_DECLARE(dasmCpScc)
  KESTREL_DASM_DECLARE(dasmCpRestore)
  KESTREL_DASM_DECLARE(dasmCpDbcc)
  KESTREL_DASM_DECLARE(dasmCpSave)
  KESTREL_DASM_DECLARE(dasmCpTrapcc)
  KESTREL_DASM_DECLARE(dasmPGen)
  KESTREL_DASM_DECLARE(dasmPflush)
  KESTREL_DASM_DECLARE(dasmPflush40)
  KESTREL_DASM_DECLARE(dasmPtest40)
  // PLOAD, PMOVE and PTEST by I.
  KESTREL_DASM_DECLARE(dasmMmu)
#undef KESTREL_DASM_DECLARE
  // F is the form: 0 (Ay)+ to abs, 1 abs to (Ay)+, 2 (Ay) to abs, 3 abs to (Ay), 4 (Ax)+ to (Ay)+.
  template <Instr I, Mode M, Size S, int F>
  void dasmMove16(DasmWriter& out, u32& address, u16 opcode) const;

  // Add, subtract and decimal families (exec_arith.h). L selects the 68010 loop-mode instance, which ends
  // without a prefetch and leaves the looped opcode in the queue.
  template <Core C, Instr I, Mode M, Size S, bool L = false> void execAddEaRg(u16 opcode);
  template <Core C, Instr I, Mode M, Size S, bool L = false> void execAddRgEa(u16 opcode);
  template <Core C, Instr I, Mode M, Size S, bool L = false> void execAdda(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execAddiRg(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execAddiEa(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execAddqDn(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execAddqAn(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execAddqEa(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execAddxRg(u16 opcode);
  template <Core C, Instr I, Mode M, Size S, bool L = false> void execAddxEa(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execAbcdRg(u16 opcode);
  template <Core C, Instr I, Mode M, Size S, bool L = false> void execAbcdEa(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execNbcdRg(u16 opcode);
  template <Core C, Instr I, Mode M, Size S, bool L = false> void execNbcdEa(u16 opcode);

  // Logic, compare, clear, test and negate families (exec_logic.h).
  template <Core C, Instr I, Mode M, Size S, bool L = false> void execAndEaRg(u16 opcode);
  template <Core C, Instr I, Mode M, Size S, bool L = false> void execAndRgEa(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execAndiRg(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execAndiEa(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execAndiSr(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execAndiCcr(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execCmpiRg(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execCmpiEa(u16 opcode);
  template <Core C, Instr I, Mode M, Size S, bool L = false> void execCmp(u16 opcode);
  template <Core C, Instr I, Mode M, Size S, bool L = false> void execCmpa(u16 opcode);
  template <Core C, Instr I, Mode M, Size S, bool L = false> void execCmpm(u16 opcode);
  template <Core C, Instr I, Mode M, Size S, bool L = false> void execClr(u16 opcode);
  template <Core C, Instr I, Mode M, Size S, bool L = false> void execTst(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execNegRg(u16 opcode);
  template <Core C, Instr I, Mode M, Size S, bool L = false> void execNegEa(u16 opcode);
  // MOVE: one template per destination D; M is the source mode.
  template <Mode D, Core C, Instr I, Mode M, Size S, bool L = false> void execMove(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execMovea(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execMoveq(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execMovemEaRg(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execMovemRgEa(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execMovepDxEa(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execMovepEaDx(u16 opcode);
  template <int Cond> bool evalCond() const;
  template <Core C, Size S> u32 branchTarget(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execBcc(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execBsr(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execJmp(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execJsr(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execLea(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execPea(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execRts(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execRtr(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execRtd(u16 opcode);
  template <Core C, Instr I, Mode M, Size S, bool L = false> void execDbcc(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execSccRg(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execSccEa(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execExt(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execSwap(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execLink(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execUnlk(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execNop(u16 opcode);
  // Bit, shift, exchange, multiply and divide families (exec_bits.h, exec_muldiv.h).
  template <Core C, Instr I, Mode M, Size S> void execBitDxDy(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execBitImDy(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execBitDxEa(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execBitImEa(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execShiftIm(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execShiftRg(u16 opcode);
  template <Core C, Instr I, Mode M, Size S, bool L = false> void execShiftEa(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execExgDxDy(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execExgDxAy(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execExgAxAy(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execMulu(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execMuls(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execDivu(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execDivs(u16 opcode);
  // System control (exec_control.h): traps, CHK, BKPT, STOP, RTE, RESET, TAS, the SR, CCR and USP moves,
  // MOVEC and MOVES.
  template <Core C, Instr I, Mode M, Size S> void execTrap(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execTrapv(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execChk(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execBkpt(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execStop(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execRte(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execReset(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execTasEa(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execTasRg(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execMoveFromSrRg(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execMoveFromSrEa(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execMoveToSr(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execMoveFromCcrRg(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execMoveFromCcrEa(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execMoveToCcr(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execMoveAnUsp(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execMoveUspAn(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execMovecRcRx(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execMovecRxRc(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execMoves(u16 opcode);
  // The 68020 family (exec_68020.h): bit fields, CAS, CAS2, CHK2 and CMP2, the long multiply and divide,
  // PACK, UNPK, TRAPcc, CALLM and RTM, and the line-F stubs of the coprocessor, MMU, cache and FPU groups.
  template <Instr I> u32 bitfield(u32 data, u32 offset, u32 width, u32 mask);
  template <Core C, Instr I, Mode M, Size S> void execBitFieldDn(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execBitFieldEa(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execCas(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execCas2(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execChkCmp2(u16 opcode);
  template <Core C, Mode M> void mullOp(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execMull(u16 opcode);
  template <Core C, Mode M> bool divlOp(u16 opcode, bool& zeroDivisor);
  template <Core C, Instr I, Mode M, Size S> void execDivl(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execPack(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execUnpk(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execTrapcc(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execCallm(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execRtm(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execCpBcc(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execCpGen(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execCpScc(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execCpTrapcc(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execCpDbcc(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execCpSave(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execCpRestore(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execPGen(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execPflush40(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execPtest40(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execCinv(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execCpush(u16 opcode);
  template <Core C, Instr I, Mode M, Size S, int Form> void execMove16(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execFGen(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execFBcc(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execFDbcc(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execFScc(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execFTrapcc(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execFSave(u16 opcode);
  template <Core C, Instr I, Mode M, Size S> void execFRestore(u16 opcode);
  // Fault records (exec_system.h): O holds the Fault* options; without a PC argument the record takes reg.pc.
  template <u32 O> FaultRecord makeFrame(u32 address) { return makeFrame<O>(address, reg.pc); }
  template <u32 O> FaultRecord makeFrame(u32 address, u32 pc);
  // The explicit form: a data-space write with the given PC, SR and IRD.
  FaultRecord makeFrame(u32 address, u32 pc, u16 sr, u16 ird);
  template <Size S> void moveFinalFlags(u32 value);
  void moveLowWordFlags(u32 value);
  void moveHighWordFlags(u32 value);
  void loopEnd() {
    reg.pc0 = reg.pc;
    const u16 looped = queue.ird;
    queue.ird = queue.irc;
    queue.irc = looped;
  }

  // State; public for the debugger, the tests and the vector runner.
  i64 clock = 0;
  Registers reg{};
  PrefetchQueue queue{};
  IrqMode irqMode = IrqMode::Auto;
  u8 ipl = 0;  // the IPL input lines
  u8 fcl = 2;  // function-code low bits of the current access: 1 data, 2 program
  u8 fcSource = 0;
  u32 exception = 0;
  i32 penaltyCycles = 0;
  u16 readBuffer = 0;
  u16 writeBuffer = 0;
  u32 flags = 0;
  u16 loopState = 2;
  Model cpuModel = Model::M68000;
  Model dasmModel = Model::M68000;

  std::unique_ptr<ExecHandler[]> exec;
  std::unique_ptr<ExecHandler[]> loop;
  std::unique_ptr<InstrInfo[]> info;
  std::unique_ptr<DasmHandler[]> dasm;

  // Where every access goes: the board's bus on m68000_cpu::core, and on any other subclass an adapter
  // that calls the virtual slots above (not owned). One indirect call, no test of which kind of core this is.
  m68000_bus* bus;

  Debugger debugger;
  DasmStyle instrStyle{};
  DasmStyle dataStyle{DasmSyntax::motorola, 0, {"", 16, false, false}, 1};

 protected:
  // Set by m68000_cpu::core, a final class: cycle reports then go straight to the clock.
  bool boardCore = false;

 private:
  std::unique_ptr<m68000_bus> slotBus;
};

}  // namespace kestrel
