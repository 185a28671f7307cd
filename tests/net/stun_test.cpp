/*
 * Exercises the STUN client's server list, transaction ids, request building, shape check and
 * response parsing on bytes built in memory. The message tests share one fixed id and assemble
 * whole responses from attribute lists, so each starts from a well-formed datagram. The rejection
 * cases then alter a few bytes of a good message, or ask with another id, so that a refusal points
 * at the rule under test.
 */
#include "net/stun.h"

#include "lobby_test_kit.h"

#include <gtest/gtest.h>

namespace {

// Twelve distinct bytes, 0xA0 to 0xAB, so a shifted or truncated copy of the id shows up in a
// comparison.
stun_transaction_id some_id()
{
    stun_transaction_id id{};
    for (int i = 0; i < 12; ++i) id[i] = static_cast<uint8_t>(0xA0 + i);
    return id;
}

// A success response holding the given attributes (type, value).
std::vector<uint8_t> response(const stun_transaction_id& id, const std::vector<std::pair<uint16_t, std::vector<uint8_t>>>& attributes)
{
    // Type 0x0101, a length left at zero until the body is known, then the magic cookie 0x2112A442
    // in network order.
    std::vector<uint8_t> out = {0x01, 0x01, 0, 0, 0x21, 0x12, 0xA4, 0x42};
    out.reserve(64);
    for (uint8_t byte : id) out.push_back(byte);
    for (const auto& [type, value] : attributes) {
        out.push_back(uint8_t(type >> 8));
        out.push_back(uint8_t(type));
        out.push_back(uint8_t(value.size() >> 8));
        // The length is taken before padding, as STUN wants: a 5-byte value says 5 yet occupies 8.
        // Padding by the total size works because the header's 20 bytes are themselves a multiple
        // of four.
        out.push_back(uint8_t(value.size()));
        out.insert(out.end(), value.begin(), value.end());
        while (out.size() % 4) out.push_back(0);
    }
    // Counts everything after the 20-byte header, padding included: one address attribute gives 4
    // + 8 = 12.
    const std::size_t body = out.size() - 20;
    out[2] = uint8_t(body >> 8);
    out[3] = uint8_t(body);
    return out;
}

// Builds the 8-byte IPv4 layout whatever the family says. The port is masked with the cookie's
// upper half: 35109 is 0x8925, which goes out as 0xA837.
std::vector<uint8_t> address_value(uint8_t family, uint16_t port, uint32_t address, bool xored)
{
    if (xored) {
        port ^= 0x2112;
        address ^= stun_magic_cookie;
    }
    return {0, family, uint8_t(port >> 8), uint8_t(port), uint8_t(address >> 24), uint8_t(address >> 16),
            uint8_t(address >> 8), uint8_t(address)};
}

TEST(StunServers, ParsesTheVariableAndFallsBackToTheBuiltInFour)
{
    {
        lobby_kit::scoped_env env("VELK_STUN_SERVERS", "stun.example,other.example:19302");
        const auto list = stun_servers();
        ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(list[0].host, "stun.example");
        EXPECT_EQ(list[0].port, 3478);
        EXPECT_EQ(list[1].host, "other.example");
        EXPECT_EQ(list[1].port, 19302);
    }
    {
        // No entry here is usable (port zero, no host, a port that is not a number, empty
        // entries), so the built-in list comes back.
        lobby_kit::scoped_env env("VELK_STUN_SERVERS", "a.example:0,:3478,b.example:xyz,,");
        const auto list = stun_servers();
        ASSERT_EQ(list.size(), 4u);
        EXPECT_EQ(list[0].port, 19302);
        EXPECT_EQ(list[1].port, 19302);
        EXPECT_EQ(list[2].port, 3478);
        EXPECT_EQ(list[3].port, 443);
    }
    std::vector<stun_server> kept;
    parse_stun_server(" spaced :70000", kept);  // not trimmed; port taken as 16 bits
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].host, " spaced ");
    // 70000 - 65536 = 4464.
    EXPECT_EQ(kept[0].port, 70000 & 0xFFFF);
}

TEST(StunTransactionId, MixesClockAndRandomWordsLittleEndian)
{
    const auto zero = stun_transaction_id_from(0, 0, 0, 0, 0);
    EXPECT_EQ(zero, stun_transaction_id{});
    // A = 1, B = the golden-ratio constant: its four low bytes follow A's eight.
    const auto one = stun_transaction_id_from(1, 0, 0, 0, 0);
    // The id has room for only twelve bytes, so B's upper half is dropped.
    const stun_transaction_id expected = {1, 0, 0, 0, 0, 0, 0, 0, 0x15, 0x7C, 0x4A, 0x7F};
    EXPECT_EQ(one, expected);
    const auto mixed = stun_transaction_id_from(0, 0, 0, 0x11111111, 0x22222222);
    EXPECT_EQ(mixed[8], 0x22);  // R4 lands in B's low word
    EXPECT_NE(new_stun_transaction_id(), new_stun_transaction_id());
}

