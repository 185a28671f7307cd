#pragma once
// The user's settings record belongs to the shell; sessions only pass it on by reference.
struct emulator_settings;
