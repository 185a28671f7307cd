// A fingerprint of what the Model 2 kit sets give, headless, frame by frame: the frames the video worker would
// get (layers, display list, sheets and tables when sent, CRTC offsets), the software picture every tenth frame,
// the i960's registers, the RAMs, the cycles run and the bytes sent to the sound board; and the two layers drawn
// over seeded pseudo-random tile memories in every scroll mode. Run two builds and compare the lines: a change
// meant to be faster only must print the same. Also seeded random i960 programs in work RAM (every instruction
// group, every address mode, stores into their own code) on the board: registers, memory and faults. Not a test.
//   model2_frame_hash [frames]           prints "<part> <hash>" a line
//   model2_frame_hash play <boot|busy> N  only makes N frames as the session's worker does (run_frame, the layers,
//                                         the hand-over) and prints their thread time against real time: a fixed
//                                         piece of work to time whole
#include "boards/model2/model2_machine.h"
#include "boards/model2/model2_video.h"
#include "tests/boards/model2/model2_boot_kit.h"
#include "tests/boards/model2/model2_machine_kit.h"
#include "tests/catalog/rom_fixture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <ctime>
#include <span>
#include <string>
#include <vector>

namespace {

// FNV-1a over bytes.
struct fingerprint {
    uint64_t value = 0xCBF29CE484222325ull;
    void add(const void* data, std::size_t bytes)
    {
        const auto* p = static_cast<const uint8_t*>(data);
        for (std::size_t i = 0; i < bytes; ++i) {
            value ^= p[i];
            value *= 0x100000001B3ull;
        }
    }
    template <typename T> void add(const std::vector<T>& v) { add(v.data(), v.size() * sizeof(T)); }
    template <typename T> void add_value(const T& v) { add(&v, sizeof v); }
};

// Standard output and error go nowhere while it lives: the board's status lines and fault reports stay out of
// the fingerprint's lines.
class quiet_stdout {
public:
    quiet_stdout()
    {
        std::fflush(stdout);
        std::fflush(stderr);
        saved_[0] = ::dup(1);
        saved_[1] = ::dup(2);
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::close(null);
        }
    }
    ~quiet_stdout()
    {
        std::fflush(stdout);
        std::fflush(stderr);
        for (int fd = 0; fd < 2; ++fd)
            if (saved_[fd] >= 0) {
                ::dup2(saved_[fd], fd + 1);
                ::close(saved_[fd]);
            }
    }

private:
    int saved_[2] = {-1, -1};
};

void add_frame(fingerprint& f, const model2_gpu_frame& frame)
{
    f.add(frame.back_layer);
    f.add(frame.front_layer);
    for (const model2_polygon& p : frame.display_list) {  // field by field: the record has padding
        f.add(p.vertices.data(), sizeof p.vertices);
        for (uint32_t v : {uint32_t{p.vertex_count}, uint32_t{p.shade}, uint32_t{p.centre_index}, p.header, p.uv_index,
                           p.attribute_index, p.source_word, uint32_t{p.object_number}, uint32_t{p.palette_index},
                           uint32_t{p.depth_key}, uint32_t{p.window_number}, static_cast<uint32_t>(p.lod_base),
                           uint32_t{p.kind}, uint32_t{p.back_facing}, uint32_t{p.rejected}})
            f.add_value(v);
        f.add(p.attributes.data(), sizeof p.attributes);
        f.add(p.window.data(), sizeof p.window);
        f.add(p.centre.data(), sizeof p.centre);
    }
    f.add(frame.texture_sheet0);
    f.add(frame.texture_sheet1);
    f.add(frame.luma_table);
    f.add(frame.palette);
    f.add(frame.color_levels);
    f.add_value(frame.texture_generation);
    f.add_value(frame.table_generation);
    f.add_value(frame.crtc_offset_x);
    f.add_value(frame.crtc_offset_y);
}

