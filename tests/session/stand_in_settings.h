#pragma once
// The shell's settings record is not part of these test programs yet; sessions only pass it on by
// reference, so a small stand-in with the fields they read serves. Replace with the shell's header
// once it joins the build.
struct emulator_settings {
    int master_volume = 100;
    int music_volume = 100;
    int effects_volume = 100;

    bool operator==(const emulator_settings&) const = default;
};
