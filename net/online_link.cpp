/*
 * Passes user actions to a worker thread and gives its results back as copies. An action becomes
 * an online_request in a queue; run() calls turn() repeatedly, which empties the queue, then goes
 * through sign-in, token, registration and profile before the lobby and friends work. The set,
 * publish and clear functions store results that the snapshot getters read, with mutex_ guarding
 * the queue and those fields. The threads start only when the client is configured, and the
 * destructor stops and joins them.
 */
#include "net/online_link.h"

#include "net/account_service.h"
#include "net/network_text.h"
#include "net/online_worker.h"
#include "net/multiplayer_lobby.h"
#include "net/secret_store.h"

#include <chrono>
#include <cstdio>
#include <utility>

// This is the wall clock, which can be set forward or back, so the difference of two readings is
// not strictly elapsed time.
int64_t system_clock_seconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void wipe_secret(std::string& text)
{
    // Writing through a volatile pointer keeps the compiler from dropping the zeroing as dead
    // stores before clear(). Only the bytes of this string are covered, not copies made elsewhere.
    volatile char* bytes = text.data();
    for (std::size_t i = 0; i < text.size(); ++i) bytes[i] = 0;
    text.clear();
}

std::string mask_email(const std::string& email)
{
    if (email.empty()) return email;
    const std::size_t at = email.find('@');
    // The number of stars is fixed, so the length of the name stays hidden: "pat@host" becomes
    // "p***@host", and "pat" without an "@" becomes "p***".
    return email.substr(0, 1) + "***" + (at == std::string::npos ? std::string() : email.substr(at));
}

online_link::online_link(multiplayer_lobby& lobby) : online_link(lobby, system_clock_seconds, make_system_secret_store())
{
}

online_link::online_link(multiplayer_lobby& lobby, online_clock clock, std::unique_ptr<secret_store> store)
    : lobby_(lobby), clock_(std::move(clock)), store_(std::move(store))
{
    if (!online_configured()) {
        status_text_ = network_support_available() ? "This build is not pointed at a Firebase project."
                                                   : "This build has no network support (no libcurl).";
        return;
    }
    // No lock is needed for these two writes because no other thread exists yet. The threads start
    // last, when the members they use are already set.
    state_ = 1;
    status_text_ = "Not signed in.";
    worker_ = std::thread([this] { run(); });
    event_thread_ = std::thread([this] { event_loop(); });
}

online_link::~online_link()
{
    {
        std::lock_guard hold(mutex_);
        // Set under the mutex because wait_for_work() tests it there; otherwise the change and its
        // wake-up could fall between that test and the sleep, and the join would wait for the
        // timeout.
        stop_ = true;
    }
    wake_.notify_all();
    // Neither thread is joinable when the constructor returned early.
    if (worker_.joinable()) worker_.join();
    if (event_thread_.joinable()) event_thread_.join();
    // Requests the worker never took may still hold a password in text2. With both threads joined,
    // the queue can be walked without the lock.
    for (online_request& request : requests_) wipe_secret(request.text2);
}

// --- requests ---

namespace {
online_request make_request(online_request_kind kind, std::string text1 = {}, std::string text2 = {},
                            std::string text3 = {}, int32_t number = 0, bool flag = false)
{
    // The kind is stored as a plain integer, and turn() casts it back to choose the handler.
    return online_request{static_cast<int32_t>(kind), std::move(text1), std::move(text2), std::move(text3), number,
                          flag};
}
} // namespace

void online_link::enqueue(online_request&& request) { requests_.push_back(std::move(request)); }

void online_link::post(online_request request)
{
    {
        std::lock_guard hold(mutex_);
        enqueue(std::move(request));
    }
    wake_.notify_all();
}

void online_link::create_account(std::string display_name, std::string email, std::string password,
                                 bool stay_signed_in)
{
    // The email travels in text1, the password in text2 and the display name in text3. The
    // destructor relies on the password being in text2.
    online_request request = make_request(online_request_kind::create_account, std::move(email), std::move(password),
                                          std::move(display_name), 0, stay_signed_in);
    wipe_secret(password);
    post(std::move(request));
}

