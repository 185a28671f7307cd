/*
 * Carries out what the rest of the program asks of the lobby: reading the machines found, inviting
 * and answering, choosing a game, sending data and keeping relayed console lines. Callers change
 * atomics and lock-guarded lists, then tell_soon wakes the lobby thread to announce the change.
 * peers_lock_ guards the rows, session lists and relayed lines; game_lock_ guards the game choice
 * and its failures. A method needing both releases one before taking the other. Leaving a session
 * and clearing a game choice both go through end_session.
 */
#include "net/multiplayer_lobby.h"

#include "net/firestore_values.h"
#include "net/games_hash.h"
#include "net/multiplayer_lobby_thread.h"
#include "net/netplay_link.h"
#include "net/network_text.h"
#include "net/udp_socket.h"
#include "platform/process.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>


// Only the low six bits of the hash pick the bit, so two names can share one: a clear bit rules a
// game out, a set bit does not prove it is there.
uint64_t lobby_game_bit(const std::string& short_name) { return uint64_t(1) << (games_hash(short_name) & 63); }


multiplayer_lobby::multiplayer_lobby(lobby_console console, uint16_t discovery_port)
    : multiplayer_lobby(without_thread, std::move(console))
{
    // Stored before the thread starts. The delegated constructor has by then also set the id,
    // token key and name, so run() never sees them half made.
    discovery_port_ = discovery_port;
    if (!net::start_socket_library()) return;
    lobby_thread_ = std::thread([this] { run(); });
}

multiplayer_lobby::multiplayer_lobby(without_thread_t, lobby_console console) : console_(std::move(console))
{
    peer_id_ = random_peer_id();
    token_key_ = {random_token(), random_token()};
    {
        std::random_device device("default");
        int32_t start;
        // The mask keeps the draw from going negative and zero is drawn again, so the counter
        // starts between 1 and 2147483647.
        do start = static_cast<int32_t>(device() & 0x7FFFFFFFu); while (start == 0);
        choice_counter_ = start;
    }
    // An announce carries 23 bytes of name: a longer one ends before the character that would not fit whole.
    const auto name = platform::env_get("VELK_MACHINE_NAME");
    machine_name_ = cut_utf8_bytes(name && !name->empty() ? *name : net::host_name(), 23);
}

multiplayer_lobby::~multiplayer_lobby()
{
    stop_ = true;
    if (lobby_thread_.joinable()) lobby_thread_.join();
    // The resolver looks at stop_ only between servers, so this join can wait for one name lookup
    // to finish.
    if (stun_thread_.joinable()) stun_thread_.join();
}

std::string multiplayer_lobby::machine_name() const
{
    return machine_name_.empty() ? std::string("this machine") : machine_name_;
}

// Fills has_logs, asked and silent_ms in the copy alone; the stored rows stay as they are. Silence
// is held between 0 and one hour: a machine heard 2.5 seconds ago shows 2500.
std::vector<lobby_peer> multiplayer_lobby::peers() const
{
    std::lock_guard hold(peers_lock_);
    std::vector<lobby_peer> copy = peers_;
    const int64_t now = steady_ns();
    for (lobby_peer& each : copy) {
        const auto found = peer_logs_.find(each.id);
        each.has_logs = found != peer_logs_.end() && !found->second.empty();
        each.asked = hosting_ && std::find(invited_.begin(), invited_.end(), each.id) != invited_.end();
        if (const auto heard = heard_at_.find(each.id); heard != heard_at_.end())
            each.silent_ms = static_cast<int32_t>(std::clamp<int64_t>((now - heard->second) / ms, 0, 3'600'000));
    }
    return copy;
}

std::size_t multiplayer_lobby::remote_peer_count() const
{
    std::lock_guard hold(remote_lock_);
    return remote_peers_.size();
}

void multiplayer_lobby::set_remote_peers(const std::vector<endpoint>& peers)
{
    // Built before the lock is taken, so the lock covers only the move.
    std::vector<endpoint> kept(peers.begin(), peers.begin() + std::min(peers.size(), max_remote_peers));
    std::lock_guard hold(remote_lock_);
    remote_peers_ = std::move(kept);
}

