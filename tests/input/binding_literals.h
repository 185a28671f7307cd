/*
 * Builds input_binding values at compile time; keys and buttons carry direction 0, and the inherit
 * marker carries code -1 and direction 0.
 */
#pragma once
// Short spellings of bindings for input tests.
#include "input/input_bindings.h"

constexpr input_binding key(std::int32_t code) { return {binding_kind::key, code, 0}; }
constexpr input_binding button(std::int32_t code) { return {binding_kind::button, code, 0}; }
constexpr input_binding axis(std::int32_t code, std::int32_t direction) { return {binding_kind::axis, code, direction}; }
constexpr input_binding inherit{binding_kind::inherit, -1, 0};