void online_link::sign_in(std::string email, std::string password, bool stay_signed_in)
{
    online_request request =
        make_request(online_request_kind::sign_in, std::move(email), std::move(password), {}, 0, stay_signed_in);
    wipe_secret(password);
    post(std::move(request));
}

void online_link::sign_out() { post(make_request(online_request_kind::sign_out)); }
void online_link::forget_machine() { post(make_request(online_request_kind::forget_machine)); }

void online_link::host_lobby(bool open_to_anyone, std::string game, std::string game_title, int32_t machines,
                             std::string mode)
{
    post(make_request(online_request_kind::host_lobby, std::move(game), std::move(mode),
          std::move(game_title), machines, open_to_anyone));
}

void online_link::join_lobby(std::string lobby_id)
{
    post(make_request(online_request_kind::join_lobby, std::move(lobby_id)));
}
void online_link::leave_lobby() { post(make_request(online_request_kind::leave_lobby)); }
void online_link::refresh_lobby_list() { post(make_request(online_request_kind::refresh_lobby_list)); }
void online_link::refresh_friends_now() { post(make_request(online_request_kind::refresh_friends)); }
void online_link::ask_friend(std::string name)
{
    post(make_request(online_request_kind::ask_friend, std::move(name)));
}
void online_link::answer_friend_request(std::string uid, bool accept)
{
    post(make_request(online_request_kind::answer_friend_request, std::move(uid), {}, {}, 0, accept));
}
void online_link::start_lobby_game() { post(make_request(online_request_kind::start_lobby_game)); }

void online_link::set_installed_games(std::vector<std::string> games)
{
    {
        std::lock_guard hold(mutex_);
        // The comparison includes order, so the same games listed differently count as a change.
        // An equal list leaves the dirty flag as it was.
        if (games == installed_games_) return;
        installed_games_ = std::move(games);
        machine_record_dirty_ = true;
    }
    wake_.notify_all();
}

void online_link::set_friends_screen_open(bool open)
{
    // exchange() returns the previous value, so repeating the current setting wakes nobody.
    if (friends_screen_open_.exchange(open) != open) wake_.notify_all();
}

// --- snapshots ---

#define VELK_LOCKED_COPY(type, name, member) \
    type online_link::name() const           \
    {                                        \
        std::lock_guard hold(mutex_);        \
        return member;                       \
    }
// Each getter locks by itself and returns a copy made before the lock is released. Two getters
// called in a row may therefore show different moments.
VELK_LOCKED_COPY(std::string, status_text, status_text_)
VELK_LOCKED_COPY(std::string, email, email_)
VELK_LOCKED_COPY(std::string, display_name, display_name_)
VELK_LOCKED_COPY(std::string, lobby_code, lobby_code_)
VELK_LOCKED_COPY(std::string, lobby_game, lobby_game_)
VELK_LOCKED_COPY(std::string, lobby_game_name, lobby_game_name_)
VELK_LOCKED_COPY(std::string, registered_machine_name, registered_machine_name_)
VELK_LOCKED_COPY(int32_t, lobby_places, lobby_places_)
VELK_LOCKED_COPY(bool, is_lobby_host, lobby_is_host_)
VELK_LOCKED_COPY(bool, lobby_starting, lobby_starting_)
VELK_LOCKED_COPY(int32_t, lobby_port_base, lobby_port_base_)
VELK_LOCKED_COPY(std::vector<friend_record>, friends, friends_)
VELK_LOCKED_COPY(std::vector<lobby_summary>, lobby_list, lobby_list_)
VELK_LOCKED_COPY(std::vector<lobby_member>, lobby_members, lobby_members_)
#undef VELK_LOCKED_COPY

online_status online_link::status() const
{
    std::lock_guard hold(mutex_);
    return {state_.load(), status_text_};
}

std::string online_link::peer_address() const
{
    std::lock_guard hold(mutex_);
    // The first other member with an address is chosen, its LAN address before its public one. A
    // member with neither is passed over, and the result is empty when nobody qualifies.
    for (const lobby_member& member : lobby_members_) {
        if (member.uid == lobby_uid_) continue;
        if (!member.lan_ip.empty()) return member.lan_ip;
        if (!member.public_ip.empty()) return member.public_ip;
    }
    return {};
}