void multiplayer_lobby::set_network_play(bool enabled)
{
    // Under the list's lock, so an announcement being handled cannot add a peer back after the clear.
    std::lock_guard hold(peers_lock_);
    // Only a change from on to off clears the list; a repeated off, or turning it on, leaves the
    // rows alone. peer_count_ is read without the lock, so it has to be reset together with
    // peers_.
    if (lan_play_.exchange(enabled) && !enabled) {
        peers_.clear();
        peer_count_ = 0;
        search_exhausted_ = false;
    }
}

std::optional<multiplayer_lobby::endpoint> multiplayer_lobby::public_endpoint() const
{
    // Address and port share one atomic, so a reader never pairs an old address with a new port.
    // The port is the low 16 bits: 0x010203048925 gives address 0x01020304 and port 35109.
    const uint64_t value = public_endpoint_;
    if (value == 0) return std::nullopt;
    return endpoint{static_cast<uint32_t>(value >> 16), static_cast<uint16_t>(value & 0xFFFF)};
}

std::optional<multiplayer_lobby::endpoint> multiplayer_lobby::lan_endpoint() const
{
    const auto interfaces = list_local_interfaces();
    if (interfaces.empty()) return std::nullopt;
    // Read once, so the value tested is the value returned; until the socket is open it is 0 and
    // lobby_port stands in.
    const uint16_t port = bound_port_;
    return endpoint{interfaces.front().address, port ? port : lobby_port};
}

int multiplayer_lobby::max_peer_rtt_ms() const
{
    std::lock_guard hold(peers_lock_);
    int largest = 0;
    for (const lobby_peer& each : peers_) largest = std::max(largest, static_cast<int>(each.rtt_ms));
    return largest;
}

bool multiplayer_lobby::has_peer_logs() const
{
    std::lock_guard hold(peers_lock_);
    return !peer_logs_.empty();
}

std::vector<std::string> multiplayer_lobby::peer_log_lines(uint64_t id) const
{
    std::lock_guard hold(peers_lock_);
    const auto found = peer_logs_.find(id);
    if (found == peer_logs_.end()) return {};
    return {found->second.begin(), found->second.end()};
}

std::vector<lobby_peer> multiplayer_lobby::invitations() const
{
    std::vector<lobby_peer> asking;
    // An answer already given, or hosting, means there is nothing to show. Otherwise a host must
    // be in asking_, not turned down, still listed and still inviting (invite 1).
    if (answer_ != 0 || hosting_) return asking;
    std::lock_guard hold(peers_lock_);
    for (const uint64_t id : asking_) {
        if (holds(declined_, id)) continue;
        const auto record = std::find_if(peers_.begin(), peers_.end(), [id](const lobby_peer& p) { return p.id == id; });
        if (record != peers_.end() && record->invite == 1) asking.push_back(*record);
    }
    return asking;
}

std::optional<lobby_peer> multiplayer_lobby::invitation() const
{
    std::vector<lobby_peer> asking = invitations();
    if (asking.empty()) return std::nullopt;
    return std::move(asking.front());
}

uint16_t multiplayer_lobby::session_port_base() const
{
    uint64_t id = peer_id_;
    if (!hosting_) {
        std::lock_guard hold(peers_lock_);
        if (host_id_ != 0) {
            id = host_id_;
            // A guest takes the id its host announces, since the id kept here may be a key of this
            // lobby's own, which would give the two machines different ports.
            for (const lobby_peer& each : peers_)
                if (each.id == host_id_ && each.announced_id != 0) id = each.announced_id;
        }
    }
    // Each id picks a block of 8 ports: 7001 % 3000 is 1001, so the base is 44008. The highest
    // base is 59992, which fits 16 bits.
    return static_cast<uint16_t>(36000 + 8 * (id % 3000));
}

void multiplayer_lobby::set_installed_games(const std::vector<lobby_game>& games)
{
    uint64_t mask = 0;
    for (const lobby_game& each : games)
        if (!each.short_name.empty() && each.working && each.cabinet_layout != 0) mask |= lobby_game_bit(each.short_name);
    installed_games_ = mask;
}

