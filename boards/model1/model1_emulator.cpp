/*
 * Connects the machine, sound, controls and shared video output into one playable session.
 * initialize() builds them in dependency order, because the sound board needs the ROM images the
 * machine has loaded. run_frame() then carries one frame through: controls into the machine,
 * emulation, sound, and the newest finished picture to the video worker. A machine exception sets
 * failed_, which stops further frames and makes poll_host_requests() ask for the launcher. Missing
 * sound or controls do not end the session, while a failed video start or ROM load makes
 * initialize() return false.
 */
#include "boards/model1/model1_emulator.h"

#include "session/dip_menus.h"
#include "video/arcade_video_worker.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <utility>

namespace {

// Unset, empty and exactly "0" mean off; other values, even "00", turn the trace on.
bool trace_enabled()
{
    const char* value = std::getenv("VELK_TRACE");
    return value && *value && std::strcmp(value, "0") != 0;
}

}  // namespace

model1_emulator::model1_emulator(std::shared_ptr<arcade_video_worker> worker,
                                 std::shared_ptr<arcade_cabinet_state> cabinet)
    : video_emulator_session(std::move(worker), std::move(cabinet), ::board_type::model1)
{
}

// The order matters: sound stops first, and the audio object goes before the machine, whose
// sound_command callback tests audio_ at each call and so finds null instead of a dead object.
model1_emulator::~model1_emulator()
{
    if (audio_)
        audio_->stop();
    if (worker)
        worker->reset_session();
    if (input_) {
        input_->close();
        input_.reset();
    }
    audio_.reset();
    machine_.reset();  // saves the NVRAM and stops the video thread
}

bool model1_emulator::initialize(const std::string& rom_path, const std::string&, const emulator_settings& settings)
{
    std::printf("Initializing native Sega Model 1 backend...\n");
    std::printf("ROM path: %s\n", rom_path.c_str());
    std::fflush(stdout);
    if (!worker->start(settings)) {
        std::fprintf(stderr, "Failed to initialize shared video output\n");
        return false;
    }

    // Dropped before the new one is constructed, so the old machine has queued its last NVRAM save
    // and joined its video thread first. A plain assignment would have both alive for a moment.
    machine_.reset();
    machine_ = std::make_unique<model1_machine>();
    std::string error;
    if (!machine_->initialize(rom_path, &error)) {
        std::fputs(error.c_str(), stderr);  // the loader's lines carry their own ends
        return false;
    }

    if (audio_)
        audio_->stop();
    audio_.reset();
    audio_ = std::make_unique<model1_audio_system>();
    if (audio_->initialize(machine_->images)) {
        audio_->set_volumes(settings.master_volume, settings.music_volume, settings.effects_volume);
        // Reads the pointer at each command: the sound board may be gone.
        machine_->sound_command = [this](uint8_t value, uint64_t time_stamp) {
            if (audio_)
                audio_->write_uart(value, time_stamp);
        };
        // Started only after the volumes and the command callback are in place.
        audio_->start();
    } else {
        std::fprintf(stderr, "Model 1 audio disabled; video will continue\n");
        audio_.reset();
    }

    if (input_)
        input_->close();
    input_.reset();
    input_ = std::make_unique<input_controller>();
    // input_ stays set even when opening fails, so run_frame(), which returns early on a null
    // input_, still runs the game.
    if (!input_->open(model1_set_name(machine_->kind())))
        std::fprintf(stderr, "Input initialization failed; controls are neutral\n");

    status_time_ = std::chrono::steady_clock::now();
    std::printf("%s Model 1 machine initialized\n", model1_set_title(machine_->kind()));
    std::fflush(stdout);
    return true;
}

void model1_emulator::run_frame()
{
    // Covers a call before initialize() has got as far as the controls, and the calls that follow
    // a failed frame.
    if (!machine_ || !input_ || failed_)
        return;
    // Overlay flag, update, then hand-over: the machine runs on controls sampled just before its
    // frame.
    input_->input_suppressed = worker->overlay_is_open();
    input_->update();
    machine_->set_inputs(input_->state);
    try {
        machine_->run_frame();
    } catch (const std::exception& error) {
        // The game ends here in order: the shell takes the session back to the launcher.
        const std::string text = error.what();
        std::fputs(text.c_str(), stderr);
        // Adds a line end only where the message lacks one, since some messages bring their own.
        if (text.empty() || text.back() != '\n')
            std::fputc('\n', stderr);
        failed_ = true;
        return;
    }
    if (audio_)
        audio_->end_frame(true);
    const std::vector<uint8_t>& pixels = machine_->framebuffer();
    // Empty until the video thread has finished its first picture. After that the last finished
    // picture is presented again whenever no newer one is ready.
    if (!pixels.empty())
        worker->present_rgba_frame(pixels.data(), 496, 384, 4, 3);
    ++frame_count_;
    if (frame_count_ % 60 == 0 && trace_enabled())
        print_status();
}

