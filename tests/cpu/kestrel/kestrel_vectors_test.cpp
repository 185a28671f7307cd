// The public single-instruction 68000 vectors run through m68000_cpu::core, one summary line per file:
// "kestrel vectors <file>: P passed, F failed, S skipped, K known differences, N not run". Opcodes whose
// family has not landed yet are not run; the known-difference table grows with the families.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "cpu/kestrel/m68000_cpu.h"
#include "tests/cpu/kestrel/kestrel_test_bus.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using kestrel::Kestrel;
using kestrel_test::sparse_bus;

fs::path vectors_dir() {
  if (const char* override_dir = std::getenv("VELK_M68000_VECTORS")) return override_dir;
  return fs::path(VELK_TESTDATA_DIR) / "m68000";
}

bool read_line(gzFile file, std::string& line) {
  line.clear();
  char buffer[8192];
  while (gzgets(file, buffer, sizeof buffer)) {
    line += buffer;
    if (!line.empty() && line.back() == '\n') return true;
  }
  return !line.empty();
}

const char* const register_names[15] = {"d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7",
                                        "a0", "a1", "a2", "a3", "a4", "a5", "a6"};

std::uint32_t u32(const json& value) { return value.get<std::uint32_t>(); }

// One run: what the vector gave and what the core left.
struct vector_run {
  const json& initial;
  const json& final_state;
  const m68000_cpu::core& core;
  sparse_bus& bus;
  std::uint16_t opcode;
  std::int64_t cycles;  // what the core reported
};

// A rule this core keeps where the vectors follow the hardware. `check` confirms the value the core is built
// to give and names the compared fields ("d0", "sr", "cycles", "ram@<address>", ...) that the rule explains.
struct known_difference {
  std::uint16_t mask;
  std::uint16_t match;
  const char* rule;
  std::function<bool(const vector_run&, std::set<std::string>& explained)> check;
};

// The 68000's effective-address time of a byte or word operand, by the opcode's EA field.
int ea_time(std::uint16_t opcode) {
  static const int by_mode[8] = {0, 0, 4, 4, 6, 8, 10, 0};
  static const int by_register[5] = {8, 12, 8, 10, 4};  // abs.w, abs.l, (d16,PC), (d8,PC,Xn), #imm
  const int mode = opcode >> 3 & 7;
  return mode == 7 ? by_register[opcode & 7] : by_mode[mode];
}

std::uint32_t long_at(const sparse_bus& bus, std::uint32_t a) {
  std::uint32_t value = 0;
  for (std::uint32_t i = 0; i < 4; ++i) {
    const auto it = bus.bytes.find((a + i) & 0xFFFFFF);
    value = value << 8 | (it == bus.bytes.end() ? 0 : it->second);
  }
  return value;
}

// The multiply and divide times are fixed per source mode (the hardware's depend on the operands); a zero
// divisor costs 38 whatever the mode.
auto fixed_time(int base) {
  return [base](const vector_run& run, std::set<std::string>& explained) {
    explained.insert("cycles");
    const bool divide_by_zero = run.bus.listed.count(0x14) && run.core.reg.pc == long_at(run.bus, 0x14);
    return run.cycles == (divide_by_zero ? 38 : base + ea_time(run.opcode));
  };
}

// A divide overflow sets V and keeps N, Z and C (the hardware changes them); the rest of SR must agree.
auto fixed_divide(int base) {
  return [base](const vector_run& run, std::set<std::string>& explained) {
    if (!fixed_time(base)(run, explained)) return false;
    const std::uint32_t before = u32(run.initial["sr"]);
    const std::uint32_t expected = u32(run.final_state["sr"]);
    const std::uint32_t sr = run.core.getSR();
    if (!(sr & 0x02) || (sr & 0x0D) != (before & 0x0D) || ((sr ^ expected) & 0xA71F & ~0x0Du) != 0) return true;
    explained.insert("sr");
    return true;
  };
}