// `count` includes this machine, so at most count - 1 guests are looked at. With count 3 and
// guests placed 4, 2, none and 3, only those placed 2 and 3 matter. Fewer guests than that still
// pass, but none at all gives false.
bool multiplayer_lobby::all_players_have_game(const std::string& short_name, int count) const
{
    if (short_name.empty()) return false;
    const uint64_t bit = lobby_game_bit(short_name);
    std::vector<lobby_peer> accepted;
    {
        std::lock_guard hold(peers_lock_);
        for (const lobby_peer& each : peers_)
            if (each.invite == 2) accepted.push_back(each);
    }
    // The machines the game would start: those with the lowest places first, as the numbering keeps them.
    std::stable_sort(accepted.begin(), accepted.end(), [](const lobby_peer& a, const lobby_peer& b) {
        // Guests without a place yet sort as 9, behind the places 2 to 8; the stable sort keeps
        // their listed order.
        const auto place = [](const lobby_peer& p) { return p.player_number > 1 ? p.player_number : 9; };
        return place(a) < place(b);
    });
    bool examined = false;
    int i = 1;
    for (const lobby_peer& each : accepted) {
        if (i >= count) break;
        examined = true;
        if (!(each.installed_games & bit)) return false;
        ++i;
    }
    return examined;
}

bool multiplayer_lobby::any_peer_has_game(const std::string& short_name) const
{
    if (short_name.empty()) return false;
    const uint64_t bit = lobby_game_bit(short_name);
    std::lock_guard hold(peers_lock_);
    return std::any_of(peers_.begin(), peers_.end(), [bit](const lobby_peer& p) { return p.installed_games & bit; });
}

void multiplayer_lobby::invite(uint64_t id)
{
    {
        std::lock_guard hold(peers_lock_);
        if (!holds(invited_, id)) invited_.push_back(id);
        host_id_ = 0;  // a host follows nobody
    }
    hosting_ = true;
    // answer_ uses the codes of lobby_peer::invite: 0 nothing, 1 inviting, 2 accepted, 3 declined.
    answer_ = 1;
    session_ended_ = false;
    tell_soon();
}

void multiplayer_lobby::invite_all()
{
    bool any;
    {
        std::lock_guard hold(peers_lock_);
        invited_.clear();
        // A machine in a game, in another host's lobby or not taking invitations is not asked, as a single Ask of it
        // cannot be made.
        for (const lobby_peer& each : peers_)
            if (each.ready == lobby_ready::available) invited_.push_back(each.id);
        any = !invited_.empty();
        // The followed host is dropped only when somebody was there to ask.
        if (any) host_id_ = 0;
    }
    if (!any) return;
    hosting_ = true;
    answer_ = 1;
    session_ended_ = false;
    tell_soon();
}

void multiplayer_lobby::answer_invitation(bool accept, uint64_t inviter)
{
    {
        std::lock_guard hold(peers_lock_);
        if (inviter != 0) {
            const auto shown =
                std::find_if(peers_.begin(), peers_.end(), [inviter](const lobby_peer& p) { return p.id == inviter; });
            // Once a host is followed, an answer naming an inviter changes nothing. Before that,
            // the named machine must be the host shown or one whose latest row still invites.
            if (answer_ == 2 || (inviter != host_id_ && (shown == peers_.end() || shown->invite != 1))) return;
            if (!accept) {
                // That host alone is told no: another's invitation stands, and is shown next.
                if (!holds(declined_, inviter)) declined_.push_back(inviter);
                // With 5 and 9 asking, denying 5 puts it in declined_ and makes 9 the host shown;
                // answer_ stays 0, so 9 can still be accepted.
                show_first_asking_locked();
            } else {
                host_id_ = inviter;
            }
        }
        if (accept && host_id_ == 0) return;  // nobody to follow
        // Accepting takes back an earlier no to the same host, which would otherwise stay in
        // declined_ beside the yes.
        if (accept) std::erase(declined_, host_id_);
        if (accept || inviter == 0) {
            invited_.clear();
            // Under the lock with the host chosen: the lobby thread, seeing no answer yet, would make the first
            // host that asks the one to follow.
            answer_ = accept ? 2 : 3;
            hosting_ = false;
        }
    }
    tell_soon();
}

