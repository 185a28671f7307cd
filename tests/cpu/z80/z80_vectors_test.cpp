// Runs the public single-instruction Z80 vectors, read in place, through the owner loop.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "cpu/z80/z80_core.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Replays gzip-compressed JSON-lines vectors on z80_core, one case per line, and compares the
// final state and bus traffic. The directory comes from the environment variable, or else from the
// path built in. The test lists and sorts the files and passes each line to runner::run_case,
// which loads the initial state, ticks the core until a second instruction start and collects
// memory and port events. The file name stem selects the exceptions in adjust_for. Failures
// accumulate in the runner, so one bad case does not stop the others.
fs::path vectors_dir() {
  if (const char* env = std::getenv("VELK_Z80_VECTORS")) return env;
  return VELK_Z80_VECTORS_DIR;
}

struct bus_event {
  char kind;  // 'r' 'w' memory, 'i' 'o' port in/out
  uint16_t address;
  // Wider than a byte so that -1 can stand for a value the vector does not give; it equals no byte
  // the core produced.
  int value;
  bool operator==(const bus_event&) const = default;
};

std::string describe(const std::vector<bus_event>& events) {
  std::string s;
  char buf[32];
  for (const auto& e : events) {
    // The mask keeps the text at two digits, so a missing value of -1 prints as FF.
    std::snprintf(buf, sizeof buf, "%c%04X=%02X ", e.kind, e.address, e.value & 0xFF);
    s += buf;
  }
  return s;
}

// Where the vectors and the core's own rules part, by file name (the opcode bytes).
struct adjustments {
  // 0x28 covers X and Y; 0x3C adds H and P/V.
  uint8_t f_ignore = 0;    // F bits left out of the comparison
  bool pc_as_is = false;   // HALT refetches itself: compare pc, not pc - 1
};

adjustments adjust_for(const std::string& file, const json& initial, const json& final_state) {
  static const std::set<std::string> scf_ccf = {"37", "3f", "dd_37", "dd_3f", "fd_37", "fd_3f"};
  static const std::set<std::string> block_repeat = {"ed_b0", "ed_b8", "ed_b1", "ed_b9"};
  static const std::set<std::string> block_io_repeat = {"ed_b2", "ed_ba", "ed_b3", "ed_bb"};
  static const std::set<std::string> halt = {"76", "dd_76", "fd_76"};
  adjustments a;
  // No hidden Q: X and Y of SCF and CCF follow A, which matches the hardware only when Q equals F.
  if (scf_ccf.count(file) && initial["q"] != initial["f"]) a.f_ignore |= 0x28;
  // A repeating block instruction steps PC back onto itself, so equal start and end addresses mark
  // a repeat; the last pass ends two bytes further on and is compared in full.
  const bool repeats = final_state["pc"] == initial["pc"];
  if (block_repeat.count(file) && repeats) a.f_ignore |= 0x28;
  if (block_io_repeat.count(file) && repeats) a.f_ignore |= 0x3C;
  if (halt.count(file)) a.pc_as_is = true;
  return a;
}

struct runner {
  int cases = 0;
  int failed = 0;
  std::vector<std::string> first_mismatches;
  std::set<std::string> failed_files;