std::optional<lobby_summary> online_link::take_lobby_invitation()
{
    std::lock_guard hold(mutex_);
    std::optional<lobby_summary> taken = std::move(opened_lobby_);
    // A moved-from optional still counts as holding a value, so without the reset the next call
    // would return a hollow invitation.
    opened_lobby_.reset();
    return taken;
}

// --- for the threads ---

void online_link::print_status(const std::string& text)
{
    // email() takes mutex_, so the caller must not hold it. The search resumes one character past
    // each replacement, so the masked text, which starts with the same letter, is not matched
    // again at that spot.
    std::string shown = text;
    const std::string address = email();
    if (!address.empty())
        for (std::size_t at = shown.find(address); at != std::string::npos; at = shown.find(address, at + 1))
            shown.replace(at, address.size(), mask_email(address));
    std::printf("VELK online: %s\n", clean_network_text(shown).c_str());
}

void online_link::set_state(online_state state, std::string text)
{
    online_state old = 0;
    bool applied = false;
    std::string printed;
    {
        // The state changes under the lock with its text, so a locked reading has both or neither.
        std::lock_guard hold(mutex_);
        old = state_.exchange(state);
        // Copied before text is moved below, and printed only after the lock is released because
        // print_status() locks mutex_ itself. State 6 is printed even when it repeats.
        if (state != old || state == 6) printed = text;
        const int64_t last = last_status_time_.load();
        // An unchanged state may not replace a message from set_status() for 20 seconds. With a
        // message stamped at 100, a repeat at 115 leaves it alone and one at 120 replaces it; a
        // changed state replaces it at once.
        applied = state != old || last == 0 || now() - last >= 20;
        if (applied) status_text_ = std::move(text);
    }
    if (state != old || state == 6) print_status(printed);
    std::fflush(stdout);
    if (applied) bump_revision();
}

void online_link::set_status(std::string text)
{
    print_status(text);
    std::fflush(stdout);
    // This stamp starts the 20 seconds during which set_state() keeps the text for a repeated
    // state.
    last_status_time_ = now();
    {
        std::lock_guard hold(mutex_);
        status_text_ = std::move(text);
    }
    bump_revision();
}

void online_link::wait_for_work(int milliseconds)
{
    std::unique_lock hold(mutex_);
    // The predicate is tested before sleeping, so a request queued earlier ends the wait at once,
    // and a wake-up with neither a stop nor a request goes back to sleep for the remaining time.
    wake_.wait_for(hold, std::chrono::milliseconds(milliseconds), [this] { return stop_.load() || !requests_.empty(); });
}

void online_link::set_account_names(std::optional<std::string> email, std::optional<std::string> display_name)
{
    std::lock_guard hold(mutex_);
    // A missing value leaves the name as it is, while a present but empty one clears it.
    if (email) email_ = std::move(*email);
    if (display_name) display_name_ = std::move(*display_name);
}

void online_link::clear_lobby_and_friends()
{
    std::lock_guard hold(mutex_);
    lobby_code_.clear();
    lobby_members_.clear();
    friends_.clear();
    opened_lobby_.reset();
    lobby_game_.clear();
    lobby_game_name_.clear();
    lobby_places_ = 0;
    lobby_is_host_ = false;
    lobby_starting_ = false;
    lobby_port_base_ = 0;
}

std::vector<std::string> online_link::installed_games() const
{
    std::lock_guard hold(mutex_);
    return installed_games_;
}

bool online_link::take_installed_games_changed()
{
    std::lock_guard hold(mutex_);
    // Reading and clearing under one lock means a change made just afterwards sets the flag again
    // and is not lost.
    return std::exchange(machine_record_dirty_, false);
}

void online_link::set_registered_machine_name(std::string name)
{
    std::lock_guard hold(mutex_);
    registered_machine_name_ = std::move(name);
}