// The rates cover the time since the previous status line: 60 frames run and 45 pictures drawn in
// 1.5 seconds print as cpu=40.00 and gfx=30.00. The changed rate counts pictures that differ from
// the one drawn before them.
void model1_emulator::print_status()
{
    const auto now = std::chrono::steady_clock::now();
    const double t = std::chrono::duration<double>(now - status_time_).count();
    const uint64_t rendered = machine_->rendered_count();
    const uint64_t changed = machine_->changed_count();
    double cpu = 0, gfx = 0, changes = 0;
    // With no time elapsed the rates stay 0 instead of dividing by zero.
    if (t > 0) {
        cpu = static_cast<double>(frame_count_ - status_frames_) / t;
        gfx = static_cast<double>(rendered - status_rendered_) / t;
        changes = static_cast<double>(changed - status_changed_) / t;
    }
    status_time_ = now;
    status_frames_ = frame_count_;
    status_rendered_ = rendered;
    status_changed_ = changed;
    // Null when sound is disabled; the sound columns then print zeros.
    const model1_audio_system* a = audio_.get();
    std::printf("Model 1 frame=%llu cpu=%.2f gfx=%.2f changed=%.2f PC=%08x bank=%u TGP=%llu sound=%08x/%llu "
                "uart=%llu drop=%llu ym=%llu pcm=%llu/%d peak=%d dsb=%d/%llu quads=%zu "
                "unimplemented=%llu/%02x@%06x\n",
                static_cast<unsigned long long>(frame_count_), cpu, gfx, changes, machine_->v60_pc(),
                static_cast<unsigned>(machine_->rom_bank), static_cast<unsigned long long>(machine_->tgp_push_count),
                a ? a->sound_cpu_pc() : 0u, static_cast<unsigned long long>(a ? a->sound_cpu_cycles() : 0),
                static_cast<unsigned long long>(a ? a->uart_queued() : 0),
                static_cast<unsigned long long>(a ? a->uart_dropped() : 0),
                static_cast<unsigned long long>(a ? a->ym_writes() : 0),
                static_cast<unsigned long long>(a ? a->pcm_writes() : 0), a ? a->active_voices() : 0,
                a ? a->last_peak() : 0, a && a->dsb_ready() ? 1 : 0,
                static_cast<unsigned long long>(a ? a->dsb_trigger_count() : 0),
                static_cast<std::size_t>(machine_->polygon_count()),
                static_cast<unsigned long long>(machine_->tgp_unimplemented_count()),
                machine_->tgp_last_unimplemented_function(), machine_->tgp_last_unimplemented_address());
    std::fflush(stdout);
}

std::uint8_t model1_emulator::poll_host_requests()
{
    // The base class is polled even after a failure, so its own handling still runs; only its
    // result is replaced.
    const std::uint8_t code = video_emulator_session::poll_host_requests();
    return failed_ ? 1 : code;
}

void model1_emulator::reload_input_bindings()
{
    if (input_)
        input_->reload_mappings();
}

double model1_emulator::frame_period() const
{
    return 1.0 / 60.0;
}

void model1_emulator::apply_settings(const emulator_settings& settings)
{
    if (audio_)
        audio_->set_volumes(settings.master_volume, settings.music_volume, settings.effects_volume);
}

void model1_emulator::set_audio_paused(bool paused)
{
    // Relaxed order is enough for a lone flag that publishes no other data.
    if (audio_)
        audio_->paused.store(paused, std::memory_order_relaxed);
}

operator_menu_definition model1_emulator::build_operator_menu()
{
    // Only set kind 1 gets the menu with the advertise sound switch, whose state is read from the
    // machine's NVRAM.
    if (machine_ && machine_->kind() == 1)
        return make_model1_operator_menu(machine_->advertise_sound());
    return make_generic_operator_menu();
}

void model1_emulator::apply_operator_change(const operator_menu_edit& edit)
{
    // Item 0 of set kind 1 is the one setting handled here; other edits are ignored. A nonzero
    // value turns advertise sound on.
    if (!machine_ || machine_->kind() != 1 || edit.id != 0)
        return;
    if (!machine_->save_cabinet_settings(edit.value != 0))
        std::fprintf(stderr, "Could not save Model 1 cabinet settings\n");
}