void multiplayer_lobby::show_first_asking_locked()
{
    if (answer_ != 0) return;
    const auto first =
        std::find_if(asking_.begin(), asking_.end(), [this](uint64_t id) { return !holds(declined_, id); });
    host_id_ = first == asking_.end() ? 0 : *first;
}

// The caller holds peers_lock_. declined_ is kept on purpose, so a host told no stays refused
// after the session is left. tell_soon takes no lock, so calling it from here cannot deadlock.
void multiplayer_lobby::leave_session_locked()
{
    invited_.clear();
    asking_.clear();
    host_id_ = 0;
    hosting_ = false;
    answer_ = 0;
    player_number_ = 0;
    machine_count_ = 0;
    host_address_ = 0;
    tell_soon();
}

void multiplayer_lobby::reset_session() { end_session(true); }

void multiplayer_lobby::end_session(bool tells_host_no)
{
    {
        std::lock_guard hold(peers_lock_);
        // A player who leaves the host it allowed says no to it, so that its invitation does not come straight back
        // as if nothing had happened; the host asking anew shows it again.
        if (tells_host_no && !hosting_ && answer_ == 2 && host_id_ != 0 && !holds(declined_, host_id_))
            declined_.push_back(host_id_);
        // Comes after the refusal is noted, because it zeroes the host_id_ and answer_ that the
        // test above reads.
        leave_session_locked();
    }
    {
        std::lock_guard hold(game_lock_);
        failed_start_.reset();
    }
    session_ended_ = false;
}

// On the machine that chose the game this gives the choice up. On a guest it keeps the reason with
// the host and the number of the choice taken, so the report belongs to that choice and not a
// later one. It does nothing when no game is chosen or no host is followed.
void multiplayer_lobby::report_start_failure(const std::string& reason)
{
    if (hosting_ || chose_game_) {
        clear_game_choice();
        return;
    }
    uint64_t host;
    {
        std::lock_guard hold(peers_lock_);
        host = host_id_;
    }
    if (!game_chosen_ || host == 0) return;
    {
        std::lock_guard hold(game_lock_);
        failed_start_ = failed_start{host, last_choice_taken_, cut_utf8_bytes(reason, max_failure_text)};
        // A game not yet fetched by take_launch_game must not start after its failure is reported.
        launch_game_.clear();
    }
    expected_count_ = 0;
    game_chosen_ = 0;
    tell_soon();
}

std::optional<multiplayer_lobby::start_failure> multiplayer_lobby::game_start_failure() const
{
    std::lock_guard hold(game_lock_);
    if (start_failures_.empty()) return std::nullopt;
    return start_failures_.front();
}

// Does nothing unless this machine hosts as player 1. The name is cut to 31 bytes and the count
// held to 2 to 8, so asking for 12 stores 8.
void multiplayer_lobby::choose_game(const std::string& short_name, int count)
{
    if (!hosting_ || player_number_ != 1 || short_name.empty()) return;
    {
        std::lock_guard hold(game_lock_);
        chosen_game_ = short_name.substr(0, 31);
        chosen_count_ = std::clamp(count, 2, 8);
    }
    // Raised after the name and count are stored, so whoever sees the new number finds the new
    // game behind it.
    choice_counter_.fetch_add(1);
    {
        std::lock_guard hold(game_lock_);
        start_failures_.clear();
    }
    // The machines numbered now that the count keeps; the lobby thread adds any numbered with the choice.
    expected_count_ = std::min(std::clamp(count, 2, 8), static_cast<int32_t>(clamp_count(machine_count_)));
    chose_game_ = true;
    // Set last: cabinet_left_game tests this first and then relies on expected_count_ and
    // chose_game_ being those of this choice.
    game_chosen_ = 1;
    tell_soon();
}

