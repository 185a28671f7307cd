/*
 * Runs one arcade game as a session: it loads the ROM set, then connects the machine, the input
 * controller, the video worker and the sound board. Each run_frame() turns controls and DIP
 * switches into five port bytes, runs the machine for a frame and hands the picture to the video
 * worker. Sound runs on its own thread and hears from the machine through two callbacks. The
 * session also works without sound, so code that uses audio_ tests it first.
 */
#include "boards/gng/gng_emulator.h"

#include "session/dip_menus.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// Off when the variable is unset, empty or exactly "0"; any other text turns it on.
bool trace_enabled()
{
    const char* value = std::getenv("VELK_TRACE");
    return value && *value && std::strcmp(value, "0") != 0;
}

// Active low: a pressed control clears its bit. Axis values from 96 to 144 count as centred, so
// neither direction is set. With x = 200, y = 128 and the first button down the result is 0xEE.
uint8_t player_byte(uint8_t x, uint8_t y, const std::array<bool, 8>& buttons)
{
    uint8_t value = 0xFF;
    if (x > 144)
        value &= ~0x01;
    if (x < 96)
        value &= ~0x02;
    if (y > 144)
        value &= ~0x04;
    if (y < 96)
        value &= ~0x08;
    if (buttons[0])
        value &= ~0x10;
    if (buttons[1])
        value &= ~0x20;
    return value;
}

}  // namespace

namespace gng {

// The order must match the arguments of set_inputs() in run_frame(). Switches are active low, so
// coin1 alone makes the first byte 0xBF; the DIP word is only split, low byte first.
std::array<uint8_t, 5> input_bytes(const cabinet_input_state& state, uint16_t dips)
{
    uint8_t system = 0xFF;
    if (state.start1)
        system &= ~0x01;
    if (state.start2)
        system &= ~0x02;
    if (state.service)
        system &= ~0x20;
    if (state.coin1)
        system &= ~0x40;
    if (state.coin2)
        system &= ~0x80;
    return {system, player_byte(state.p1_x, state.p1_y, state.p1_buttons),
            player_byte(state.p2_x, state.p2_y, state.p2_buttons), static_cast<uint8_t>(dips & 0xFF),
            static_cast<uint8_t>(dips >> 8)};
}

}  // namespace gng

gng_emulator::gng_emulator(std::shared_ptr<arcade_video_worker> worker,
                           std::shared_ptr<arcade_cabinet_state> cabinet)
    : video_emulator_session(std::move(worker), std::move(cabinet), ::board_type::capcom_gng)
{
}

gng_emulator::~gng_emulator()
{
    // Sound stops first, so its thread has ended before anything else is taken down. By the time
    // the machine goes, audio_ is null and the sound callbacks would do nothing.
    if (audio_)
        audio_->stop();
    if (worker)
        worker->reset_session();
    if (controller_)
        controller_->close();
    controller_.reset();
    audio_.reset();
    machine_.reset();  // saves the high scores
}

bool gng_emulator::initialize(const std::string& rom_path, const std::string&, const emulator_settings& settings)
{
    const gng_rom_set set = load_gng_roms(rom_path);
    // Checked before any member is touched, so a bad ROM set leaves an earlier machine in place.
    if (!set.error.empty() || set.complete == 0) {
        std::fprintf(stderr, "Ghosts'n Goblins ROM error: %s\n", set.error.c_str());
        return false;
    }
    machine_.reset();  // flushes the earlier machine's scores first
    machine_ = gng::make_machine();
    controller_.reset();
    controller_ = std::make_unique<input_controller>();
    if (!worker->start(settings))
        return false;
    if (!controller_->open("gng"))
        return false;
    if (!machine_->load(set))
        return false;

    // The earlier sound system is stopped and freed before the new one is built, so two never
    // exist at once.
    if (audio_)
        audio_->stop();
    audio_.reset();
    audio_ = std::make_unique<gng::audio_system>();
    // Failure here is not fatal: audio_ is dropped, no callbacks are installed and initialize()
    // still returns true.
    if (audio_->initialize(set)) {
        audio_->set_volumes(settings.master_volume, settings.music_volume, settings.effects_volume);
        // The callbacks capture the session, not the audio object, and look at audio_ on each
        // call, so they stay valid when it is replaced or freed.
        machine_->set_sound_callbacks(
            [this](uint8_t value) {
                if (audio_)
                    audio_->set_sound_latch(value);
            },
            [this](bool held) {
                if (audio_)
                    audio_->set_sound_reset(held);
            });
        audio_->start();
    } else {
        std::fprintf(stderr, "Ghosts'n Goblins audio disabled; video continues\n");
        audio_.reset();
    }
    std::printf("Ghosts'n Goblins (Capcom 1985) initialized\n");
    std::fflush(stdout);
    return true;
}

void gng_emulator::run_frame()
{
    if (!machine_ || !controller_)
        return;
    // Set before update(), so the controller knows the overlay's state when it reads this frame's
    // input.
    controller_->input_suppressed = worker->overlay_is_open();
    controller_->update();
    const std::array<uint8_t, 5> bytes = gng::input_bytes(controller_->state, cabinet->gng_dips);
    machine_->set_inputs(bytes[0], bytes[1], bytes[2], bytes[3], bytes[4]);
    machine_->run_frame();
    worker->present_rgba_frame(reinterpret_cast<const unsigned char*>(machine_->frame_buffer().data()),
                               gng::screen_width, gng::screen_height, 4, 3);
    ++frame_counter_;
    // The environment is looked up only on each 600th frame, because the count is tested first.
    if (frame_counter_ % 600 != 0 || !trace_enabled())
        return;
    std::printf("GnG frame %llu pc=%04x audio=%d\n", static_cast<unsigned long long>(frame_counter_),
                machine_->program_counter(), audio_ ? audio_->peak() : 0);
    std::fflush(stdout);
}

void gng_emulator::reload_input_bindings()
{
    if (controller_)
        controller_->reload_mappings();
}

double gng_emulator::frame_period() const
{
    return 0.016768;
}

// Music and effects become the two levels that the sound board averages, so music at 100 with
// effects at 0 halves the whole mix rather than muting a part.
void gng_emulator::apply_settings(const emulator_settings& settings)
{
    if (audio_)
        audio_->set_volumes(settings.master_volume, settings.music_volume, settings.effects_volume);
}

// Only sets a flag; the audio worker reads it on its own thread through the stream's pause test.
void gng_emulator::set_audio_paused(bool paused)
{
    if (audio_)
        audio_->paused.store(paused ? 1 : 0);
}

operator_menu_definition gng_emulator::build_operator_menu()
{
    return make_gng_dip_menu(cabinet->gng_dips);
}

// run_frame() reads the DIP word afresh each frame, so an edited value reaches the machine with
// the next one.
void gng_emulator::apply_operator_change(const operator_menu_edit& edit)
{
    gng_apply_dip_setting(cabinet->gng_dips, edit);
}
