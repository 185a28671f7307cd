/*
 * Runs one plugin instance from creation to destruction. Initialisation finds the game's record,
 * loads its library, starts the video worker and input, creates the instance and then builds a cue
 * for each event name. Each frame reads the controls, steps the plugin, plays the events it queued
 * and presents its picture. The library must outlive the instance, since the code that steps and
 * destroys it lives there.
 */
#include "session/plugin_session.h"

#include "config/settings.h"
#include "romset/catalogue.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>
#include <vector>

namespace {

constexpr std::uint32_t event_capacity = 32;

// Maps 127 to 0, 0 to -1 and 254 to 1, or the reverse sign when up is positive. Values 102 to 152
// fall in the dead zone and give exactly 0; 153 gives about 0.205, as the remaining range is not
// rescaled.
float stick(std::uint8_t value, bool up_is_positive)
{
    float position = (static_cast<float>(value) - 127.0f) / 127.0f;
    if (up_is_positive)
        position = -position;
    return position > -0.2f && position < 0.2f ? 0.0f : position;
}

} // namespace

plugin_session::plugin_session(std::shared_ptr<arcade_video_worker> worker,
                               std::shared_ptr<arcade_cabinet_state> cabinet)
    : video_emulator_session(std::move(worker), std::move(cabinet), ::board_type::games)
{
}

plugin_session::~plugin_session()
{
    // Must precede the library reset: destroy is code inside the module and cannot be called once
    // that is unloaded.
    if (instance && library)
        library->table()->destroy(instance);
    instance = nullptr;
    library.reset();
    worker->reset_session();
    if (input)
        input->close();
    audio.reset();
    input.reset();
}

bool plugin_session::initialize(const std::string& rom_path, const std::string&, const emulator_settings& settings)
{
    const plugin_game* game = find_plugin_game(rom_path);
    if (!game) {
        std::fprintf(stderr, "No game plugin installed at %s\n", rom_path.c_str());
        return false;
    }
    // The record is copied into members, so the session does not depend on the catalogue's entry
    // after this point.
    short_name = game->short_name;
    title = game->title;
    publisher = game->publisher;
    module_path = game->module_path;
    library_path = game->library_path;
    bundle_folder = game->bundle_folder;
    seats = game->seats;
    flag = game->flag;
    refresh_hz = game->refresh_hz;

    std::string error;
    library = open_plugin_library(module_path, error);
    if (!library) {
        std::fprintf(stderr, "%s will not load: %s\n", title.c_str(), error.c_str());
        return false;
    }
    if (input)
        input->close();
    input = std::make_unique<input_controller>();
    // An early return from here on leaves the opened parts in place; the destructor releases them,
    // skipping the instance if it was never created.
    if (!worker->start(settings))
        return false;
    if (!input->open(short_name))
        return false;
    const game_plugin_table& table = *library->table();
    instance = table.create(bundle_folder.c_str());
    if (!instance) {
        std::fprintf(stderr, "%s would not start\n", title.c_str());
        return false;
    }

    // A null array asks only for the number of names; the second call fills an array of that size.
    // Its answer is capped at the size, so a larger reply cannot lead to reading past the end.
    const std::uint32_t count = table.event_names(nullptr, 0);
    if (count != 0) {
        std::vector<const char*> texts(count, nullptr);
        const std::uint32_t given = std::min(table.event_names(texts.data(), count), count);
        std::vector<std::string> names;
        names.reserve(given);
        // A null text becomes an empty name instead of being skipped, because an event's id is the
        // index of its cue and later names must keep their places.
        for (std::uint32_t i = 0; i < given; ++i)
            names.emplace_back(texts[i] ? texts[i] : "");
        audio = std::make_unique<plugin_audio>();
        build_plugin_audio_cues(*audio, names, bundle_folder, settings.master_volume, settings.effects_volume);
    }
    std::printf("%s (native plugin) initialized, %u seat(s)\n", title.c_str(), seats);
    std::fflush(stdout);
    return true;
}

// Only the first player's controls are used. Each pressed control sets its own bit, so the first
// button together with start gives 0x11.
plugin_seat_input plugin_session::seat_from(const cabinet_input_state& state)
{
    plugin_seat_input seat{};
    seat.left_x = stick(state.p1_x, false);
    seat.left_y = stick(state.p1_y, true);
    seat.right_x = stick(state.right_x, false);
    seat.right_y = stick(state.right_y, true);
    seat.buttons = (state.p1_buttons[0] ? 0x01u : 0u) | (state.p1_buttons[1] ? 0x04u : 0u) |
                   (state.start1 ? 0x10u : 0u);
    seat.in_use = true;
    return seat;
}

void plugin_session::run_frame()
{
    if (!instance || !library || !input)
        return;
    // Set before the update so that the read below already takes this frame's overlay state into
    // account.
    input->input_suppressed = worker->overlay_is_open();
    input->update();

    // Four records are handed over, but only the first is filled; the others stay zeroed with
    // in_use false.
    std::array<plugin_seat_input, 4> seat_records{};
    seat_records[0] = seat_from(input->state);
    const game_plugin_table& table = *library->table();
    // Zeroed so that pixels stays null, and nothing is presented, when the step supplies no
    // picture.
    plugin_frame frame{};
    table.step(instance, seat_records.data(), static_cast<std::uint32_t>(seat_records.size()), &frame);

    std::array<plugin_game_event, event_capacity> events{};
    // Draining happens even without audio. The count is capped to the array, whatever the plugin
    // returns.
    const std::uint32_t drained = std::min(table.drain_events(instance, events.data(), event_capacity), event_capacity);
    if (audio)
        for (std::uint32_t i = 0; i < drained; ++i)
            audio->play_event(events[i].id, events[i].level, events[i].pan);

    // The worker copies the pixels, so the plugin's buffer need only last until its next step.
    if (frame.pixels)
        worker->present_rgba_frame(frame.pixels, static_cast<int>(frame.width), static_cast<int>(frame.height),
                                   frame.display_width, frame.display_height);
}

void plugin_session::reload_input_bindings()
{
    if (input)
        input->reload_mappings();
}

// The period is in seconds: 50 Hz gives 0.02.
double plugin_session::frame_period() const
{
    return refresh_hz > 0.0 ? 1.0 / refresh_hz : 1.0 / 60.0;
}

void plugin_session::set_audio_paused(bool paused)
{
    if (audio)
        audio->stop_all(paused);
    if (instance && library)
        library->table()->set_paused(instance, paused);
}
