// Cross-checks of the Kestrel disassembler against itself and against the execution core, over every model's
// table: execution advances PC by the disassembled length, lengths agree across the syntaxes, the mnemonic
// and size agree with the info table, the gnu text reads back to the opcode's operand fields and words, and
// a sweep of every opcode stays inside its words and its buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/cpu/kestrel/kestrel_dasm_crosscheck.h"
#include "tests/cpu/kestrel/kestrel_test_bus.h"

namespace {

using namespace kestrel_test;
using kestrel::DasmSyntax;
using kestrel::Instr;
using kestrel::InstrInfo;
using kestrel::Kestrel;
using kestrel::Mode;
using kestrel::Model;
using kestrel::Size;

constexpr int syntaxCount = 5;

int id(Instr i) { return static_cast<int>(i); }
bool isDefault(Instr i) { return i == Instr::ILLEGAL || i == Instr::LINE_A || i == Instr::LINE_F; }

std::string hex(std::uint32_t v, int digits = 4) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*x", digits, v);
  return text;
}

std::string streamText(const stream_core& core, int words) {
  std::string out;
  for (int i = 0; i < words; ++i) out += (i ? " " : "") + hex(core.words[i]);
  return out;
}

// Mismatches gathered over a sweep and reported together, the first few in full.
struct findings {
  std::vector<std::string> lines;
  void add(const std::string& line) { lines.push_back(line); }
  void report(const char* what) const {
    std::string shown;
    for (std::size_t i = 0; i < lines.size() && i < 25; ++i) shown += "\n  " + lines[i];
    EXPECT_TRUE(lines.empty()) << lines.size() << " " << what << ":" << shown;
  }
};

// Entries checked and skipped per model, written once per test so a run shows how much each check covers.
struct census {
  int checked = 0, other = 0;
  void print(const char* what, Model model) const {
    std::cout << "kestrel dasm " << what << " model " << static_cast<int>(model) << ": " << checked << " checked, "
              << other << " skipped\n";
  }
};

bool isDataWord(const char* text) { return std::strncmp(text, "dc.w", 4) == 0 || std::strncmp(text, ".short", 6) == 0; }

std::string modelName(Model model) { return "model " + std::to_string(static_cast<int>(model)); }

// Every opcode of every model behind fresh random words; `check` says whether it
// held the entry to anything (true) or had nothing to compare (false).
template <class Check>
void sweepModels(const char* what, std::uint32_t seed, bool validIndexWords, Check check) {
  stream_core core;
  std::mt19937 random(seed);
  for (Model model : allModels) {
    core.setModel(model, model);
    census count;
    for (std::uint32_t op = 0; op < 0x10000; ++op) {
      const auto opcode = static_cast<std::uint16_t>(op);
      fillStream(core, opcode, random, validIndexWords);
      ++(check(core, opcode, model) ? count.checked : count.other);
    }
    count.print(what, model);
  }
}

// Every opcode in every syntax with random words: an even length of 2 to 22 bytes and a terminated line
// inside the buffer, also when the buffer is too short for the line.
TEST(KestrelDasmCrossCheck, EveryOpcodeStaysInsideItsWordsAndItsBuffer) {
  stream_core core;
  std::mt19937 random(0x6b657374);
  constexpr std::size_t capacity = 80, guard = 16, small = 12;
  findings faults;
  for (Model model : allModels) {
    core.setModel(model, model);
    for (std::uint32_t op = 0; op < 0x10000; ++op) {
      fillStream(core, static_cast<std::uint16_t>(op), random, false);
      for (int syntax = 0; syntax < syntaxCount; ++syntax) {
        char buffer[capacity + guard];
        std::memset(buffer, 0x7f, sizeof buffer);
        const int length = core.text(static_cast<DasmSyntax>(syntax), buffer, capacity);
        const bool inside = std::memchr(buffer, 0, capacity) != nullptr &&
                            std::all_of(buffer + capacity, buffer + sizeof buffer, [](char c) { return c == 0x7f; });
        if (length < 2 || length > 22 || length % 2 || !inside)
          faults.add(modelName(model) + " syntax " + std::to_string(syntax) + " " +
                     streamText(core, 11) + ": length " + std::to_string(length) + (inside ? "" : ", outside"));
      }
      char shortBuffer[small + guard];
      std::memset(shortBuffer, 0x7f, sizeof shortBuffer);
      core.text(static_cast<DasmSyntax>(op % syntaxCount), shortBuffer, small);
      if (std::strlen(shortBuffer) >= small ||
          !std::all_of(shortBuffer + small, shortBuffer + sizeof shortBuffer, [](char c) { return c == 0x7f; }))
        faults.add(modelName(model) + " " + hex(op) + ": short buffer overrun");
    }
  }
  faults.report("opcodes outside their words or buffer");
}

