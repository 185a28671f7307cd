/*
 * Maps each board's own ROM loader result onto one common outcome: an error text and a
 * completeness flag. The rows are lambdas without captures, so they share no state and can outlive
 * the call that installs them. An audit later calls a row with a path, and the row runs the full
 * loader and keeps only the verdict. The midway row is the only one that uses the CHD folder.
 */
#include "boards/board_audits.h"

#include "boards/galaxian/galaxian_sets.h"
#include "boards/gng/gng_sets.h"
#include "boards/model1/model1_roms.h"
#include "boards/model2/model2_sets.h"
#include "boards/namco/namco_sets.h"
#include "boards/taitoz/taitoz_sets.h"
#include "boards/wolfunit/wolfunit_sets.h"

void install_board_audits(const std::function<void(::board_type, board_audit_row)>& install)
{
    // The loader is not told which board type was asked for, so both types get the same outcome
    // for the same path.
    const board_audit_row galaxian_family = [](const std::string& path, const std::string&) {
        const galaxian_rom_set set = load_galaxian_roms(path);
        return board_audit_outcome{set.errors, set.errors.empty() && galaxian_rom_set_complete(set.image)};
    };
    install(::board_type::phoenix, galaxian_family);
    install(::board_type::galaxian, galaxian_family);
    install(::board_type::model1, [](const std::string& path, const std::string&) {
        const model1_rom_images set = load_model1_roms(path);
        return board_audit_outcome{set.message, set.message.empty() && set.is_complete()};
    });
    install(::board_type::model2, [](const std::string& path, const std::string&) {
        model2_rom_load_result set = load_model2_roms(path);
        // Worked out before the errors are moved into the outcome, because a moved-from object's
        // contents are unspecified.
        const bool complete = set.errors.empty() && set.images.check_sizes();
        return board_audit_outcome{std::move(set.errors), complete};
    });
    install(::board_type::capcom_gng, [](const std::string& path, const std::string&) {
        gng_rom_set set = load_gng_roms(path);
        return board_audit_outcome{std::move(set.error), set.error.empty() && set.complete == 1};
    });

    // Galaga and System 1 share one loader: the kind it detected must be complete.
    const board_audit_row namco = [](const std::string& path, const std::string&) {
        const namco_rom_set set = load_namco_roms(path);
        return board_audit_outcome{set.error, set.error.empty() && set.detected_complete()};
    };
    install(::board_type::namco_galaga, namco);
    install(::board_type::namco_system1, namco);
    install(::board_type::taito_z, [](const std::string& path, const std::string&) {
        taitoz_rom_set set = taitoz::find_rom_set(path);
        const bool complete = set.error.empty() && set.is_complete();
        return board_audit_outcome{std::move(set.error), complete};
    });

    install(::board_type::midway, [](const std::string& path, const std::string& chd_folder) {
        wolfunit_rom_set set = load_wolfunit_roms(path, chd_folder);
        // An empty error is not enough: set_id 0 or an empty boot ROM also makes the set
        // incomplete. Files in left_out override this flag, so such a set is reported incomplete
        // even when loaded is true.
        const bool loaded = set.error.empty() && set.set_id != 0 && !set.boot_rom.empty();
        // The board runs a set without some of its sound chips, but the set is not complete.
        if (!set.left_out.empty())
            return board_audit_outcome{board_files_text(set.error, set.left_out), false};
        return board_audit_outcome{std::move(set.error), loaded};
    });
}
