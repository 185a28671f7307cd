#include "boards/system22/system22_emulator.h"

#include "boards/system22/system22_parts.h"
#include "boards/system22/system22_sprites.h"
#include "session/dip_menus.h"
#include "saves/system22_eeprom.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

constexpr int screen_width = 640;
constexpr int screen_height = 480;

bool env_set(const char* name) { return std::getenv(name) != nullptr; }

// Automatic base, saturating at the long range; the default when unset or not a number.
long env_number(const char* name, long fallback)
{
    const char* value = std::getenv(name);
    if (!value || !*value)
        return fallback;
    char* end = nullptr;
    const long n = std::strtol(value, &end, 0);
    return end == value ? fallback : n;
}

bool trace_enabled()
{
    const char* value = std::getenv("VELK_TRACE");
    return value && *value && std::strcmp(value, "0") != 0;
}

// Hexadecimal digits only, at least one, all of [begin, end).
bool parse_hex(const char* begin, const char* end, uint32_t& out)
{
    if (begin == end || end - begin > 8)
        return false;
    uint32_t n = 0;
    for (const char* p = begin; p != end; ++p) {
        const char c = *p;
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = unsigned(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = unsigned(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = unsigned(c - 'A' + 10);
        else
            return false;
        n = n << 4 | digit;
    }
    out = n;
    return true;
}

int64_t slice_target(int64_t budget, int i, int n) { return budget * i / n; }

}  // namespace

system22_emulator::system22_emulator(std::shared_ptr<arcade_video_worker> worker,
                                     std::shared_ptr<arcade_cabinet_state> cabinet)
    : video_emulator_session(std::move(worker), std::move(cabinet), ::board_type::system22),
      bus(std::make_unique<system22_bus>())
{
    for (int i = 0; i < 4; ++i)
        scene_view.values[static_cast<std::size_t>(i * 5)] = 1.0f;
}

system22_emulator::~system22_emulator()
{
    if (audio)
        audio->shutdown();
    if (worker)
        worker->reset_session();
    if (input)
        input->close();
    if (!set_name.empty() && bus && eeprom_loaded) {
        const auto image = bus->eeprom();
        if (!save_system22_eeprom(set_name, image.data(), image.size()))
            std::fprintf(stderr, "Could not save System 22 EEPROM for %s\n", set_name.c_str());
    }
    // The C74 and the 68020 let go of the bus and the sound output before those go.
    link.reset();
    roms.reset();
    mcu.reset();
    dsp.reset();
    cpu.reset();
    audio.reset();
    input.reset();
    bus.reset();
}

bool system22_emulator::initialize(const std::string& rom_path, const std::string& bios_path,
                                   const emulator_settings& settings)
{
    std::printf("Initializing VELK System 22 backend...\n");
    std::printf("ROM path: %s\n", rom_path.c_str());
    std::printf("BIOS path: %s\n", bios_path.c_str());

    set = detect_system22_set(rom_path);
    if (set != system22_set::unknown)
        set_name = system22_set_name(set);
    const bool super = system22_super_set(set);
    bus->set_super_mode(super);

    if (!worker->start(settings)) {
        std::printf("Failed to initialize GPU renderer\n");
        return false;
    }
    worker->set_lightgun_cursor(set == system22_set::timecris, 0);

    input.reset();
    input = std::make_unique<input_controller>();
    if (!input->open(set_name))
        std::fprintf(stderr, "Input initialization failed; controls are neutral\n");

    if (mcu)
        mcu.reset();
    if (audio)
        audio->shutdown();
    audio.reset();
    audio = std::make_unique<audio_system>();
    if (!audio->initialize())
        std::printf("Failed to initialize audio - continuing without audio\n");
    apply_settings(settings);
    const int id = static_cast<int>(set);
    audio->feedback_enabled = (id >= 1 && id <= 6) || id == 9 || id == 10;

    cpu.reset();
    cpu = std::make_unique<mc68020_core>(*bus);

    roms = std::make_unique<system22_rom_set>(load_system22_roms(rom_path, bios_path));

    open_link();

    bus->dip_switches = cabinet->system22_dips;
    static constexpr uint8_t input_modes[] = {0, 0, 0, 0, 1, 2, 2, 3, 4, 5, 6};
    bus->input_mode = id < 11 ? input_modes[id] : 0;
    const system22_key_chip key = system22_key_chip_answer(set);
    bus->security_value = key.value;
    bus->security_index = key.index;

    if (roms->main_rom.empty() || !cpu->load_program_rom(roms->main_rom.data(), roms->main_rom.size())) {
        std::fprintf(stderr, "A complete %zu MiB System 22 program ROM is required\n", std::size_t(super ? 4 : 2));
        return false;
    }

    const bool c71_ready = roms->c71_firmware.size() == 8192;
    const bool mcu_ready = super ? roms->data_rom.size() == system22_c74_mcu::data_rom_size
                                 : roms->c74_firmware.size() == m37710_core::rom_size;
    // One word for one state: a copy that is there and does not read is damaged, not missing.
    const auto state = [](bool ready, bool damaged) { return ready ? "ready" : damaged ? "damaged" : "missing"; };
    std::printf("Device firmware: C71=%s MCU=%s\n", state(c71_ready, roms->c71_damaged),
                state(mcu_ready, super ? roms->data_damaged : roms->c74_damaged));
    // A set the audit fails does not start: a region left out (a ROM of the wrong size, a damaged one) would
    // play without its pictures or sound, and the loader's lines above say which file it is.
    if (!system22_regions_complete(system22_region_sizes_of(*roms))) {
        std::fprintf(stderr, "%s\n", system22_incomplete_text);
        return false;
    }

    if (!roms->eeprom_default.empty())
        bus->load_eeprom(roms->eeprom_default.data(), roms->eeprom_default.size());
    std::vector<uint8_t> saved(system22_bus::eeprom_size, 0);
    bool may_save = true;
    if (!set_name.empty() && load_system22_eeprom(set_name, saved.data(), saved.size(), &may_save)) {
        bus->load_eeprom(saved.data(), saved.size());
        std::printf("Loaded persistent System 22 EEPROM: %s\n", set_name.c_str());
    }
    eeprom_loaded = may_save;

    std::printf("MC68020 reset: PC=%08x SP=%08x\n", cpu->pc(), cpu->sp());
    if (const char* listing = std::getenv("DUDUVO_DISASSEMBLE"))
        disassemble_listing(listing);

    dsp.reset();
    dsp = std::make_unique<system22_dsp_system>(*bus);
    if (!dsp->load_firmware(roms->c71_firmware.data(), roms->c71_firmware.size(), roms->point_rom.data(),
                            roms->point_rom.size())) {
        std::fprintf(stderr, "A valid C71 firmware and point ROM are required\n");
        return false;
    }
    bus->set_dsp_control_handler([this](uint8_t value) {
        if (dsp)
            dsp->set_control(value);
    });

    mcu.reset();
    mcu = std::make_unique<system22_c74_mcu>(*bus, *audio);
    if (set == system22_set::timecris)
        mcu->analog_mode = 1;
    else if (set == system22_set::dirtdash)
        mcu->analog_mode = 2;
    else if (set == system22_set::aquajet)
        mcu->analog_mode = 3;
    const bool loaded =
        super ? mcu->load_super_firmware(roms->data_rom.data(), roms->data_rom.size())
              : mcu->load_firmware(roms->c74_firmware.data(), roms->c74_firmware.size(), roms->data_rom.data(),
                                   roms->data_rom.size());
    if (!loaded) {
        std::fprintf(stderr, "Valid System 22 MCU firmware and a 512 KiB data ROM are required\n");
        return false;
    }
    bus->set_mcu_control_handler([this](uint8_t value) {
        if (mcu)
            mcu->set_control(value);
    });

    if (!roms->texture_rom.empty())
        worker->submit_textures(roms->texture_rom.data(), roms->texture_rom.size(), roms->tilemap_rom.data(),
                                roms->tilemap_rom.size(), roms->texture_address_base, roms->texture_banks,
                                roms->texture_tile_high_bit_from_attr);
    if (!roms->sprite_rom.empty())
        worker->submit_sprites(roms->sprite_rom.data(), roms->sprite_rom.size());
    if (!roms->gamma_rom.empty())
        worker->submit_gamma(roms->gamma_rom.data(), roms->gamma_rom.size());
    if (!roms->sample_rom.empty())
        audio->set_sample_rom(roms->sample_rom.data(), roms->sample_rom.size());

    audio->start();
    std::printf("%s initialized successfully\n", system22_set_title(set));
    std::fflush(stdout);
    return true;
}

void system22_emulator::disassemble_listing(const char* value)
{
    const char* colon = std::strchr(value, ':');
    if (!colon)
        return;
    uint32_t start = 0, end = 0;
    if (!parse_hex(value, colon, start) || !parse_hex(colon + 1, colon + std::strlen(colon), end))
        return;
    const uint32_t limit = bus->super_mode() ? 0x400000 : 0x200000;
    if (start >= end || end > limit)
        return;
    for (uint32_t address = start; address < end;) {
        uint32_t length = 0;
        const std::string text = cpu->disassemble(address, &length);
        std::printf("%08x: %s\n", address, text.c_str());
        address += length ? length : 2;
    }
}

void system22_emulator::open_link()
{
    link.reset();
    link = std::make_unique<c139_link>();
    if (!link->open(*bus)) {
        std::fprintf(stderr, "C139 link initialization failed; cabinet link disabled\n");
        link.reset();
    } else if (link->node() != 0) {
        std::printf("System 22 C139: cabinet %u active\n", static_cast<unsigned>(link->node()));
    }
}

void system22_emulator::exchange_link()
{
    if (link && link->node() != 0)
        link->exchange(*bus);
}

double system22_emulator::frame_period() const
{
    return 0.016693359375;
}

void system22_emulator::apply_settings(const emulator_settings& settings)
{
    if (audio)
        audio->set_volumes(settings.master_volume, settings.music_volume, settings.effects_volume);
}

void system22_emulator::set_audio_paused(bool paused)
{
    if (audio)
        audio->paused.store(paused);
}

void system22_emulator::reload_input_bindings()
{
    if (input)
        input->reload_mappings();
}

operator_menu_definition system22_emulator::build_operator_menu()
{
    return make_system22_dip_menu(cabinet->system22_dips, static_cast<uint8_t>(set));
}

void system22_emulator::apply_operator_change(const operator_menu_edit& edit)
{
    system22_apply_dip_setting(cabinet->system22_dips, edit);
    if (bus)
        bus->dip_switches = cabinet->system22_dips;
}

// ---- one frame ----

system22_frame_budget system22_emulator::take_frame_budget()
{
    auto take = [](double& carry, double budget) {
        carry += budget;
        const int64_t whole = static_cast<int64_t>(carry);
        carry -= static_cast<double>(whole);
        return whole;
    };
    system22_frame_budget b;
    b.cpu = take(cpu_cycle_carry, cpu_cycles_per_frame);
    b.dsp = take(dsp_cycle_carry, dsp_cycles_per_frame);
    b.mcu = take(mcu_cycle_carry, mcu_cycles_per_frame);
    return b;
}

int system22_emulator::slice_count() const
{
    int n = 64;
    if (env_set("DUDUVO_LED_TRACE"))
        n = 4096;
    else if (bus->super_mode())
        n = dsp && dsp->list_kick_count() != 0 ? 256 : 512;
    const long forced = env_number("DUDUVO_SCHEDULER_SLICES", 0);
    if (env_set("DUDUVO_SCHEDULER_SLICES"))
        n = static_cast<int>(std::clamp(forced, 64L, 8192L));
    return n;
}

void system22_emulator::run_frame()
{
    const bool super = bus->super_mode();
    const system22_frame_budget budget = take_frame_budget();

    if (input) {
        input->input_suppressed = worker->overlay_is_open();
        std::array<int32_t, 6> g{};
        if (worker->picture_geometry(g[0], g[1], g[2], g[3], g[4], g[5]))
            input->picture_rect = g;
        input->update();
        if (super) {
            bus->apply_inputs(input->state);
            if (mcu)
                mcu->input = input->state;
        } else if (mcu && mcu->running()) {
            bus->apply_inputs(input->state);
        }
    }

    bus->raise_vblank();
    if (dsp)
        dsp->begin_frame();

    const int n = slice_count();
    const bool led_trace = env_set("DUDUVO_LED_TRACE");
    for (int i = 1; i <= n; ++i) {
        if (super && mcu) {
            if (i == n / 2)
                mcu->mid_frame_irq();
            if (i == n)
                mcu->end_of_frame_irq();
        }
        const system22_frame_budget share{
            slice_target(budget.cpu, i, n) - slice_target(budget.cpu, i - 1, n),
            slice_target(budget.dsp, i, n) - slice_target(budget.dsp, i - 1, n),
            slice_target(budget.mcu, i, n) - slice_target(budget.mcu, i - 1, n)};
        system22_slice_starts(i, n, share);
        if (cpu)
            cpu->execute(static_cast<int>(share.cpu));
        if (led_trace && cpu && bus->led_word() != last_led_word) {
            last_led_word = bus->led_word();
            std::printf("CPU LEDs=%04x D3=%08x PC=%08x\n", last_led_word, cpu->data_register(3), cpu->pc());
        }
        if (dsp)
            dsp->execute(static_cast<int>(share.dsp));
        if (mcu)
            mcu->execute(static_cast<int>(share.mcu));
    }

    cabinet_feedback();

    std::vector<polygon_object> list;
    if (dsp)
        list = dsp->collect_polygons();
    sprite_count = 0;
    const uint8_t layer = bus->mixer_byte(0x1F);
    if (super) {
        if (!(layer & 1))
            list.clear();
        if (layer & 2) {
            std::vector<polygon_object> sprites =
                build_system22_sprites(bus->sprite_ram(), bus->sprite_list_ram(), bus->sprite_registers(),
                                       roms ? roms->sprite_rom.size() : 0, set == system22_set::dirtdash);
            sprite_count = sprites.size();
            if (!sprites.empty()) {
                sprites.insert(sprites.end(), list.begin(), list.end());
                list = std::move(sprites);
            }
        }
    }

    dump_polygons(list);
    if (super && env_set("DUDUVO_SPRITE_TRACE") && frame_count % 60 == 0 && sprite_count != 0) {
        const polygon_object& s = list.front();
        std::printf("Sprite sample: count=%zu tile=%u color=%02x xy=(%.1f,%.1f)-(%.1f,%.1f) uv=(%d,%d)-(%d,%d) "
                    "control=%08x/%08x/%08x/%08x\n",
                    static_cast<std::size_t>(sprite_count), s.sprite_tile, static_cast<unsigned>(s.palette),
                    s.vertices[0].x, s.vertices[0].y, s.vertices[2].x, s.vertices[2].y, s.vertices[0].u,
                    s.vertices[0].v, s.vertices[2].u, s.vertices[2].v, bus->read32(0x980000), bus->read32(0x980004),
                    bus->read32(0x980008), bus->read32(0x98000C));
    }

    if (!list.empty())
        worker->submit_polygons(list.data(), static_cast<int>(list.size()));

    const auto mixer = bus->mixer_ram();
    if (super) {
        bool any = false;
        for (std::size_t i = 0x100; i < 0x400 && !any; ++i)
            any = mixer[i] != 0;
        if (any)
            worker->submit_gamma(mixer.data() + 0x100, 0x300);
        worker->set_system22_layer_mask(layer);
    } else {
        worker->set_system22_layer_mask(7);
    }

    const auto palette = bus->palette_ram();
    worker->submit_palette(palette.data(), palette.size());
    const auto characters = bus->character_ram();
    const auto text = bus->text_ram();
    worker->submit_text_layer(characters.data(), characters.size(), text.data(), text.size(),
                              bus->text_layer_control().data(), mixer.data(), mixer.size(), super);

    worker->render_scene(scene_view, background_color());
    ++frame_count;

    exchange_link();

    capture_frame();
    if (frame_count % 60 == 0) {
        if (trace_enabled())
            trace_frame();
        if (env_set("DUDUVO_INPUT_TRACE"))
            trace_inputs();
    }
}

rgba_color system22_emulator::background_color() const
{
    rgba_color c{0, 0, 0, 255};
    if (bus->super_mode()) {
        c.red = bus->mixer_byte(8);
        c.green = bus->mixer_byte(9);
        c.blue = bus->mixer_byte(10);
        const unsigned f = bus->mixer_byte(25);
        if (f != 0 && (bus->mixer_byte(26) & 1)) {
            auto fade = [f](unsigned fade_colour, unsigned component) {
                return static_cast<uint8_t>((fade_colour * f + component * (255 - f)) / 255);
            };
            c.red = fade(bus->mixer_byte(22), c.red);
            c.green = fade(bus->mixer_byte(23), c.green);
            c.blue = fade(bus->mixer_byte(24), c.blue);
        }
        return c;
    }
    const std::size_t e = static_cast<std::size_t>((bus->mixer_byte(4) & 0x7F) << 8 | 0xFF);
    const auto palette = bus->palette_ram();
    c.red = palette[e];
    c.green = palette[0x8000 + e];
    c.blue = palette[0x10000 + e];
    return c;
}

void system22_emulator::cabinet_feedback()
{
    if (!input || !bus || !mcu)
        return;
    const int id = static_cast<int>(set);
    if (id >= 1 && id <= 6) {
        const int wheel = static_cast<int8_t>(bus->shared_ram_byte(0x41));
        if (env_set("DUDUVO_FEEDBACK_TRACE") && wheel != last_wheel_feedback)
            std::printf("System22 feedback frame=%llu wheel=%d delta=%d\n", static_cast<unsigned long long>(frame_count),
                        wheel, wheel - last_wheel_feedback);
        last_wheel_feedback = wheel;
    } else if (set == system22_set::cybrcomm) {
        const bool down = input->state.shift_down || input->state.shift_up;
        if (down && !fire_latched)
            input->rumble(0x4800, 0xE800, 85);
        fire_latched = down;
    } else if (set == system22_set::timecris) {
        const bool recoil = (mcu->port5_latch() & 0x02) != 0;
        const bool trigger = input->state.p1_buttons[0];
        if ((recoil && !recoil_latched) || (trigger && !fire_latched))
            input->rumble(0x5800, 0xFFFF, 95);
        recoil_latched = recoil;
        fire_latched = trigger;
    }
}

// ---- diagnostics ----

void system22_emulator::dump_polygons(const std::vector<polygon_object>& list)
{
    const char* prefix = std::getenv("DUDUVO_POLYGON_DUMP");
    if (!prefix || !*prefix)
        return;
    const long first = env_number("DUDUVO_POLYGON_DUMP_FRAME", 0);
    long count = env_number("DUDUVO_POLYGON_DUMP_COUNT", 1);
    if (count == 0)
        count = 1;
    if (static_cast<long long>(frame_count) < first || static_cast<long long>(polygon_dumps_taken) >= count)
        return;
    ++polygon_dumps_taken;
    const std::string name = std::string(prefix) + "." + std::to_string(frame_count) + ".csv";
    FILE* file = std::fopen(name.c_str(), "wb");
    if (!file)
        return;
    std::fputs("index,zsort,color,cmode,bank,direct,objectflags,czadjust,", file);
    for (int k = 0; k < 4; ++k)
        std::fprintf(file, "x%d,y%d,z%d,u%d,v%d,bri%d%s", k, k, k, k, k, k, k < 3 ? "," : "\n");
    for (std::size_t i = 0; i < list.size(); ++i) {
        const polygon_object& p = list[i];
        std::fprintf(file, "%zu,%u,%u,%u,%u,%u,%u,%u,", i, p.sort_key, static_cast<unsigned>(p.palette),
                     static_cast<unsigned>(p.color_mode), static_cast<unsigned>(p.texture_bank),
                     static_cast<unsigned>(p.direct), p.object_flags, p.flat_color);
        for (int k = 0; k < 4; ++k) {
            const polygon_vertex& v = p.vertices[static_cast<std::size_t>(k)];
            std::fprintf(file, "%.9g,%.9g,%.9g,%d,%d,%d%s", v.x, v.y, v.z, v.u, v.v, v.brightness, k < 3 ? "," : "\n");
        }
    }
    std::fclose(file);
    std::printf("Dumped %zu polygons for frame %llu to %s\n", list.size(), static_cast<unsigned long long>(frame_count),
                name.c_str());
}

void system22_emulator::capture_frame()
{
    if (capture_done)
        return;
    const char* target = std::getenv("DUDUVO_CAPTURE");
    if (!target || !*target)
        return;
    const long first = env_number("DUDUVO_CAPTURE_FRAME", 180);
    long count = env_number("DUDUVO_CAPTURE_COUNT", 1);
    if (count == 0)
        count = 1;
    if (static_cast<long long>(frame_count) < first)
        return;
    std::vector<uint32_t> pixels(static_cast<std::size_t>(screen_width * screen_height), 0);
    worker->read_framebuffer(pixels.data());
    const std::string name =
        count == 1 ? std::string(target) : std::string(target) + "." + std::to_string(frame_count) + ".ppm";
    if (FILE* file = std::fopen(name.c_str(), "wb")) {
        std::fprintf(file, "P6\n%d %d\n255\n", screen_width, screen_height);
        std::vector<uint8_t> row(static_cast<std::size_t>(screen_width) * 3);
        for (int y = 0; y < screen_height; ++y) {
            const uint32_t* source = pixels.data() + static_cast<std::size_t>(screen_height - 1 - y) * screen_width;
            for (int x = 0; x < screen_width; ++x) {
                row[static_cast<std::size_t>(x) * 3] = static_cast<uint8_t>(source[x] >> 16);
                row[static_cast<std::size_t>(x) * 3 + 1] = static_cast<uint8_t>(source[x] >> 8);
                row[static_cast<std::size_t>(x) * 3 + 2] = static_cast<uint8_t>(source[x]);
            }
            std::fwrite(row.data(), 1, row.size(), file);
        }
        const bool ok = std::fclose(file) == 0;
        if (ok)
            std::printf("Captured frame %llu to %s\n", static_cast<unsigned long long>(frame_count), name.c_str());
        std::fflush(stdout);
    }
    ++captures_taken;
    if (static_cast<long long>(captures_taken) >= count)
        capture_done = true;
}

void system22_emulator::trace_frame()
{
    const uint32_t pc = cpu ? cpu->pc() : 0;
    const std::string text = cpu ? cpu->disassemble(pc) : std::string();
    std::size_t palette_used = 0;
    for (uint8_t b : bus->palette_ram())
        palette_used += b != 0;
    const uint32_t a6 = cpu ? cpu->address_register(6) : 0;
    std::printf("Frame: %llu PC=%08x %s C71=%04x/%04x C74=%06x C352=%llu/%llu audio=%d/%d dropped=%llu "
                "polys=%llu/%llu PDP=%llu/%llu sprites=%zu layer=%02x alpha=%02x/%02x/%02x bg=%02x%02x%02x pal=%zu "
                "A6=%08x wait=%04x\n",
                static_cast<unsigned long long>(frame_count), pc, text.c_str(), dsp ? dsp->master_pc() : 0,
                dsp ? dsp->slave_pc() : 0, mcu ? mcu->program_counter() : 0,
                static_cast<unsigned long long>(mcu ? mcu->c352_reads() : 0),
                static_cast<unsigned long long>(mcu ? mcu->c352_writes() : 0), audio ? audio->busy_voices() : 0,
                audio ? audio->block_peak() : 0, static_cast<unsigned long long>(audio ? audio->dropped_writes() : 0),
                static_cast<unsigned long long>(dsp ? dsp->direct_polygon_count() : 0),
                static_cast<unsigned long long>(dsp ? dsp->quad_count() : 0),
                static_cast<unsigned long long>(dsp ? dsp->list_kick_count() : 0),
                static_cast<unsigned long long>(dsp ? dsp->list_error_count() : 0),
                static_cast<std::size_t>(sprite_count), bus->mixer_byte(0x1F), bus->mixer_byte(0x0F),
                bus->mixer_byte(0x10), bus->mixer_byte(0x11), bus->mixer_byte(8), bus->mixer_byte(9),
                bus->mixer_byte(10), palette_used, a6, bus->read16(a6 - 0x7FFA));
    std::fflush(stdout);
}

void system22_emulator::trace_inputs()
{
    if (!input)
        return;
    const cabinet_input_state& s = input->state;
    if (set == system22_set::dirtdash) {
        std::printf("Dirt Dash input: steer=%04x gas=%04x brake=%04x coin=%d view=%d shift=%d/%d\n", s.steering,
                    s.accelerator, s.brake, s.coin1, s.view1, s.shift_down, s.shift_up);
    } else if (set == system22_set::aquajet) {
        std::printf("Aqua Jet input: handle=%04x throttle=%04x lean=%02x coin=%d start=%d\n", s.steering, s.accelerator,
                    s.p1_y, s.coin1, s.start1);
    } else if (bus->super_mode()) {
        std::printf("Time Crisis input: x=%u y=%u coin=%d trigger=%d pedal=%d\n", bus->gun_x(), bus->gun_y(), s.coin1,
                    s.p1_buttons[0], s.p1_buttons[1]);
    } else {
        auto word = [this](std::size_t at) {
            return static_cast<unsigned>(bus->shared_ram_byte(at) << 8 | bus->shared_ram_byte(at + 1));
        };
        std::printf("Input shared: flags=%04x steer=%04x gas=%04x brake=%04x credits=%04x\n", word(0x30), word(0x32),
                    word(0x34), word(0x36), word(0x3A));
    }
    std::fflush(stdout);
}