// The length does not depend on the syntax, but where a syntax prints the opcode as data for its own
// reasons: a GNU rejection, the plain syntax's skipped availability tests (it prints what the others refuse),
// its index rule (a full-format word with (e AND 0x47) > 0x43 reads no outer displacement) and its byte
// branch of -1.
TEST(KestrelDasmCrossCheck, TheLengthIsTheSameInEverySyntax) {
  findings faults;
  sweepModels("length invariance", 0x73796e74, false, [&](stream_core& core, std::uint16_t op, Model model) {
    char text[syntaxCount][96];
    int length[syntaxCount];
    for (int s = 0; s < syntaxCount; ++s) length[s] = core.text(static_cast<DasmSyntax>(s), text[s], sizeof text[s]);
    const InstrInfo info = core.getInfo(op);
    const bool motorolaData = isDataWord(text[0]);
    const bool gnuRejects = !motorolaData && std::strncmp(text[2], ".short", 6) == 0;
    const bool plainData = std::strncmp(text[4], "dc.w", 4) == 0;
    const bool plainExempt = (motorolaData && !plainData) ||
                             (plainData && !motorolaData && info.size == Size::Byte && (op & 0xFF) == 0xFF && op >> 12 == 6);
    // Once plain skips an outer displacement, every later operand reads other words, either way.
    const bool moveToIndex = op >> 12 >= 1 && op >> 12 <= 3 && (op >> 6 & 7) == 6;
    const bool indexed = info.mode == Mode::Index || info.mode == Mode::PcIndex || moveToIndex;
    bool plainIndexRule = false;
    for (int i = 1; i < std::max(length[0], length[4]) / 2 && i < stream_core::streamWords; ++i) {
      const std::uint16_t e = core.words[i];
      if (indexed && (e & 0x100) && (e & 0x47) > 0x43) plainIndexRule = true;
    }
    const auto differs = [&](int a, int b) { return length[a] != length[b]; };
    std::string why;
    if (differs(0, 1)) why = "motorola_mit";
    if (differs(2, 3)) why += " gnu_mit";
    if (!gnuRejects && !(motorolaData && isDataWord(text[2])) && differs(0, 2)) why += " gnu";
    if (!plainExempt && !plainIndexRule && differs(0, 4)) why += " plain";
    if (!why.empty()) {
      std::string lengths;
      for (int s = 0; s < syntaxCount; ++s) lengths += " " + std::to_string(length[s]) + " '" + text[s] + "'";
      faults.add(modelName(model) + " " + streamText(core, 11) + ":" + why + " |" + lengths);
    }
    return true;
  });
  faults.report("opcodes whose length depends on the syntax");
}

// The mnemonic stem of the motorola text against info.instr, and its size suffix against info.size.
// Stems named by the Instr itself; the families of one Instr accept a prefix.
struct stem_rule {
  std::vector<std::string> stems;
  bool prefix = false;
};

const std::map<int, stem_rule>& stemRules() {
  static const std::map<int, stem_rule> rules = [] {
    std::map<int, stem_rule> r;
    // In enumeration order from 0; "-" where the Instr shares another's stem, given below.
    const char* names =
        "abcd add adda addi addq addx and andi andi andi asl asr "
        "bcc bcs beq bge bgt bhi ble bls blt bmi bne bpl bvc bvs "
        "bchg bclr bra bset bsr btst chk clr cmp cmpa cmpi cmpm "
        "dbcc dbcs dbeq dbge dbgt dbhi dble dbls dblt dbmi dbne dbpl dbvc dbvs dbra dbt "
        "divs divu eor eori eori eori exg ext - jmp jsr lea - - link lsl lsr "
        "move movea move move move move move movem movep moveq "
        "muls mulu nbcd neg negx nop not or ori ori ori pea reset rol ror roxl roxr "
        "rte rtr rts sbcd "
        "scc scs seq sge sgt shi sle sls slt smi sne spl svc svs sf st "
        "stop sub suba subi subq subx swap tas trap trapv tst unlk "
        "bkpt movec moves rtd "
        "bfchg bfclr bfexts bfextu bfffo bfins bfset bftst callm cas cas2";
    std::istringstream in(names);
    std::string name;
    for (int i = 0; in >> name; ++i)
      if (name != "-") r[i] = {{name}};
    r[id(Instr::CHK2)] = {{"chk2", "cmp2"}};
    r[id(Instr::DIVL)] = {{"divs", "divu", "divsl", "divul"}};
    r[id(Instr::MULL)] = {{"muls", "mulu"}};
    for (const auto& [instr, stem] : std::initializer_list<std::pair<Instr, const char*>>{
             {Instr::EXTB, "extb"}, {Instr::PACK, "pack"}, {Instr::RTM, "rtm"}, {Instr::UNPK, "unpk"},
             {Instr::MOVE16, "move16"}, {Instr::PFLUSHA, "pflusha"}, {Instr::FMOVE, "fmove"},
             {Instr::FMOVEM, "fmovem"}, {Instr::FRESTORE, "frestore"}, {Instr::FSAVE, "fsave"},
             {Instr::FMOVECR, "fmovecr"}})
      r[id(instr)] = {{stem}};
    const char* traps[] = {"trapcc", "trapcs", "trapeq", "trapge", "trapgt", "traphi", "traple", "trapls",
                           "traplt", "trapmi", "trapne", "trappl", "trapvc", "trapvs", "trapf", "trapt"};
    for (int i = 0; i < 16; ++i) r[id(Instr::TRAPCC) + i] = {{traps[i]}};
    for (const auto& [instr, stem] : std::initializer_list<std::pair<Instr, const char*>>{
             {Instr::CINV, "cinv"}, {Instr::CPUSH, "cpush"}, {Instr::PFLUSH, "pflush"}, {Instr::PLOAD, "pload"},
             {Instr::PMOVE, "pmove"}, {Instr::PTEST, "ptest"}, {Instr::FDBCC, "fdb"}, {Instr::FSCC, "fs"},
             {Instr::FTRAPCC, "ftrap"}})
      r[id(instr)] = {{stem}, true};
    r[id(Instr::FBCC)] = {{"fb", "fnop"}, true};
    return r;
  }();
  return rules;
}

