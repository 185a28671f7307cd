/*
 * Settles the two shared references first, then maps the board type to one session and passes them
 * on. They arrive by value and are moved, so a session that takes them gets this function's share
 * without another count. A type that matches no case ends in an exception, not an empty pointer.
 */
#include "boards/session_factory.h"

#include <stdexcept>
#include <utility>

#include "boards/galaxian/galaxian_emulator.h"
#include "boards/gng/gng_emulator.h"
#include "boards/model1/model1_emulator.h"
#include "boards/model2/model2_emulator.h"
#include "boards/namco/galaga_emulator.h"
#include "boards/namco/system1_emulator.h"
#include "boards/system16b/system16b_emulator.h"
#include "boards/system22/system22_emulator.h"
#include "boards/system22/system246_session.h"
#include "boards/taitoz/taitoz_emulator.h"
#include "boards/wolfunit/wolfunit_session.h"
#include "session/plugin_session.h"

std::unique_ptr<emulator_session> make_arcade_session(::board_type type, std::shared_ptr<arcade_video_worker> worker,
                                                      std::shared_ptr<arcade_cabinet_state> cabinet)
{
    if (!worker)
        throw std::invalid_argument("An arcade session requires video output");
    // Done before the switch, so the branches below can pass the cabinet on without a null check.
    if (!cabinet)
        cabinet = std::make_shared<arcade_cabinet_state>();

    switch (type) {
    case ::board_type::system22:
        return std::make_unique<system22_emulator>(std::move(worker), std::move(cabinet));
    // Takes neither reference, so both are simply released on return.
    case ::board_type::system246:
        return make_system246_session();
    case ::board_type::model1:
        return std::make_unique<model1_emulator>(std::move(worker), std::move(cabinet));
    case ::board_type::model2:
        return std::make_unique<model2_emulator>(std::move(worker), std::move(cabinet));
    // Both types go to one maker, and the type goes along because the call would otherwise look
    // the same for both.
    case ::board_type::phoenix:
    case ::board_type::galaxian:
        return make_galaxian_session(type, std::move(worker), std::move(cabinet));
    case ::board_type::system16b:
        return std::make_unique<system16b_emulator>(std::move(worker), std::move(cabinet));
    case ::board_type::capcom_gng:
        return std::make_unique<gng_emulator>(std::move(worker), std::move(cabinet));
    case ::board_type::namco_galaga:
        return std::make_unique<galaga_emulator>(std::move(worker), std::move(cabinet));
    case ::board_type::namco_system1:
        return std::make_unique<system1_emulator>(std::move(worker), std::move(cabinet));
    case ::board_type::taito_z:
        return std::make_unique<taitoz_emulator>(std::move(worker), std::move(cabinet));
    case ::board_type::midway:
        return make_midway_session(std::move(worker), std::move(cabinet));
    case ::board_type::games:
        return std::make_unique<plugin_session>(std::move(worker), std::move(cabinet));
    }
    // Reached by a value that matches no case, such as an out-of-range number cast to the enum.
    // With no default label above, a compiler can warn about an enumerator left out.
    throw std::invalid_argument("Unknown arcade board type");
}
