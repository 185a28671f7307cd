/*
 * Checks the session factory and the default request handling of sessions on a worker that is
 * never started. The factory tests go through the board table and look at ownership, refusals,
 * messages and frame periods. The request tests publish into the worker, poll a probe session and
 * compare what it recorded. Since the worker never runs, its stop code stays 2 throughout, which
 * also serves as proof that nothing started it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "session/emulator_session.h"
#include "boards/session_factory.h"
#include "tests/session/probe_session.h"
#include "video/arcade_video_worker.h"

namespace {

// Every board type the factory constructs a session for (all but System 246).
std::vector<board_type> constructible_types()
{
    std::vector<board_type> types;
    for (const board_descriptor& row : board_table()) {
        // System 246 is left out because the factory returns null for it, which the loops over
        // this list would dereference.
        if (row.id != board_type::system246)
            types.push_back(row.id);
    }
    return types;
}

// Returns the message of the refusal. Only invalid_argument is caught, so another exception type
// fails the calling test, and a call that throws nothing gives a text no expected message equals.
std::string thrown_text(board_type type, std::shared_ptr<arcade_video_worker> worker)
{
    try {
        make_arcade_session(type, std::move(worker), nullptr);
    } catch (const std::invalid_argument& error) {
        return error.what();
    }
    return "(nothing thrown)";
}

// The worker is declared first because the session is initialised from it.
class session_requests : public ::testing::Test {
protected:
    std::shared_ptr<arcade_video_worker> worker = std::make_shared<arcade_video_worker>();
    probe_session session{worker};
};

} // namespace

TEST(arcade_cabinet_state, starts_at_the_boards_factory_values)
{
    const arcade_cabinet_state state;
    EXPECT_EQ(state.system22_dips, 0xFFFF);
    EXPECT_EQ(state.system16b_dips, 0x7CFF);
    EXPECT_EQ(state.gng_dips, 0xFBDF);
    EXPECT_EQ(state.system1_dips, 0xFF);

    std::uint64_t image = 0;
    // Pins the order and width of the fields as well as their values. From the low end the word
    // holds FFFF, 7CFF and FBDF, then the byte FF and a zero byte on top, so swapping or widening
    // a field changes it.
    std::memcpy(&image, &state, sizeof image);
    EXPECT_EQ(image, 0x00fffbdf7cffffffull); // read as one little-endian word
}

// The single line is only a hint: it has no options, is no action and cannot be selected, so the
// overlay has nothing to turn into an edit.
TEST(operator_menu, default_page_offers_nothing_to_edit)
{
    const operator_menu_definition menu = default_operator_menu();
    EXPECT_EQ(menu.title, "OPERATOR / DIP SETTINGS");
    EXPECT_EQ(menu.note, "This game has no verified host-side DIP editor.");
    ASSERT_EQ(menu.items.size(), 1u);
    const operator_menu_item& item = menu.items[0];
    EXPECT_EQ(item.id, 0);
    EXPECT_EQ(item.label, "Use the original cabinet TEST menu (F2)");
    EXPECT_TRUE(item.options.empty());
    EXPECT_EQ(item.current, 0);
    EXPECT_FALSE(item.action);
    EXPECT_FALSE(item.selectable);
}

TEST(session_factory, builds_each_board_and_releases_its_shares)
{
    auto worker = std::make_shared<arcade_video_worker>();
    auto cabinet = std::make_shared<arcade_cabinet_state>();
    // Differs from the factory value 0xFFFF, so a session that reset the shared record on
    // construction or destruction would be noticed.
    cabinet->system22_dips = 0xFF07;
    const arcade_cabinet_state before = *cabinet;

    for (board_type type : constructible_types()) {
        SCOPED_TRACE(board_info(type).display_name);
        auto session = make_arcade_session(type, worker, cabinet);
        ASSERT_NE(session, nullptr);
        EXPECT_EQ(session->board_type(), type);
        EXPECT_GT(worker.use_count(), 1);
        session.reset();
        // Counted inside the loop, so a share that is kept, for instance through a reference
        // cycle, is reported under the board that caused it.
        EXPECT_EQ(worker.use_count(), 1);
        EXPECT_EQ(cabinet.use_count(), 1);
        EXPECT_EQ(*cabinet, before);
    }
}

TEST(session_factory, refuses_an_unknown_type_and_a_missing_worker)
{
    const auto worker = std::make_shared<arcade_video_worker>();
    EXPECT_EQ(thrown_text(static_cast<board_type>(255), worker), "Unknown arcade board type");
    // 13 is refused just as 255 is, so a small number is not enough to be a known type.
    EXPECT_EQ(thrown_text(static_cast<board_type>(13), worker), "Unknown arcade board type");
    EXPECT_EQ(thrown_text(board_type::system22, nullptr), "An arcade session requires video output");
    // With both arguments wrong the missing worker is reported, so that check comes before the one
    // on the type.
    EXPECT_EQ(thrown_text(static_cast<board_type>(255), nullptr), "An arcade session requires video output");
    // A refused call keeps no share of the worker it was given.
    EXPECT_EQ(worker.use_count(), 1);
}

TEST(session_factory, system246_yields_no_session_and_says_why)
{
    const auto worker = std::make_shared<arcade_video_worker>();
    ::testing::internal::CaptureStderr();
    std::unique_ptr<emulator_session> session;
    // Unlike an unknown type, this known but unsupported board gives null and a message instead of
    // an exception, so callers have to test the pointer.
    EXPECT_NO_THROW(session = make_arcade_session(board_type::system246, worker, nullptr));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "System 246/256 (Ridge Racer V, MotoGP) is not supported: this build has no System 246 core.\n");
    EXPECT_EQ(session, nullptr);
    EXPECT_EQ(worker.use_count(), 1);
}

TEST(session_factory, gives_a_fresh_cabinet_record_when_none_is_passed)
{
    auto session = make_arcade_session(board_type::system22, std::make_shared<arcade_video_worker>(), nullptr);
    auto* video_session = dynamic_cast<video_emulator_session*>(session.get());
    ASSERT_NE(video_session, nullptr);
    // Passing null for the cabinet is allowed: the session gets a record of its own, which starts
    // at the factory values.
    EXPECT_EQ(video_session->cabinet_state(), arcade_cabinet_state{});
}

TEST(session_factory, unbuilt_boards_refuse_to_initialize_without_starting_the_worker)
{
    const auto worker = std::make_shared<arcade_video_worker>();
    const emulator_settings settings;
    for (board_type type : constructible_types()) {
        // System 22, System 16B, Model 1 and Model 2 start the worker before they look at their set; their
        // own tests cover that.
        if (type == board_type::system22 || type == board_type::system16b || type == board_type::model1 ||
            type == board_type::model2)
            continue;
        SCOPED_TRACE(board_info(type).display_name);
        auto session = make_arcade_session(type, worker, nullptr);
        ::testing::internal::CaptureStderr();
        // The name leads to no usable set, so each board has to fail while looking for its set or
        // plugin and say so on standard error.
        EXPECT_FALSE(session->initialize("game.zip", "", settings));
        // The plugin session is built: it looks the path up among the installed plugins; the
        // Galaxian-family, Ghosts'n Goblins, Galaga, System 1, Taito Z and Wolf unit sessions are built too and
        // find no set in the path.
        const bool galaxian_family = type == board_type::phoenix || type == board_type::galaxian;
        // The last case is the general message made from the display name. A board that gets a
        // real session needs its own case before it, or the test expects the wrong text.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  type == board_type::games ? std::string("No game plugin installed at game.zip\n")
                  : galaxian_family ? std::string("Selected ROM is not supported by this Galaxian session: game.zip\n")
                  : type == board_type::capcom_gng
                      ? std::string("Ghosts'n Goblins ROM error: Not the supported Ghosts'n Goblins parent ROM set\n")
                  : type == board_type::namco_galaga
                      ? std::string("Galaga ROM error: Not a supported Galaga or Pac-Mania parent set\n")
                  : type == board_type::namco_system1
                      ? std::string("Namco System 1 ROM error: Not a supported Galaga or Pac-Mania parent set\n")
                  : type == board_type::taito_z
                      ? std::string("Selected ROM is not a supported Taito Z set: game.zip\n")
                  : type == board_type::midway
                      ? std::string("[KI] initialize: rom_path=game.zip\n[KI]   chd_dir=\n[KI]   ROM LOAD FAILED: "
                                    "Archive is not a recognized Killer Instinct ROM set (missing boot ROM).\n")
                                    : std::string(board_info(type).display_name) +
                                          ": this board is not available in this build yet\n");
    }
    // Checked once after the loop, which is enough because a start by one of the boards would have
    // changed the code.
    EXPECT_EQ(worker->host_stop_code(), 2); // still never started
}

// The values hold right after construction, before initialize, so the shell can ask for them
// without a loaded game.
TEST(session_factory, sessions_keep_the_interface_defaults)
{
    const auto worker = std::make_shared<arcade_video_worker>();
    for (board_type type : constructible_types()) {
        SCOPED_TRACE(board_info(type).display_name);
        auto session = make_arcade_session(type, worker, nullptr);
        EXPECT_FALSE(session->hides_host_window());
        EXPECT_FALSE(session->skip_frame_pacing());
        EXPECT_FALSE(session->host_action_pending());
        EXPECT_EQ(session->player_turn(), -1);
        const bool namco = type == board_type::namco_galaga || type == board_type::namco_system1;
        // Periods are in seconds: 0.016693359375 is about 59.90 Hz and 0.016768 about 59.64 Hz.
        // Boards not named here run at 60 Hz, including a plugin session that has no game yet.
        EXPECT_DOUBLE_EQ(session->frame_period(), type == board_type::system22     ? 0.016693359375
                                                  : type == board_type::capcom_gng ? 0.016768
                                                  : namco                          ? 1.0 / 60.606
                                                                                   : 1.0 / 60.0);
    }
}

TEST(session_factory, the_wolf_unit_session_keeps_no_switch_game_request)
{
    const auto worker = std::make_shared<arcade_video_worker>();
    // Published before the session exists, so neither its construction nor the question below may
    // consume the request.
    worker->publish_renderer_requests({.change_game = true});
    auto session = make_arcade_session(board_type::midway, worker, nullptr);
    // This session does not derive from the class that collects requests from the worker, so it
    // answers false and leaves the request pending.
    EXPECT_EQ(dynamic_cast<video_emulator_session*>(session.get()), nullptr);
    EXPECT_FALSE(session->take_switch_game_request());
    EXPECT_TRUE(worker->take_change_game_request()); // still there for whoever asks the worker
}

TEST_F(session_requests, poll_reports_a_worker_that_never_started_as_gone)
{
    // 2 is the worker's stop code passed through; a running worker gives 0.
    EXPECT_EQ(session.poll_host_requests(), 2);
    EXPECT_TRUE(session.pages_built.empty()); // nothing applied, nothing re-sent
}

TEST_F(session_requests, poll_applies_every_pending_edit_in_order_and_resends_once)
{
    worker->publish_renderer_requests({.edit = operator_menu_edit{3, 1}});
    // The second publish adds to the first, so two edits wait for a single poll. The negative id
    // shows that ids reach the session as they are.
    worker->publish_renderer_requests({.edit = operator_menu_edit{-7, 2}});

    EXPECT_EQ(session.poll_host_requests(), 2); // the stop code survives applied edits
    ASSERT_EQ(session.edits.size(), 2u);
    EXPECT_EQ(session.edits[0].id, 3);
    EXPECT_EQ(session.edits[0].value, 1);
    EXPECT_EQ(session.edits[1].id, -7);
    EXPECT_EQ(session.edits[1].value, 2);
    // The probe writes the number of edits seen into the note. A page sent after each edit would
    // have given "1" and "2" here.
    EXPECT_EQ(session.pages_built, std::vector<std::string>{"2"}); // one page, built after both edits

    // With no edit pending a poll sends no page, so the count stays at one.
    session.poll_host_requests();
    EXPECT_EQ(session.pages_built.size(), 1u);
}

TEST_F(session_requests, one_shot_requests_are_taken_once)
{
    // All three requests are published together, so taking one must leave the other two pending.
    worker->publish_renderer_requests({.rom_switch = "/roms/vf2.zip", .controls = true, .change_game = true});

    EXPECT_TRUE(session.take_controls_request());
    EXPECT_FALSE(session.take_controls_request());
    EXPECT_TRUE(session.take_switch_game_request());
    EXPECT_FALSE(session.take_switch_game_request());

    std::string path = "unchanged";
    EXPECT_TRUE(session.take_rom_switch_request(path));
    EXPECT_EQ(path, "/roms/vf2.zip");
    // The second call finds nothing and must not touch the path, which still holds the first
    // answer.
    EXPECT_FALSE(session.take_rom_switch_request(path));
    EXPECT_EQ(path, "/roms/vf2.zip");
}

TEST_F(session_requests, edited_settings_are_applied_then_handed_to_the_shell_once)
{
    emulator_settings edited;
    edited.master_volume = 150;
    edited.effects_volume = 20;
    worker->publish_renderer_requests({.settings = edited});

    emulator_settings shell_copy;
    // One call does both: it takes the change from the worker, applies it to the session and
    // copies it out for the shell to keep.
    EXPECT_TRUE(session.take_settings_change(shell_copy));
    EXPECT_EQ(shell_copy, edited);
    ASSERT_EQ(session.applied_settings.size(), 1u);
    EXPECT_EQ(session.applied_settings[0], edited);

    EXPECT_FALSE(session.take_settings_change(shell_copy));
    // An empty take must not apply the old settings again.
    EXPECT_EQ(session.applied_settings.size(), 1u);
}

TEST_F(session_requests, rom_choices_go_out_with_the_first_page)
{
    const std::vector<rom_choice> library{
        {"/roms/galaga.zip", "Galaga (Namco rev. B)", board_type::namco_galaga, "Namco"}};
    session.set_rom_choices(library);
    // One page goes out although no edit was made, so the overlay has something to show from the
    // start.
    EXPECT_EQ(session.pages_built, std::vector<std::string>{"0"});
    EXPECT_EQ(worker->host_stop_code(), 2); // a worker that takes no work drops both quietly
}

TEST_F(session_requests, pause_follows_the_output_window_and_reaches_the_sound)
{
    EXPECT_FALSE(session.is_paused());
    EXPECT_FALSE(worker->is_paused());

    session.set_paused(true);
    session.set_paused(false);
    // Each call is passed to the sound in order, although the worker itself never reported a
    // pause.
    EXPECT_EQ(session.audio_paused, (std::vector<bool>{true, false}));

    // Asking for a refresh must not start the worker, so the stop code below is still 2.
    session.refresh_output();
    EXPECT_EQ(worker->host_stop_code(), 2);
}

TEST(video_emulator_session, a_board_without_a_dip_editor_ignores_edits)
{
    const auto worker = std::make_shared<arcade_video_worker>();
    auto session = make_arcade_session(board_type::taito_z, worker, nullptr);
    session->set_rom_choices({});
    worker->publish_renderer_requests({.edit = operator_menu_edit{0, 1}});
    EXPECT_EQ(session->poll_host_requests(), 2);

    operator_menu_edit left{};
    // The edit is removed from the worker even though the board has no use for it; left there, it
    // would be handed out again at each poll.
    EXPECT_FALSE(worker->take_operator_menu_edit(left)); // the poll took it
    EXPECT_EQ(dynamic_cast<video_emulator_session&>(*session).cabinet_state(), arcade_cabinet_state{});
}