TEST(KestrelDasmCrossCheck, TheMnemonicAndSizeAgreeWithTheInfoTable) {
  findings faults;
  std::map<int, int> unmapped;
  sweepModels("info agreement", 0x696e666f, true, [&](stream_core& core, std::uint16_t op, Model model) {
    const InstrInfo info = core.getInfo(op);
    char text[96];
    core.text(DasmSyntax::motorola, text, sizeof text);
    if (isDataWord(text) || isDefault(info.instr)) return false;
    const std::string mnemonic(text, std::strcspn(text, " "));
    const std::size_t dot = mnemonic.find('.');
    const std::string stem = mnemonic.substr(0, dot);
    const std::string suffix = dot == std::string::npos ? "" : mnemonic.substr(dot + 1);
    const auto rule = stemRules().find(id(info.instr));
    // Coprocessor mnemonics lead with their id; unnamed Instr values have no stem to hold them to.
    if (rule == stemRules().end()) {
      ++unmapped[id(info.instr)];
      return false;
    }
    bool stemOk = false;
    for (const std::string& s : rule->second.stems)
      stemOk |= rule->second.prefix ? stem.compare(0, s.size(), s) == 0 : stem == s;
    const char expectedSuffix = info.size == Size::Byte ? 'b' : info.size == Size::Word ? 'w' : info.size == Size::Long ? 'l' : 0;
    const bool sizeSuffix = suffix == "b" || suffix == "w" || suffix == "l";
    if (!stemOk || (sizeSuffix && suffix[0] != expectedSuffix))
      faults.add(modelName(model) + " " + streamText(core, 4) + ": '" + text + "' against Instr " +
                 std::to_string(id(info.instr)) + " size " + std::to_string(static_cast<int>(info.size)));
    return true;
  });
  for (const auto& [instr, n] : unmapped)
    if (instr < id(Instr::CPBCC) || (instr > id(Instr::CPTRAPCC) && instr <= id(Instr::PTEST)))
      faults.add("Instr " + std::to_string(instr) + " has no stem rule (" + std::to_string(n) + " entries)");
  faults.report("texts whose mnemonic disagrees with the info table");
}

// The gnu text read back. A small reader of the gnu operand grammar (registers, register lists, numbers,
// immediates and every addressing form) turns each operand into fields; the opcode's effective addresses are
// decoded from the opcode and its words independently of the printers. An operand's words always trail the
// instruction's (MOVE's destination behind its source), which places every operand without knowing the
// instruction's other words.
namespace gnu_reader {

enum class kind { none, reg, list, number, immediate, indirect, postinc, predec, disp, pcdisp, indexed, name };

struct operand {
  kind k = kind::none;
  int reg = -1;  // 0-7 D, 8-15 A, 16 PC, 17 ZPC; the base of an indexed operand, -1 when suppressed
  std::int64_t value = 0;  // the number, immediate, displacement or PC target
  std::int64_t outer = 0;
  bool index = false;
  int xreg = 0, scale = 0;
  bool xlong = false;
  int indirect = 0;  // 1 pre-indexed, 2 post-indexed
  std::uint16_t mask = 0;  // a register list, bit n for register n
  bool operator==(const operand&) const = default;
};

class reader {
 public:
  explicit reader(std::string_view text) : s(text) {}

  bool eat(std::string_view literal) {
    if (s.substr(p, literal.size()) != literal) return false;
    p += literal.size();
    return true;
  }
  bool done() const { return p == s.size(); }
  char peek() const { return p < s.size() ? s[p] : 0; }

