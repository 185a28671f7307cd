// Programs in 8051 assembly, assembled by as31 at build time; each reports 0x00 through MOVX to 0xFF00.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/cpu/mcs51/mcs51_owner.h"

namespace {

constexpr uint32_t report_address = 0xFF00;

// A file that cannot be opened gives an empty vector here, not an exception; the constructor of
// program_run turns that into a failure that names the program.
std::vector<uint8_t> load_program(const std::string& name) {
  std::ifstream file(std::string(VELK_MCS51_PROGRAMS_DIR) + "/" + name + ".bin", std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

struct program_run {
  mcs51_owner owner;
  // -1 means nothing reported yet. The write hook keeps the first report, so a later one cannot
  // hide a failure code.
  int report = -1;
  uint64_t now = 0;  // machine cycles, counted by the budgets spent
  std::function<uint8_t()> rxd;
  std::vector<std::pair<uint64_t, bool>> txd;

  explicit program_run(const std::string& name) {
    const std::vector<uint8_t> image = load_program(name);
    EXPECT_FALSE(image.empty()) << name;
    // The hooks capture this, so a program_run has to stay where it was built: a copy's hooks
    // would still write into the first object.
    owner.install(image.data(), image.size(), [this](i8751_cpu& cpu) {
      cpu.external_data_write = [this](uint32_t address, uint8_t value) {
        if (address == report_address && report < 0) report = value;
      };
      cpu.port_read[3] = [this] { return rxd ? rxd() : uint8_t{0xFF}; };
      cpu.port_write[3] = [this](uint8_t value) { txd.emplace_back(now, (value & 0x02) != 0); };
    });
  }

  // One instruction at a time, so hooks see the cycle they happen in.
  void run_until_report(uint64_t limit) {
    while (report < 0 && now < limit) {
      owner.mcu->run(1);
      // If cycles_left is -1 after a budget of 1, now grows by 2. It moves after the instruction,
      // so a hook sees the count from before it.
      now += static_cast<uint64_t>(1 - owner.mcu->cycles_left);
    }
  }
};

class mcs51Program : public testing::TestWithParam<const char*> {};

TEST_P(mcs51Program, ReportsSuccess) {
  program_run run(GetParam());
  run.run_until_report(2'000'000);
  EXPECT_EQ(run.report, 0) << GetParam();
}

INSTANTIATE_TEST_SUITE_P(mcs51, mcs51Program, testing::Values("alu", "muldiv", "crc", "sort"));

// Decodes 8N1 frames at 96 cycles a bit from the TXD transitions.
std::vector<uint8_t> decode_frames(const std::vector<std::pair<uint64_t, bool>>& txd, uint64_t end) {
  auto level_at = [&](uint64_t cycle) {
    bool level = true;
    for (const auto& [when, high] : txd)
      if (when <= cycle) level = high;
    return level;
  };
  std::vector<uint8_t> frames;
  uint64_t busy_until = 0;  // edges inside a frame are data, not start bits
  for (const auto& [when, high] : txd) {
    // A falling edge opens a frame if its ten bits, 960 cycles, fit before end and the line is
    // still low in the middle of the start bit.
    if (high || when < busy_until || when + 10 * 96 > end || level_at(when + 48)) continue;
    uint8_t byte = 0;
    // Bits come lowest first, each sampled in mid-bit: bit 0 at when + 144, bit 7 at when + 816.
    for (int bit = 0; bit < 8; ++bit)
      if (level_at(when + 96 * (bit + 1) + 48)) byte |= static_cast<uint8_t>(1 << bit);
    if (level_at(when + 96 * 9 + 48)) frames.push_back(byte);
    // This is the middle of the stop bit, at +912, so a frame that follows directly at +960 is
    // accepted.
    busy_until = when + 96 * 9 + 48;
  }
  return frames;
}

TEST(mcs51Programs, SerialSendsOkAndChecksTheByteItReceives) {
  program_run run("serial");
  constexpr uint64_t frame_start = 5000;
  constexpr uint8_t sent = 0x3C;
  run.rxd = [&run] {
    if (run.now < frame_start) return uint8_t{0xFF};
    // Bit 0 is the start bit and 1 to 8 are data. At cycle 5288 bit is 3, so the pin carries (0x3C
    // >> 2) & 1 = 1.
    const uint64_t bit = (run.now - frame_start) / 96;
    const bool high = bit == 0 ? false : bit <= 8 ? ((sent >> (bit - 1)) & 1) != 0 : true;
    return static_cast<uint8_t>(high ? 0xFF : 0xFE);
  };
  run.run_until_report(20'000);
  EXPECT_EQ(run.report, 0);
  EXPECT_EQ(decode_frames(run.txd, run.now), (std::vector<uint8_t>{'O', 'K'}));
}

TEST(mcs51Programs, InterruptsCountOneInt0PerFrame) {
  program_run run("interrupts");
  int frames = 0;
  // The bound of six ends the test if the program does not report; now stays at 0 on this path.
  while (run.report < 0 && frames < 6) {
    run.owner.run_frame();
    ++frames;
  }
  EXPECT_EQ(run.report, 0);
  EXPECT_EQ(frames, 3);
  EXPECT_EQ(run.owner.mcu->internal_ram[0x30], 3);
}

}  // namespace