// BCHG, BCLR and BSET on a data register take one time for every bit number (the hardware two cycles less
// below bit 16); BTST Dn,#imm costs 8.
auto fixed_register_bit(int extra) {
  return [extra](const vector_run& run, std::set<std::string>& explained) {
    explained.insert("cycles");
    const int tt = run.opcode >> 6 & 3;
    const std::uint32_t bit = extra ? u32(run.initial["prefetch"][1]) : u32(run.initial[register_names[run.opcode >> 9 & 7]]);
    return tt != 0 && (bit & 31) < 16 && run.cycles == (tt == 2 ? 10 : 8) + extra;
  };
}

const std::vector<known_difference>& known_differences() {
  static const std::vector<known_difference> table = {
      // LINK A7 pushes the lowered A7 (the value A7 holds after the push's decrement); the hardware pushes
      // the A7 of before the instruction.
      {0xFFFF, 0x4E57, "LINK A7 pushes the lowered stack pointer",
       [](const vector_run& run, std::set<std::string>& explained) {
         const bool supervisor = u32(run.initial["sr"]) & 0x2000;
         const std::uint32_t old = u32(run.initial[supervisor ? "ssp" : "usp"]);
         const std::uint32_t slot = (old - 4) & 0xFFFFFF;
         std::uint32_t pushed = 0;
         for (std::uint32_t i = 0; i < 4; ++i) {
           pushed = pushed << 8 | run.bus.bytes[(slot + i) & 0xFFFFFF];
           explained.insert("ram@" + std::to_string((slot + i) & 0xFFFFFF));
         }
         return pushed == old - 4;
       }},
      {0xF1C0, 0xC0C0, "MULU.W takes a fixed time", fixed_time(54)},
      {0xF1C0, 0xC1C0, "MULS.W takes a fixed time", fixed_time(54)},
      {0xF1C0, 0x80C0, "DIVU.W takes a fixed time and keeps N, Z, C on overflow", fixed_divide(140)},
      {0xF1C0, 0x81C0, "DIVS.W takes a fixed time and keeps N, Z, C on overflow", fixed_divide(158)},
      {0xF138, 0x0100, "a register bit takes a fixed time", fixed_register_bit(0)},
      {0xFF38, 0x0800, "a register bit takes a fixed time", fixed_register_bit(4)},
      {0xF1FF, 0x013C, "BTST Dn,#imm costs 8",
       [](const vector_run& run, std::set<std::string>& explained) {
         explained.insert("cycles");
         return run.cycles == 8;
       }},
      // STOP leaves reg.pc at the next instruction (the vectors' final pc, not pc - 4) and reads the word
      // there into IRC.
      {0xFFFF, 0x4E72, "STOP keeps reg.pc at final pc and reads the word there",
       [](const vector_run& run, std::set<std::string>& explained) {
         const std::uint32_t pc = u32(run.final_state["pc"]);
         const auto it_high = run.bus.bytes.find(pc & 0xFFFFFF);
         const auto it_low = run.bus.bytes.find((pc + 1) & 0xFFFFFF);
         const std::uint16_t word = static_cast<std::uint16_t>(
             (it_high == run.bus.bytes.end() ? 0 : it_high->second) << 8 |
             (it_low == run.bus.bytes.end() ? 0 : it_low->second));
         for (std::uint32_t a : run.bus.stray)
           if (a != (pc & 0xFFFFFF) && a != ((pc + 1) & 0xFFFFFF)) return false;
         explained.insert({"pc", "prefetch"});
         if (!run.bus.stray.empty()) explained.insert("unlisted byte " + std::to_string(run.bus.stray.front()));
         return run.core.reg.pc == pc && run.core.queue.ird == 0x4E72 && run.core.queue.irc == word;
       }},
      // A taken CHK costs 40 whatever the bound's mode (the hardware 38 or 40 plus the operand time); N is
      // Dn's sign when the trap is taken, in SR and in the stacked SR, and unchanged when it is not (the
      // hardware sets N differently in some of both cases).
      {0xF1C0, 0x4180, "CHK trap time and N",
       [](const vector_run& run, std::set<std::string>& explained) {
         const bool trap = run.bus.listed.count(0x18) && run.core.reg.pc == long_at(run.bus, 0x18);
         const auto d = static_cast<std::int16_t>(u32(run.initial[register_names[run.opcode >> 9 & 7]]));
         const std::uint16_t sr = run.core.getSR();
         if (bool(sr & 0x08) != (trap ? d < 0 : bool(u32(run.initial["sr"]) & 0x08))) return false;
         if (trap) {
           if (run.cycles != 40) return false;
           explained.insert("cycles");
         }
         if (((sr ^ u32(run.final_state["sr"])) & 0xA71F) == 0x08) explained.insert("sr");
         const std::uint32_t frame = (run.core.reg.a(7) + 1) & 0xFFFFFF;
         for (const json& cell : run.final_state["ram"])
           if ((u32(cell[0]) & 0xFFFFFF) == frame && (run.bus.bytes.at(frame) ^ cell[1].get<std::uint8_t>()) == 0x08)
             explained.insert("ram@" + std::to_string(frame));
         return true;
       }},
  };
  return table;
}

