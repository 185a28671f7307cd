// Public single-instruction 68000 vectors run through the interpreter, one summary line per file.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "cpu/m68k/m68k_internal.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

fs::path vectors_dir() { return fs::path(VELK_TESTDATA_DIR) / "m68000"; }

// Only the bytes a test lists exist; touching any other one is a failure.
class sparse_memory final : public m68k_memory {
public:
    std::map<std::uint32_t, std::uint8_t> bytes;
    std::set<std::uint32_t> listed;
    std::vector<std::uint32_t> stray;

    std::uint32_t byte(std::uint32_t a) {
        a &= 0xFFFFFF;
        if (!listed.count(a)) {
            stray.push_back(a);
            return 0;
        }
        return bytes[a];
    }
    void put(std::uint32_t a, std::uint32_t v) {
        a &= 0xFFFFFF;
        if (!listed.count(a)) stray.push_back(a);
        bytes[a] = static_cast<std::uint8_t>(v);
    }
    std::uint32_t read8(std::uint32_t a) override { return byte(a); }
    std::uint32_t read16(std::uint32_t a) override { return byte(a) << 8 | byte(a + 1); }
    std::uint32_t read32(std::uint32_t a) override { return read16(a) << 16 | read16(a + 2); }
    void write8(std::uint32_t a, std::uint32_t v) override { put(a, v); }
    void write16(std::uint32_t a, std::uint32_t v) override {
        put(a, v >> 8);
        put(a + 1, v);
    }
    void write32(std::uint32_t a, std::uint32_t v) override {
        write16(a, v >> 16);
        write16(a + 2, v);
    }
};

bool read_line(gzFile file, std::string& line) {
    line.clear();
    char buffer[8192];
    while (gzgets(file, buffer, sizeof buffer)) {
        line += buffer;
        if (!line.empty() && line.back() == '\n') return true;
    }
    return !line.empty();
}

const char* const reg_names[15] = {"d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7",
                                   "a0", "a1", "a2", "a3", "a4", "a5", "a6"};

// Where the vectors (real hardware) and the interpreter's rules differ. `check` confirms the
// interpreter's value and tells which final fields it replaces; everything else is compared.
struct known_difference {
    std::uint32_t mask;
    std::uint32_t match;
    const char* what;
    // Returns true when the interpreter's own value holds; fills the skipped ram addresses.
    std::function<bool(const json& initial, const json& final_state, std::set<std::uint32_t>& skip_ram)> check;
};

std::uint32_t long_at(sparse_memory& memory, std::uint32_t a) {
    return memory.bytes[a] << 24 | memory.bytes[a + 1] << 16 | memory.bytes[a + 2] << 8 | memory.bytes[a + 3];
}

sparse_memory* live_memory = nullptr;

const std::vector<known_difference>& known_differences() {
    static const std::vector<known_difference> table = {
        {0xFFFF, 0x4E57, "LINK A7 stores the lowered A7",
         [](const json& initial, const json&, std::set<std::uint32_t>& skip) {
             const bool supervisor = initial["sr"].get<std::uint32_t>() & 0x2000;
             const std::uint32_t lowered = initial[supervisor ? "ssp" : "usp"].get<std::uint32_t>() - 4;
             for (std::uint32_t i = 0; i < 4; ++i) skip.insert((lowered + i) & 0xFFFFFF);
             return long_at(*live_memory, lowered & 0xFFFFFF) == lowered;
         }},
    };
    return table;
}

struct tally {
    int passed = 0, failed = 0, skipped = 0, known = 0, not_run = 0;
    std::vector<std::string> failures;
};

m68k_core_context clean_context;

