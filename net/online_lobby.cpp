/*
 * Turns the lobby service's JSON into lobby records and keeps the current lobby that online_link
 * holds. A lobby object goes into apply_lobby, which decodes it without the lock, swaps the fields
 * in under mutex_, then hands the other members' addresses to the multiplayer lobby and sets the
 * status. The decoders put defaults in place of missing or mistyped members instead of failing.
 * Lobby events are counted together with the lobby id they named, so an answer that was asked for
 * before a newer event can be recognised and held back.
 */
#include "net/online_lobby.h"

#include "net/firestore_values.h"
#include "net/multiplayer_lobby.h"
#include "net/network_text.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <utility>

using nlohmann::json;

int64_t json_number_member(const json& object, const std::string& member)
{
    if (!object.is_object()) return 0;
    auto found = object.find(member);
    if (found == object.end()) return 0;
    // The unsigned case comes first because nlohmann's is_number_integer is also true for unsigned
    // values; read as signed, one above the int64 maximum would come out negative.
    if (found->is_number_unsigned()) {
        const uint64_t value = found->get<uint64_t>();
        return value > uint64_t(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                                      : static_cast<int64_t>(value);
    }
    if (found->is_number_integer()) return found->get<int64_t>();
    if (found->is_number_float()) {
        const double value = found->get<double>();
        if (!(value == value)) return 0;
        // 9.2e18 lies just under 2^63 (about 9.223e18), so what passes both tests fits the cast,
        // which is undefined for a double out of range. 1e19 gives the int64 maximum, and -3.7
        // becomes -3.
        if (value >= 9.2e18) return std::numeric_limits<int64_t>::max();
        if (value <= -9.2e18) return std::numeric_limits<int64_t>::min();
        return static_cast<int64_t>(value);
    }
    return 0;
}

namespace {

// Only a real JSON false gives false; a missing member, a null or a 0 counts as true.
bool bool_member_or_true(const json& object, const std::string& member)
{
    if (!object.is_object()) return true;
    auto found = object.find(member);
    return found == object.end() || !found->is_boolean() || found->get<bool>();
}

// Holds to the nearest limit, where a plain cast would wrap: 4294967298 becomes 2147483647, not 2.
int32_t clamp_to_int32(int64_t value)
{
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                     std::numeric_limits<int32_t>::max()));
}

// A port outside 1-65535 is no port (0), never wrapped into range.
uint16_t port_member(const json& object, const std::string& member)
{
    const int64_t value = json_number_member(object, member);
    return value >= 1 && value <= 65535 ? static_cast<uint16_t>(value) : 0;
}

// Address pairs of the other members, public first, each pair once.
std::vector<multiplayer_lobby::endpoint> member_addresses(const std::vector<lobby_member>& members,
                                                          const std::string& own_uid)
{
    std::vector<multiplayer_lobby::endpoint> pairs;
    auto add = [&](const std::string& text, uint16_t port) {
        in_addr parsed{};
        // inet_pton returns 1 only for dotted IPv4 text, so host names and IPv6 addresses drop out
        // here.
        if (text.empty() || port == 0 || ::inet_pton(AF_INET, text.c_str(), &parsed) != 1) return;
        if (parsed.s_addr == 0) return;
        const multiplayer_lobby::endpoint pair{parsed.s_addr, port};
        // Address and port are compared together, so two machines behind one router with different
        // public ports stay two pairs.
        if (std::find(pairs.begin(), pairs.end(), pair) == pairs.end()) pairs.push_back(pair);
    };
    for (const lobby_member& member : members) {
        if (member.uid == own_uid) continue;
        add(member.public_ip, member.public_port);
        add(member.lan_ip, member.lan_port);
    }
    return pairs;
}

} // namespace

lobby_summary decode_lobby_summary(const json& lobby)
{
    lobby_summary summary;
    if (!lobby.is_object()) return summary;
    summary.id = json_string_member(lobby, "id");
    summary.host = json_string_member(lobby, "host");
    summary.game_title = json_string_member(lobby, "gameName");
    if (summary.game_title.empty()) summary.game_title = json_string_member(lobby, "game");
    // The lobby list gives "members" as a number. A current lobby gives an array, which reads as 0
    // here; apply_lobby decodes that array itself.
    summary.members = clamp_to_int32(json_number_member(lobby, "members"));
    summary.places = clamp_to_int32(json_number_member(lobby, "places"));
    summary.open = bool_member_or_true(lobby, "open");
    return summary;
}