struct tally {
  int passed = 0, failed = 0, skipped = 0, known = 0, not_run = 0;
  std::vector<std::string> failures;
};

std::set<std::string> compare(const vector_run& run, std::int64_t cycles, std::int64_t length) {
  std::set<std::string> wrong;
  const Kestrel& core = run.core;
  const json& f = run.final_state;
  for (int r = 0; r < 15; ++r)
    if (core.reg.r[r] != u32(f[register_names[r]])) wrong.insert(register_names[r]);
  const bool supervisor = core.reg.sr.s;
  if ((supervisor ? core.reg.usp : core.reg.a(7)) != u32(f["usp"])) wrong.insert("usp");
  if ((supervisor ? core.reg.a(7) : core.reg.isp) != u32(f["ssp"])) wrong.insert("ssp");
  if ((core.getSR() & 0xA71F) != (u32(f["sr"]) & 0xA71F)) wrong.insert("sr");
  if (core.reg.pc != u32(f["pc"]) - 4) wrong.insert("pc");
  if (core.queue.ird != u32(f["prefetch"][0]) || core.queue.irc != u32(f["prefetch"][1])) wrong.insert("prefetch");
  for (const json& cell : f["ram"]) {
    const std::uint32_t a = u32(cell[0]) & 0xFFFFFF;
    if (run.bus.bytes[a] != cell[1].get<std::uint8_t>()) wrong.insert("ram@" + std::to_string(a));
  }
  if (cycles != length) wrong.insert("cycles");
  if (!run.bus.stray.empty()) wrong.insert("unlisted byte " + std::to_string(run.bus.stray.front()));
  return wrong;
}

