/*
 * Runs run_session_factory_test and checks both its return code and what it prints. It is called
 * in this process with its default factory, started once through the program's command line, and
 * then given fake factories that each break one rule. The fakes build sessions that do nothing but
 * report a board type, so a non-zero code comes from the injected fault and not from a real board.
 * A pass gives 0 and one summary line; the failing cases give their own code and print nothing.
 */
#include <gtest/gtest.h>

#include "boards/factory_self_test.h"
#include "tests/app/run_child.h"
#include "tests/app/test_env.h"
#include "video/arcade_video_worker.h"

TEST(session_factory_self_test, passes_every_boundary)
{
    ::testing::internal::CaptureStdout();
    const int code = run_session_factory_test();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Session factory: 300 construct/destroy boundaries passed\n");
    EXPECT_EQ(code, 0);
}

TEST(session_factory_self_test, fails_quietly_when_the_worker_has_another_owner)
{
    auto worker = std::make_shared<arcade_video_worker>();
    // This second reference lives until the test ends, so moving the first one into the call still
    // leaves the worker shared, which gives code 2.
    const auto other_owner = worker;
    ::testing::internal::CaptureStdout();
    const int code = run_session_factory_test(std::move(worker));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(code, 2);
}

TEST(session_factory_self_test, the_program_runs_it_as_a_tool_mode)
{
    const test_env::fake_home home; // the program may write its per-user files there
    const test_env::child_output run = test_env::run_child({VELK_PROGRAM, "--session-factory-test"});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.out, "Session factory: 300 construct/destroy boundaries passed\n");
    EXPECT_EQ(run.exit_status, 0);
}

namespace {

// A session that only knows its board; the factory below can be told to misbehave.
struct board_only_session : emulator_session {
    explicit board_only_session(::board_type b) : board(b) {}
    ::board_type board_type() const override { return board; }
    bool initialize(const std::string&, const std::string&, const emulator_settings&) override { return true; }
    void run_frame() override {}
    std::uint8_t poll_host_requests() override { return 0; }
    void set_rom_choices(const std::vector<rom_choice>&) override {}
    bool take_rom_switch_request(std::string&) override { return false; }
    bool host_action_pending() override { return false; }
    bool take_controls_request() override { return false; }
    void run_host_action() override {}
    void reload_input_bindings() override {}
    bool take_settings_change(emulator_settings&) override { return false; }
    bool is_paused() const override { return false; }
    void set_paused(bool) override {}
    void refresh_output() override {}
    double frame_period() const override { return 1.0 / 60.0; }
    ::board_type board;
};

// One value for each return code, in code order: none is 0 and accepts_no_worker is 5.
enum class fault { none, wrong_board, keeps_worker, changes_dips, accepts_255, accepts_no_worker };

session_factory_function fake_factory(fault f, std::vector<std::shared_ptr<arcade_video_worker>>& kept)
{
    // The list is captured by reference, so it must outlive every call of the returned factory.
    return [f, &kept](::board_type type, std::shared_ptr<arcade_video_worker> worker,
                      std::shared_ptr<arcade_cabinet_state> cabinet) -> std::unique_ptr<emulator_session> {
        if (!worker && f != fault::accepts_no_worker)
            throw std::invalid_argument("An arcade session requires video output");
        // Types 0 to 12 are accepted; 255 gets through only under accepts_255.
        if (static_cast<int>(type) > 12 && f != fault::accepts_255)
            throw std::invalid_argument("Unknown arcade board type");
        // The stored copy keeps a reference to the worker after the session is destroyed.
        if (f == fault::keeps_worker)
            kept.push_back(worker);
        // The cabinet is shared with the caller, so the flipped bit outlasts the session; a second
        // such call would flip it back.
        if (f == fault::changes_dips && type == board_type::namco_galaga)
            cabinet->system22_dips ^= 1;
        // Only a request for midway gets a session that reports another board; other types stay
        // correct.
        if (f == fault::wrong_board && type == board_type::midway)
            return std::make_unique<board_only_session>(board_type::games);
        return std::make_unique<board_only_session>(type);
    };
}

} // namespace

TEST(session_factory_self_test, each_fault_of_a_factory_of_fakes_has_its_code)
{
    for (auto [f, code] : {std::pair{fault::none, 0}, {fault::wrong_board, 1}, {fault::keeps_worker, 2},
                           {fault::changes_dips, 3}, {fault::accepts_255, 4}, {fault::accepts_no_worker, 5}}) {
        SCOPED_TRACE(code);
        // Declared inside the loop so that workers kept by one case are released before the next.
        std::vector<std::shared_ptr<arcade_video_worker>> kept;
        ::testing::internal::CaptureStdout();
        // The worker is passed as a temporary, so the test holds no reference of its own that
        // could cause code 2.
        const int result = run_session_factory_test(std::make_shared<arcade_video_worker>(), fake_factory(f, kept));
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, code);
        EXPECT_EQ(out, code == 0 ? "Session factory: 300 construct/destroy boundaries passed\n" : "");
    }
}
