// The lobby service client: its session, the one way every lobby call is made, and the event
// thread's long poll.
#include "net/firestore_values.h"
#include "net/online_identity.h"
#include "net/online_link.h"
#include "net/online_lobby.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>

using nlohmann::json;

namespace {

bool is_2xx(int32_t status) { return status >= 200 && status < 300; }

// `stop` is kept as a pointer, so it must outlive the request; setting it cancels the transfer.
// Without a session no header is added, which is how the call that opens one uses it.
http_request_options lobby_options(const std::string& path, const std::string& session,
                                   const std::atomic<bool>& stop)
{
    http_request_options options;
    options.url = lobby_service_url() + path;
    if (!session.empty()) options.headers.push_back("X-VELK-Session: " + session);
    options.connect_timeout_seconds = 5;
    options.timeout_seconds = 15;
    options.cancel_flag = &stop;
    return options;
}

// No value means there was no text to show; an empty error text is still returned as a value.
std::optional<std::string> error_member(const json& reply)
{
    if (!reply.is_object()) return std::nullopt;
    auto error = reply.find("error");
    if (error == reply.end() || !error->is_string()) return std::nullopt;
    return error->get<std::string>();
}

} // namespace

bool online_link::lobby_session_open() const
{
    std::lock_guard hold(mutex_);
    return !lobby_session_.empty();
}

int64_t online_link::events_cursor() const
{
    std::lock_guard hold(mutex_);
    return events_cursor_;
}

std::string online_link::lobby_uid() const
{
    std::lock_guard hold(mutex_);
    return lobby_uid_;
}

// The cursor goes back to 0 together with the session, so the next one polls from since=0. The uid
// stays until another session opens.
void online_link::drop_lobby_session()
{
    std::lock_guard hold(mutex_);
    lobby_session_.clear();
    events_cursor_ = 0;
}

// True only when the answer is 2xx and carries a text session. For other statuses the service's
// own error text, if there is one, becomes the status line; otherwise the status line is left
// alone.
bool online_link::open_lobby_session(const std::string& id_token, const std::string& name)
{
    http_request_options options = lobby_options("/api/session", {}, stop_);
    options.method = http_method::post;
    options.content_type = "application/json";
    options.body = dump_json(json{{"idToken", id_token}, {"name", name}});
    const http_response answer = http_request(options);
    // The body holds the id token, so it is wiped as soon as the request is over.
    wipe_secret(options.body);
    const json reply = parse_json_body(answer.body);
    if (is_2xx(answer.status)) {
        auto session = reply.is_object() ? reply.find("session") : reply.end();
        if (!reply.is_object() || session == reply.end() || !session->is_string()) return false;
        {
            // Session, uid and cursor change under one lock, so the event thread never pairs the
            // new session with the old cursor.
            std::lock_guard hold(mutex_);
            lobby_session_ = session->get<std::string>();
            // A uid that is not text opens the session all the same, as nobody in particular.
            lobby_uid_ = json_string_member(reply, "uid");
            events_cursor_ = 0;
        }
        std::printf("VELK online: lobby service session opened\n");
        std::fflush(stdout);
        return true;
    }
    if (const std::optional<std::string> error = error_member(reply)) set_status(*error);
    return false;
}

// Without a session, after a 401 and on any other failure the caller gets an empty object, so it
// should look for the members it needs. The session is copied under the lock and the lock
// released, since the request can block for up to 15 seconds.
json online_link::call_lobby_service(const std::string& path, const json& body, bool post)
{
    std::string session;
    {
        std::lock_guard hold(mutex_);
        session = lobby_session_;
    }
    if (session.empty()) return json::object();
    http_request_options options = lobby_options(path, session, stop_);
    if (post) {
        options.method = http_method::post;
        options.content_type = "application/json";
        options.body = dump_json(body);
    }
    const http_response answer = http_request(options);
    // The service no longer accepts this session. Dropping it makes later calls return at once,
    // and the event thread idle, until a new one is opened.
    if (answer.status == 401) {
        drop_lobby_session();
        return json::object();
    }
    json reply = parse_json_body(answer.body);
    if (is_2xx(answer.status)) return reply;
    // Also reached with status 0, when no answer came; the fixed sentence stands in when the reply
    // has no error text.
    set_status(error_member(reply).value_or("The lobby service is not answering."));
    return json::object();
}

// Runs until `stop_` is set. Each round takes session and cursor together, asks for events after
// the cursor without holding the lock, then applies them in the order received.
void online_link::event_loop()
{
    int64_t retry_at = 0;
    // Waits at most 400 ms with the mutex released. A wake-up without `stop_` set does not shorten
    // the wait.
    auto pause = [this] {
        std::unique_lock hold(mutex_);
        wake_.wait_for(hold, std::chrono::milliseconds(400), [this] { return stop_.load(); });
    };
    while (!stop_) {
        std::string session;
        int64_t cursor = 0;
        {
            std::lock_guard hold(mutex_);
            session = lobby_session_;
            cursor = events_cursor_;
        }
        if (session.empty() || now() < retry_at) {
            pause();
            continue;
        }
        http_request_options options = lobby_options("/api/events?since=" + std::to_string(cursor), session, stop_);
        // Longer than for other calls, because a long poll may stay open until there is something
        // to report.
        options.timeout_seconds = 40;
        const auto sent = std::chrono::steady_clock::now();
        const http_response answer = http_request(options);
        // Stopping cancels the request, which then looks like a failure; leaving here keeps it
        // from being handled as one.
        if (stop_) return;
        if (answer.status == 401) {
            drop_lobby_session();
            continue;
        }
        if (!is_2xx(answer.status)) {
            // A failure at 100 allows the next request from 105. The wait passes in short pauses,
            // so a stop is still noticed quickly.
            retry_at = now() + 5;
            continue;
        }
        // A service that answers at once with nothing would otherwise be asked again at once.
        const bool quick = std::chrono::steady_clock::now() - sent < std::chrono::milliseconds(400);
        const json reply = parse_json_body(answer.body);
        auto events = reply.is_object() ? reply.find("events") : reply.end();
        if (!reply.is_object() || events == reply.end() || !events->is_array() || events->empty()) {
            if (quick) pause();
            // An empty array is a proper answer and still counts as a revision; a reply without
            // one does not.
            if (reply.is_object() && events != reply.end() && events->is_array()) bump_revision();
            continue;
        }
        for (const json& event : *events) {
            if (!event.is_object()) continue;
            const std::string type = json_string_member(event, "type");
            const auto lobby = event.find("lobby");
            const bool has_lobby = lobby != event.end() && lobby->is_object();
            {
                std::lock_guard hold(mutex_);
                // Never moves backwards: from 7, events numbered 9 and 8 leave it at 9, and the
                // next poll asks since=9.
                if (auto seq = event.find("seq"); seq != event.end() && seq->is_number())
                    events_cursor_ = std::max(events_cursor_, json_number_member(event, "seq"));
                // Counted before it is applied: an answer to a call made before this event may be older.
                if (has_lobby) note_lobby_event(json_string_member(*lobby, "id"));
                if (type == "ended") note_lobby_event(lobby_code_);
            }
            // Handled after the lock is released; a lobby carried by the same event is not
            // applied.
            if (type == "ended") {
                end_current_lobby();
                continue;
            }
            if (has_lobby) apply_lobby(*lobby, type == "go");
        }
        // Once per batch, after all its events are in.
        bump_revision();
    }
}
