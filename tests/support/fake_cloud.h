// A fake account, token and document service on 127.0.0.1:0 for tests: the account sign-up and
// sign-in calls, the token refresh, and Firestore-shaped documents kept in memory (with the
// ARRAY_CONTAINS query). The same server is a lobby service under "/api/": sessions for the id
// tokens it issued, lobbies, and per-session lobby events behind a held long poll. Every request
// is recorded whole; any path can be scripted to answer a given status and body, to hold the
// answer, or to drop the connection. One thread per connection; answers close the connection.
#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fake_cloud {

struct recorded_request {
    std::string method;
    std::string target;  // path and query as sent
    std::string path;
    std::string query;
    std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
    std::string body;

    std::optional<std::string> header(const std::string& lower_name) const;
};

struct scripted_answer {
    scripted_answer(int status_code = 200, std::string text = {}, std::vector<std::string> lines = {}, int hold = 0,
                    bool close_only = false)
        : status(status_code), body(std::move(text)), headers(std::move(lines)), hold_ms(hold), drop(close_only)
    {
    }
    int status = 200;
    std::string body;
    std::vector<std::string> headers;  // extra complete lines
    int hold_ms = 0;  // answer only after this long (or release_holds, or the service ending)
    bool drop = false;  // close without answering
};

class service {
public:
    service();
    ~service();
    service(const service&) = delete;
    service& operator=(const service&) = delete;

    uint16_t port() const { return port_; }
    std::string origin() const;  // "http://127.0.0.1:<port>"
    // The document path below ".../documents/" as the client writes it.
    static std::string document_prefix(const std::string& project);

    // Answers for one path (no query), used in order before the built-in behaviour.
    void script(const std::string& path, scripted_answer answer);
    void release_holds();
    // Ends the holds of scripted answers only: held event polls go on waiting for events.
    void release_answer_holds();

    std::vector<recorded_request> requests() const;
    // Requests whose method matches and whose path ends with `path_suffix`.
    std::vector<recorded_request> requests(const std::string& method, const std::string& path_suffix) const;
    bool wait_for(const std::function<bool()>& holds, int timeout_ms) const;

    void add_account(const std::string& email, const std::string& password, const std::string& uid);
    // Documents by their path below "documents/" ("profiles/u1"); a document is {"fields": {...}}.
    void put_document(const std::string& path, nlohmann::json fields);
    std::optional<nlohmann::json> document(const std::string& path) const;
    // Refresh tokens the token endpoint accepts, each for one uid.
    void accept_refresh_token(const std::string& token, const std::string& uid);

    // Lobby service. An event (or an array of them, answered together) for every open session
    // of `uid`; a missing seq is numbered on. A held event poll answers at once.
    void queue_event(const std::string& uid, nlohmann::json event);
    std::optional<nlohmann::json> lobby(const std::string& id) const;
    // Posted LAN addresses are echoed as empty text unless this is turned off.
    void set_blank_lan_ip(bool blank);
    // How long an event poll is held without events (40 s by default).
    void set_event_hold_ms(int hold_ms);

private:
    struct account {
        std::string password;
        std::string uid;
    };

    void accept_loop();
    void serve(int fd);
    scripted_answer answer(const recorded_request& request);
    scripted_answer built_in(const recorded_request& request);
    scripted_answer lobby_service(const recorded_request& request);  // the caller holds mutex_
    scripted_answer run_query(const recorded_request& request);      // the caller holds mutex_
    scripted_answer poll_events(const recorded_request& request);
    void queue_to_members(const nlohmann::json& lobby, const std::string& type, const std::string& except_uid);

    int listen_fd_ = -1;
    uint16_t port_ = 0;
    std::thread acceptor_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool stopping_ = false;
    bool released_ = false;
    bool answers_released_ = false;
    struct connection {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<connection> connections_;
    std::vector<recorded_request> requests_;
    std::map<std::string, std::deque<scripted_answer>> scripts_;
    std::map<std::string, account> accounts_;
    std::map<std::string, std::string> refresh_tokens_;
    std::map<std::string, nlohmann::json> documents_;
    int next_id_ = 1;

    struct lobby_session {
        std::string uid;
        std::string name;
        std::string lobby_id;
        std::vector<nlohmann::json> events;
        int64_t next_seq = 1;
    };
    std::map<std::string, std::string> id_token_uids_;
    std::map<std::string, lobby_session> sessions_;
    std::map<std::string, nlohmann::json> lobbies_;
    bool blank_lan_ip_ = true;
    int event_hold_ms_ = 40'000;
};

// Form-decodes one value ("%41+b" -> "A b").
std::string form_decode(const std::string& text);

} // namespace fake_cloud
