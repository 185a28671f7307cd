// Sessions on a started worker: what they send reaches the real renderer on the render thread and
// what the player does in the overlay comes back to them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "config/settings.h"
#include "boards/session_factory.h"
#include "tests/session/probe_session.h"
#include "video/arcade_video_worker.h"

namespace {

using namespace std::chrono_literals;

// Starts a real worker without a window for each test. Tests change the renderer by queued tasks
// and read it back through on_render_thread, so it is touched only on its own thread.
class started_worker : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The value is copied into a string, because the pointer from getenv need not survive the
        // setenv below. An unset variable stays nullopt and is unset again in TearDown.
        if (const char* old = std::getenv("VELK_HEADLESS"))
            saved_headless = old;
        setenv("VELK_HEADLESS", "1", 1);
        ::testing::internal::CaptureStdout(); // the renderer announces its mode
        const bool started = worker->start(emulator_settings{});
        ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(started);
    }

    void TearDown() override
    {
        // The render thread is ended before the environment changes under it.
        worker->stop();
        if (saved_headless)
            setenv("VELK_HEADLESS", saved_headless->c_str(), 1);
        else
            unsetenv("VELK_HEADLESS");
    }

    // Runs the function on the render thread after everything queued before it, and waits.
    template <class Result>
    Result on_render_thread(std::function<Result(polygon_renderer_gpu&)> function)
    {
        // The promise is shared because std::function needs a copyable task, and because the task
        // may still run after the wait below has given up and this frame is gone.
        auto done = std::make_shared<std::promise<Result>>();
        auto result = done->get_future();
        worker->enqueue([done, function](polygon_renderer_gpu& renderer) { done->set_value(function(renderer)); });
        if (result.wait_for(5s) != std::future_status::ready)
            throw std::runtime_error("the render thread did not answer");
        return result.get();
    }

    // Lets the render thread finish the turn of everything queued so far, requests included.
    void let_turn_pass()
    {
        // Requests are handed over after the task that raised them. Once this later, empty task
        // has answered, those of the earlier tasks can be polled.
        on_render_thread<bool>([](polygon_renderer_gpu&) { return true; });
    }

    // Reads the page the renderer holds, which shows that it arrived and not merely that the
    // session built it.
    operator_menu_definition page_shown()
    {
        return on_render_thread<operator_menu_definition>([](polygon_renderer_gpu& r) { return r.operator_menu(); });
    }

    std::optional<std::string> saved_headless;
    std::shared_ptr<arcade_video_worker> worker = std::make_shared<arcade_video_worker>();
};

} // namespace

TEST_F(started_worker, rom_choices_deliver_the_page_and_overlay_edits_reach_the_session)
{
    probe_session session(worker);
    const std::vector<rom_choice> library{
        {"/roms/galaga.zip", "Galaga (Namco rev. B)", board_type::namco_galaga, "Namco"}};
    // One call sends both the list and a first page. No edit has been seen yet, so the note of
    // that page is "0".
    session.set_rom_choices(library);

    const auto choices =
        on_render_thread<std::vector<rom_choice>>([](polygon_renderer_gpu& r) { return r.rom_choices(); });
    ASSERT_EQ(choices.size(), 1u);
    EXPECT_EQ(choices[0].path, "/roms/galaga.zip");
    operator_menu_definition page = page_shown();
    EXPECT_EQ(page.title, "PROBE");
    EXPECT_EQ(page.note, "0");
    EXPECT_EQ(on_render_thread<int32_t>([](polygon_renderer_gpu& r) { return r.operator_item(); }), 1)
        << "the dimmed first line is skipped";

    // The player turns the switch on in the operator panel.
    worker->enqueue([](polygon_renderer_gpu& r) { r.change_operator_item(+1, false); });
    let_turn_pass();
    // 0 means that the worker is still running. The same call takes the edit, applies it to the
    // session and sends a new page.
    EXPECT_EQ(session.poll_host_requests(), 0);
    ASSERT_EQ(session.edits.size(), 1u);
    EXPECT_EQ(session.edits[0].id, probe_session::switch_id);
    EXPECT_EQ(session.edits[0].value, 1);
    EXPECT_TRUE(session.switch_on);

    page = page_shown(); // rebuilt from the state after the edit
    EXPECT_EQ(page.note, "1");
    ASSERT_EQ(page.items.size(), 2u);
    EXPECT_EQ(page.items[1].current, 1);
    // The new page replaces the old one without moving the selection off the switch the player
    // just changed.
    EXPECT_EQ(on_render_thread<int32_t>([](polygon_renderer_gpu& r) { return r.operator_item(); }), 1);
}

TEST_F(started_worker, pause_follows_the_output_window)
{
    probe_session session(worker);
    EXPECT_FALSE(session.is_paused());
    worker->enqueue([](polygon_renderer_gpu& r) { r.toggle_pause_overlay(); }); // the pause key
    let_turn_pass();
    EXPECT_TRUE(session.is_paused());
    EXPECT_TRUE(worker->overlay_is_open());

    // is_paused only reports the state of the window. The sound learns of it when the caller
    // passes it on through set_paused, as here.
    session.set_paused(session.is_paused());
    EXPECT_EQ(session.audio_paused, std::vector<bool>{true});
}

TEST_F(started_worker, a_board_without_a_dip_editor_resends_the_default_page)
{
    auto session = make_arcade_session(board_type::taito_z, worker, nullptr);
    session->set_rom_choices({});
    EXPECT_EQ(page_shown().title, "OPERATOR / DIP SETTINGS");

    // Puts another page in the renderer first. Without it the default page from set_rom_choices
    // would still be showing, and the check below would pass even if the poll sent nothing.
    worker->enqueue([](polygon_renderer_gpu& r) { r.set_operator_menu({"STALE", "", {}}); });
    // Published directly, since the default page has no selectable item through which the overlay
    // could raise an edit.
    worker->publish_renderer_requests({.edit = operator_menu_edit{0, 1}});
    EXPECT_EQ(session->poll_host_requests(), 0);

    const operator_menu_definition page = page_shown();
    EXPECT_EQ(page.title, "OPERATOR / DIP SETTINGS");
    ASSERT_EQ(page.items.size(), 1u);
    EXPECT_FALSE(page.items[0].selectable);
    // The edit was taken and a page sent, but no switch in the cabinet record changed.
    EXPECT_EQ(dynamic_cast<video_emulator_session&>(*session).cabinet_state(), arcade_cabinet_state{});
}
