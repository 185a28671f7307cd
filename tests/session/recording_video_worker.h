/*
 * Stands in for the video worker so that session code can be tested without a render thread. A
 * test publishes a set of requests, the session under test collects them through the take methods,
 * and whatever the session sends back is kept in public members for the test to read. Edits wait
 * in a queue, while the other kinds hold one pending request each. Requests are guarded by one
 * mutex; the recorded output is not, so it belongs to the thread that drives the session.
 */
#pragma once
// A never-started video worker for session tests: requests reach it the way the render thread
// hands them over after a task, and it records what sessions send it.
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "session/detached_video_worker.h"
#include "app/settings.h"

// What one turn of the render thread may collect from the renderer.
struct renderer_requests {
    // An unset or false member leaves a request of that kind from an earlier publish pending and
    // does not cancel it.
    std::optional<std::string> rom_switch{};
    std::optional<operator_menu_edit> edit{};
    bool controls = false;
    bool change_game = false;
    std::optional<emulator_settings> settings{};
};

class recording_video_worker : public detached_video_worker {
public:
    // Sets request flags only; the take getters clear them.
    void publish_renderer_requests(const renderer_requests& taken)
    {
        std::lock_guard lock(requests_mutex);
        if (taken.rom_switch) {
            // A second path published before the first is taken replaces it, so only the latest
            // choice is delivered.
            rom_switch_request = *taken.rom_switch;
            rom_switch_pending = true;
        }
        // Edits are queued and not replaced, because each may concern a different item and their
        // order matters.
        if (taken.edit)
            operator_menu_edits.push_back(*taken.edit);
        if (taken.controls)
            controls_requested = true;
        if (taken.change_game)
            change_game_requested = true;
        if (taken.settings) {
            changed_settings = *taken.settings;
            settings_changed = true;
        }
    }

    // Refuses every start but counts it, so a test can tell that a session got as far as asking.
    bool start(const emulator_settings&) override
    {
        ++start_calls;
        return false;
    }

    bool take_operator_menu_edit(operator_menu_edit& out) override
    {
        std::lock_guard lock(requests_mutex);
        if (operator_menu_edits.empty())
            return false;
        out = operator_menu_edits.front();
        operator_menu_edits.pop_front();
        return true;
    }

    bool take_rom_switch_request(std::string& out_path) override
    {
        std::lock_guard lock(requests_mutex);
        if (!rom_switch_pending)
            return false;
        // Written only when a request is pending; on false the caller's path stays as it was.
        out_path = std::move(rom_switch_request);
        rom_switch_request.clear();
        rom_switch_pending = false;
        return true;
    }

    bool take_controls_request() override
    {
        std::lock_guard lock(requests_mutex);
        // Reads and clears the flag under one lock, so a request is reported once and one
        // published meanwhile is not lost.
        return std::exchange(controls_requested, false);
    }

    bool take_change_game_request() override
    {
        std::lock_guard lock(requests_mutex);
        return std::exchange(change_game_requested, false);
    }

    bool take_settings_change(emulator_settings& out) override
    {
        std::lock_guard lock(requests_mutex);
        if (!settings_changed)
            return false;
        out = changed_settings;
        settings_changed = false;
        return true;
    }

    // Each page is kept, so a test can count how often it was sent. The choices below keep only
    // the last list.
    void set_operator_menu(operator_menu_definition menu) override { menus_sent.push_back(std::move(menu)); }
    void set_rom_choices(std::vector<rom_choice> choices) override { rom_choices = std::move(choices); }
    void refresh_output() override { ++refresh_calls; }
    bool is_paused() const override { return paused; }

    // What sessions sent.
    int start_calls = 0;
    int refresh_calls = 0;
    std::vector<operator_menu_definition> menus_sent;
    std::vector<rom_choice> rom_choices;
    bool paused = false; // as the render thread last copied it

private:
    std::mutex requests_mutex;
    std::string rom_switch_request;
    bool rom_switch_pending = false;
    std::deque<operator_menu_edit> operator_menu_edits;
    bool controls_requested = false;
    bool change_game_requested = false;
    bool settings_changed = false;
    emulator_settings changed_settings;
};