void run_one(m68000_cpu::core& core, const json& test, tally& t) {
  const json& initial = test["initial"];
  const json& final_state = test["final"];
  const std::uint16_t opcode = static_cast<std::uint16_t>(u32(initial["prefetch"][0]));
  if (core.getInfo(opcode).instr == kestrel::Instr::ILLEGAL && opcode != 0x4AFC) {
    ++t.not_run;
    return;
  }

  const std::uint32_t pc = u32(initial["pc"]) - 4;
  sparse_bus bus;
  for (const json& cell : initial["ram"]) bus.put(u32(cell[0]), cell[1].get<std::uint8_t>());
  for (const json& cell : final_state["ram"]) bus.listed.insert(u32(cell[0]) & 0xFFFFFF);
  for (std::uint32_t i = 0; i < 2; ++i) {
    const std::uint32_t word = u32(initial["prefetch"][i]);
    bus.put(pc + 2 * i, static_cast<std::uint8_t>(word >> 8));
    bus.put(pc + 2 * i + 1, static_cast<std::uint8_t>(word));
  }

  // A hardware address error, which this core never raises.
  const auto long_at = [&bus](std::uint32_t a) {
    return static_cast<std::uint32_t>(bus.bytes[a] << 24 | bus.bytes[a + 1] << 16 | bus.bytes[a + 2] << 8 | bus.bytes[a + 3]);
  };
  if (bus.listed.count(0x0C) && bus.listed.count(0x0F) && u32(final_state["pc"]) - 4 == long_at(0x0C)) {
    ++t.skipped;
    return;
  }

  core.bus = &bus;
  core.reg = {};
  for (int r = 0; r < 15; ++r) core.reg.r[r] = u32(initial[register_names[r]]);
  const std::uint16_t sr = static_cast<std::uint16_t>(u32(initial["sr"]));
  kestrel::StatusRegister& s = core.reg.sr;
  s = {bool(sr & 0x8000), false, bool(sr & 0x2000), false, bool(sr & 0x10), bool(sr & 8), bool(sr & 4), bool(sr & 2),
       bool(sr & 1), static_cast<std::uint8_t>(sr >> 8 & 7)};
  if (s.s) {
    core.reg.a(7) = u32(initial["ssp"]);
    core.reg.usp = u32(initial["usp"]);
  } else {
    core.reg.a(7) = u32(initial["usp"]);
    core.reg.isp = u32(initial["ssp"]);
  }
  core.flags = Kestrel::flagCheckIrq | (s.t1 ? Kestrel::flagTracing : 0);
  core.reg.pc = core.reg.pc0 = pc;
  core.queue.ird = opcode;
  core.queue.irc = static_cast<std::uint16_t>(u32(initial["prefetch"][1]));
  core.ipl = 0;
  core.fcl = 2;
  const std::int64_t start = core.clock;
  core.execute();
  core.bus = nullptr;

  const vector_run run{initial, final_state, core, bus, opcode, core.clock - start};
  std::set<std::string> wrong = compare(run, run.cycles, test["length"].get<std::int64_t>());
  if (wrong.empty()) {
    ++t.passed;
    return;
  }
  for (const known_difference& k : known_differences()) {
    if ((opcode & k.mask) != k.match) continue;
    std::set<std::string> explained;
    if (k.check(run, explained) && std::includes(explained.begin(), explained.end(), wrong.begin(), wrong.end())) {
      ++t.known;
      return;
    }
  }
  ++t.failed;
  if (t.failures.size() < 5) {
    std::string why = test["name"].get<std::string>() + ":";
    for (const std::string& field : wrong) why += " " + field;
    t.failures.push_back(why);
  }
}

TEST(kestrel_vectors, files) {
  const fs::path dir = vectors_dir();
  if (!fs::is_directory(dir)) GTEST_SKIP() << "no 68000 vectors at " << dir;

  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().string().ends_with(".jsonl.gz")) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());

  kestrel_test::flat_bus unused;
  m68000_cpu::core core(unused);
  int total_failed = 0;
  for (const fs::path& path : files) {
    gzFile file = gzopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr) << path;
    tally t;
    std::string line;
    while (read_line(file, line)) {
      if (line.find_first_not_of(" \r\n") == std::string::npos) continue;
      run_one(core, json::parse(line), t);
    }
    gzclose(file);
    std::string name = path.filename().string();
    name.resize(name.size() - std::string(".jsonl.gz").size());
    std::printf("kestrel vectors %s: %d passed, %d failed, %d skipped, %d known differences, %d not run\n",
                name.c_str(), t.passed, t.failed, t.skipped, t.known, t.not_run);
    for (const std::string& f : t.failures) std::printf("  failed %s\n", f.c_str());
    total_failed += t.failed;
  }
  EXPECT_EQ(total_failed, 0);
}

}  // namespace