void online_link::publish_friends(std::vector<friend_record> records)
{
    {
        std::lock_guard hold(mutex_);
        // After the swap the old list belongs to the parameter, so it is freed after the lock is
        // released.
        friends_.swap(records);
    }
    bump_revision();
}

std::vector<std::string> online_link::accepted_friend_uids() const
{
    std::lock_guard hold(mutex_);
    std::vector<std::string> uids;
    for (const friend_record& record : friends_)
        if (record.accepted) uids.push_back(record.uid);
    return uids;
}

void online_link::publish_lobby_list(std::vector<lobby_summary> lobbies, std::optional<lobby_summary> invitation)
{
    {
        std::lock_guard hold(mutex_);
        lobby_list_.swap(lobbies);
        // Without a new invitation, one not yet taken stays in place.
        if (invitation) opened_lobby_ = std::move(invitation);
    }
    bump_revision();
}

void online_link::clear_account()
{
    std::lock_guard hold(mutex_);
    email_.clear();
    display_name_.clear();
    friends_.clear();
    opened_lobby_.reset();
}

// --- threads ---

void online_link::run()
{
    online_worker worker(*this, *store_);
    worker.saved = read_cloud_credentials(*store_);
    // The saved email is shown before any sign-in has run; the display name is left untouched.
    if (!worker.saved.email.empty()) set_account_names(worker.saved.email, std::nullopt);
    has_saved_account_ = !worker.saved.refresh_token.empty();
    while (!stop_) {
        turn(worker);
        // Turns that returned early are counted too.
        turns_.fetch_add(1);
    }
    lobby_.set_remote_peers({});
}

void online_link::turn(online_worker& worker)
{
    std::deque<online_request> taken;
    {
        std::lock_guard hold(mutex_);
        // The whole queue is taken at once so that the handlers run without the lock; callers can
        // go on posting, and those requests wait for the next turn.
        taken.swap(requests_);
    }
    for (online_request& request : taken) {
        switch (static_cast<online_request_kind>(request.kind)) {
        case online_request_kind::create_account:
        case online_request_kind::sign_in: store_sign_in_request(worker, std::move(request)); break;
        // The "::" is needed here and below: inside this class the bare name finds the member
        // function, which only posts a request.
        case online_request_kind::sign_out: ::sign_out(worker); break;
        case online_request_kind::forget_machine: ::forget_machine(worker); break;
        default: record_lobby_request(worker, std::move(request)); break;
        }
    }
    const int64_t now_seconds = now();
    const bool screen_open = friends_screen_open_.load();
    worker.in_game = lobby_.ready() == 1;
    if (screen_open != worker.friends_screen_seen_open) {
        worker.friends_screen_seen_open = screen_open;
        if (screen_open) {
            worker.next_friend_refresh = 0;
            worker.next_lobby_list_refresh = 0;
            if (now_seconds < worker.backoff_end) {
                wait_for_work(500);
                return;
            }
        }
    }
    // Requests were handed out above this test, so a sign-out is still handled during a backoff,
    // while the steps below wait until it ends.
    if (now_seconds < worker.backoff_end) {
        wait_for_work(500);
        return;
    }
    // Each step needs the one before it, and a false result ends the turn. That skips the resets
    // at the bottom, so the asked flags and friend answers remain for a later turn.
    if (worker.sign_in.present && !sign_in_step(worker)) return;
    if (!token_upkeep(worker)) return;
    if (!worker.registered && !registration_step(worker)) return;
    if (!worker.profile_published && !worker.saved.uid.empty()) profile_step(worker);
    online_work(worker);

    // The condition groups as (no lobby or machines found) ? 500 : 200, so the short wait applies
    // only in a lobby whose machines have not been found yet.
    wait_for_work(worker.current_lobby_id.empty() || lobby_.found_machines() ? 500 : 200);
    // Requests posted during the wait are still in requests_, so these resets affect only what
    // this turn has already worked on.
    worker.lobby_list_asked = false;
    worker.leave_asked = false;
    worker.host_asked = false;
    worker.friend_answers.clear();
    worker.registered = true;
    drop_sign_in_request(worker);
}
