/*
 * Creates and destroys a session for every board in the table except system246, over and over,
 * then checks that two bad requests are refused. The shorter overloads only fill in a worker and
 * the real factory. One worker and one cabinet state serve all passes, so a leaked share or a
 * stray write shows up at the step that caused it.
 */
#include "boards/factory_self_test.h"

#include <cstdint>
#include <cstdio>
#include <stdexcept>

#include "boards/session_factory.h"
#include "video/arcade_video_worker.h"

int run_session_factory_test()
{
    return run_session_factory_test(std::make_shared<arcade_video_worker>());
}

int run_session_factory_test(std::shared_ptr<arcade_video_worker> worker)
{
    return run_session_factory_test(std::move(worker), make_arcade_session);
}

int run_session_factory_test(std::shared_ptr<arcade_video_worker> worker, const session_factory_function& factory)
{
    auto cabinet = std::make_shared<arcade_cabinet_state>();
    std::size_t boundaries = 0;

    for (unsigned pass = 0; pass < 25; ++pass) {
        // Runs from 0xFF00 to 0xFF18, so a session that stored a fixed DIP word could match in one
        // pass at most.
        const auto dips = static_cast<std::uint16_t>(0xFF00 + pass);
        cabinet->system22_dips = dips;
        for (const board_descriptor& row : board_table()) {
            if (row.id == ::board_type::system246)
                continue;
            auto session = factory(row.id, worker, cabinet);
            if (!session)
                return 1;
            if (session->board_type() != row.id)
                return 1;
            session.reset();
            // The session is already gone, so a count above 1 means something still holds the
            // worker.
            if (worker.use_count() != 1)
                return 2;
            ++boundaries;
        }
        if (cabinet->system22_dips != dips)
            return 3;
    }

    // Only std::invalid_argument counts as a refusal; another exception leaves the test.
    try {
        factory(static_cast<::board_type>(255), worker, cabinet);
        return 4;
    } catch (const std::invalid_argument&) {
    }
    try {
        factory(::board_type::system22, nullptr, cabinet);
        return 5;
    } catch (const std::invalid_argument&) {
    }

    std::printf("Session factory: %zu construct/destroy boundaries passed\n", boundaries);
    std::fflush(stdout);
    // 25 passes over 12 boards make 300, so adding a board to the table means changing this
    // number.
    return boundaries == 300 ? 0 : 6;
}