void play(const char* name, const board_kit::rom_set& set, int frames)
{
    rom_fixture::temp_home home;
    const auto zip = model2_kit::write_set(set, model2_set::srallyc, home.root() / "sets", true);
    model2_machine machine;
    std::vector<uint8_t> sent;
    {
        const quiet_stdout quiet;
        if (!machine.initialize(zip.string())) {
            std::printf("%s did-not-load\n", name);
            return;
        }
    }
    machine.set_sound_output([&sent](uint8_t b) { sent.push_back(b); });
    fingerprint frames_seen, picture, cpu, memory;
    {
        const quiet_stdout quiet;
        for (int n = 1; n <= frames; ++n) {
            cabinet_input_state inputs;
            inputs.coin1 = n % 200 >= 100 && n % 200 < 104;
            inputs.start1 = n % 150 == 75;
            machine.set_inputs(inputs);
            machine.run_frame(false);
            machine.update_layers();
            add_frame(frames_seen, machine.gpu_frame());
            const model2_board& b = machine.board();
            if (n % 10 == 0) {
                machine.render_frame();
                picture.add(b.video.output);
                picture.add_value(b.video.hash);
            }
            cpu.add(b.i960.regs.data(), sizeof b.i960.regs);
            for (uint32_t v : {b.i960.ip, b.i960.ac, b.i960.pc, b.i960.pip, b.i960.icr})
                cpu.add_value(v);
            cpu.add_value(b.interrupt_request);
            cpu.add_value(b.cycle_debt);
            if (n % 60 == 0) {
                memory.add(b.memory.work_ram);
                memory.add(b.memory.main_ram);
                memory.add(b.geometry_ram);
                memory.add(b.backup_ram);
                memory.add(b.memory.palette_ram);
                memory.add(b.memory.tile_ram);
            }
        }
    }
    std::printf("%s frames %016llx\n", name, static_cast<unsigned long long>(frames_seen.value));
    std::printf("%s picture %016llx\n", name, static_cast<unsigned long long>(picture.value));
    std::printf("%s cpu %016llx\n", name, static_cast<unsigned long long>(cpu.value));
    std::printf("%s memory %016llx\n", name, static_cast<unsigned long long>(memory.value));
    fingerprint sound;
    sound.add(sent);
    std::printf("%s sound %016llx (%zu bytes) fault=%s\n", name, static_cast<unsigned long long>(sound.value),
                sent.size(), machine.fault_text().empty() ? "none" : machine.fault_text().c_str());
}

// Tile RAM, tile pixels, palette and colour table from a seed; the layer registers set for one scroll mode,
// with line scroll and page selects on or off.
void random_layers(int seed, fingerprint& f)
{
    std::mt19937 random(static_cast<uint32_t>(seed));
    const auto fill = [&random](std::vector<uint8_t>& bytes, int zero_in_four) {
        for (uint8_t& b : bytes)
            b = static_cast<int>(random() % 4) < zero_in_four ? 0 : static_cast<uint8_t>(random());
    };
    std::vector<uint8_t> tile_ram(65536), tile_data(512 * 1024), palette(16384), colours(49152);
    fill(tile_ram, 0);
    fill(tile_data, seed % 4);  // from dense to mostly transparent pens
    fill(palette, 0);
    fill(colours, 0);
    const auto put = [&tile_ram](uint32_t word, uint32_t value) {
        tile_ram[2 * word] = static_cast<uint8_t>(value);
        tile_ram[2 * word + 1] = static_cast<uint8_t>(value >> 8);
    };
    const uint32_t mode = static_cast<uint32_t>(seed) % 3;
    for (uint32_t layer = 0; layer < 2; ++layer) {
        uint32_t x = random() & 0x1FF, y = (random() & 0x1FF) | mode << 13;
        if (seed & 4)
            x |= 0x8000;  // line scroll
        if (seed == 7 && layer == 1)
            y |= 0x8000;  // layer off in mode 0
        put(0x5000 + 2 * layer, x);
        put(0x5004 + 2 * layer, y);
        put(0x5001 + 2 * layer, (random() & 0x1FF) | ((seed & 8) ? 0x8000u : 0u));
        put(0x5005 + 2 * layer, (random() & 0x1FF) | ((seed & 16) ? 0x8000u : 0u));  // high pages off
    }
    if (seed >= 40) {  // short tables: channels past the colour table's end, entries past the palette's
        static constexpr std::size_t colour_sizes[] = {0, 100, 16500, 20000, 33000, 49152, 16514, 33026};
        static constexpr std::size_t palette_sizes[] = {0, 1, 2, 5000, 16384, 3, 8191, 100};
        colours.resize(colour_sizes[seed - 40]);
        palette.resize(palette_sizes[seed - 40]);
    }
    model2_video::video_buffers video;
    model2_video::render_layers(video, tile_ram, tile_data, palette, colours);
    f.add(video.back_layer);
    f.add(video.front_layer);
    f.add(video.back_rgba);
    f.add(video.front_rgba);
}

