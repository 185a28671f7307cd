/*
 * Does the signed-in work of the online client: registers this machine, keeps its presence
 * document fresh, polls it for commands, and carries out friend and lobby requests.
 * record_lobby_request only notes a request in the online_worker context; online_work then runs
 * the steps in a fixed order, and each step checks its own flag, id or due time there. Documents
 * are written through patch_document, lobby calls go through the session that online_link holds,
 * and results reach the screens through online_link. The context has no lock here, so one thread
 * at a time may use it. registration_step empties the published games hash, which brings the next
 * presence update forward.
 */
#include "net/online_worker.h"

#include "net/firestore_values.h"
#include "net/friends.h"
#include "net/network_text.h"
#include "net/multiplayer_lobby.h"
#include "net/online_identity.h"
#include "net/online_lobby.h"

#include <algorithm>
#include <cstdio>

using nlohmann::json;

namespace {

bool is_2xx(const http_response& response) { return response.status >= 200 && response.status < 300; }

std::string machine_path(const online_worker& context) { return "machines/" + context.saved.machine_id; }

bool in_game(const online_worker& context) { return context.in_game; }

// The friends screen's column wins over the in-game one.
int64_t schedule(const online_worker& context, int64_t screen_open, int64_t playing, int64_t otherwise)
{
    // With the 30, 120 and 45 of presence_update, an open friends screen gives 30 even during a
    // game, a game alone gives 120, and neither gives 45.
    if (context.friends_screen_seen_open) return screen_open;
    return in_game(context) ? playing : otherwise;
}

// Any value other than 1 and 2, 0 included, reads as available.
const char* presence_text(uint8_t ready)
{
    if (ready == 1) return "in_game";
    if (ready == 2) return "unavailable";
    return "available";
}

const char* nat_text(uint8_t kind)
{
    if (kind == 1) return "cone";
    if (kind == 2) return "symmetric";
    return "unknown";
}

// Without an endpoint the text is empty and the port 0. Both fields are sent all the same, so a
// lost address overwrites the old one instead of lingering in the document.
std::string endpoint_ip(const std::optional<multiplayer_lobby::endpoint>& at)
{
    return at ? ipv4_text(at->first) : std::string();
}
int64_t endpoint_port(const std::optional<multiplayer_lobby::endpoint>& at) { return at ? at->second : 0; }

// The fields a registration and a presence update share.
json shared_machine_fields(online_worker& context, const std::vector<std::string>& games)
{
    multiplayer_lobby& lobby = context.client.lobby();
    const auto lan = lobby.lan_endpoint();
    const int64_t now = context.client.now();
    return json{{"hostName", firestore_string(online_machine_name())},
                {"platform", firestore_string("linux")},
                {"buildHash", firestore_string(build_hash())},
                {"presence", firestore_string(presence_text(lobby.ready()))},
                {"lastSeen", firestore_timestamp(now)},
                {"games", firestore_string_array(games)},
                {"gamesHash", firestore_string(games_list_hash(games))},
                {"lanIp", firestore_string(endpoint_ip(lan))},
                {"lanPort", firestore_integer(endpoint_port(lan))},
                {"stunAt", firestore_timestamp(now)}};
}

http_response patch_document(online_worker& context, const std::string& path, json&& fields)
{
    // Firestore replaces the whole document when the path has no updateMask, as in
    // registration_step, and otherwise changes only the fields the mask names. A caller that
    // updates part of a document must therefore put the mask in the path.
    return cloud_request(context, http_method::patch, firestore_document_url(path),
                         dump_json(json{{"fields", std::move(fields)}}), true);
}

// False when the service's quota is used up: nothing more is sent for a while.
bool presence_update(online_worker& context)
{
    online_link& client = context.client;
    multiplayer_lobby& lobby = client.lobby();
    lobby.start_stun_resolver();
    const auto public_at = lobby.public_endpoint();
    const std::vector<std::string> games = client.installed_games();
    // Taken from the same copy of the list that is sent. If the games change during the request,
    // the stored hash no longer matches and online_work publishes again.
    const std::string hash = games_list_hash(games);
    json fields = shared_machine_fields(context, games);
    fields["publicIp"] = firestore_string(endpoint_ip(public_at));
    fields["publicPort"] = firestore_integer(endpoint_port(public_at));
    fields["natKind"] = firestore_string(nat_text(lobby.nat_state()));
    fields["currentLobbyId"] = firestore_string(context.current_lobby_id);
    // The mask names exactly the fields sent, so others such as `name`, `readerUids` and
    // `commandAck` keep their values. It begins
    // "?updateMask.fieldPaths=buildHash&updateMask.fieldPaths=currentLobbyId" and has to be built
    // before `fields` is moved away.
    std::string mask;
    for (auto field = fields.begin(); field != fields.end(); ++field)  // names in byte order
        mask += (mask.empty() ? "?updateMask.fieldPaths=" : "&updateMask.fieldPaths=") + field.key();
    const http_response answer = patch_document(context, machine_path(context) + mask, std::move(fields));

    const int64_t now = client.now();
    // The answer is not looked at; a profile write that fails is simply made again with the next
    // presence update.
    if (context.profile_published) {
        json online = {{"online", firestore_boolean(true)}, {"lastSeen", firestore_timestamp(now)}};
        patch_document(context,
                       "profiles/" + context.saved.uid + "?updateMask.fieldPaths=online&updateMask.fieldPaths=lastSeen",
                       std::move(online));
    }
    // The false return makes online_work end its turn before any further request, and backoff_end
    // is put 300 past the present time.
    if (answer.status == 429) {
        client.set_state(6, "VELK online has used up today's free quota.");
        context.backoff_end = now + 300;
        return false;
    }
    // After any other failure neither the hash nor the due time moves, so an update that was due
    // is still due on the next turn.
    if (is_2xx(answer)) {
        context.published_games_hash = hash;
        context.next_presence = now + schedule(context, 30, 120, 45);
        // In a lobby (5) the state stays, or this text would replace the lobby's.
        if (client.state() != 5) client.set_state(4, "Signed in.");
    }
    return true;
}

// Reads this machine's own document back for its registered name and for a command left in it. A
// command carries a number, `seq`; it is carried out when that number differs from the last one
// handled, then acknowledged by writing the number to `commandAck`.
void machine_poll(online_worker& context)
{
    online_link& client = context.client;
    const http_response answer =
        cloud_request(context, http_method::get, firestore_document_url(machine_path(context)), "", true);
    if (is_2xx(answer)) {
        const json document = parse_json_object(answer.body);
        const json name = document_field(document, "name");
        // Firestore wraps each value in an object that names its type, so a text arrives as
        // {"stringValue": "..."}; any other shape leaves the name as it was.
        if (name.is_object() && name.contains("stringValue") && name["stringValue"].is_string())
            client.set_registered_machine_name(name["stringValue"].get<std::string>());
        const json command = document_field(document, "command");
        // A map value holds its fields the way a document does.
        const json map = command.is_object() && command.contains("mapValue") ? command["mapValue"] : json();
        if (map.is_object() && map.contains("fields") && map["fields"].is_object()) {
            const int64_t seq = read_firestore_number(document_field(map, "seq"), 0);
            const std::string kind = read_firestore_string(document_field(map, "kind"), "");
            const std::string lobby_id = read_firestore_string(document_field(map, "lobbyId"), "");
            // A missing `seq` reads as 0 and means no command. The test is for a different number,
            // not a higher one, so a count that starts over is still obeyed.
            if (seq != 0 && seq != context.last_command) {
                // A "join" without a lobby id and an unknown kind change nothing but are still
                // acknowledged below.
                if (kind == "join" && !lobby_id.empty()) {
                    context.current_lobby_id = lobby_id;
                    client.set_lobby_code(lobby_id);
                    // Makes address_step due at the end of this same turn; its answer fills in the
                    // members and game of the lobby, of which only the code is known so far.
                    context.next_address_update = 0;
                } else if (kind == "leave") {
                    context.current_lobby_id.clear();
                    client.lobby().set_remote_peers({});
                    client.drop_lobby_code();
                }
                // Sent after the command has been carried out. Its own result is not checked:
                // last_command is set either way, so a lost acknowledgement does not make the
                // command run twice.
                patch_document(context, machine_path(context) + "?updateMask.fieldPaths=commandAck",
                               json{{"commandAck", firestore_integer(seq)}});
                client.bump_revision();
                context.last_command = seq;
            }
        }
    }
    // Set after a failed read as well, so a failure waits out the normal interval.
    context.next_machine_poll = client.now() + schedule(context, 5, 180, 30);
}

bool has_lobby_object(const json& answer)
{
    return answer.is_object() && answer.contains("lobby") && answer["lobby"].is_object();
}

void lobby_list_refresh(online_worker& context, int64_t now)
{
    online_link& client = context.client;
    if (!context.lobby_list_asked && now < context.next_lobby_list_refresh) return;
    std::string friends;
    // Builds "a,b,c" without a comma at either end; with no accepted friends the parameter is
    // empty.
    for (const std::string& uid : client.accepted_friend_uids()) friends += (friends.empty() ? "" : ",") + uid;
    const json answer = client.call_lobby_service("/api/lobbies?friends=" + form_encode(friends), json::object(), false);
    if (answer.is_object() && answer.contains("lobbies") && answer["lobbies"].is_array()) {
        std::vector<lobby_summary> kept;
        std::vector<std::string> ids;
        for (const json& entry : answer["lobbies"]) {
            lobby_summary summary = decode_lobby_summary(entry);
            // An entry without an id could not be joined, and the lobby this machine is already in
            // is not offered.
            if (summary.id.empty() || summary.id == context.current_lobby_id) continue;
            ids.push_back(summary.id);
            kept.push_back(std::move(summary));
        }
        // Keeps the set of seen ids from growing without end. Priming is undone with it, as
        // otherwise lobbies seen long ago would count as new and bring up an invitation.
        if (context.seen_lobbies.size() > 512) {
            context.seen_lobbies.clear();
            context.seen_lobbies_primed = false;
        }
        // In the first list every lobby is new, so it only primes the set; an invitation can come
        // from the second list on, and only while this machine is in no lobby.
        const bool announce = context.seen_lobbies_primed && context.current_lobby_id.empty();
        const std::string fresh = add_new_names(ids, context.seen_lobbies, announce);
        std::optional<lobby_summary> invitation;
        // The find_if result is used without a test for the end, which relies on `fresh` being one
        // of `ids`; each of those has its entry in `kept`. The entry is copied here, before `kept`
        // is moved out below.
        if (announce && !fresh.empty())
            invitation = *std::find_if(kept.begin(), kept.end(), [&](const lobby_summary& s) { return s.id == fresh; });
        client.publish_lobby_list(std::move(kept), std::move(invitation));
        context.seen_lobbies_primed = true;
    }
    // Set whether or not a list came back, so a failing service is not asked on every turn.
    context.next_lobby_list_refresh = now + (in_game(context) && !context.friends_screen_seen_open ? 300 : 10);
}

void ask_friend_step(online_worker& context)
{
    if (context.ask_name.empty() || context.saved.uid.empty()) return;
    online_link& client = context.client;
    // The name is taken out before the lookup, so each request is tried once, whatever comes of
    // it.
    const std::string name = std::exchange(context.ask_name, std::string());
    const std::string other = handle_lookup(context, name);
    if (other.empty()) return;
    const std::string& own = context.saved.uid;
    const std::string pair = friendship_id(own, other);
    // The two uids are stored smaller first, so the array is the same whichever of the two friends
    // asks.
    json fields = {{"members", firestore_string_array({std::min(own, other), std::max(own, other)})},
                   {"requesterUid", firestore_string(own)},
                   {"state", firestore_string("pending")},
                   {"createdAt", firestore_timestamp(client.now())}};
    // The exists=false condition makes Firestore refuse the write when the document is already
    // there. Without it, asking again would turn an accepted or declined friendship back to
    // pending.
    const http_response created =
        patch_document(context, "friendships/" + pair + "?currentDocument.exists=false", std::move(fields));
    if (is_2xx(created)) {
        client.set_status(name + " has been asked.");
    } else {
        // The refusal does not say how things stand, so the document is read to find out. If that
        // gives no state either, the error of the first write is the one shown.
        const http_response existing =
            cloud_request(context, http_method::get, firestore_document_url("friendships/" + pair), "", true);
        std::string state;
        if (is_2xx(existing))
            state = read_firestore_string(document_field(parse_json_object(existing.body), "state"), "");
        if (state == "accepted") client.set_status("You are already friends with " + name + ".");
        else if (state == "pending") client.set_status(name + " has already been asked.");
        else if (!state.empty()) client.set_status(name + " has said no to that already.");
        else client.set_status(cloud_error_text(created, "sending that request"));
    }
    // Lets friend_list_step, later in this turn, fetch the list without waiting for its due time.
    context.friends_asked = true;
}

void answer_friends_step(online_worker& context)
{
    if (context.friend_answers.empty()) return;
    online_link& client = context.client;
    for (const auto& [other, accept] : context.friend_answers) {
        json fields = {{"state", firestore_string(accept ? "accepted" : "declined")},
                       {"respondedAt", firestore_timestamp(client.now())}};
        // The mask limits the write to these two fields, so the members and the requester in the
        // document stay as they were.
        const http_response answer = patch_document(
            context,
            "friendships/" + friendship_id(context.saved.uid, other) +
                "?updateMask.fieldPaths=state&updateMask.fieldPaths=respondedAt",
            std::move(fields));
        if (!is_2xx(answer)) client.set_status(cloud_error_text(answer, "answering that request"));
    }
    // Failed answers are dropped too: the status tells of the failure, and the answer has to be
    // given again.
    context.friend_answers.clear();
    context.friends_asked = true;
}

void friend_list_step(online_worker& context, int64_t now)
{
    // Runs after the asking and answering steps, so a list they asked for already shows their
    // changes.
    if (context.saved.uid.empty() || (!context.friends_asked && now < context.next_friend_refresh)) return;
    context.next_friend_refresh = now + schedule(context, 20, 900, 120);
    refresh_friend_list(context, context.saved.uid);
    context.friends_asked = false;
}

// A create or join answer makes its lobby the current one; `events_before` as the call began.
bool enter_lobby(online_worker& context, const json& answer, uint64_t events_before)
{
    if (!has_lobby_object(answer)) return false;
    const json& lobby = answer["lobby"];
    // A false result only means that an event about this lobby got in first. The machine has
    // entered it all the same, so the id and game are noted in either case.
    context.client.apply_lobby(lobby, false, events_before);
    context.current_lobby_id = json_string_member(lobby, "id");
    context.current_lobby_game = json_string_member(lobby, "game");
    return true;
}

void host_step(online_worker& context)
{
    if (!context.host_asked) return;
    online_link& client = context.client;
    json readers = json::array();
    // The accepted friends go along as readers for a public lobby as well as for one limited to
    // friends.
    for (const std::string& uid : client.accepted_friend_uids()) readers.push_back(uid);
    const json body = {{"game", context.host_game},
                       {"gameName", context.host_title},
                       {"places", std::clamp(context.host_machines, 2, 8)},
                       {"mode", context.lobby_mode},
                       {"visibility", context.host_open ? "public" : "friends"},
                       {"readers", std::move(readers)}};
    // Has to be read before the call in the next line, so that an event arriving while the service
    // answers counts as newer than the answer.
    const uint64_t events_before = client.lobby_events_taken();
    if (!enter_lobby(context, client.call_lobby_service("/api/lobby/create", body, true), events_before)) return;
    std::printf("VELK online: hosting lobby %s\n", clean_network_text(context.current_lobby_id).c_str());
    std::fflush(stdout);
    // Has to follow enter_lobby, because apply_lobby sets a status of its own that this one with
    // the code replaces.
    client.set_state(5, "Lobby " + context.current_lobby_id + " - read this code out to whoever is joining.");
}

// Without a current lobby the request is left standing. host_step runs earlier in the turn, so
// hosting and starting noted together work in one turn.
void start_step(online_worker& context)
{
    if (!context.start_asked || context.current_lobby_id.empty()) return;
    // The game does not count as starting yet; that flag changes only when a lobby object that
    // says so reaches apply_lobby.
    const json answer = context.client.call_lobby_service("/api/lobby/start", json::object(), true);
    if (answer.is_object() && answer.contains("error") && answer["error"].is_string())
        std::printf("VELK online: the service would not start the game: %s\n",
                    clean_network_text(answer["error"].get<std::string>()).c_str());
    else
        std::printf("VELK online: asked the service to start %s\n", clean_network_text(context.current_lobby_id).c_str());
    std::fflush(stdout);
    context.start_asked = false;
}

void join_step(online_worker& context)
{
    if (context.join_id.empty()) return;
    // Taken out first, so a join that fails is not repeated on the next turn.
    const std::string id = std::exchange(context.join_id, std::string());
    const uint64_t events_before = context.client.lobby_events_taken();
    if (enter_lobby(context, context.client.call_lobby_service("/api/lobby/join", json{{"id", id}}, true),
                    events_before))
        context.next_address_update = 0;
}

void leave_step(online_worker& context)
{
    if (!context.leave_asked) return;
    online_link& client = context.client;
    // The service is told before the id is cleared. Its answer is not checked: this machine leaves
    // on its own side even when the call fails.
    if (!context.current_lobby_id.empty()) client.call_lobby_service("/api/lobby/leave", json::object(), true);
    context.current_lobby_id.clear();
    context.current_lobby_game.clear();
    client.lobby().set_remote_peers({});
    client.leave_current_lobby();
    client.set_state(4, "Left the lobby.");
}

// Reports this machine's addresses while it is in a lobby. The answer carries the lobby object, so
// this step also refreshes the member list and the peers between events.
void address_step(online_worker& context, int64_t now)
{
    if (context.current_lobby_id.empty() || now < context.next_address_update) return;
    online_link& client = context.client;
    multiplayer_lobby& lobby = client.lobby();
    lobby.start_stun_resolver();
    const auto public_at = lobby.public_endpoint();
    const auto lan = lobby.lan_endpoint();
    // When the lobby's game is not known, as after a "join" command, the machine counts as having
    // it.
    bool has_game = true;
    if (!context.current_lobby_game.empty()) {
        const std::vector<std::string> games = client.installed_games();
        has_game = std::find(games.begin(), games.end(), context.current_lobby_game) != games.end();
    }
    const json body = {{"publicIp", endpoint_ip(public_at)}, {"publicPort", endpoint_port(public_at)},
                       {"lanIp", endpoint_ip(lan)},          {"lanPort", endpoint_port(lan)},
                       {"hasGame", has_game},                {"rttMs", lobby.max_peer_rtt_ms()}};
    // An event can arrive while this call is under way; apply_lobby then takes only this machine's
    // own entry from the answer.
    const uint64_t events_before = client.lobby_events_taken();
    const json answer = client.call_lobby_service("/api/lobby/address", body, true);
    if (has_lobby_object(answer)) client.apply_lobby(answer["lobby"], false, events_before);
    else if (answer.empty()) context.current_lobby_id.clear();  // the service no longer has us in it
    // Every 2 until another machine is found, since addresses are still being traded, then 15, and
    // 60 during a game. The friends screen plays no part, so `schedule` is not used.
    context.next_address_update = now + (in_game(context) ? 60 : lobby.found_machines() ? 15 : 2);
}

} // namespace

