/*
 * Ties the board to a playing session with its controls, sound, picture and operator menu.
 * initialize loads a checked ROM set into a new machine and opens the devices; run_frame then
 * reads the controls, steps the machine once and hands on rumble and pixels. The DIP switch byte
 * in the shared cabinet state joins the two halves: the menu methods show and edit it, and
 * run_frame passes it to the machine each frame, so an edit takes effect on the next one.
 */
#include "boards/namco/system1_emulator.h"

#include "boards/namco/namco_sets.h"
#include "boards/namco/system1_parts.h"
#include "boards/namco/system1_ym.h"
#include "input/rumble.h"
#include "video/arcade_video_worker.h"

#include <cstdio>
#include <utility>

namespace {

// Division drops the fraction, so a phase of 999,999 ns prints as 0.
long long whole_ms(int64_t ns)
{
    return static_cast<long long>(ns / 1'000'000);
}

}  // namespace

system1_emulator::system1_emulator(std::shared_ptr<arcade_video_worker> worker,
                                   std::shared_ptr<arcade_cabinet_state> cabinet)
    : namco_session(std::move(worker), std::move(cabinet), ::board_type::namco_system1)
{
}

system1_emulator::~system1_emulator()
{
    release_sound_and_controls();
    machine_.reset();
}

bool system1_emulator::initialize(const std::string& rom_path, const std::string&, const emulator_settings& settings)
{
    const namco_rom_set set = load_namco_roms(rom_path);
    // The loader also accepts Galaga, set 1, without an error, but it has no place on this board;
    // requiring set 2 or 3 with its complete flag turns it away.
    const bool complete = (set.set == 2 && set.pacmania_complete) || (set.set == 3 && set.galaga88_complete);
    if (!set.error.empty() || !complete) {
        std::fprintf(stderr, "Namco System 1 ROM error: %s\n", set.error.c_str());
        return false;
    }
    machine_ = make_system1_machine();
    if (input_)
        input_->close();
    input_ = std::make_unique<input_controller>();
    if (!worker->start(settings))
        return false;
    if (!input_->open(set.set == 3 ? "galaga88" : "pacmania"))
        return false;
    if (!(set.set == 3 ? machine_->load_galaga88(set) : machine_->load_pacmania(set)))
        return false;

    // The new audio system is constructed before the assignment destroys the old one, so the old
    // one is stopped first to keep the two from playing together.
    if (audio_)
        audio_->stop();
    audio_ = std::make_unique<galaxian_audio_system>(make_system1_sound_synth());
    if (audio_->initialize()) {
        audio_->set_volumes(settings.master_volume, settings.music_volume, settings.effects_volume);
        audio_->start();
    } else {
        std::fprintf(stderr, "Pac-Mania audio disabled; video will continue\n");
        // Sound is optional: the null pointer marks it as absent, and the trace in run_frame tests
        // for that.
        audio_.reset();
    }
    std::printf("Pac-Mania (Namco System 1, 1987) initialized\n");
    std::fflush(stdout);
    return true;
}

