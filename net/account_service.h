// The account side of the online worker: `cloud_request` (every account and document call goes
// through it), the held tokens and their refresh, the texts shown when the services refuse, and
// the account steps of a worker turn. Everything here runs on the worker thread only.
#pragma once

#include "net/http.h"
#include "net/online_identity.h"
#include "net/online_link.h"

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct account_tokens {
    std::string id_token;
    std::string refresh_token;
    int64_t expiry = 0;  // seconds since 1970; 0 none
};

struct stored_sign_in {
    bool present = false;
    bool create = false;
    std::string email;
    std::string password;
    std::string name;
    bool stay_signed_in = false;
};

// The worker's own values (none shared with other threads).
struct online_worker {
    online_link& client;
    secret_store& store;
    account_tokens tokens;
    cloud_credentials saved;
    stored_sign_in sign_in;
    int64_t backoff_end = 0;
    int64_t retry_delay = 5;
    bool registered = false;
    bool profile_published = false;
    bool friends_screen_seen_open = false;
    bool in_game = false;  // the LAN lobby's ready value at the start of the turn
    int64_t next_friend_refresh = 0;
    int64_t next_lobby_list_refresh = 0;
    std::string current_lobby_id;
    std::set<std::string> seen_lobbies;
    bool seen_lobbies_primed = false;
    bool told_no_store = false;

    // Schedules (seconds since 1970, 0 due now).
    int64_t next_presence = 0;
    int64_t next_machine_poll = 0;
    int64_t next_session_attempt = 0;
    int64_t next_address_update = 0;
    std::string published_games_hash;
    int64_t last_command = 0;
    std::string current_lobby_game;

    // Lobby and friend requests as the turns take them.
    bool lobby_list_asked = false;
    bool leave_asked = false;
    bool host_asked = false;
    bool start_asked = false;
    bool friends_asked = false;
    std::string join_id;
    std::string ask_name;
    std::string lobby_mode = "simultaneous";
    std::string host_game;
    std::string host_title;
    int32_t host_machines = 2;
    bool host_open = false;
    std::vector<std::pair<std::string, bool>> friend_answers;

    online_worker(online_link& owner, secret_store& secrets) : client(owner), store(secrets) {}
    ~online_worker();
};

http_response cloud_request(online_worker& context, http_method method, const std::string& url,
                            const std::string& body, bool authorized);
// What to show for a failed answer; `what` names the action as it reads after "while" ("signing in", ...).
std::string cloud_error_text(const http_response& result, const std::string& what);
// "grant_type=refresh_token&refresh_token=" + the form-encoded token, to the token endpoint.
http_response post_token_refresh(online_worker& context);
std::string form_encode(const std::string& text);

// Writes the saved account; the first time the store cannot keep a token, says so once.
void save_account(online_worker& context);

// Kinds 0 and 1 as the worker takes them from the queue.
void store_sign_in_request(online_worker& context, online_request&& request);
void drop_sign_in_request(online_worker& context);

// Worker steps; false means the turn ends here.
bool sign_in_step(online_worker& context);
bool token_upkeep(online_worker& context);
void profile_step(online_worker& context);
// The other person's uid, or empty after setting the status text.
std::string handle_lookup(online_worker& context, const std::string& name);
void sign_out(online_worker& context);
void forget_machine(online_worker& context);
