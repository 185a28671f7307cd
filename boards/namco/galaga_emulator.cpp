/*
 * Joins the Galaga machine to the cabinet's controls, sound and screen. initialize builds the
 * machine, loads the set into it and only then makes the sound, which the machine feeds through a
 * hook. A frame samples the controls, passes them through link_inputs, runs the machine and
 * presents its picture. On the first cabinet of a linked pair, link_inputs works coin 1 and start
 * 2 itself until the machine reports a two-player start.
 */
#include "boards/namco/galaga_emulator.h"

#include "boards/namco/galaga_parts.h"
#include "boards/namco/galaga_wsg.h"
#include "boards/namco/namco_sets.h"
#include "video/arcade_video_worker.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

galaga_emulator::galaga_emulator(std::shared_ptr<arcade_video_worker> worker,
                                 std::shared_ptr<arcade_cabinet_state> cabinet)
    : namco_session(std::move(worker), std::move(cabinet), ::board_type::namco_galaga)
{
}

galaga_emulator::~galaga_emulator()
{
    // The machine's sound hook points back at this session, so sound and controls go while the
    // machine still exists.
    release_sound_and_controls();
    machine_.reset();
}

bool galaga_emulator::initialize(const std::string& rom_path, const std::string&, const emulator_settings& settings)
{
    const namco_rom_set set = load_namco_roms(rom_path);
    if (!set.error.empty() || set.set != 1 || !set.galaga_complete) {
        std::fprintf(stderr, "Galaga ROM error: %s\n", set.error.c_str());
        return false;
    }
    machine_ = namco::galaga_machine::create();
    if (input_)
        input_->close();
    input_ = std::make_unique<input_controller>();
    if (!worker->start(settings))
        return false;
    if (!input_->open("galaga"))
        return false;
    if (!machine_->load(set))
        return false;

    input_link_ = namco_switch_on("VELK_INPUT_LINK");
    const char* node = std::getenv("VELK_CABINET_NODE");
    // Link mode applies to either cabinet, but only node "1" runs the coin and start automation.
    link_master_ = input_link_ && node && std::strcmp(node, "1") == 0;
    machine_->set_link_mode(input_link_);

    if (audio_)
        audio_->stop();
    // The synth is made from the machine's wave PROM, so this has to follow load.
    audio_ = std::make_unique<galaxian_audio_system>(make_galaga_wsg_synth(machine_->wave_prom()));
    if (audio_->initialize()) {
        audio_->set_volumes(settings.master_volume, settings.music_volume, settings.effects_volume);
        machine_->set_sound_hook([this](unsigned int address, unsigned char value) {
            if (audio_)
                audio_->queue_write(address, value);
        });
        audio_->start();
    } else {
        std::fprintf(stderr, "Galaga audio disabled; video will continue\n");
        audio_.reset();
    }
    std::printf("Galaga (Namco 1981) initialized\n");
    std::fflush(stdout);
    return true;
}

// Waits for the peer, inserts coins, arms, presses start 2 and stops once confirmed. Losing the
// peer before arming begins the 240-frame wait again.
cabinet_input_state galaga_emulator::link_inputs(cabinet_input_state in)
{
    if (!link_master_ || !machine_)
        return in;
    if (!galaga_peer_heard()) {
        link_frames_ = 0;
        return in;
    }
    if (link_confirmed_)
        return in;
    // The player's own starts are masked, as a one-player start would spend a credit and end the
    // chip's credit mode.
    in.start1 = in.start2 = false;
    const int credits = machine_->credits();
    if (!link_armed_) {
        ++link_frames_;
        if (link_frames_ < 240)
            return in;
        // Coin 1 is down for 4 frames in 30 (240 to 243, 270 to 273), because the chip counts only
        // new presses.
        if (credits <= 1 && (link_frames_ - 240) % 30 <= 3)
            in.coin1 = true;
        if (link_frames_ < 300 || credits < 2)
            return in;
        link_armed_ = true;
        start_countdown_ = 8;
        frames_since_armed_ = 0;
    }
    ++frames_since_armed_;
    // Start 2 is held for armed frames 1 to 8, then retried on 30 to 37, 150 to 157 and so on; the
    // gap makes a new press.
    if (start_countdown_ > 0) {
        --start_countdown_;
        in.start2 = true;
    } else if (credits >= 2 && frames_since_armed_ % 120 >= 30 && frames_since_armed_ % 120 <= 37) {
        in.start2 = true;
    } else if (credits <= 1 && frames_since_armed_ % 30 <= 3) {
        in.coin1 = true;
    }
    return in;
}

void galaga_emulator::run_frame()
{
    if (!machine_ || !input_)
        return;
    input_->input_suppressed = worker->overlay_is_open();
    input_->update();
    machine_->set_inputs(link_inputs(input_->state));
    machine_->run_frame();
    worker->present_rgba_frame(reinterpret_cast<const unsigned char*>(machine_->frame_buffer()),
                               namco::galaga_machine::frame_width, namco::galaga_machine::frame_height, 3, 4);
    // Checked right after the machine's frame: the start has spent the credits, and the next
    // link_inputs would otherwise insert more coins.
    if (link_master_ && link_armed_ && !link_confirmed_ && machine_->players_started() == 2) {
        link_confirmed_ = true;
        std::printf("Galaga multiplayer: Namco I/O confirmed 2 credits and 2 PLAYERS start\n");
        std::fflush(stdout);
    }
    ++frame_number_;
    if (frame_number_ % 600 != 0 || !namco_switch_on("VELK_TRACE"))
        return;
    std::printf("Galaga frame %llu pc=%04x audio=%d\n", static_cast<unsigned long long>(frame_number_),
                machine_->main_cpu_pc(), audio_ ? audio_->peak_level() : 0);
    std::fflush(stdout);
}

std::int32_t galaga_emulator::player_turn() const
{
    return machine_ ? machine_->player_turn() : -1;
}
