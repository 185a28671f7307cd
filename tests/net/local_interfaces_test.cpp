/*
 * Checks the candidate sweep, the peer merge and the local interface list against literal
 * addresses. The sweep tests build an interface_scan by hand, pass it to link_candidate_addresses
 * and read back both the returned addresses and the scan, whose position carries over from one
 * call to the next. Addresses stay in network byte order throughout; hosts_of converts them to
 * host order where a test needs arithmetic on host numbers.
 */
#include "net/local_interfaces.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

namespace {

uint32_t ip(const char* text)
{
    in_addr in{};
    inet_pton(AF_INET, text, &in);
    return in.s_addr;
}

local_interface iface(const char* address, int prefix)
{
    // Prefix 0 is handled apart because shifting a 32-bit value by 32 is undefined. For /24 the
    // shift is 8, giving 0xFFFFFF00 before htonl.
    const uint32_t mask = prefix == 0 ? 0 : htonl(~uint32_t(0) << (32 - prefix));
    return {ip(address), mask, ip(address) | ~mask};
}

// The swept hosts of one call (everything after the broadcasts), as host-order last octets/values.
std::vector<uint32_t> hosts_of(const std::vector<uint32_t>& out, std::size_t interfaces)
{
    std::vector<uint32_t> hosts;
    // Index 0 is the limited broadcast and the next entries are one broadcast per interface, so
    // hosts start at 1 + interfaces.
    for (std::size_t i = 1 + interfaces; i < out.size(); ++i) hosts.push_back(ntohl(out[i]));
    return hosts;
}

TEST(LinkCandidates, FreshScanSendsBroadcastsThenFortyEightHostsSkippingItsOwn)
{
    interface_scan scan;
    scan.interfaces = {iface("192.168.1.20", 24)};
    const auto out = link_candidate_addresses(scan, 48);
    ASSERT_EQ(out.size(), 50u);
    EXPECT_EQ(out[0], 0xFFFFFFFFu);
    EXPECT_EQ(out[1], ip("192.168.1.255"));
    std::vector<uint32_t> expected;
    // Reaching 48 hosts takes 49 numbers, since the interface's own .20 uses none of the budget.
    for (uint32_t h = 1; h <= 49; ++h)
        if (h != 20) expected.push_back(ntohl(ip("192.168.1.0")) + h);
    EXPECT_EQ(hosts_of(out, 1), expected);
    // next_host is the last host number reached, not the next one to send, so the following call
    // starts at .50.
    EXPECT_EQ(scan.next_host, 49u);
    EXPECT_EQ(scan.cursor, 0u);

    const auto next = link_candidate_addresses(scan, 48);
    EXPECT_EQ(next[2], ip("192.168.1.50"));
}

TEST(LinkCandidates, WrapsPastTheLastHostAndCountsAPass)
{
    interface_scan scan;
    scan.interfaces = {iface("192.168.1.20", 24)};
    // Resuming after 250 leaves .251 to .254, four hosts at indexes 0 to 3, before the wrap.
    scan.next_host = 250;
    const auto hosts = hosts_of(link_candidate_addresses(scan, 48), 1);
    ASSERT_EQ(hosts.size(), 48u);
    EXPECT_EQ(hosts[0] & 0xFF, 251u);
    EXPECT_EQ(hosts[3] & 0xFF, 254u);
    EXPECT_EQ(hosts[4] & 0xFF, 1u);  // the same interface again from its first host
    EXPECT_EQ(scan.passes, 1u);
}

TEST(LinkCandidates, SubnetSizesOutsideTheSweptRangeSendOnlyTheirBroadcast)
{
    // A /30 gives its one other host twice: the call comes back once to the interface's start.
    struct row { const char* address; int prefix; std::size_t hosts; };
    // /31 and /32 have no hosts to sweep and /21 is too large, while /22 is still swept and fills
    // the budget of 48.
    for (const row& r : {row{"10.0.0.1", 30, 2}, row{"10.0.0.2", 30, 2}, row{"10.0.0.0", 31, 0},
                         row{"10.0.0.7", 32, 0}, row{"10.8.0.1", 21, 0}, row{"10.8.0.1", 22, 48}}) {
        interface_scan scan;
        scan.interfaces = {iface(r.address, r.prefix)};
        const auto out = link_candidate_addresses(scan, 48);
        SCOPED_TRACE(std::string(r.address) + "/" + std::to_string(r.prefix));
        EXPECT_EQ(out.size(), 2 + r.hosts);
        EXPECT_EQ(out[1], iface(r.address, r.prefix).broadcast);
    }
}

TEST(LinkCandidates, TwoInterfacesFinishTheFirstSweepTheSecondAndRestart)
{
    interface_scan scan;
    scan.interfaces = {iface("10.0.0.1", 28), iface("10.1.0.1", 29)};  // 14 and 6 hosts
    scan.next_host = 10;
    const auto hosts = hosts_of(link_candidate_addresses(scan, 48), 2);
    // .11-.14 of the first, .2-.6 of the second (own .1 skipped), then the first again from .2.
    ASSERT_GE(hosts.size(), 9u);
    EXPECT_EQ(hosts[0], ntohl(ip("10.0.0.11")));
    EXPECT_EQ(hosts[4], ntohl(ip("10.1.0.2")));
    EXPECT_EQ(hosts[9], ntohl(ip("10.0.0.2")));
    // The 22 hosts fall short of 48, so here the limit on positions ends the call, not the budget.
    EXPECT_EQ(hosts.size(), 4u + 5u + 13u);  // at most one more position than interfaces
    EXPECT_EQ(scan.passes, 1u);
}

TEST(LinkCandidates, NoInterfacesLeaveTheLimitedBroadcastAlone)
{
    interface_scan scan;
    EXPECT_EQ(link_candidate_addresses(scan, 48), std::vector<uint32_t>{0xFFFFFFFFu});
}

TEST(MergePeerCandidates, KeepsKnownFirstAndDropsRepeatsZerosAndOurOwnEndpoint)
{
    const std::vector<peer_endpoint> known = {{ip("10.0.0.5"), 35109, true}};
    const std::vector<std::pair<uint32_t, uint16_t>> remote = {
        {ip("10.0.0.5"), 35109}, {ip("1.2.3.4"), 5000}, {ip("1.2.3.4"), 5000},
        {ip("5.6.7.8"), 6000},   {0, 7000},             {ip("9.9.9.9"), 0}, {ip("2.2.2.2"), 1}};
    const auto out = merge_peer_candidates(known, remote, ip("5.6.7.8"), 6000);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_TRUE(out[0].known);
    EXPECT_EQ(out[1].address, ip("1.2.3.4"));
    EXPECT_FALSE(out[1].known);
    EXPECT_EQ(out[2].address, ip("2.2.2.2"));
}

TEST(LocalInterfaces, ListNeverHoldsLoopbackAndLoopbackIsLocal)
{
    for (const local_interface& each : list_local_interfaces()) {
        EXPECT_NE(each.address, ip("127.0.0.1"));
        EXPECT_EQ(each.broadcast, each.address | ~each.netmask);
    }
    EXPECT_TRUE(is_local_address(ip("127.0.0.1")));
    // Passing the interface list explicitly keeps this result independent of the machine running
    // the test.
    EXPECT_FALSE(is_local_address(ip("203.0.113.9"), {iface("10.0.0.1", 24)}));
    interface_scan scan = refresh_local_interfaces();
    // Nonzero values make the reset by reload_local_interfaces visible.
    scan.cursor = 3;
    scan.passes = 2;
    reload_local_interfaces(scan);
    EXPECT_EQ(scan.cursor + scan.next_host + scan.passes, 0u);
}

} // namespace