// One random instruction (and its displacement word) for a program at base of the given length in words.
std::vector<uint32_t> random_instruction(std::mt19937& random, uint32_t at, uint32_t base, uint32_t words)
{
    using namespace i960_test;
    const auto pick = [&random](std::initializer_list<uint32_t> list) {
        return *(list.begin() + random() % list.size());
    };
    const auto reg_field = [&random] { return random() % 4 == 0 ? random() % 16 : 16 + random() % 15; };  // not fp
    // Somewhere inside the program, for branches: most stay near.
    const auto near = [&](int span) {
        const int32_t offset = static_cast<int32_t>(random() % (2 * span + 1)) - span;
        int64_t target = static_cast<int64_t>(at) + 4 * offset;
        if (target < base || target >= base + 4 * words)
            target = base + 4 * (random() % words);
        return static_cast<int32_t>(target - at);
    };
    const uint32_t kind = random() % 100;
    if (kind < 34) {  // REG, the handled keys (a few rejected ones too, from the random words below)
        static constexpr uint32_t keys[] = {
            0x580, 0x581, 0x582, 0x583, 0x584, 0x586, 0x587, 0x588, 0x589, 0x58A, 0x58B, 0x58C, 0x58D, 0x58E, 0x58F,
            0x590, 0x591, 0x592, 0x593, 0x598, 0x59A, 0x59B, 0x59C, 0x59D, 0x59E, 0x590, 0x592, 0x590, 0x592,
            0x5A0, 0x5A1, 0x5A2, 0x5A3, 0x5A4, 0x5A5, 0x5A6, 0x5A7, 0x5AC, 0x5AE, 0x5A0, 0x5A1,
            0x5B0, 0x5B2, 0x5CC, 0x5CC, 0x5CC, 0x5DC, 0x5EC, 0x5FC, 0x600, 0x640, 0x641, 0x644, 0x645, 0x655, 0x66D,
            0x670, 0x671, 0x701, 0x708, 0x70B, 0x741, 0x748, 0x749, 0x74B};
        const uint32_t key = keys[random() % std::size(keys)];
        const uint32_t modes = (random() % 3 == 0 ? lit1 : 0) | (random() % 3 == 0 ? lit2 : 0) |
                               (random() % 24 == 0 ? lit3 : 0);
        return {reg(key, reg_field(), static_cast<uint32_t>(random() % 32), static_cast<uint32_t>(random() % 32), modes)};
    }
    if (kind < 60) {  // MEM
        const uint32_t top = pick({0x80, 0x82, 0x88, 0x8A, 0x8C, 0x8C, 0x90, 0x90, 0x92, 0x92, 0x98, 0x9A, 0xA0, 0xA2,
                                   0xB0, 0xB2, 0xC0, 0xC2, 0xC8, 0xCA, 0x85});
        if (random() % 3 == 0)
            return {mema(top, reg_field(), random() % 4096, random() % 2 ? static_cast<int>(reg_field()) : no_abase)};
        const uint32_t mode = pick({4, 5, 7, 12, 13, 14, 15, 4, 7, 12});
        const uint32_t displacement = random() % 4 == 0 ? base + 4 * (random() % words)
                                                        : pick({0x200000, 0x500000, 0x900000, 0}) + (random() & 0x3FFC);
        return memb(top, reg_field(), mode, reg_field(), reg_field(), random() % 5,
                    mode == 5 ? static_cast<uint32_t>(near(16)) : displacement);
    }
    if (kind < 78) {  // COBR
        const uint32_t top = pick({0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E,
                                   0x20, 0x22, 0x25});
        return {cobr(top, random() % 32, reg_field(), near(24) + static_cast<int32_t>(random() % 4 == 0 ? random() % 4 : 0),
                     random() % 2 == 0)};
    }
    if (kind < 92) {  // CTRL
        const uint32_t top = pick({0x08, 0x0B, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x09, 0x0A, 0x18});
        return {ctrl(top, near(24) + static_cast<int32_t>(random() % 8 == 0 ? random() % 4 : 0))};
    }
    if (kind < 93)  // 1 in 100
        return {static_cast<uint32_t>(random())};  // anything: mostly rejected
    return {ctrl(0x08, near(4))};
}