void run_one(const json& test, tally& t) {
    const json& initial = test["initial"];
    const json& final_state = test["final"];
    const std::uint32_t pc = initial["pc"].get<std::uint32_t>();
    const std::uint32_t opcode = initial["prefetch"][0].get<std::uint32_t>();
    if (m68k_handler_table[opcode] == &m68k_illegal_opcode_handler && opcode != 0x4AFC) {
        ++t.not_run;
        return;
    }

    sparse_memory memory;
    live_memory = &memory;
    for (const json& cell : initial["ram"]) {
        const std::uint32_t a = cell[0].get<std::uint32_t>() & 0xFFFFFF;
        memory.bytes[a] = cell[1].get<std::uint8_t>();
        memory.listed.insert(a);
    }
    for (const json& cell : final_state["ram"]) memory.listed.insert(cell[0].get<std::uint32_t>() & 0xFFFFFF);
    for (std::uint32_t i = 0; i < 2; ++i) {
        const std::uint32_t word = initial["prefetch"][i].get<std::uint32_t>();
        const std::uint32_t a = (pc - 4 + 2 * i) & 0xFFFFFF;
        memory.bytes[a] = static_cast<std::uint8_t>(word >> 8);
        memory.bytes[a + 1] = static_cast<std::uint8_t>(word);
        memory.listed.insert(a);
        memory.listed.insert(a + 1);
    }

    const std::uint32_t final_pc = final_state["pc"].get<std::uint32_t>() - 4;
    if (memory.listed.count(0x0C) && memory.listed.count(0x0F) && (final_pc & 0xFFFFFF) == (long_at(memory, 0x0C) & 0xFFFFFF)) {
        ++t.skipped;  // hardware address error
        return;
    }

    m68k_core_set_context(&clean_context);
    m68k_core_set_reg(17, initial["sr"].get<std::uint32_t>());
    m68k_core_set_reg(19, initial["usp"].get<std::uint32_t>());
    m68k_core_set_reg(20, initial["ssp"].get<std::uint32_t>());
    for (int r = 0; r < 15; ++r) m68k_core_set_reg(r, initial[reg_names[r]].get<std::uint32_t>());
    m68k_core_set_reg(16, pc - 4);

    m68k_memory::make_current(&memory);
    const std::int32_t cycles = m68k_core_execute(1);
    m68k_memory::make_current(nullptr);

    std::set<std::uint32_t> skip_ram;
    const known_difference* known = nullptr;
    for (const known_difference& k : known_differences())
        if ((opcode & k.mask) == k.match) known = &k;
    bool ok = true;
    std::string why;
    if (known && !known->check(initial, final_state, skip_ram)) {
        ok = false;
        why += std::string(" known-difference check failed (") + known->what + ")";
    }
    for (int r = 0; r < 15; ++r) {
        if (m68k_core_get_reg(nullptr, r) != final_state[reg_names[r]].get<std::uint32_t>()) {
            ok = false;
            why += std::string(" ") + reg_names[r];
        }
    }
    if (m68k_core_get_reg(nullptr, 19) != final_state["usp"].get<std::uint32_t>()) ok = false, why += " usp";
    if (m68k_core_get_reg(nullptr, 20) != final_state["ssp"].get<std::uint32_t>()) ok = false, why += " ssp";
    if ((m68k_core_get_reg(nullptr, 17) & 0xA71F) != (final_state["sr"].get<std::uint32_t>() & 0xA71F)) {
        ok = false;
        char text[48];
        std::snprintf(text, sizeof text, " sr %04x/%04x", m68k_core_get_reg(nullptr, 17) & 0xA71F,
                      final_state["sr"].get<std::uint32_t>() & 0xA71F);
        why += text;
    }
    if (m68k_core_get_reg(nullptr, 16) != final_pc) ok = false, why += " pc";
    for (const json& cell : final_state["ram"]) {
        const std::uint32_t a = cell[0].get<std::uint32_t>() & 0xFFFFFF;
        if (!skip_ram.count(a) && memory.bytes[a] != cell[1].get<std::uint8_t>()) {
            ok = false;
            why += " ram@" + std::to_string(a);
        }
    }
    if (cycles != test["length"].get<std::int32_t>()) {
        ok = false;
        why += " cycles " + std::to_string(cycles) + "/" + std::to_string(test["length"].get<int>());
    }
    if (!memory.stray.empty()) ok = false, why += " touched unlisted byte " + std::to_string(memory.stray[0]);

    if (!ok) {
        ++t.failed;
        if (t.failures.size() < 5) t.failures.push_back(test["name"].get<std::string>() + ":" + why);
    } else if (known) {
        ++t.known;
    } else {
        ++t.passed;
    }
}

TEST(m68k_vectors, files) {
    const fs::path dir = vectors_dir();
    if (!fs::is_directory(dir)) GTEST_SKIP() << "no 68000 vectors at " << dir;

    m68k_core_init();
    m68k_core_set_cpu_type(M68000);
    m68k_core_get_context(&clean_context);

    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().string().ends_with(".jsonl.gz")) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());

    int total_failed = 0;
    for (const fs::path& path : files) {
        gzFile file = gzopen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr) << path;
        tally t;
        std::string line;
        while (read_line(file, line)) {
            if (line.find_first_not_of(" \r\n") == std::string::npos) continue;
            run_one(json::parse(line), t);
        }
        gzclose(file);
        std::string name = path.filename().string();
        name.resize(name.size() - std::string(".jsonl.gz").size());
        std::printf("m68k vectors %s: %d passed, %d failed, %d skipped, %d known differences, %d not run\n",
                    name.c_str(), t.passed, t.failed, t.skipped, t.known, t.not_run);
        for (const std::string& f : t.failures) std::printf("  failed %s\n", f.c_str());
        total_failed += t.failed;
    }
    EXPECT_EQ(total_failed, 0);
}

}  // namespace
