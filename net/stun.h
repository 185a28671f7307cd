// STUN Binding requests (IPv4 only) and the reading of their answers. No shared state: any thread
// may call these; `stun_servers` reads the environment on each call.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct stun_server {
    std::string host;  // as written
    uint16_t port = 0;
};

using stun_transaction_id = std::array<uint8_t, 12>;

struct stun_mapped_address {
    std::array<uint8_t, 4> address{};  // network order
    uint16_t port = 0;                 // host order
    bool valid = false;
};

inline constexpr uint32_t stun_magic_cookie = 0x2112A442u;

// VELK_STUN_SERVERS (comma-separated host[:port]) when it yields a server, else the built-in four.
std::vector<stun_server> stun_servers();
// Appends the entry when its host is not empty and its port not 0 (3478 without a colon).
void parse_stun_server(const std::string& item, std::vector<stun_server>& list);

stun_transaction_id new_stun_transaction_id();
// The mixing behind new_stun_transaction_id: steady-clock nanoseconds and four random words.
stun_transaction_id stun_transaction_id_from(uint64_t t_ns, uint32_t r1, uint32_t r2, uint32_t r3, uint32_t r4);

// 20 bytes written, or 0 (nothing written) when the buffer is missing or too short.
std::size_t build_stun_binding_request(const stun_transaction_id& id, uint8_t* out, std::size_t capacity);
bool is_stun_message(const uint8_t* bytes, std::size_t length);
stun_mapped_address parse_stun_binding_response(const uint8_t* bytes, std::size_t length, const stun_transaction_id& id);
// `value` holds at least 8 bytes.
stun_mapped_address decode_stun_address(const uint8_t* value, bool xored);