TEST(StunRequest, TwentyBytesOrNothing)
{
    uint8_t buffer[20] = {};
    // The marker byte shows that a refused build leaves the caller's buffer untouched.
    uint8_t small[19] = {0x55};
    EXPECT_EQ(build_stun_binding_request(some_id(), small, sizeof small), 0u);
    EXPECT_EQ(small[0], 0x55);
    EXPECT_EQ(build_stun_binding_request(some_id(), nullptr, 20), 0u);
    ASSERT_EQ(build_stun_binding_request(some_id(), buffer, sizeof buffer), 20u);
    const uint8_t head[8] = {0x00, 0x01, 0x00, 0x00, 0x21, 0x12, 0xA4, 0x42};
    EXPECT_EQ(std::memcmp(buffer, head, 8), 0);
    // The id fills bytes 8 to 19, so its last byte, 0xA0 + 11, ends the request.
    EXPECT_EQ(buffer[19], 0xAB);
    EXPECT_TRUE(is_stun_message(buffer, 20));
}

TEST(StunMessage, ShapeChecks)
{
    auto good = response(some_id(), {{0x0001, address_value(1, 1, 1, false)}});
    EXPECT_TRUE(is_stun_message(good.data(), good.size()));
    auto longer = good;
    longer.push_back(0);
    EXPECT_FALSE(is_stun_message(longer.data(), longer.size()));  // 21 bytes over its length field
    auto odd = good;
    // 6 is neither a multiple of four nor the 12 bytes that follow the header.
    odd[3] = 6;
    EXPECT_FALSE(is_stun_message(odd.data(), odd.size()));
    auto top_bits = good;
    // Sets bit 0x40; the top two bits of a STUN message are zero.
    top_bits[0] = 0x41;
    EXPECT_FALSE(is_stun_message(top_bits.data(), top_bits.size()));
    auto cookie = good;
    cookie[7] = 0;
    EXPECT_FALSE(is_stun_message(cookie.data(), cookie.size()));
}

TEST(StunResponse, PrefersXorMappedAndFallsBackToTheFirstMapped)
{
    const auto id = some_id();
    const uint32_t addr = 0xC0A80114;  // 192.168.1.20
    // The plain address comes first, so taking whichever attribute appears first would fail here.
    auto both = response(id, {{0x0001, address_value(1, 1111, 0x01020304, false)},
                              {0x0020, address_value(1, 35109, addr, true)}});
    auto got = parse_stun_binding_response(both.data(), both.size(), id);
    ASSERT_TRUE(got.valid);
    EXPECT_EQ(got.port, 35109);
    EXPECT_EQ(got.address, (std::array<uint8_t, 4>{192, 168, 1, 20}));

    auto mapped = response(id, {{0x0001, address_value(1, 1111, 0x01020304, false)},
                                {0x0001, address_value(1, 2222, 0x05060708, false)},
                                {0x0020, address_value(2, 35109, addr, true)}});  // IPv6: ignored
    got = parse_stun_binding_response(mapped.data(), mapped.size(), id);
    ASSERT_TRUE(got.valid);
    EXPECT_EQ(got.port, 1111);

    // 0x8020 is an older number for the XOR-mapped address, and is unmasked the same way.
    auto old_type = response(id, {{0x8020, address_value(1, 9, addr, true)}});
    EXPECT_EQ(parse_stun_binding_response(old_type.data(), old_type.size(), id).port, 9);

    auto other = id;
    // One flipped bit in the last byte: the whole id has to match.
    other[11] ^= 1;
    EXPECT_FALSE(parse_stun_binding_response(both.data(), both.size(), other).valid);
    auto request = both;
    request[1] = 0x01;
    // This is the byte that matters: type 0x0101 becomes 0x0001, a request, while byte 1 was 0x01
    // already.
    request[0] = 0x00;
    EXPECT_FALSE(parse_stun_binding_response(request.data(), request.size(), id).valid);
}

TEST(StunResponse, AttributesReachingPastTheDatagramEndTheWalk)
{
    const auto id = some_id();
    auto cut = response(id, {{0x0020, address_value(1, 35109, 0x0A000001, true)}});
    // Bytes 22 and 23 are the first attribute's length. The header's own length stays right, so
    // only the attribute walk can catch this.
    cut[22] = 0x00;
    cut[23] = 0x40;  // claims 64 bytes where 8 are
    EXPECT_FALSE(parse_stun_binding_response(cut.data(), cut.size(), id).valid);
    // Well formed, but a port that unmasks to 0 makes the result invalid.
    auto zero = response(id, {{0x0020, address_value(1, 0, 0x0A000001, true)}});
    EXPECT_FALSE(parse_stun_binding_response(zero.data(), zero.size(), id).valid);
}

} // namespace