  int reg() {
    const std::size_t at = p;
    std::string name;
    while (p < s.size() && std::isalnum(static_cast<unsigned char>(s[p]))) name += s[p++];
    if (name.size() == 2 && (name[0] == 'd' || name[0] == 'a') && name[1] >= '0' && name[1] <= '7')
      return (name[0] == 'a' ? 8 : 0) + name[1] - '0';
    if (name == "fp") return 14;
    if (name == "sp") return 15;
    if (name == "pc") return 16;
    if (name == "zpc") return 17;
    p = at;
    return -1;
  }
  std::optional<std::int64_t> number() {
    const std::size_t at = p;
    const bool negative = eat("-");
    const bool hexadecimal = eat("$");
    std::uint64_t v = 0;
    int digits = 0;
    for (; p < s.size() && (hexadecimal ? std::isxdigit(static_cast<unsigned char>(s[p])) : std::isdigit(static_cast<unsigned char>(s[p]))); ++p, ++digits) {
      const char c = static_cast<char>(std::tolower(s[p]));
      v = v * (hexadecimal ? 16 : 10) + static_cast<std::uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
    }
    if (digits == 0 || digits > 16) {
      p = at;
      return std::nullopt;
    }
    return negative ? -static_cast<std::int64_t>(v) : static_cast<std::int64_t>(v);
  }
  // Xn.w or Xn.l with an optional *scale.
  bool index(operand& o) {
    const std::size_t at = p;
    const int r = reg();
    if (r < 0 || r > 15 || !eat(".")) {
      p = at;
      return false;
    }
    o.index = true;
    o.xreg = r;
    if (eat("l")) o.xlong = true;
    else if (!eat("w")) return false;
    if (eat("*")) {
      const char k = peek();
      ++p;
      o.scale = k == '2' ? 1 : k == '4' ? 2 : k == '8' ? 3 : -1;
    }
    return true;
  }
  // The items of one indexed group: a displacement, a base and an index, comma-separated.
  bool items(operand& o, bool outer) {
    bool first = true;
    bool sawNumber = false;
    while (!done() && peek() != ')' && peek() != ']') {
      if (!first && !eat(",")) return false;
      first = false;
      if (index(o)) continue;
      if (const auto v = number()) {
        if (sawNumber && !outer) return false;
        (outer ? o.outer : o.value) = *v;
        sawNumber = true;
        continue;
      }
      const int r = reg();
      if (r < 8 || outer) return false;
      o.reg = r;
    }
    return true;
  }

