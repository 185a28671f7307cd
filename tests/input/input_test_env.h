#pragma once
// Input tests run with per-user folders in a fresh folder and none of the cabinet, link or
// gamepad-choice variables set.
#include <cstdlib>
#include <filesystem>

#include "tests/app/test_env.h"

// Sets the variable, or removes it for a null value.
inline void set_or_unset(const char* name, const char* value)
{
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

struct isolated_input_env {
    test_env::scoped_env variables{"VELK_INPUT_LINK", "VELK_NETPLAY", "VELK_TWO_PLAYER", "DUDUVO_CONTROLLER",
                                   "VELK_GUN_TRACE"};
    test_env::fake_home home;

    isolated_input_env()
    {
        for (const char* name : {"VELK_INPUT_LINK", "VELK_NETPLAY", "VELK_TWO_PLAYER", "DUDUVO_CONTROLLER",
                                 "VELK_GUN_TRACE"})
            unsetenv(name);
        setenv("XDG_CONFIG_HOME", config().c_str(), 1);
    }
    std::filesystem::path folder() const { return home.home(); }
    std::filesystem::path config() const { return home.home() / "config"; }
};