// Only notes the request; no call is made here. A newer host, join or friend request replaces one
// still waiting, while answers to friend requests queue up. The account kinds fall through to the
// default and are ignored.
void record_lobby_request(online_worker& context, online_request&& request)
{
    switch (static_cast<online_request_kind>(request.kind)) {
    case online_request_kind::host_lobby:
        context.host_game = std::move(request.text1);
        context.host_title = std::move(request.text3);
        // Only the lower bound is held here; host_step clamps to 2 to 8, so 12 becomes 8 there.
        context.host_machines = std::max(request.number, 2);
        context.host_open = request.flag;
        // An empty mode keeps the one used last.
        if (!request.text2.empty()) context.lobby_mode = std::move(request.text2);
        context.host_asked = true;
        break;
    case online_request_kind::join_lobby: context.join_id = std::move(request.text1); break;
    case online_request_kind::leave_lobby: context.leave_asked = true; break;
    case online_request_kind::refresh_lobby_list: context.lobby_list_asked = true; break;
    case online_request_kind::refresh_friends: context.friends_asked = true; break;
    case online_request_kind::ask_friend: context.ask_name = std::move(request.text1); break;
    case online_request_kind::answer_friend_request:
        context.friend_answers.emplace_back(std::move(request.text1), request.flag);
        break;
    case online_request_kind::start_lobby_game: context.start_asked = true; break;
    default: break;
    }
}