void multiplayer_lobby::clear_game_choice()
{
    {
        std::lock_guard hold(game_lock_);
        chosen_game_.clear();
        launch_game_.clear();
        start_failures_.clear();
    }
    // Zeroed before end_session drops machine_count_ to 0; otherwise a host polling
    // cabinet_left_game in between would take that drop for a machine leaving.
    expected_count_ = 0;
    game_chosen_ = 0;
    chose_game_ = false;
    end_session(false);
}

bool multiplayer_lobby::left_out() const
{
    std::lock_guard hold(game_lock_);
    return left_out_.has_value();
}

std::optional<multiplayer_lobby::left_out_notice> multiplayer_lobby::take_left_out()
{
    std::lock_guard hold(game_lock_);
    return std::exchange(left_out_, std::nullopt);
}

bool multiplayer_lobby::has_launch_game() const
{
    std::lock_guard hold(game_lock_);
    return !launch_game_.empty();
}

std::optional<std::string> multiplayer_lobby::take_launch_game()
{
    std::lock_guard hold(game_lock_);
    if (launch_game_.empty()) return std::nullopt;
    std::string game = std::move(launch_game_);
    // A moved-from string has no promised content, and empty is what marks that no game waits.
    launch_game_.clear();
    return game;
}

bool multiplayer_lobby::other_version_heard() const
{
    const int64_t at = other_version_at_;
    return at != 0 && steady_ns() - at < other_version_kept;
}

bool multiplayer_lobby::cabinet_left_game() const
{
    if (!game_chosen_) return false;
    if (hosting_ || chose_game_) {
        const int32_t expected = expected_count_;
        // The host compares places: 3 expected and 2 numbered means one has gone. An expected
        // count of 0 or 1 has nobody to lose.
        return expected > 1 && static_cast<int64_t>(machine_count_) < expected;
    }
    std::lock_guard hold(peers_lock_);
    for (const lobby_peer& each : peers_)
        if (each.id == host_id_) return each.invite != 1;
    return true;
}

int multiplayer_lobby::send_data(const void* bytes, std::size_t length)
{
    const int fd = socket_;
    if (length == 0 || length > max_payload || !bytes || fd < 0) return 0;
    // The initialiser zeroes the rest of the buffer. The whole buffer is sent whatever the
    // payload's size, so the length at byte 6 tells where the data ends.
    uint8_t datagram[data_size] = {'W', 'A', 'L', '3', data_version};
    put_le(datagram + 6, length, 2);
    put_le(datagram + 8, peer_id_, 8);
    std::memcpy(datagram + data_at, bytes, length);
    struct target {
        endpoint to;
        uint64_t token;
    };
    std::vector<target> targets;
    {
        std::lock_guard hold(peers_lock_);
        for (const lobby_peer& each : peers_) {
            // Only a machine this one has made copies for can tell its data from another's.
            const auto echo = data_echoes_.find(each.id);
            if (each.player_number != 0 && echo != data_echoes_.end())
                targets.push_back({{each.address, each.port ? each.port : lobby_port}, echo->second});
        }
    }
    // Sent from a copied list, so peers_lock_ is not held during socket calls. Only the token
    // differs between machines and is rewritten for each. The result counts machines addressed,
    // not deliveries.
    for (const target& each : targets) {
        put_le(datagram + data_echo_at, each.token, 8);
        net::send_datagram(fd, datagram, sizeof datagram, each.to.first, each.to.second);
    }
    return static_cast<int>(targets.size());
}

void multiplayer_lobby::tell_soon()
{
    // Set before the wake-up goes out, so the woken thread finds it. With no socket open yet, the
    // flag alone remains.
    tell_now_ = true;
    // An empty datagram to its own socket ends the thread's wait; every kind it handles is longer.
    const int fd = socket_;
    const uint16_t port = bound_port_;
    if (fd >= 0 && port != 0) net::send_datagram(fd, "", 0, net::loopback_address(), port);
}

void multiplayer_lobby::set_message_handler(message_handler handler)
{
    std::lock_guard hold(handler_lock_);
    message_handler_ = std::move(handler);
}