  std::string_view s;
  std::size_t p = 0;
};

std::optional<operand> registerList(std::string_view text) {
  operand o;
  o.k = kind::list;
  reader in(text);
  while (!in.done()) {
    const int from = in.reg();
    if (from < 0 || from > 15) return std::nullopt;
    int to = from;
    if (in.eat("-")) {
      to = in.reg();
      if (to < from || to > 15) return std::nullopt;
    }
    for (int r = from; r <= to; ++r) o.mask |= static_cast<std::uint16_t>(1u << r);
    if (!in.done() && !in.eat("/")) return std::nullopt;
  }
  return o;
}

// One operand; kind::name for the words this reader has no grammar for (control registers, caches, ...).
operand read(std::string_view text) {
  operand o;
  reader in(text);
  const auto finish = [&](kind k) {
    o.k = in.done() ? k : kind::none;
    return o;
  };
  if (in.eat("#")) {
    if (const auto v = in.number()) o.value = *v;
    else return finish(kind::none);
    return finish(kind::immediate);
  }
  if (in.eat("-(")) {
    o.reg = in.reg();
    if (o.reg < 8 || o.reg > 15 || !in.eat(")")) return finish(kind::none);
    return finish(kind::predec);
  }
  if (in.eat("(")) {
    const std::size_t at = in.p;
    o.reg = in.reg();
    if (o.reg >= 8 && o.reg <= 15 && in.eat(")")) return finish(in.eat("+") ? kind::postinc : kind::indirect);
    in.p = at;
    o.reg = -1;
    if (in.eat("[")) {
      if (!in.items(o, false) || !in.eat("]")) return finish(kind::none);
      bool post = false;
      while (in.eat(",")) {
        if (in.index(o)) post = true;
        else if (const auto v = in.number()) o.outer = *v;
        else return finish(kind::none);
      }
      o.indirect = post ? 2 : 1;
    } else if (!in.items(o, false)) {
      return finish(kind::none);
    }
    if (!in.eat(")")) return finish(kind::none);
    return finish(kind::indexed);
  }
  if (const auto v = in.number()) {
    o.value = *v;
    if (in.done()) return finish(kind::number);
    if (!in.eat("(")) return finish(kind::none);
    o.reg = in.reg();
    if (o.reg < 8 || !in.eat(")")) return finish(kind::none);
    return finish(o.reg == 16 ? kind::pcdisp : kind::disp);
  }
  if (const int r = in.reg(); r >= 0 && r <= 15 && in.done()) {
    o.reg = r;
    return finish(kind::reg);
  }
  if (const auto list = registerList(text)) return *list;
  for (char c : text)
    if (c == '(' || c == ')' || c == '[' || c == ']' || c == '#') return o;  // an address form gone wrong
  o.k = kind::name;
  return o;
}

// The operands of one gnu line, split at the commas outside brackets.
std::vector<std::string> split(std::string_view line) {
  std::vector<std::string> out;
  const std::size_t space = line.find(' ');
  if (space == std::string_view::npos) return out;
  std::string current;
  int depth = 0;
  for (char c : line.substr(space + 1)) {
    if (c == '(' || c == '[' || c == '{') ++depth;
    if (c == ')' || c == ']' || c == '}') --depth;
    if (c == ',' && depth == 0) {
      out.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty() || !out.empty()) out.push_back(current);
  return out;
}

// The words one index word takes, itself included, as the disassembler reads them.
int indexWords(std::uint16_t e) {
  if (!(e & 0x100)) return 1;
  return 1 + Kestrel::baseDispWords(e) + Kestrel::outerDispWords(e);
}

// What an effective address of `mode` and register `reg` at word `at` of `w` says; `pc` is the address of
// its first word.
operand decode(Mode mode, int reg, Size size, const std::vector<std::uint16_t>& w, std::size_t at, std::uint32_t pc) {
  operand o;
  const std::uint16_t e = at < w.size() ? w[at] : 0;
  switch (mode) {
    case Mode::Dn: o.k = kind::reg, o.reg = reg; break;
    case Mode::An: o.k = kind::reg, o.reg = 8 + reg; break;
    case Mode::AddrInd: o.k = kind::indirect, o.reg = 8 + reg; break;
    case Mode::PostInc: o.k = kind::postinc, o.reg = 8 + reg; break;
    case Mode::PreDec: o.k = kind::predec, o.reg = 8 + reg; break;
    case Mode::Disp: o.k = kind::disp, o.reg = 8 + reg, o.value = static_cast<std::int16_t>(e); break;
    case Mode::PcDisp:
      o.k = kind::pcdisp, o.reg = 16;
      o.value = static_cast<std::uint32_t>(pc + static_cast<std::uint32_t>(static_cast<std::int16_t>(e)));
      break;
    case Mode::AbsShort: o.k = kind::number, o.value = e; break;
    case Mode::AbsLong: o.k = kind::number, o.value = static_cast<std::uint32_t>(e) << 16 | w[at + 1]; break;
    case Mode::Immediate:
      o.k = kind::immediate;
      if (size == Size::Long) o.value = static_cast<std::int32_t>(static_cast<std::uint32_t>(e) << 16 | w[at + 1]);
      else if (size == Size::Byte) o.value = static_cast<std::int8_t>(e);
      else o.value = static_cast<std::int16_t>(e);
      break;
    case Mode::Index:
    case Mode::PcIndex: {
      o.k = kind::indexed;
      const bool pcBase = mode == Mode::PcIndex;
      o.index = true;
      o.xreg = e >> 12;
      o.xlong = e & 0x800;
      o.scale = e >> 9 & 3;
      if (!(e & 0x100)) {
        o.reg = pcBase ? 16 : 8 + reg;
        o.value = static_cast<std::int8_t>(e);
        break;
      }
      const bool bs = e & 0x80;
      o.reg = pcBase ? (bs ? 17 : 16) : (bs ? -1 : 8 + reg);
      if (e & 0x40) o.index = false, o.xreg = 0, o.xlong = false, o.scale = 0;
      std::size_t next = at + 1;
      const auto take = [&](int words) -> std::int64_t {
        if (words == 1) return static_cast<std::int16_t>(w[next++]);
        if (words == 2) {
          const std::uint32_t v = static_cast<std::uint32_t>(w[next]) << 16 | w[next + 1];
          next += 2;
          return static_cast<std::int32_t>(v);
        }
        return 0;
      };
      o.value = take(Kestrel::baseDispWords(e));
      o.outer = take(Kestrel::outerDispWords(e));
      const int iis = e & 7;
      o.indirect = iis == 0 ? 0 : iis < 4 ? 1 : 2;
      break;
    }
    default: break;
  }
  return o;
}

int fixedWords(Mode mode, Size size) {
  switch (mode) {
    case Mode::Disp:
    case Mode::AbsShort:
    case Mode::PcDisp: return 1;
    case Mode::AbsLong: return 2;
    case Mode::Immediate: return size == Size::Long ? 2 : 1;
    default: return 0;
  }
}

// The starts an operand of `mode` ending at word `end` can have.
std::vector<std::size_t> starts(Mode mode, Size size, const std::vector<std::uint16_t>& w, std::size_t end) {
  std::vector<std::size_t> out;
  if (mode == Mode::Index || mode == Mode::PcIndex) {
    for (std::size_t at = 0; at < end; ++at)
      if (at + static_cast<std::size_t>(indexWords(w[at])) == end) out.push_back(at);
  } else if (const auto n = static_cast<std::size_t>(fixedWords(mode, size)); n <= end) {
    out.push_back(end - n);
  }
  return out;
}

bool same(const operand& text, const operand& words, Mode mode, Size size) {
  if (mode == Mode::Immediate && size == Size::Byte)
    return text.k == words.k && (text.value & 0xFF) == (words.value & 0xFF);
  if (mode == Mode::Immediate || mode == Mode::AbsShort || mode == Mode::AbsLong || mode == Mode::PcDisp)
    return text.k == words.k && (static_cast<std::uint64_t>(text.value) & 0xFFFFFFFF) ==
                                    (static_cast<std::uint64_t>(words.value) & 0xFFFFFFFF);
  return text == words;
}

}  // namespace gnu_reader

Mode eaMode(int mode, int reg) {
  if (mode < 7) return static_cast<Mode>(mode);
  switch (reg) {
    case 0: return Mode::AbsShort;
    case 1: return Mode::AbsLong;
    case 2: return Mode::PcDisp;
    case 3: return Mode::PcIndex;
    default: return Mode::Immediate;
  }
}

bool isBranch(Instr i) { return (id(i) >= id(Instr::BCC) && id(i) <= id(Instr::BVS)) || i == Instr::BRA || i == Instr::BSR; }
bool isDbcc(Instr i) { return id(i) >= id(Instr::DBCC) && id(i) <= id(Instr::DBT); }
bool leadingImmediate(Instr i) {
  return (id(i) >= id(Instr::ANDI) && id(i) <= id(Instr::ANDI_SR)) || (id(i) >= id(Instr::EORI) && id(i) <= id(Instr::EORI_SR)) ||
         (id(i) >= id(Instr::ORI) && id(i) <= id(Instr::ORI_SR)) || i == Instr::ADDI || i == Instr::SUBI || i == Instr::CMPI;
}
bool bitOperation(Instr i) { return i == Instr::BTST || i == Instr::BCHG || i == Instr::BCLR || i == Instr::BSET; }

// One opcode's gnu line against its words; the empty string when they agree.
// `compared` tells whether any field was held to the words.
std::string readBack(const stream_core& core, std::uint16_t op, const std::string& line, int length, bool& compared) {
  using namespace gnu_reader;
  const InstrInfo info = core.getInfo(op);
  const std::vector<std::string> texts = split(line);
  std::vector<operand> ops;
  for (const std::string& t : texts) {
    // A k-factor in braces follows the FMOVE.P destination.
    const std::string_view address = t.size() > 2 && t.back() == '}' && t.find('{') != std::string::npos
                                         ? std::string_view(t).substr(0, t.find('{'))
                                         : std::string_view(t);
    ops.push_back(read(address));
    if (ops.back().k == kind::none) return "operand '" + t + "' does not parse";
  }
  const std::vector<std::uint16_t> w(core.words + 1, core.words + length / 2);
  const std::size_t n = w.size();
  const auto pcOf = [](std::size_t at) { return stream_core::base + 2 + 2 * static_cast<std::uint32_t>(at); };
  const auto number = [&](std::size_t i, std::int64_t expected, std::uint32_t bits) -> std::string {
    compared = true;
    const std::uint64_t m = bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
    if (i >= ops.size() || (ops[i].k != kind::number && ops[i].k != kind::immediate) ||
        (static_cast<std::uint64_t>(ops[i].value) & m) != (static_cast<std::uint64_t>(expected) & m))
      return "operand " + std::to_string(i) + " is not " + std::to_string(expected);
    return "";
  };

  if (isBranch(info.instr)) {
    std::int64_t d = static_cast<std::int8_t>(op & 0xFF);
    if (info.size == Size::Word && n >= 1) d = static_cast<std::int16_t>(w[0]);
    if (info.size == Size::Long && n >= 2) d = static_cast<std::int32_t>(static_cast<std::uint32_t>(w[0]) << 16 | w[1]);
    return number(0, stream_core::base + 2 + d, 32);
  }
  if (isDbcc(info.instr) && n >= 1) {
    if (ops.empty() || ops[0].k != kind::reg || ops[0].reg != (op & 7)) return "counter register";
    return number(1, stream_core::base + 2 + static_cast<std::int16_t>(w[0]), 32);
  }
  if ((info.instr == Instr::ADDQ || info.instr == Instr::SUBQ) && !ops.empty())
    if (auto why = number(0, (op >> 9 & 7) ? op >> 9 & 7 : 8, 32); !why.empty()) return why;
  if (info.instr == Instr::MOVEQ) return number(0, static_cast<std::int8_t>(op & 0xFF), 32);
  if (leadingImmediate(info.instr) && n >= 1) {
    const std::int64_t v = info.size == Size::Long && n >= 2 ? static_cast<std::int64_t>(w[0]) << 16 | w[1] : w[0];
    if (auto why = number(0, v, info.size == Size::Byte ? 8 : info.size == Size::Word ? 16 : 32); !why.empty()) return why;
  }
  if (bitOperation(info.instr) && !ops.empty() && ops[0].k == kind::immediate && n >= 1)
    if (auto why = number(0, w[0], 8); !why.empty()) return why;
  if (info.instr == Instr::MOVEM && n >= 1) {
    const std::size_t at = op & 0x400 ? 1 : 0;
    std::uint16_t mask = w[0];
    if (info.mode == Mode::PreDec) {
      std::uint16_t reversed = 0;
      for (int b = 0; b < 16; ++b)
        if (mask >> b & 1) reversed |= static_cast<std::uint16_t>(1u << (15 - b));
      mask = reversed;
    }
    compared = true;
    if (at >= ops.size()) return "no register list";
    const operand& list = ops[at];
    const std::uint16_t got = list.k == kind::reg ? static_cast<std::uint16_t>(1u << list.reg)
                              : list.k == kind::list ? list.mask
                              : list.k == kind::immediate ? static_cast<std::uint16_t>(list.value)
                                                          : 0xFFFF;
    if (got != mask || (list.k == kind::immediate && mask != 0)) return "register list is not " + hex(mask);
  }

  // The effective addresses: MOVE's destination trails its source; any other opcode's field trails the rest.
  const Mode src = eaMode(op >> 3 & 7, op & 7);
  if (info.mode == Mode::Implied || src != info.mode) return "";
  // The 68040 PFLUSHAN names no address; its register field is not read.
  if (info.instr == Instr::PFLUSH && (op & 0xFF18) == 0xF510) return "";
  // Nor a 68030 PFLUSH by function code and mask (mode 4).
  if (op >> 8 == 0xF0 && n >= 1 && (w[0] & 0xFC00) == 0x3000) return "";
  // Neither does an FPU register-to-register operation (opclass 0); its effective-address field is not read.
  if ((op & 0xFFC0) == 0xF200 && n >= 1 && w[0] >> 13 == 0) return "";
  const bool move = info.instr == Instr::MOVE && op >> 14 == 0;
  compared = true;
  const auto fits = [&](std::size_t opIndex, Mode mode, int reg, std::size_t end) -> std::vector<std::size_t> {
    std::vector<std::size_t> out;
    if (opIndex >= ops.size()) return out;
    for (std::size_t at : starts(mode, info.size, w, end))
      if (same(ops[opIndex], decode(mode, reg, info.size, w, at, pcOf(at)), mode, info.size)) out.push_back(at);
    return out;
  };
  if (move) {
    const Mode dst = eaMode(op >> 6 & 7, op >> 9 & 7);
    for (std::size_t at : fits(1, dst, op >> 9 & 7, n))
      if (!fits(0, src, op & 7, at).empty()) return "";
    return "source or destination disagrees with the words";
  }
  for (std::size_t i = 0; i < ops.size(); ++i)
    if (!fits(i, src, op & 7, n).empty()) return "";
  return "no operand reads back as the effective address";
}

TEST(KestrelDasmCrossCheck, TheGnuTextReadsBackToTheOpcodeAndItsWords) {
  findings faults;
  sweepModels("gnu read-back", 0x676e7521, true, [&](stream_core& core, std::uint16_t op, Model model) {
    char text[96];
    const int length = core.text(DasmSyntax::gnu, text, sizeof text);
    if (std::strncmp(text, ".short", 6) == 0) return false;
    bool compared = false;
    if (const std::string why = readBack(core, op, text, length, compared); !why.empty())
      faults.add(modelName(model) + " " + streamText(core, length / 2) + ": '" + text + "': " + why);
    return compared;
  });
  faults.report("gnu texts that do not read back");
}

// Execution agreement: an instance of every registered form that neither branches nor traps runs from
// RAM and leaves PC exactly the disassembled length further on. Memory and the data registers hold one
// repeating word, so every extension word the core reads is that word: a brief index word (D0.w + $10), or on
// the 68020 full-format words with a base displacement and memory indirection; divisors are never zero and
// the CHK and CHK2 bounds hold the register's value. A few forms need a control word of their own first.
class dirty_bus : public flat_bus {
 public:
  std::vector<std::uint32_t> dirty;
  std::uint16_t pattern = 0;

