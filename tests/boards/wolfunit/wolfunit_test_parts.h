#pragma once
// For test programs only: the Wolf unit session's player keys, linked in place of the program's
// (velk_wolfunit_test_parts), so the shipped program holds none. Made and dropped while no frame runs.
#include <functional>

// While alive, `held` answers whether the key of an SDL scancode is down, in place of SDL's keyboard state.
class wolfunit_keys_override {
public:
    explicit wolfunit_keys_override(std::function<bool(int scancode)> held);
    ~wolfunit_keys_override();
    wolfunit_keys_override(const wolfunit_keys_override&) = delete;
    wolfunit_keys_override& operator=(const wolfunit_keys_override&) = delete;
};