  // Stores text only while fewer than 40 messages are held; the failure count is kept by run_case
  // and does not depend on it.
  void mismatch(const std::string& name, const std::string& field, long want, long got) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "%s: %s want %ld (0x%lX) got %ld (0x%lX)", name.c_str(), field.c_str(), want,
                  want, got, got);
    if (first_mismatches.size() < 40) first_mismatches.push_back(buf);
  }

  void run_case(const std::string& file, const json& test) {
    ++cases;
    const std::string name = test["name"];
    const json& in = test["initial"];
    const json& out = test["final"];
    const json& cycles = test["cycles"];

    z80_core cpu{};
    z80_core::init(cpu);
    auto pair = [](const json& s, const char* h, const char* l) -> uint16_t {
      // Joins two byte fields into a register pair: a = 0x12 and f = 0x34 give 0x1234.
      return static_cast<uint16_t>(s[h].get<int>() * 256 + s[l].get<int>());
    };
    cpu.af = pair(in, "a", "f");
    cpu.bc = pair(in, "b", "c");
    cpu.de = pair(in, "d", "e");
    cpu.hl = pair(in, "h", "l");
    cpu.ir = pair(in, "i", "r");
    cpu.ix = in["ix"];
    cpu.iy = in["iy"];
    cpu.sp = in["sp"];
    cpu.wz = in["wz"];
    cpu.af_alt = in["af_"];
    cpu.bc_alt = in["bc_"];
    cpu.de_alt = in["de_"];
    cpu.hl_alt = in["hl_"];
    cpu.im = in["im"];
    cpu.iff1 = in["iff1"].get<int>() != 0;
    cpu.iff2 = in["iff2"].get<int>() != 0;
    // Static keeps 64 KiB off the stack. It is shared by all cases, so it must be cleared each
    // time or bytes from an earlier case would show up in reads.
    static std::array<uint8_t, 65536> ram;
    ram.fill(0);
    for (const auto& cell : in["ram"]) ram[cell[0].get<int>()] = static_cast<uint8_t>(cell[1].get<int>());
    // Puts the core at a boundary, so the first tick below fetches the opcode under test.
    uint64_t pins = z80_core::set_pc(cpu, in["pc"]);

    std::vector<uint8_t> port_reads;
    if (test.contains("ports"))
      for (const auto& p : test["ports"])
        if (p[2] == "r") port_reads.push_back(static_cast<uint8_t>(p[1].get<int>()));
    // Port reads are answered in listed order whatever the address; a wrong address still shows up
    // in the event comparison.
    size_t next_port = 0;

    std::vector<bus_event> got;
    int ticks = 0, starts = 0;
    while (ticks < 200) {
      pins = z80_core::tick(cpu, pins);
      ++ticks;
      // The first start is the tested instruction's own fetch and the second is the next one's.
      // Leaving before the pins are served keeps that extra fetch out of the events, though its
      // tick is counted. The 200-tick limit ends a case that never gets there.
      if (z80_core::at_instruction_start(cpu) && ++starts == 2) break;
      const uint16_t address = z80_get_address(pins);
      // Refresh raises MREQ without RD or WR, so it passes through here without an event.
      if (pins & z80_mreq) {
        if (pins & z80_rd) {
          pins = z80_set_data(pins, ram[address]);
          got.push_back({'r', address, ram[address]});
        } else if (pins & z80_wr) {
          ram[address] = z80_get_data(pins);
          got.push_back({'w', address, z80_get_data(pins)});
        }
      } else if ((pins & z80_iorq) && !(pins & z80_m1)) {
        if (pins & z80_rd) {
          const uint8_t v = next_port < port_reads.size() ? port_reads[next_port++] : 0xFF;
          pins = z80_set_data(pins, v);
          got.push_back({'i', address, v});
        } else if (pins & z80_wr) {
          got.push_back({'o', address, z80_get_data(pins)});
        }
      }
    }

    std::vector<bus_event> want;
    for (size_t i = 0; i < cycles.size(); ++i) {
      const std::string p = cycles[i][2];
      const uint16_t address = cycles[i][0];
      // Read data appears in the entry after the request, so reads look at i + 1, while writes
      // carry their value in the same entry. A null or an index past the end gives -1.
      auto value_at = [&](size_t j) {
        return j < cycles.size() && !cycles[j][1].is_null() ? cycles[j][1].get<int>() : -1;
      };
      if (p[0] == 'r' && p[2] == 'm') want.push_back({'r', address, value_at(i + 1)});
      if (p[1] == 'w' && p[2] == 'm') want.push_back({'w', address, value_at(i)});
      if (p[0] == 'r' && p[3] == 'i') want.push_back({'i', address, value_at(i + 1)});
      if (p[1] == 'w' && p[3] == 'i') want.push_back({'o', address, value_at(i)});
    }

    const adjustments adj = adjust_for(file, in, out);
    // Remembered so that the trim at the end can cut this case back to three messages and leave
    // room for other cases.
    const size_t before = first_mismatches.size();
    bool bad = false;
    auto check = [&](const char* field, long want_value, long got_value) {
      if (want_value != got_value) {
        bad = true;
        mismatch(name, field, want_value, got_value);
      }
    };
    auto hi = [](uint16_t v) { return v >> 8; };
    auto lo = [](uint16_t v) { return v & 0xFF; };
    // The loop also counts the next instruction's fetch tick, hence the extra one: a NOP with 4
    // cycles takes 5 ticks.
    check("ticks", static_cast<long>(cycles.size()) + 1, ticks);
    check("a", out["a"], hi(cpu.af));
    check("f", out["f"].get<int>() & ~adj.f_ignore, lo(cpu.af) & ~adj.f_ignore);
    check("b", out["b"], hi(cpu.bc));
    check("c", out["c"], lo(cpu.bc));
    check("d", out["d"], hi(cpu.de));
    check("e", out["e"], lo(cpu.de));
    check("h", out["h"], hi(cpu.hl));
    check("l", out["l"], lo(cpu.hl));
    check("i", out["i"], hi(cpu.ir));
    // R needs no correction for the extra fetch, because its refresh has not happened yet.
    check("r", out["r"], lo(cpu.ir));
    check("ix", out["ix"], cpu.ix);
    check("iy", out["iy"], cpu.iy);
    check("sp", out["sp"], cpu.sp);
    check("wz", out["wz"], cpu.wz);
    check("af_", out["af_"], cpu.af_alt);
    check("bc_", out["bc_"], cpu.bc_alt);
    check("de_", out["de_"], cpu.de_alt);
    check("hl_", out["hl_"], cpu.hl_alt);
    check("im", out["im"], cpu.im);
    check("iff1", out["iff1"], cpu.iff1);
    check("iff2", out["iff2"], cpu.iff2);
    // The extra fetch has moved pc on by one. The cast handles the wrap: a fetch at 0xFFFF leaves
    // pc at 0, and 0 - 1 becomes 0xFFFF again.
    check("pc", out["pc"], adj.pc_as_is ? cpu.pc : static_cast<uint16_t>(cpu.pc - 1));
    for (const auto& cell : out["ram"]) {
      const int address = cell[0];
      check(("ram[" + std::to_string(address) + "]").c_str(), cell[1], ram[address]);
    }
    // Kind, address, value and order must all agree, but not the tick of each event; only the
    // total is checked for time.
    if (got != want) {
      bad = true;
      if (first_mismatches.size() < 40)
        first_mismatches.push_back(name + ": bus want " + describe(want) + " got " + describe(got));
    }
    if (bad) {
      ++failed;
      failed_files.insert(file);
    }
    if (first_mismatches.size() > before + 3) first_mismatches.resize(before + 3);
  }
};