lobby_member decode_lobby_member(const json& member)
{
    lobby_member decoded;
    // Set before the type test, so a member that is no object also comes back as "connected".
    decoded.link_state = "connected";
    if (!member.is_object()) return decoded;
    decoded.uid = json_string_member(member, "uid");
    decoded.name = json_string_member(member, "name");
    decoded.public_ip = json_string_member(member, "publicIp");
    decoded.public_port = port_member(member, "publicPort");
    decoded.lan_ip = json_string_member(member, "lanIp");
    decoded.lan_port = port_member(member, "lanPort");
    decoded.node = clamp_to_int32(json_number_member(member, "node"));
    decoded.has_game = bool_member_or_true(member, "hasGame");
    decoded.rtt_ms = clamp_to_int32(json_number_member(member, "rttMs"));
    return decoded;
}

json parse_json_body(std::string_view text)
{
    // The last argument turns exceptions off: bad text gives a discarded value, which is swapped
    // for an empty object so that callers can look up members at once.
    json value = json::parse(text.begin(), text.end(), nullptr, false);
    return value.is_discarded() ? json::object() : value;
}

namespace {
constexpr std::size_t recent_lobby_events_kept = 16;
} // namespace

// The caller holds mutex_. The count is raised before it is stored, so the first event has number
// 1 and is newer than a count of 0 read before it.
void online_link::note_lobby_event(const std::string& lobby_id)
{
    recent_lobby_events_.emplace_back(++lobby_events_, lobby_id);
    while (recent_lobby_events_.size() > recent_lobby_events_kept) recent_lobby_events_.pop_front();
}

// Strictly greater, because the count itself was already reached before the call. With a count of
// 7, event 8 about the same lobby gives true; event 7, or event 8 about another lobby, does not.
bool online_link::lobby_event_since(uint64_t count, const std::string& lobby_id) const
{
    // Events older than those kept are not known any more: the answer then goes through as it would
    // have without the check, and the next event or answer puts the lobby right.
    for (const auto& [number, id] : recent_lobby_events_)
        if (number > count && id == lobby_id) return true;
    return false;
}

// Read this before sending a call whose answer goes to apply_lobby; read afterwards, it would hide
// the events that came in during the call.
uint64_t online_link::lobby_events_taken() const
{
    std::lock_guard hold(mutex_);
    return lobby_events_;
}

