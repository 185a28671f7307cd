#pragma once
// The one record through which every board, and the netplay exchange between two machines, sees the
// cabinet's controls. It travels verbatim and is hashed, so its layout is fixed byte for byte.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

struct cabinet_input_state {
    std::uint16_t steering = 2048; // 640..3456
    std::uint16_t accelerator = 0; // 0..1552
    std::uint16_t brake = 0;       // 0..1552
    std::uint8_t p1_x = 127;       // sticks 71..183 (gun aim in gun games)
    std::uint8_t p1_y = 127;
    std::uint8_t right_x = 127;
    std::uint8_t right_y = 127;
    bool coin1 = false; // pulses of 2 frames
    bool coin2 = false;
    bool service = false;
    bool test = false; // latched toggle
    bool start1 = false; // pulse of 4 frames
    bool shift_down = false;
    bool shift_up = false;
    bool view1 = false;
    bool view2 = false;
    bool view3 = false;
    bool view4 = false;
    std::array<bool, 8> p1_buttons{};
    std::uint8_t p2_x = 127;
    std::uint8_t p2_y = 127;
    std::array<bool, 8> p2_buttons{};
    bool start2 = false; // pulse of 4 frames

    bool operator==(const cabinet_input_state&) const = default;
};

// Default construction gives the neutral record.
inline constexpr cabinet_input_state neutral_cabinet_input_state{};

static_assert(std::endian::native == std::endian::little, "the record is sent in host order");
static_assert(sizeof(bool) == 1);
static_assert(std::is_trivially_copyable_v<cabinet_input_state> && std::is_standard_layout_v<cabinet_input_state>);
static_assert(sizeof(cabinet_input_state) == 40);
static_assert(offsetof(cabinet_input_state, steering) == 0);
static_assert(offsetof(cabinet_input_state, accelerator) == 2);
static_assert(offsetof(cabinet_input_state, brake) == 4);
static_assert(offsetof(cabinet_input_state, p1_x) == 6);
static_assert(offsetof(cabinet_input_state, p1_y) == 7);
static_assert(offsetof(cabinet_input_state, right_x) == 8);
static_assert(offsetof(cabinet_input_state, right_y) == 9);
static_assert(offsetof(cabinet_input_state, coin1) == 10);
static_assert(offsetof(cabinet_input_state, coin2) == 11);
static_assert(offsetof(cabinet_input_state, service) == 12);
static_assert(offsetof(cabinet_input_state, test) == 13);
static_assert(offsetof(cabinet_input_state, start1) == 14);
static_assert(offsetof(cabinet_input_state, shift_down) == 15);
static_assert(offsetof(cabinet_input_state, shift_up) == 16);
static_assert(offsetof(cabinet_input_state, view1) == 17);
static_assert(offsetof(cabinet_input_state, view2) == 18);
static_assert(offsetof(cabinet_input_state, view3) == 19);
static_assert(offsetof(cabinet_input_state, view4) == 20);
static_assert(offsetof(cabinet_input_state, p1_buttons) == 21);
static_assert(offsetof(cabinet_input_state, p2_x) == 29);
static_assert(offsetof(cabinet_input_state, p2_y) == 30);
static_assert(offsetof(cabinet_input_state, p2_buttons) == 31);
static_assert(offsetof(cabinet_input_state, start2) == 39);