// Joins chunks until a newline, so a line longer than the buffer comes back whole. A last line
// without a newline is still returned, and false means that nothing was left.
bool read_line(gzFile f, std::string& line) {
  line.clear();
  char buf[65536];
  while (gzgets(f, buf, sizeof buf)) {
    line += buf;
    if (!line.empty() && line.back() == '\n') return true;
  }
  return !line.empty();
}

TEST(z80_vectors, every_case_matches) {
  const fs::path dir = vectors_dir();
  std::vector<fs::path> files;
  std::error_code ec;
  // With the error code a missing directory yields no entries instead of an exception, and the
  // test is then skipped.
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    const std::string n = entry.path().filename().string();
    // The suffix is nine characters long, so a longer name guarantees a stem.
    if (n.size() > 9 && n.ends_with(".jsonl.gz")) files.push_back(entry.path());
  }
  if (files.empty()) GTEST_SKIP() << "no Z80 vectors in " << dir;
  // Directory order is unspecified; sorting makes the retained messages the same from run to run.
  std::sort(files.begin(), files.end());

  runner r;
  for (const auto& path : files) {
    gzFile f = gzopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr) << path;
    std::string stem = path.filename().string();
    // Turns dd_37.jsonl.gz into dd_37, the form adjust_for looks up.
    stem.resize(stem.size() - 9);
    std::string line;
    while (read_line(f, line)) {
      if (line.find_first_not_of(" \r\n") == std::string::npos) continue;
      r.run_case(stem, json::parse(line));
    }
    gzclose(f);
  }
  std::printf("z80 vectors: %zu files, %d cases, %d failed\n", files.size(), r.cases, r.failed);
  if (!r.failed_files.empty()) {
    std::string list;
    for (const auto& f : r.failed_files) list += " " + f;
    std::printf("failing files:%s\n", list.c_str());
  }
  for (const auto& m : r.first_mismatches) std::printf("  %s\n", m.c_str());
  EXPECT_EQ(r.failed, 0);
}

}  // namespace