void random_programs(int seeds, fingerprint& f, std::map<std::string, int>& faults, int& ran)
{
    constexpr uint32_t base = 0x201000, words = 1024;
    for (int seed = 0; seed < seeds; ++seed) {
        std::mt19937 random(static_cast<uint32_t>(1000 + seed));
        const quiet_stdout quiet;
        model2_kit::test_machine t;
        model2_board& b = t.board();
        std::vector<uint32_t> program;
        while (program.size() < words) {
            const std::vector<uint32_t> one =
                random_instruction(random, base + 4 * static_cast<uint32_t>(program.size()), base, words);
            program.insert(program.end(), one.begin(), one.end());
        }
        program.resize(words);
        for (uint32_t i = 0; i < words; ++i)
            b.write32(base + 4 * i, program[i]);
        for (int n = 3; n < 31; ++n) {  // r3-r15 and g0-g14: small numbers, RAM addresses (the program's own too)
            if (n == 16 + 14 || (n > 15 && n < 16))
                continue;
            const uint32_t choice = random() % 4;
            b.i960.regs[n] = choice == 0 ? random() % 64
                           : choice == 1 ? base + 4 * (random() % words)
                           : choice == 2 ? 0x500000 + (random() & 0xFFFFC)
                                         : static_cast<uint32_t>(random());
        }
        b.i960.ip = base;
        for (int frame = 0; frame < 6 && t.machine->fault_text().empty(); ++frame)
            t.machine->run_frame(false);
        const std::string fault = t.machine->fault_text();
        ran += t.machine->board().i960.ip != base;
        faults[fault.substr(fault.find(':', 6) + 1).substr(0, 12)]++;
        f.add(b.i960.regs.data(), sizeof b.i960.regs);
        for (uint32_t v : {b.i960.ip, b.i960.pip, b.i960.ac, b.i960.pc})
            f.add_value(v);
        f.add(fault.data(), fault.size());
        f.add(b.memory.work_ram);
        f.add(b.memory.main_ram);
        f.add(b.geometry_ram);
        f.add_value(b.memory.unmapped_reads);
        f.add_value(b.memory.unmapped_writes);
        f.add_value(t.machine->board().cycle_debt);
    }
}

double thread_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

int play_only(const std::string& which, int frames)
{
    rom_fixture::temp_home home;
    const auto zip = model2_kit::write_set(which == "busy" ? model2_kit::busy_set() : model2_kit::boot_set(),
                                           model2_set::srallyc, home.root() / "sets", true);
    model2_machine machine;
    double spent = 0;
    {
        const quiet_stdout quiet;
        if (!machine.initialize(zip.string()))
            return 1;
        const double start = thread_seconds();
        for (int n = 0; n < frames; ++n) {
            machine.run_frame(false);
            machine.update_layers();
            const model2_gpu_frame frame = machine.gpu_frame();
            if (frame.back_layer.empty())
                std::abort();
        }
        spent = thread_seconds() - start;
    }
    std::printf("%s %d frames %.3f s realtime_x=%.3f\n", which.c_str(), frames, spent, frames / 60.0 / spent);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    setenv("VELK_MODEL2_AUDIO", "0", 1);
    if (argc == 4 && std::string(argv[1]) == "play")
        return play_only(argv[2], std::atoi(argv[3]));
    const int frames = argc > 1 ? std::atoi(argv[1]) : 600;
    play("boot", model2_kit::boot_set(), frames);
    play("busy", model2_kit::busy_set(), frames);
    fingerprint layers;
    for (int seed = 0; seed < 48; ++seed)
        random_layers(seed, layers);
    std::printf("layers random %016llx\n", static_cast<unsigned long long>(layers.value));
    fingerprint programs;
    std::map<std::string, int> faults;
    int ran = 0;
    random_programs(300, programs, faults, ran);
    std::printf("i960 random %016llx\n", static_cast<unsigned long long>(programs.value));
    if (std::getenv("MODEL2_FRAME_HASH_FAULTS"))
        for (const auto& [text, count] : faults)
            std::printf("  %d x%s\n", count, text.c_str());
    return 0;
}
