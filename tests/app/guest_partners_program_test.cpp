// Two whole launchers on one bridge (a LAN), each in a network of its own and on an X server of its own, play Arcade
// System Link from their Network Play lobbies (tests/app/launcher_lan.h). While they play, the test, a third machine
// of the LAN, floods the guest with made-up machines that say they have a place (the host's and the guest's own);
// then the host is killed. The guest's launcher names its host alone, and none of the made-up machines.
#include <gtest/gtest.h>

#include "tests/app/launcher_lan.h"

#include <arpa/inet.h>
#include <signal.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;
using launcher_lan::count_of;
using launcher_lan::machine;

class GuestPartnersProgram : public launcher_lan::lan_test {
protected:
    void SetUp() override { start_lan({"Host", "Guest"}); }
};

TEST_F(GuestPartnersProgram, AGuestFloodedWithMadeUpMachinesNamesOnlyItsHostWhenTheHostDies)
{
    machine &host = lan[0], &guest = lan[1];
    for (machine* m : {&host, &guest}) ASSERT_TRUE(lan.open_network_play(*m));
    ASSERT_TRUE(lan.wait_for(host, [&] {
        return host.lobby_line("Multiplayer Lobby: ").find("| Machine Logs (Relayed from the network)") !=
               std::string::npos;
    }, "no lobby screen listing the guest"));
    ASSERT_TRUE(lan.pick_row(host, "Multiplayer Lobby", "Ask Guest"));
    ASSERT_TRUE(lan.wait_for_log(guest, "Lobby screen: Multiplayer Lobby - Invitation: Host ("));
    ASSERT_TRUE(lan.allow(host, guest, "Multiplayer Lobby - Invitation"));
    ASSERT_TRUE(lan.wait_for_log(host, "Lobby screen: Multiplayer Lobby - You Are The Host: 2 machines are in."));
    ASSERT_TRUE(lan.start_system_link(host, {&host, &guest}));

    // The third machine's lobby socket on the LAN's last address.
    const int fd = net::open_udp_socket();
    ASSERT_GE(fd, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(lobby_port);
    at.sin_addr.s_addr = *net::parse_ipv4("10.99.0.14");
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    const uint32_t guest_address = *net::parse_ipv4("10.99.0.2");
    // 2 s of 500 made-up machines a second, each saying it plays in a game as Player 1 or Player 2; the guest's page
    // of machines holds some of them at every moment, and its game looks at them a few times a second.
    const auto flood_end = clock_type::now() + std::chrono::seconds(2);
    for (uint64_t n = 0; clock_type::now() < flood_end; ++n) {
        const std::vector<uint8_t> made_up = lobby_kit::announce({.id = 0xF00000 + n,
                                                                  .player = static_cast<uint8_t>(1 + n % 2),
                                                                  .invite = 1,
                                                                  .ready = 1,
                                                                  .name = "F" + std::to_string(31359 + n),
                                                                  .addressed = false});
        net::send_datagram(fd, made_up.data(), made_up.size(), guest_address, lobby_port);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    net::close_socket(fd);
    // The game plays on after the flood (a line each 60 frames), so its look at the machines has come since.
    const std::size_t frames = count_of(guest.velk->out(), "Model 2 core frame=");
    ASSERT_TRUE(lan.wait_for(guest, [&] { return count_of(guest.velk->out(), "Model 2 core frame=") >= frames + 3; },
                             "its game stood still"));

    ::kill(host.velk->pid(), SIGKILL);
    const std::string told = "Another cabinet left the game during play, so it was ended here: ";
    ASSERT_TRUE(lan.wait_for_log(guest, told));
    const std::string log = guest.log_text();
    const std::size_t from = log.find(told);
    const std::string line = log.substr(from, log.find('\n', from) - from);
    std::fprintf(stderr, "Guest: %s\n", line.c_str());
    EXPECT_EQ(line.rfind(told + "Player 1 (Host) was not heard for ", 0), 0u) << line;
    EXPECT_EQ(count_of(line, "Player "), 1u) << "a machine not of the game is named: " << line;
}

}  // namespace