// Writes the whole machine document without a mask, so whatever an earlier run left in it is
// replaced. The public address, NAT kind and lobby id start out blank and are filled in by
// presence_update.
bool registration_step(online_worker& context)
{
    online_link& client = context.client;
    const std::vector<std::string> games = client.installed_games();
    const int64_t now = client.now();
    json fields = shared_machine_fields(context, games);
    fields["ownerUid"] = firestore_string(context.saved.uid);
    fields["machineUid"] = firestore_string(context.saved.machine_id);
    fields["name"] = firestore_string(online_machine_name());
    fields["publicIp"] = firestore_string("");
    fields["publicPort"] = firestore_integer(0);
    fields["natKind"] = firestore_string("unknown");
    fields["diagnostics"] = firestore_map(json::object());
    fields["readerUids"] = firestore_string_array({context.saved.uid});
    fields["commandAck"] = firestore_integer(0);
    fields["currentLobbyId"] = firestore_string("");
    const http_response answer = patch_document(context, machine_path(context), std::move(fields));
    if (!is_2xx(answer)) {
        client.set_state(6, cloud_error_text(answer, "registering this machine"));
        // The wait uses the delay before it is doubled, and the delay stops at 60: starting from
        // 20, failures in a row wait 20, 40, 60 and 60.
        context.backoff_end = now + context.retry_delay;
        context.retry_delay = std::min<int64_t>(context.retry_delay * 2, 60);
        drop_sign_in_request(context);
        return false;
    }
    // Emptied so that the comparison in online_work finds a difference and publishes presence
    // without waiting for next_presence.
    context.published_games_hash.clear();
    std::printf("VELK online: this machine is registered as %s\n", context.saved.machine_id.c_str());
    std::fflush(stdout);
    // A machine already in a lobby keeps that state and its text.
    if (client.state() != 5) {
        const std::string email = client.email();
        client.set_state(4, email.empty() ? "Signed in." : "Signed in as " + email);
    }
    return true;
}

