// Online lobbies as the lobby service describes them: the joinable-lobby summary, the number
// reader every lobby field goes through, and the body parser of the service's answers. The
// current lobby itself lives in `online_link` (`apply_lobby`).
#pragma once

#include "net/online_link.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>

// The member as a 64-bit integer when it is a JSON number (floating ones truncated and held to
// the 64-bit range), else 0.
int64_t json_number_member(const nlohmann::json& object, const std::string& member);
// Never fails: anything but an object gives an empty summary that is open.
lobby_summary decode_lobby_summary(const nlohmann::json& lobby);
// One member of the current lobby; anything but an object gives empty strings and zeros.
lobby_member decode_lobby_member(const nlohmann::json& member);
// Any JSON value; text that does not parse gives an empty object.
nlohmann::json parse_json_body(std::string_view text);
