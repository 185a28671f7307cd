// The ROM audit's board rows as the program installs them at its start, for audits run inside a test; the rows
// the test found are put back when it goes.
#pragma once

#include "boards/board_audits.h"
#include "boards/system16b/system16b_sets.h"
#include "catalog/audit.h"

namespace board_kit {

class program_audit_rows {
public:
    program_audit_rows() : saved_(audit_checks())
    {
        install_board_audits([](::board_type board, board_audit_row row) {
            audit_checks().boards[static_cast<std::size_t>(board)] =
                [row = std::move(row)](const std::string& path, const std::string& chd) {
                    board_audit_outcome outcome = row(path, chd);
                    return board_load_report{std::move(outcome.error), outcome.complete};
                };
        });
        audit_checks().system16b = [](const std::string& path, system16b_audit_record& out) {
            system16b_rom_set set = load_system16b_roms(path);
            out.kind = set.set_id;
            out.program = std::move(set.program_rom);
            out.tiles = std::move(set.tile_planes);
            out.sprites = std::move(set.sprite_rom);
            out.sound_program = std::move(set.sound_program);
            out.sound_data = std::move(set.sound_data);
            out.error = std::move(set.error_text);
            out.left_out = std::move(set.left_out);
        };
    }
    ~program_audit_rows() { audit_checks() = saved_; }
    program_audit_rows(const program_audit_rows&) = delete;
    program_audit_rows& operator=(const program_audit_rows&) = delete;

private:
    rom_audit_checks saved_;
};

}  // namespace board_kit