void online_work(online_worker& context)
{
    online_link& client = context.client;
    // Read once and passed to the timed steps, so they all compare against the start of the turn
    // however long the requests take.
    const int64_t now = client.now();
    if (!client.lobby_session_open() && !context.tokens.id_token.empty() && now >= context.next_session_attempt) {
        // Set before the attempt, so a failing service is tried at most once in 10. When it
        // succeeds, the lobby list is fetched later in this turn.
        context.next_session_attempt = now + 10;
        std::string name = client.display_name();
        if (name.empty()) name = client.email();
        if (client.open_lobby_session(context.tokens.id_token, name)) context.lobby_list_asked = true;
    }
    // Taking the mark clears it, so it is taken outside the condition. Inside, the || would skip
    // it whenever presence is already due, and the mark left standing would cause a second update
    // next turn.
    const bool games_changed = client.take_installed_games_changed();
    if (now >= context.next_presence || games_changed ||
        games_list_hash(client.installed_games()) != context.published_games_hash) {
        // The quota is used up, so the remaining steps are skipped; what they were asked to do
        // stays noted in the context.
        if (!presence_update(context)) return;
    }
    if (now >= context.next_machine_poll) machine_poll(context);

    lobby_list_refresh(context, now);
    ask_friend_step(context);
    answer_friends_step(context);
    // Comes before host_step, which sends the accepted friends as readers and so gets the list as
    // just refreshed.
    friend_list_step(context, now);
    host_step(context);
    start_step(context);
    join_step(context);
    leave_step(context);
    // Last, so that a lobby entered by a command, by hosting or by joining can get this machine's
    // addresses in the same turn, and one just left gets none.
    address_step(context, now);
}