// True means the whole object was taken over. What the later steps need is copied out under the
// lock, so printing, seeding the peers and setting the state run without it.
bool online_link::apply_lobby(const json& lobby, bool go, std::optional<uint64_t> asked_after_event)
{
    const lobby_summary summary = decode_lobby_summary(lobby);
    std::vector<lobby_member> members;
    if (auto listed = lobby.find("members"); listed != lobby.end() && listed->is_array())
        for (const json& member : *listed) members.push_back(decode_lobby_member(member));
    const std::string game = json_string_member(lobby, "game");
    // A gameName that is not text reads as missing, like every other mistyped member.
    std::string title = game;
    // An empty gameName stays empty here, while decode_lobby_summary falls back to the short name
    // for it.
    if (auto named = lobby.find("gameName"); named != lobby.end() && named->is_string()) title = named->get<std::string>();
    const std::string host_uid = json_string_member(lobby, "hostUid");
    std::string state = "open";
    if (auto stated = lobby.find("state"); stated != lobby.end() && stated->is_string()) state = stated->get<std::string>();
    const int64_t port_base = json_number_member(lobby, "portBase");
    int32_t delay = 3;
    if (auto delayed = lobby.find("delayFrames"); delayed != lobby.end() && delayed->is_number())
        delay = clamp_to_int32(json_number_member(lobby, "delayFrames"));

    std::size_t old_count = 0;
    bool was_starting = false;
    std::string own_uid;
    std::string code;
    {
        std::lock_guard hold(mutex_);
        // Say the count was 4 when the call began and event 5 about this lobby was applied
        // meanwhile: the answer may be older and must not overwrite it. Without a count the test
        // is skipped.
        if (asked_after_event && lobby_event_since(*asked_after_event, summary.id)) {
            // The service sends no event about this machine's own change, so the answer is the only
            // news of its own entry: that much of it still stands.
            const auto is_own = [&](const lobby_member& member) { return member.uid == lobby_uid_; };
            const auto own = std::find_if(members.begin(), members.end(), is_own);
            // Nothing is touched unless the lobby is still the current one and the answer lists
            // this machine.
            if (lobby_uid_.empty() || lobby_code_ != summary.id || own == members.end()) return false;
            const auto standing = std::find_if(lobby_members_.begin(), lobby_members_.end(), is_own);
            if (standing != lobby_members_.end()) *standing = *own;
            else lobby_members_.push_back(*own);  // the event was older than this machine's joining
            bump_revision();  // the lobby screen redraws on it
            return false;
        }
        old_count = lobby_members_.size();
        was_starting = lobby_starting_;
        own_uid = lobby_uid_;
        lobby_code_ = summary.id;
        code = lobby_code_;
        lobby_game_ = game;
        lobby_game_name_ = title;
        lobby_places_ = std::clamp(summary.places, 2, 8);
        lobby_is_host_ = host_uid == own_uid;
        // Worked out anew each time, so a later object in state "open" without `go` clears the
        // flag again.
        lobby_starting_ = go || state == "starting" || state == "running";
        lobby_members_ = members;
        // A port base that would run past 65535 (or into the privileged ports) is no port base.
        lobby_port_base_ = port_base >= 1024 && port_base <= 65528 ? static_cast<int32_t>(port_base) : 0;
        // The seed keeps its low 32 bits instead of being clamped: 4294967297 becomes 1 and
        // 4294967295 becomes -1.
        lobby_seed_ = static_cast<int32_t>(json_number_member(lobby, "seed"));
        lobby_delay_frames_ = delay;
    }
    // Printed only when the number of members changes, since the same lobby is applied again on
    // each address answer.
    if (members.size() != old_count) {
        std::printf("VELK online: lobby %s has %zu machine(s) of %d\n", clean_network_text(code).c_str(), members.size(),
                    summary.places);
        std::fflush(stdout);
    }
    if (go && !was_starting) {
        std::printf("VELK online: the service says go - %zu machine(s)\n", members.size());
        std::fflush(stdout);
    }
    // An empty list is handed over too, so the peers of an earlier lobby do not linger. The status
    // counts addresses, not machines: one other machine with a public and a LAN address makes two.
    const std::vector<multiplayer_lobby::endpoint> pairs = member_addresses(members, own_uid);
    lobby_.set_remote_peers(pairs);
    if (pairs.empty()) set_state(5, "In a lobby. Waiting for another machine.");
    else set_state(5, "In a lobby. Connecting to " + std::to_string(pairs.size()) + " address(es).");
    return true;
}

// The peers and the online state are not touched here; leave_step resets both itself.
void online_link::end_current_lobby()
{
    std::lock_guard hold(mutex_);
    lobby_code_.clear();
    lobby_members_.clear();
    lobby_game_.clear();
    lobby_game_name_.clear();
    lobby_is_host_ = false;
    lobby_starting_ = false;
}

void online_link::leave_current_lobby()
{
    // end_current_lobby locks mutex_ itself, and a std::mutex must not be locked twice by one
    // thread, so the lock below is taken only after it returns.
    end_current_lobby();
    std::lock_guard hold(mutex_);
    lobby_port_base_ = 0;
}

// Members and game keep their old values until the next apply_lobby; after a "join" command the
// answer to address_step brings them.
void online_link::set_lobby_code(std::string code)
{
    std::lock_guard hold(mutex_);
    lobby_code_ = std::move(code);
}

void online_link::drop_lobby_code()
{
    std::lock_guard hold(mutex_);
    lobby_code_.clear();
    lobby_port_base_ = 0;
}