void multiplayer_lobby::start_stun_resolver()
{
    // The exchange lets one caller through, so stun_thread_ is assigned once; assigning over a
    // running std::thread would end the program.
    if (stun_started_.exchange(true)) return;
    stun_thread_ = std::thread([this] { stun_resolver(); });
}

void multiplayer_lobby::stun_resolver()
{
    std::vector<uint32_t> addresses;
    std::vector<uint16_t> ports;
    for (const stun_server& server : stun_servers()) {
        if (stop_) return;
        // Both lists grow together, so one index gives a server's address and port; a name that
        // does not resolve is in neither.
        if (const auto address = net::resolve_ipv4(server.host)) {
            addresses.push_back(*address);
            ports.push_back(server.port);
        }
    }
    {
        std::lock_guard hold(stun_lock_);
        stun_addresses_ = std::move(addresses);
        stun_ports_ = std::move(ports);
    }
    // Raised after the lists are in place, even when they are empty; a resolver stopped early
    // never raises it.
    stun_resolved_ = true;
}

void multiplayer_lobby::append_relayed_lines(uint64_t id, uint32_t first, const char* text, std::size_t length)
{
    if (length == 0 || !text || id == 0) return;
    std::vector<std::string> lines;
    std::string piece;
    for (std::size_t i = 0; i < length; ++i) {
        // A last piece without a newline counts as a line too, and zero bytes are dropped.
        if (text[i] == '\n') {
            lines.push_back(std::move(piece));
            piece.clear();
        } else if (text[i] != '\0') {
            piece += text[i];
        }
    }
    if (!piece.empty()) lines.push_back(std::move(piece));
    if (lines.empty()) return;

    std::lock_guard hold(peers_lock_);
    if (!peer_logs_.count(id) && peer_logs_.size() >= max_log_machines) {
        // Room for a new machine: forget the one heard from longest ago.
        const auto oldest = std::min_element(log_heard_.begin(), log_heard_.end(),
                                             [](const auto& a, const auto& b) { return a.second < b.second; });
        peer_logs_.erase(oldest->first);
        next_log_line_.erase(oldest->first);
        // Erased last, because the two erasures above read the id from this entry.
        log_heard_.erase(oldest);
    }
    std::deque<std::string>& queue = peer_logs_[id];
    int64_t& expected = next_log_line_[id];
    log_heard_[id] = ++log_batches_;
    // Worked out in 64 bits, so a first line number near the 32-bit limit does not wrap.
    const int64_t end = int64_t(first) + static_cast<int64_t>(lines.size());
    std::size_t skip = 0;
    if (!queue.empty()) {
        if (end - expected < 1) return;
        if (int64_t(first) > expected)
            queue.push_back("... " + std::to_string(int64_t(first) - expected) + " line(s) lost in transit ...");
        else
            skip = static_cast<std::size_t>(expected - int64_t(first));
    }
    for (std::size_t i = skip; i < lines.size(); ++i) queue.push_back(std::move(lines[i]));
    expected = end;
    while (queue.size() > max_log_lines) queue.pop_front();
}

multiplayer_lobby::thread_state& multiplayer_lobby::receiving_state()
{
    if (!receiving_) {
        receiving_ = std::make_unique<thread_state>();
        // The same key as the lobby's own, so token_for and the dispatch agree on every token.
        receiving_->token_key = token_key_;
        reload_local_interfaces(receiving_->scan);
    }
    return *receiving_;
}

uint64_t multiplayer_lobby::token_for(uint64_t id, uint32_t address, uint16_t port)
{
    if (lobby_thread_.joinable()) return 0;
    return receiving_state().token(id, address, port);
}

void multiplayer_lobby::receive(const uint8_t* bytes, std::size_t length, uint32_t address, uint16_t port)
{
    if (lobby_thread_.joinable()) return;  // the thread owns the receiving side
    // receiving_state() also creates the state on first use, which the dereference below depends
    // on. The clock is set for each datagram because no thread loop advances it here.
    receiving_state().now = steady_ns();
    dispatch(*receiving_, bytes, length, address, port);
}