void system1_emulator::run_frame()
{
    if (!machine_ || !input_)
        return;
    const int64_t t0 = system1_now_ns();
    const bool overlay = worker->overlay_is_open();
    // Set before update so that this frame's poll already knows whether the overlay is open.
    input_->input_suppressed = overlay;
    input_->update();
    // A copy, so the edits made next do not alter the controller's own state.
    cabinet_input_state in = input_->state;
    system1_edit_inputs(in);
    const int64_t t1 = system1_now_ns();
    uint8_t dips = cabinet->system1_dips;
    // Only the local copy changes, 0xFF becoming 0xFE, so the cabinet's stored switch returns as
    // soon as test is released.
    if (in.test)
        dips = static_cast<uint8_t>(dips & ~1u);  // service mode while test is held
    machine_->set_inputs(in, dips);
    machine_->run_frame();
    const uint16_t event = machine_->take_rumble_event();
    // The low byte is the kind; the high byte matters for kind 3 alone. 0x0503 asks for a pulse of
    // kind 3 with 5 as its second argument, while kinds 1, 2 and 4 pass 1 and other values do
    // nothing.
    const auto kind = static_cast<uint8_t>(event);
    if (kind == 1 || kind == 2 || kind == 4)
        rumble_request_pulse(kind, 1);
    else if (kind == 3)
        rumble_request_pulse(kind, static_cast<uint8_t>(event >> 8));
    const int64_t t2 = system1_now_ns();
    worker->present_rgba_frame(machine_->pixels(), system1_machine::width, system1_machine::height, 3, 4);
    const int64_t t3 = system1_now_ns();
    ++frame_count_;

    const auto coin = static_cast<uint8_t>(in.coin1);
    const auto start = static_cast<uint8_t>(in.start1);
    if (namco_switch_on("VELK_TRACE")) {
        if (coin != last_coin_ || start != last_start_) {
            std::printf("Pac-Mania input frame=%llu coin=%d start=%d dips=%02x\n",
                        static_cast<unsigned long long>(frame_count_), coin, start, dips);
            std::fflush(stdout);
        }
        // Reports every 60th frame, and also each frame that took 100 ms or longer.
        if (frame_count_ % 60 == 0 || t3 - t0 > 99'999'999) {
            std::printf("Pac-Mania frame=%llu pc=%04x fault=%d audio=%d phase_ms=%lld/%lld/%lld total=%lld "
                        "suppressed=%d\n",
                        static_cast<unsigned long long>(frame_count_), machine_->main_pc(),
                        static_cast<int>(machine_->fault()), audio_ ? audio_->peak_level() : 0, whole_ms(t1 - t0),
                        whole_ms(t2 - t1), whole_ms(t3 - t2), whole_ms(t3 - t0), overlay ? 1 : 0);
            std::fflush(stdout);
        }
    }
    // Updated whether or not tracing is on, so the comparison above is with the frame just before.
    last_coin_ = coin;
    last_start_ = start;
}

operator_menu_definition system1_emulator::build_operator_menu()
{
    const uint8_t d = cabinet->system1_dips;
    struct row {
        int32_t id;
        const char* label;
        const char* off;
        const char* on;
    };
    // The id doubles as the bit number in the DIP byte, here and in apply_operator_change, so it
    // cannot be renumbered freely.
    constexpr row rows[] = {
        {0, "Service mode", "OFF", "ON"},
        {1, "Freeze", "OFF", "ON"},
        {2, "Kick watchdog in IRQ", "NO", "YES"},
        {4, "Auto data sampling", "OFF", "ON"},
    };
    operator_menu_definition menu;
    menu.title = "PAC-MANIA DIP SWITCHES";
    menu.note = "Namco System 1 physical switches; changes apply immediately.";
    for (const row& r : rows) {
        operator_menu_item item;
        item.id = r.id;
        item.label = r.label;
        item.options = {r.off, r.on};
        // The result indexes options, where 0 is the off label: switches 0xFB have bit 2 clear, so
        // row 2 shows "YES" and the other rows their off labels.
        item.current = (d >> r.id) & 1 ? 0 : 1;  // a switch is ON when its bit is clear
        item.selectable = true;
        menu.items.push_back(std::move(item));
    }
    operator_menu_item restore;
    // Lies outside the bit numbers 0-7, so it cannot be taken for a switch.
    restore.id = 100;
    restore.label = "Restore factory defaults";
    restore.action = true;
    restore.selectable = true;
    menu.items.push_back(std::move(restore));
    return menu;
}

void system1_emulator::apply_operator_change(const operator_menu_edit& edit)
{
    if (edit.id == 100) {
        cabinet->system1_dips = 0xFF;
        return;
    }
    // Keeps the shift below within one byte; ids without a menu row, such as 3, still change their
    // bit.
    if (edit.id < 0 || edit.id > 7)
        return;
    // Active low: a switch turned ON clears its bit.
    const auto bit = static_cast<std::uint8_t>(1u << edit.id);
    // Turning on id 4 from 0xFF clears 0x10 and leaves 0xEF; turning it off sets the bit again.
    if (edit.value != 0)
        cabinet->system1_dips = static_cast<std::uint8_t>(cabinet->system1_dips & ~bit);
    else
        cabinet->system1_dips = static_cast<std::uint8_t>(cabinet->system1_dips | bit);
}