  void write8(std::uint32_t a, std::uint8_t v) override {
    dirty.push_back(a & 0xFFFFFE);
    flat_bus::write8(a, v);
  }
  void write16(std::uint32_t a, std::uint16_t v) override {
    dirty.push_back(a & 0xFFFFFE);
    dirty.push_back((a + 1) & 0xFFFFFE);
    flat_bus::write16(a, v);
  }
  void fill(std::uint16_t word) {
    pattern = word;
    for (std::size_t a = 0; a < ram.size(); a += 2) ram[a] = static_cast<std::uint8_t>(word >> 8), ram[a + 1] = static_cast<std::uint8_t>(word);
    dirty.clear();
  }
  void restore() {
    for (std::uint32_t a : dirty) flat_bus::write16(a, pattern);
    dirty.clear();
  }
};

bool flowOrTrap(Instr i) {
  const int v = id(i);
  if (isBranch(i) || isDbcc(i) || isDefault(i)) return true;
  switch (i) {
    case Instr::JMP: case Instr::JSR: case Instr::RTE: case Instr::RTR: case Instr::RTS: case Instr::RTD:
    case Instr::TRAP: case Instr::STOP: case Instr::CALLM: case Instr::RTM: return true;
    default: break;
  }
  // The coprocessor, MMU, cache and FPU forms are left to their own tests; the 68020 integer forms stay.
  return v >= id(Instr::CPBCC) && !(v >= id(Instr::DIVL) && v <= id(Instr::UNPK) && v != id(Instr::RTM));
}

// What an instance sets up besides the repeating word: the control words its form reads first and its
// condition codes. Each entry is one instance to run.
struct instance_setup {
  std::vector<std::uint16_t> words;
  std::uint8_t ccr = 0;
};

std::vector<instance_setup> instanceSetups(Instr i) {
  switch (i) {
    case Instr::MOVEC: return {{{0x1000}}, {{0x9801}}};  // D1 and SFC; A1 and VBR
    case Instr::MOVES: return {{{0x1000}}, {{0x9800}}};
    case Instr::CAS: return {{{0x0041}}};
    case Instr::CAS2: return {{{0x9041, 0xA082}}};  // (A1) and (A2), compared with D1 and D2
    case Instr::CHK2: return {{{0x0800}}, {{0x0000}}, {{0x8800}}};  // CHK2 D0, CMP2 D0, CHK2 A0
    case Instr::DIVL:
    case Instr::MULL: return {{{0x1C02}}, {{0x1000}}, {{0x1401}}};
    case Instr::BFCHG: case Instr::BFCLR: case Instr::BFEXTS: case Instr::BFEXTU: case Instr::BFFFO:
    case Instr::BFINS: case Instr::BFSET: case Instr::BFTST: return {{}, {{0x18A1}}};  // offset D2, width D1
    default:
      // Each TRAPcc condition is false in one of these.
      if (id(i) >= id(Instr::TRAPCC) && id(i) <= id(Instr::TRAPT)) return {{{}, 0x00}, {{}, 0x0F}, {{}, 0x08}};
      return {{}};
  }
}

struct execution_case {
  Model model;
  std::vector<std::uint16_t> patterns;
};

TEST(KestrelDasmCrossCheck, ExecutionAdvancesPcByTheDisassembledLength) {
  dirty_bus bus;
  hook_core core(bus);
  findings faults;
  std::map<int, int> covered;  // Instr -> instances whose PC was compared
  const execution_case cases[] = {{Model::M68000, {0x0010}}, {Model::M68010, {0x0010}},
                                  {Model::M68020, {0x0010, 0x0120, 0x0126, 0x0132}}};
  for (const execution_case& c : cases) {
    core.setModel(c.model, c.model);
    census count;
    int trapped = 0;
    for (std::uint16_t pattern : c.patterns) {
      bus.fill(pattern);
      const std::uint32_t value = static_cast<std::uint32_t>(pattern) << 16 | pattern;
      for (std::uint32_t op = 0; op < 0x10000; ++op) {
        const auto opcode = static_cast<std::uint16_t>(op);
        const InstrInfo info = core.getInfo(opcode);
        if (flowOrTrap(info.instr)) continue;
        for (const instance_setup& setup : instanceSetups(info.instr)) {
          const std::vector<std::uint16_t>& control = setup.words;
          bus.restore();
          bus.word(stream_core::base, opcode);
          for (std::size_t i = 0; i < control.size(); ++i) bus.word(stream_core::base + 2 + 2 * static_cast<std::uint32_t>(i), control[i]);
          bus.dirty.insert(bus.dirty.end(), {stream_core::base, stream_core::base + 2, stream_core::base + 4});
          char text[96];
          core.setDasmSyntax(DasmSyntax::motorola);
          const int length = core.disassemble(text, sizeof text, stream_core::base);
          if (isDataWord(text)) {
            ++count.other;
            continue;
          }
          core.reg = {};
          for (int r = 0; r < 8; ++r) core.reg.d(r) = value, core.reg.a(r) = 0x00200000 + 0x10000 * static_cast<std::uint32_t>(r);
          core.reg.sr.s = true;
          core.reg.sr.ipl = 7;
          core.setCCR(setup.ccr);
          core.reg.a(7) = core.reg.isp = core.reg.msp = 0x00300000;
          core.reg.usp = 0x00310000;
          core.reg.sfc = core.reg.dfc = 1;
          core.flags = 0;
          core.reg.pc = core.reg.pc0 = stream_core::base;
          core.queue.ird = opcode;
          core.queue.irc = bus.word_at(stream_core::base + 2);
          core.events.clear();
          core.execute();
          const bool exception = std::any_of(core.events.begin(), core.events.end(), [](const auto& e) {
            return e.first == "will" || e.first == "halt";
          });
          if (exception || (core.flags & (Kestrel::flagHalted | Kestrel::flagStopped))) {
            ++trapped;
            continue;
          }
          ++count.checked;
          ++covered[id(info.instr)];
          if (core.reg.pc != stream_core::base + static_cast<std::uint32_t>(length))
            faults.add(modelName(c.model) + " words " + hex(pattern) + " " +
                       hex(opcode) + (control.empty() ? "" : " " + hex(control[0])) + ": '" + text + "' length " +
                       std::to_string(length) + ", PC advanced " + std::to_string(core.reg.pc - stream_core::base));
        }
      }
    }
    count.other += trapped;
    count.print("execution agreement", c.model);
  }
  faults.report("instances whose PC disagrees with the disassembled length");
  // Every non-flow form with a printer is reached by at least one instance that does not trap (BKPT and
  // TRAPT always do).
  stream_core printers;
  for (Model model : {Model::M68000, Model::M68010, Model::M68020}) {
    printers.setModel(model, model);
    for (std::uint32_t op = 0; op < 0x10000; ++op) {
      const InstrInfo info = printers.getInfo(static_cast<std::uint16_t>(op));
      if (!flowOrTrap(info.instr) &&
          info.instr != Instr::BKPT && info.instr != Instr::TRAPT && !covered.count(id(info.instr)))
        ADD_FAILURE() << "no instance of Instr " << id(info.instr) << " ran, e.g. " << hex(op);
    }
  }
}

}  // namespace
