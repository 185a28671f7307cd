/*
 * Builds STUN Binding requests and reads the mapped address and port out of the answers, without
 * touching a socket itself. A caller picks a server from the list, makes a new transaction id,
 * sends the 20-byte request and hands the received datagram back with that same id. The id is what
 * ties an answer to its request. A datagram that does not fit gives an address whose `valid` is
 * false.
 */
#include "net/stun.h"

#include "platform/process.h"

#include <chrono>
#include <cstdlib>
#include <random>

namespace {

// Assembled byte by byte, so neither the alignment of the pointer nor the byte order of the
// machine matters.
uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

} // namespace

void parse_stun_server(const std::string& item, std::vector<stun_server>& list)
{
    stun_server server;
    const std::size_t colon = item.rfind(':');
    if (colon == std::string::npos) {
        server.host = item;
        server.port = 3478;
    } else {
        server.host = item.substr(0, colon);
        unsigned long value = 0;
        // Reading stops at the first character that is not a digit, and the mask keeps the value
        // within 16 bits. "host:443/x" gives 443; "host:" gives 0 and is dropped below.
        for (std::size_t i = colon + 1; i < item.size() && item[i] >= '0' && item[i] <= '9'; ++i)
            value = (value * 10 + static_cast<unsigned long>(item[i] - '0')) & 0xFFFFu;
        server.port = static_cast<uint16_t>(value);
    }
    if (server.host.empty() || server.port == 0) return;
    list.push_back(std::move(server));
}

std::vector<stun_server> stun_servers()
{
    std::vector<stun_server> list;
    if (const auto value = platform::env_get("VELK_STUN_SERVERS")) {
        std::size_t start = 0;
        // An empty item is skipped. For "a,b" the starts are 0 and 2, then 4, which is past the
        // size of 3 and ends the loop.
        while (start <= value->size()) {
            std::size_t comma = value->find(',', start);
            if (comma == std::string::npos) comma = value->size();
            if (comma > start) parse_stun_server(value->substr(start, comma - start), list);
            start = comma + 1;
        }
        if (!list.empty()) return list;
    }
    return {{"stun.l.google.com", 19302},
            {"stun1.l.google.com", 19302},
            {"stun.cloudflare.com", 3478},
            {"stun.nextcloud.com", 443}};
}

stun_transaction_id stun_transaction_id_from(uint64_t t_ns, uint32_t r1, uint32_t r2, uint32_t r3, uint32_t r4)
{
    const uint64_t a = t_ns ^ (uint64_t(r1) << 32) ^ r2;
    const uint64_t b = (a * 0x9E3779B97F4A7C15ull) ^ (uint64_t(r3) << 32) ^ r4;
    stun_transaction_id id{};
    // Lowest byte first: the id takes all eight bytes of `a`, then the low four of `b`.
    for (int i = 0; i < 8; ++i) id[i] = static_cast<uint8_t>(a >> (8 * i));
    for (int i = 0; i < 4; ++i) id[8 + i] = static_cast<uint8_t>(b >> (8 * i));
    return id;
}

stun_transaction_id new_stun_transaction_id()
{
    std::random_device device("default");
    const uint32_t r1 = device(), r2 = device(), r3 = device(), r4 = device();
    const auto t = std::chrono::steady_clock::now().time_since_epoch();
    return stun_transaction_id_from(
        static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(t).count()), r1, r2, r3, r4);
}

std::size_t build_stun_binding_request(const stun_transaction_id& id, uint8_t* out, std::size_t capacity)
{
    if (!out || capacity < 20) return 0;
    // Type 0x0001 (Binding request), a body length of 0, then the magic cookie in network order.
    const uint8_t head[8] = {0x00, 0x01, 0x00, 0x00, 0x21, 0x12, 0xA4, 0x42};
    for (int i = 0; i < 8; ++i) out[i] = head[i];
    for (int i = 0; i < 12; ++i) out[8 + i] = id[i];
    return 20;
}

bool is_stun_message(const uint8_t* bytes, std::size_t length)
{
    // The top two bits of a STUN message are zero, so a first byte above 0x3F belongs to some
    // other traffic.
    if (!bytes || length < 20 || bytes[0] > 0x3F) return false;
    if (be32(bytes + 4) != stun_magic_cookie) return false;
    const std::size_t body = be16(bytes + 2);
    // The header's length leaves out the 20 header bytes, and attributes are padded to 4. A body
    // length of 12 therefore needs a datagram of exactly 32 bytes.
    return body % 4 == 0 && length == 20 + body;
}

stun_mapped_address decode_stun_address(const uint8_t* value, bool xored)
{
    uint16_t port = be16(value + 2);
    uint32_t address = be32(value + 4);
    if (xored) {
        // The port is masked with the upper half of the cookie: 0x2C84 on the wire becomes 0x0D96,
        // port 3478.
        port ^= 0x2112;
        address ^= stun_magic_cookie;
    }
    stun_mapped_address out;
    if (port == 0 || address == 0) return out;
    out.port = port;
    out.address = {uint8_t(address >> 24), uint8_t(address >> 16), uint8_t(address >> 8), uint8_t(address)};
    out.valid = true;
    return out;
}

stun_mapped_address parse_stun_binding_response(const uint8_t* bytes, std::size_t length, const stun_transaction_id& id)
{
    stun_mapped_address fallback;
    // 0x0101 is the Binding success response; error answers are turned away here.
    if (!is_stun_message(bytes, length) || be16(bytes) != 0x0101) return fallback;
    for (int i = 0; i < 12; ++i)
        if (bytes[8 + i] != id[i]) return fallback;
    std::size_t at = 20;
    // Room for a 4-byte attribute header is checked first, so the subtraction in the size test
    // cannot wrap below zero.
    while (at + 4 <= length) {
        const uint16_t type = be16(bytes + at);
        const std::size_t size = be16(bytes + at + 2);
        const uint8_t* value = bytes + at + 4;
        if (size > length - at - 4) break;  // the value must lie inside the datagram
        // The xored address (0x0020, or 0x8020 from older servers) wins at once, because some
        // routers rewrite plain addresses inside a packet. The plain one (0x0001) is only kept in
        // case no xored one follows. Family 0x01 is IPv4.
        if ((type == 0x0020 || type == 0x8020) && size >= 8 && value[1] == 0x01) {
            const stun_mapped_address found = decode_stun_address(value, true);
            if (found.valid) return found;
        } else if (type == 0x0001 && size >= 8 && value[1] == 0x01 && !fallback.valid) {
            fallback = decode_stun_address(value, false);
        }
        // The size field leaves out the padding: a value of 5 bytes moves on by 4 + 8 = 12.
        at += 4 + ((size + 3) & ~std::size_t(3));
    }
    return fallback;
}
