// A fingerprint of what the Model 2 kit sets give, headless, frame by frame: the frames the video worker would
// get (layers, display list, sheets and tables when sent, CRTC offsets), the software picture every tenth frame,
// the i960's registers, the RAMs, the cycles run and the bytes sent to the sound board; and the two layers drawn
// over seeded pseudo-random tile memories in every scroll mode. Run two builds and compare the lines: a change
// meant to be faster only must print the same. Not a test.
//   model2_frame_hash [frames]           prints "<part> <hash>" a line
//   model2_frame_hash play <boot|busy> N  only makes N frames as the session's worker does (run_frame, the layers,
//                                         the hand-over) and prints their thread time against real time: a fixed
//                                         piece of work to time whole
#include "boards/model2/model2_machine.h"
#include "boards/model2/model2_video.h"
#include "tests/boards/model2/model2_boot_kit.h"
#include "tests/catalog/rom_fixture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

// Standard output goes nowhere while it lives: the board's status lines stay out of the fingerprint's lines.
class quiet_stdout {
public:
    quiet_stdout()
    {
        std::fflush(stdout);
        saved_ = ::dup(1);
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, 1);
            ::close(null);
        }
    }
    ~quiet_stdout()
    {
        std::fflush(stdout);
        if (saved_ >= 0) {
            ::dup2(saved_, 1);
            ::close(saved_);
        }
    }

private:
    int saved_ = -1;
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
    model2_video::video_buffers video;
    model2_video::render_layers(video, tile_ram, tile_data, palette, colours);
    f.add(video.back_layer);
    f.add(video.front_layer);
    f.add(video.back_rgba);
    f.add(video.front_rgba);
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
    return 0;
}
