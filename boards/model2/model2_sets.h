// Which Model 2 set an archive or folder holds.
#pragma once

#include <cstdint>
#include <string>

enum class model2_set : uint8_t { none = 0, srallyc, vcop2, vcop, daytona, vf2, manxttc, motoraid };

// Presence of both program ROMs of a set, nothing read.
model2_set identify_model2_set(const std::string& path);
const char* model2_set_name(model2_set set);
