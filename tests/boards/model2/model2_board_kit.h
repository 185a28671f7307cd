// A Model 2 board on the cabinet side only: a set's profile, an image set with what the I/O and
// the saved memory read, its own environment, and the saved files under a temporary home.
#pragma once

#include "boards/model2/model2_board.h"
#include "tests/boards/model2/model2_environment_kit.h"
#include "tests/catalog/rom_fixture.h"

#include <memory>

namespace model2_kit {

struct cabinet_board {
    rom_fixture::temp_home home;  // first: the board saves into it as it goes
    fake_environment env;
    model2_rom_images images;
    std::unique_ptr<model2_board> board;

    explicit cabinet_board(model2_set set, fake_environment environment = {}, bool io_program = true)
        : env(std::move(environment))
    {
        images.set_id = set;
        const model2_set_profile profile = model2_set_profile_of(set);
        if (io_program && (profile.profile_kind == 4 || profile.profile_kind == 5))
            images.io_board_rom.assign(65536, 0);  // NOPs: the board only counts its ticks
        build();
    }
    // A fresh board on the same images and files, reset as a machine reset would.
    void build()
    {
        board.reset();
        board = std::make_unique<model2_board>();
        board->images = &images;
        board->profile = model2_set_profile_of(images.set_id);
        board->set_environment(env.lookup());
        board->install_cabinet_regions();
        board->reset_cabinet_state();
    }
    std::filesystem::path folder() const { return board->nvram_folder(); }
};

}  // namespace model2_kit
