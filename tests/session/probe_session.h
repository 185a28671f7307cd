#pragma once
// A video session that records what the default operations hand it, for tests of those defaults.
#include <memory>
#include <string>
#include <vector>

#include "config/settings.h"
#include "session/emulator_session.h"

class probe_session : public video_emulator_session {
public:
    static constexpr std::int32_t switch_id = 5;

    explicit probe_session(std::shared_ptr<arcade_video_worker> worker)
        : video_emulator_session(std::move(worker), std::make_shared<arcade_cabinet_state>(), board_type::games)
    {
    }

    bool initialize(const std::string&, const std::string&, const emulator_settings&) override { return true; }
    void run_frame() override {}
    void reload_input_bindings() override {}
    double frame_period() const override { return 1.0 / 60.0; }

    void apply_settings(const emulator_settings& settings) override { applied_settings.push_back(settings); }
    void set_audio_paused(bool paused) override { audio_paused.push_back(paused); }
    void apply_operator_change(const operator_menu_edit& edit) override
    {
        edits.push_back(edit);
        if (edit.id == switch_id)
            switch_on = edit.value != 0;
    }
    // Every page built is sent to the worker at once, so this also counts what was sent. Its note
    // is the number of edits seen; one switch can be changed.
    operator_menu_definition build_operator_menu() override
    {
        operator_menu_definition menu;
        menu.title = "PROBE";
        menu.note = std::to_string(edits.size());
        menu.items.push_back({0, "Probe page", {}, 0, false, false});
        menu.items.push_back({switch_id, "Switch", {"OFF", "ON"}, switch_on ? 1 : 0, false, true});
        pages_built.push_back(menu.note);
        return menu;
    }

    bool switch_on = false;
    std::vector<operator_menu_edit> edits;
    std::vector<std::string> pages_built; // the note of each page built
    std::vector<emulator_settings> applied_settings;
    std::vector<bool> audio_paused;
};
