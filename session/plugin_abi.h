// The binary interface a native game plugin implements. A plugin exports one C function,
// velk_game_entry, returning a table that stays valid while the library is loaded. Layouts are fixed
// byte for byte (x86-64, natural alignment, little-endian); plugins are built against this header.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::int32_t velk_plugin_abi_version = 2;

extern "C" {

struct game_plugin_description {
    const char* short_name;  // required, non-empty
    const char* title;       // null: the short name
    const char* publisher;   // null: empty
    std::uint32_t seats;     // 0: one seat
    std::uint32_t flags;     // non-zero: the game's option flag
    double refresh_hz;       // 0 or less: 60
};

struct plugin_seat_input {
    float left_x;   // -1..1, right positive
    float left_y;   // -1..1, up positive
    float right_x;
    float right_y;  // up positive
    std::uint32_t reserved[2];
    std::uint32_t buttons;  // bit 0 button 1, bit 2 button 2, bit 4 start
    bool in_use;
    std::uint8_t padding[3];
};

struct plugin_frame {
    const unsigned char* pixels;  // RGBA rows top to bottom; null: no new picture
    std::uint32_t width;
    std::uint32_t height;
    std::int32_t display_width;
    std::int32_t display_height;
};

struct plugin_game_event {
    std::uint32_t id;  // index into the plugin's event names
    float level;       // 0..1
    float pan;         // -1 left .. 1 right
};

struct game_plugin_table {
    std::int32_t abi_version;
    void (*describe)(game_plugin_description* out);
    void* (*create)(const char* bundle_folder);
    void (*destroy)(void* instance);
    std::uint32_t (*step)(void* instance, const plugin_seat_input* seats, std::uint32_t seat_count,
                          plugin_frame* out);
    void (*spare1)();
    void (*set_paused)(void* instance, bool paused);
    void (*spare2)();
    void (*spare3)();
    std::uint32_t (*drain_events)(void* instance, plugin_game_event* out, std::uint32_t capacity);
    std::uint32_t (*event_names)(const char** out, std::uint32_t capacity);
};

using velk_game_entry_function = const game_plugin_table* (*)();

} // extern "C"

static_assert(sizeof(bool) == 1);
static_assert(sizeof(game_plugin_table) == 88);
static_assert(offsetof(game_plugin_table, abi_version) == 0);
static_assert(offsetof(game_plugin_table, describe) == 8);
static_assert(offsetof(game_plugin_table, create) == 16);
static_assert(offsetof(game_plugin_table, destroy) == 24);
static_assert(offsetof(game_plugin_table, step) == 32);
static_assert(offsetof(game_plugin_table, spare1) == 40);
static_assert(offsetof(game_plugin_table, set_paused) == 48);
static_assert(offsetof(game_plugin_table, spare2) == 56);
static_assert(offsetof(game_plugin_table, spare3) == 64);
static_assert(offsetof(game_plugin_table, drain_events) == 72);
static_assert(offsetof(game_plugin_table, event_names) == 80);

static_assert(sizeof(game_plugin_description) == 40);
static_assert(offsetof(game_plugin_description, short_name) == 0);
static_assert(offsetof(game_plugin_description, title) == 8);
static_assert(offsetof(game_plugin_description, publisher) == 16);
static_assert(offsetof(game_plugin_description, seats) == 24);
static_assert(offsetof(game_plugin_description, flags) == 28);
static_assert(offsetof(game_plugin_description, refresh_hz) == 32);

static_assert(sizeof(plugin_seat_input) == 32);
static_assert(offsetof(plugin_seat_input, left_x) == 0);
static_assert(offsetof(plugin_seat_input, left_y) == 4);
static_assert(offsetof(plugin_seat_input, right_x) == 8);
static_assert(offsetof(plugin_seat_input, right_y) == 12);
static_assert(offsetof(plugin_seat_input, reserved) == 16);
static_assert(offsetof(plugin_seat_input, buttons) == 24);
static_assert(offsetof(plugin_seat_input, in_use) == 28);

static_assert(sizeof(plugin_frame) == 24);
static_assert(offsetof(plugin_frame, pixels) == 0);
static_assert(offsetof(plugin_frame, width) == 8);
static_assert(offsetof(plugin_frame, height) == 12);
static_assert(offsetof(plugin_frame, display_width) == 16);
static_assert(offsetof(plugin_frame, display_height) == 20);

static_assert(sizeof(plugin_game_event) == 12);
static_assert(offsetof(plugin_game_event, id) == 0);
static_assert(offsetof(plugin_game_event, level) == 4);
static_assert(offsetof(plugin_game_event, pan) == 8);
