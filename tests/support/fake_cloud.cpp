/*
 * Runs a small HTTP server on the loopback address that stands in for account sign-in, token
 * refresh, a document store and a game lobby service. An acceptor thread starts one thread per
 * connection; serve() reads a single request, records it, gets a reply from answer() and closes
 * the socket. A scripted answer for the path comes first, then the event poll, then the built-in
 * behaviour. All state sits behind mutex_, and changed_ wakes held replies and waiting polls when
 * events arrive, holds are released or the service stops.
 */
#include "tests/support/fake_cloud.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>

using nlohmann::json;

namespace fake_cloud {

namespace {

std::string lower(std::string text)
{
    // std::tolower is undefined for negative values, so each char passes through unsigned char
    // first.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 409: return "Conflict";
    default: return "Status";
    }
}

// One send may take just part of the bytes, so it repeats from where the last one stopped.
// MSG_NOSIGNAL turns a closed peer into a false return instead of a SIGPIPE that would end the
// test process.
bool send_all(int fd, const std::string& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Used for account and document errors, with the text nested under error.message. The lobby
// replies put a plain string under error instead.
std::string json_error(const std::string& message) { return json{{"error", {{"message", message}}}}.dump(); }

// Every value of `name` in a query string, form-decoded.
std::vector<std::string> query_values(const std::string& query, const std::string& name)
{
    std::vector<std::string> values;
    std::size_t at = 0;
    // The bound includes query.size() so that the last pair is handled; at then becomes size + 1
    // and ends the loop. For "a=1&b=2&a=3" and name "a" the result is {"1", "3"}. Pairs without
    // '=' are skipped, and names are compared undecoded.
    while (at <= query.size()) {
        std::size_t end = query.find('&', at);
        if (end == std::string::npos) end = query.size();
        const std::string pair = query.substr(at, end - at);
        const std::size_t equals = pair.find('=');
        if (equals != std::string::npos && pair.substr(0, equals) == name)
            values.push_back(form_decode(pair.substr(equals + 1)));
        at = end + 1;
    }
    return values;
}

} // namespace

// Turns "a%20b+c" into "a b c". A '%' without two characters after it is kept as it stands.
std::string form_decode(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') out += ' ';
        else if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else out += text[i];
    }
    return out;
}

std::optional<std::string> recorded_request::header(const std::string& lower_name) const
{
    // serve() stores names in lower case, so the caller must pass a lower-case name. The first
    // match wins when a header is repeated.
    for (const auto& [name, value] : headers)
        if (name == lower_name) return value;
    return std::nullopt;
}

service::service()
{
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free one, so several services can run at once; getsockname
    // below reads back which it was.
    address.sin_port = 0;
    ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listen_fd_, 64);
    socklen_t size = sizeof address;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    // Started last, because the thread uses listen_fd_ at once. The socket is already listening,
    // so clients may connect as soon as the constructor returns.
    acceptor_ = std::thread([this] { accept_loop(); });
}

service::~service()
{
    {
        std::lock_guard hold(mutex_);
        // Set under the mutex so that a thread between testing the flag and going to sleep cannot
        // miss the notify that follows.
        stopping_ = true;
    }
    changed_.notify_all();
    ::shutdown(listen_fd_, SHUT_RDWR);
    // The shutdown above makes the blocked accept4 return. The descriptor is closed only after the
    // join, so the acceptor can never use a number that has been reused.
    acceptor_.join();
    ::close(listen_fd_);
    std::vector<connection> running;
    {
        std::lock_guard hold(mutex_);
        // The threads are moved out and joined without the lock, since they need mutex_ to finish.
        // With the acceptor gone, no new ones can be added.
        running.swap(connections_);
    }
    for (connection& served : running) served.thread.join();
}

std::string service::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string service::document_prefix(const std::string& project)
{
    // Comes before a document's path in request URLs. documents_ is keyed by the part after it,
    // and so are put_document() and document().
    return "/v1/projects/" + project + "/databases/(default)/documents/";
}

void service::script(const std::string& path, scripted_answer answer)
{
    std::lock_guard hold(mutex_);
    // Answers for a path queue up and are used once each, in order; when they run out the built-in
    // behaviour returns. The path excludes the query string, and the method is not considered.
    scripts_[path].push_back(std::move(answer));
}

void service::release_holds()
{
    {
        std::lock_guard hold(mutex_);
        // Stays set, so later holds no longer wait either. It also ends event polls early, which
        // release_answer_holds() does not.
        released_ = true;
    }
    changed_.notify_all();
}

void service::release_answer_holds()
{
    {
        std::lock_guard hold(mutex_);
        answers_released_ = true;
    }
    changed_.notify_all();
}

std::vector<recorded_request> service::requests() const
{
    std::lock_guard hold(mutex_);
    // Returns a copy, so callers can go through it while connections keep adding requests.
    return requests_;
}

std::vector<recorded_request> service::requests(const std::string& method, const std::string& path_suffix) const
{
    std::vector<recorded_request> found;
    // Takes the lock only inside requests(); locking here as well would lock mutex_ twice on one
    // thread. An empty suffix matches every path.
    for (const recorded_request& request : requests())
        if (request.method == method && request.path.size() >= path_suffix.size() &&
            request.path.compare(request.path.size() - path_suffix.size(), path_suffix.size(), path_suffix) == 0)
            found.push_back(request);
    return found;
}

// Calls the condition without holding mutex_, so it may use requests(), document() and the other
// locking methods.
bool service::wait_for(const std::function<bool()>& holds, int timeout_ms) const
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
        if (holds()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // One last check, for a condition that came true during the final sleep.
    return holds();
}

void service::add_account(const std::string& email, const std::string& password, const std::string& uid)
{
    std::lock_guard hold(mutex_);
    accounts_[email] = account{password, uid};
}

void service::put_document(const std::string& path, json fields)
{
    std::lock_guard hold(mutex_);
    // Replaces the whole document and wraps the fields as the PATCH handler stores them, so both
    // kinds read back alike.
    documents_[path] = json{{"fields", std::move(fields)}};
}

std::optional<json> service::document(const std::string& path) const
{
    std::lock_guard hold(mutex_);
    auto found = documents_.find(path);
    if (found == documents_.end()) return std::nullopt;
    return found->second;
}

void service::accept_refresh_token(const std::string& token, const std::string& uid)
{
    std::lock_guard hold(mutex_);
    refresh_tokens_[token] = uid;
}

void service::accept_loop()
{
    while (true) {
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        // Taken only after accept4 returns, so waiting for a client never blocks the rest of the
        // service.
        std::lock_guard hold(mutex_);
        if (stopping_ || fd < 0) {
            if (fd >= 0) ::close(fd);
            if (stopping_) return;
            continue;
        }
        // Finished connections are joined as new ones come, so a long run keeps few threads.
        for (auto it = connections_.begin(); it != connections_.end();) {
            if (it->done->load()) {
                // Joining under the lock cannot deadlock: done is set after serve() has returned,
                // so the thread no longer needs mutex_.
                it->thread.join();
                it = connections_.erase(it);
            } else {
                ++it;
            }
        }
        // Shared between the thread and its entry, because the entry moves when the vector grows
        // or erases while the thread keeps its own copy.
        auto done = std::make_shared<std::atomic<bool>>(false);
        connections_.push_back(connection{std::thread([this, fd, done] {
                                              serve(fd);
                                              done->store(true);
                                          }),
                                          done});
    }
}

// Handles one connection from start to end on its own thread. A client that stops sending, or a
// service that is stopping, ends it without a reply.
void service::serve(int fd)
{
    std::string data;
    // Waits up to five seconds for more bytes, in slices of 50 ms so that stopping_ is noticed
    // soon. Returns false on stop, timeout, error or a closed peer.
    auto read_more = [&] {
        pollfd ready{fd, POLLIN, 0};
        for (int waited = 0; waited < 5000; waited += 50) {
            {
                std::lock_guard hold(mutex_);
                if (stopping_) return false;
            }
            if (::poll(&ready, 1, 50) > 0) {
                char chunk[65536];
                const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
                if (n <= 0) return false;
                data.append(chunk, static_cast<std::size_t>(n));
                return true;
            }
        }
        return false;
    };
    std::size_t header_end;
    while ((header_end = data.find("\r\n\r\n")) == std::string::npos)
        if (!read_more()) return (void)::close(fd);

    recorded_request request;
    const std::string head = data.substr(0, header_end);
    std::size_t line_end = head.find("\r\n");
    const std::string first = head.substr(0, line_end);
    // "GET /a?b=1 HTTP/1.1" gives method "GET", target "/a?b=1", path "/a" and query "b=1".
    const std::size_t space1 = first.find(' ');
    const std::size_t space2 = first.find(' ', space1 + 1);
    request.method = first.substr(0, space1);
    request.target = first.substr(space1 + 1, space2 - space1 - 1);
    const std::size_t question = request.target.find('?');
    request.path = request.target.substr(0, question);
    if (question != std::string::npos) request.query = request.target.substr(question + 1);
    // Stays 0 without a content-length header, so the request is taken to have no body.
    std::size_t content_length = 0;
    // line_end points at the line break before the next header, hence the + 2. head stops before
    // the blank line, so the last header has no break after it and npos ends the loop.
    while (line_end != std::string::npos && line_end < head.size()) {
        const std::size_t next = head.find("\r\n", line_end + 2);
        const std::string line = head.substr(line_end + 2, next == std::string::npos ? std::string::npos : next - line_end - 2);
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.erase(0, 1);
            request.headers.emplace_back(lower(line.substr(0, colon)), value);
            if (lower(line.substr(0, colon)) == "content-length") content_length = std::stoul(value);
        }
        line_end = next;
    }
    // The first reads may already have brought part of the body, so only the rest is waited for.
    // The 4 is the blank-line mark.
    while (data.size() < header_end + 4 + content_length)
        if (!read_more()) return (void)::close(fd);
    request.body = data.substr(header_end + 4, content_length);
    {
        std::lock_guard hold(mutex_);
        // Recorded before the reply is chosen or held, so a test can see the request while its
        // client is still waiting.
        requests_.push_back(request);
    }

    const scripted_answer reply = answer(request);
    if (reply.hold_ms > 0) {
        std::unique_lock hold(mutex_);
        // The wait gives up mutex_, so other connections go on being served. It ends at hold_ms or
        // at the first of the three flags.
        changed_.wait_for(hold, std::chrono::milliseconds(reply.hold_ms), [this] { return stopping_ || released_ || answers_released_; });
    }
    // With drop set the socket closes without a byte, which the client sees as a lost connection.
    if (!reply.drop) {
        // Content-Length is counted from the body, so scripted replies need not give it. Their
        // extra headers must be whole "Name: value" lines without the line break.
        std::string bytes = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) +
                            "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(reply.body.size()) +
                            "\r\nConnection: close\r\n";
        for (const std::string& line : reply.headers) bytes += line + "\r\n";
        bytes += "\r\n" + reply.body;
        send_all(fd, bytes);
    }
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
}

scripted_answer service::answer(const recorded_request& request)
{
    {
        // The lock ends with this block, because poll_events() and built_in() each take mutex_
        // themselves.
        std::lock_guard hold(mutex_);
        auto script = scripts_.find(request.path);
        if (script != scripts_.end() && !script->second.empty()) {
            scripted_answer next = std::move(script->second.front());
            script->second.pop_front();
            return next;
        }
    }
    if (request.path == "/api/events") return poll_events(request);
    return built_in(request);
}

scripted_answer service::built_in(const recorded_request& request)
{
    // Held for the whole call, so lobby_service() and run_query() run under it and must not lock
    // again.
    std::lock_guard hold(mutex_);
    const std::string& path = request.path;
    if (request.method == "POST" && (path == "/v1/accounts:signUp" || path == "/v1/accounts:signInWithPassword")) {
        // Parsing without exceptions gives a discarded value for bad JSON. That fails is_object()
        // and becomes a 400 instead of a throw on the connection thread.
        const json body = json::parse(request.body, nullptr, false);
        if (!body.is_object() || !body.contains("email") || !body.contains("password"))
            return {400, json_error("INVALID_ARGUMENT")};
        const std::string email = body["email"].get<std::string>();
        const std::string password = body["password"].get<std::string>();
        if (path == "/v1/accounts:signUp") {
            if (accounts_.count(email)) return {400, json_error("EMAIL_EXISTS")};
            // A new account goes on into the sign-in code below, so sign-up returns tokens in the
            // same shape.
            accounts_[email] = account{password, "uid-" + std::to_string(next_id_++)};
        }
        auto found = accounts_.find(email);
        if (found == accounts_.end()) return {400, json_error("EMAIL_NOT_FOUND")};
        if (found->second.password != password) return {400, json_error("INVALID_PASSWORD")};
        // The refresh token depends only on the uid, so signing in again gives the same one, while
        // every sign-in makes a new id token.
        const std::string refresh = "rt-" + found->second.uid;
        refresh_tokens_[refresh] = found->second.uid;
        const std::string id_token = "id-" + std::to_string(next_id_++);
        id_token_uids_[id_token] = found->second.uid;
        return {200, json{{"idToken", id_token},
                          {"refreshToken", refresh},
                          {"expiresIn", "3600"},
                          {"localId", found->second.uid},
                          {"email", email}}
                         .dump()};
    }
    if (request.method == "POST" && path == "/v1/token") {
        // The body is form-encoded, the same grammar as a query string, so the same parser serves.
        const auto tokens = query_values(request.body, "refresh_token");
        if (tokens.empty() || !refresh_tokens_.count(tokens[0])) return {400, json_error("INVALID_REFRESH_TOKEN")};
        const std::string id_token = "id-" + std::to_string(next_id_++);
        id_token_uids_[id_token] = refresh_tokens_[tokens[0]];
        return {200, json{{"id_token", id_token},
                          {"refresh_token", tokens[0]},
                          {"expires_in", "3600"},
                          {"user_id", refresh_tokens_[tokens[0]]}}
                         .dump()};
    }
    if (path.rfind("/api/", 0) == 0) return lobby_service(request);
    if (request.method == "POST" && path.size() > 9 && path.compare(path.size() - 9, 9, ":runQuery") == 0)
        return run_query(request);
    const std::string marker = "/databases/(default)/documents/";
    const std::size_t at = path.find(marker);
    if (at == std::string::npos) return {404, json_error("NOT_FOUND")};
    const std::string document_path = path.substr(at + marker.size());
    auto existing = documents_.find(document_path);
    if (request.method == "GET") {
        if (existing == documents_.end()) return {404, json_error("NOT_FOUND")};
        // A copy, so that name appears in the reply but is never stored.
        json shown = existing->second;
        shown["name"] = document_path;
        return {200, shown.dump()};
    }
    if (request.method == "PATCH") {
        const json body = json::parse(request.body, nullptr, false);
        if (!body.is_object() || !body.contains("fields")) return {400, json_error("INVALID_ARGUMENT")};
        const auto exists = query_values(request.query, "currentDocument.exists");
        // This check has to come before documents_[document_path] below, which creates a missing
        // entry. With exists=false, a client can create a document only once.
        if (!exists.empty() && exists[0] == "false" && existing != documents_.end())
            return {409, json_error("ALREADY_EXISTS")};
        const auto mask = query_values(request.query, "updateMask.fieldPaths");
        json& stored = documents_[document_path];
        // A new entry starts as null, so the first write stores all fields even when a mask is
        // given.
        if (mask.empty() || !stored.is_object()) {
            stored = json{{"fields", body["fields"]}};
        } else {
            for (const std::string& field : mask) {
                // Only masked fields change. With {a, b} stored, mask a and b, and a body holding
                // just a, a is replaced and b is removed.
                if (body["fields"].contains(field)) stored["fields"][field] = body["fields"][field];
                else stored["fields"].erase(field);
            }
        }
        return {200, stored.dump()};
    }
    return {404, json_error("NOT_FOUND")};
}

void service::queue_event(const std::string& uid, json event)
{
    // A single event becomes an array of one, so the loop below handles both forms.
    if (!event.is_array()) event = json::array({std::move(event)});
    {
        std::lock_guard hold(mutex_);
        for (auto& [token, session] : sessions_) {
            if (session.uid != uid) continue;
            // Copied on purpose: a user may have several sessions, and each gets its own event
            // with its own number.
            for (json queued : event) {
                // A seq given by the test is kept and does not advance the session's counter.
                // Values that are not objects are queued unnumbered.
                if (queued.is_object() && !queued.contains("seq")) queued["seq"] = session.next_seq++;
                session.events.push_back(std::move(queued));
            }
        }
    }
    changed_.notify_all();
}

std::optional<json> service::lobby(const std::string& id) const
{
    std::lock_guard hold(mutex_);
    auto found = lobbies_.find(id);
    if (found == lobbies_.end()) return std::nullopt;
    return found->second;
}

void service::set_blank_lan_ip(bool blank)
{
    std::lock_guard hold(mutex_);
    blank_lan_ip_ = blank;
}

void service::set_event_hold_ms(int hold_ms)
{
    std::lock_guard hold(mutex_);
    event_hold_ms_ = hold_ms;
}

// The caller must hold mutex_. Each event carries a full copy of the lobby as it stands, so change
// the lobby first and queue afterwards. except_uid leaves out the member whose own reply already
// tells them.
void service::queue_to_members(const json& lobby, const std::string& type, const std::string& except_uid)
{
    for (const json& member : lobby["members"]) {
        const std::string uid = member.value("uid", "");
        if (uid == except_uid) continue;
        for (auto& [token, session] : sessions_)
            if (session.uid == uid)
                session.events.push_back(json{{"seq", session.next_seq++}, {"type", type}, {"lobby", lobby}});
    }
    changed_.notify_all();
}

// A long poll: it answers at once when newer events are queued, and otherwise waits up to
// event_hold_ms_ and may return an empty list.
scripted_answer service::poll_events(const recorded_request& request)
{
    std::unique_lock hold(mutex_);
    const std::string token = request.header("x-velk-session").value_or("");
    const auto since_values = query_values(request.query, "since");
    const int64_t since = since_values.empty() ? 0 : std::stoll(since_values[0]);
    // Selects events numbered above since: with 1, 2 and 3 queued and since=2, only 3 is sent. An
    // event without an integer seq always counts as new, which lets tests send malformed ones.
    auto pending = [&] {
        json events = json::array();
        auto found = sessions_.find(token);
        if (found != sessions_.end())
            for (const json& event : found->second.events)
                if (!event.is_object() || !event.contains("seq") || !event["seq"].is_number_integer() ||
                    event["seq"].get<int64_t>() > since)
                    events.push_back(event);
        return events;
    };
    // Checked before the wait, so an unknown session gets its 401 without delay.
    if (!sessions_.count(token)) return {401, json{{"error", "No such session."}}.dump()};
    changed_.wait_for(hold, std::chrono::milliseconds(event_hold_ms_),
                      [&] { return stopping_ || released_ || !pending().empty(); });
    json events = pending();
    // Looked up again because the wait released mutex_ and the map may have changed meanwhile.
    auto found = sessions_.find(token);
    // Empties the whole queue, including events at or below since, so an event is handed out once.
    if (found != sessions_.end()) found->second.events.clear();
    return {200, json{{"events", std::move(events)}}.dump()};
}

scripted_answer service::lobby_service(const recorded_request& request)
{
    const std::string& path = request.path;
    // An empty body is read as an empty object, so calls without one do not fail as bad JSON.
    const json body = json::parse(request.body.empty() ? "{}" : request.body, nullptr, false);
    if (path == "/api/session" && request.method == "POST") {
        const std::string id_token = body.is_object() ? body.value("idToken", "") : "";
        auto uid = id_token_uids_.find(id_token);
        // Only id tokens issued by the sign-in or refresh calls are known, so a client has to go
        // through one of those first.
        if (uid == id_token_uids_.end()) return {401, json{{"error", "That sign-in is not known here."}}.dump()};
        const std::string token = "s-" + std::to_string(next_id_++);
        // The session starts in no lobby, and its events are numbered from 1.
        sessions_[token] = lobby_session{uid->second, body.value("name", ""), "", {}, 1};
        return {200, json{{"session", token}, {"uid", uid->second}}.dump()};
    }
    auto found = sessions_.find(request.header("x-velk-session").value_or(""));
    if (found == sessions_.end()) return {401, json{{"error", "No such session."}}.dump()};
    lobby_session& session = found->second;
    // The address fields are placeholders until the member posts to /api/lobby/address.
    auto member_of = [&](const lobby_session& who) {
        return json{{"uid", who.uid}, {"name", who.name}, {"publicIp", ""}, {"publicPort", 0}, {"lanIp", ""},
                    {"lanPort", 0},   {"hasGame", true},  {"rttMs", 0}};
    };
    if (path == "/api/lobbies") {
        const auto friends_values = query_values(request.query, "friends");
        // Commas at both ends make the search match whole ids: ",uid-1," is not found in
        // ",uid-12,".
        const std::string friends = "," + (friends_values.empty() ? std::string() : friends_values[0]) + ",";
        json listed = json::array();
        for (const auto& [id, lobby] : lobbies_) {
            const bool shown = lobby["visibility"] == "public" ||
                               friends.find("," + lobby["hostUid"].get<std::string>() + ",") != std::string::npos;
            if (!shown) continue;
            listed.push_back(json{{"id", id}, {"host", lobby["host"]}, {"game", lobby["game"]},
                                  {"gameName", lobby["gameName"]}, {"members", lobby["members"].size()},
                                  {"places", lobby["places"]}, {"open", lobby["state"] == "open"}});
        }
        return {200, json{{"lobbies", std::move(listed)}}.dump()};
    }
    // Every route below changes a lobby, so the method and body are checked once here.
    if (request.method != "POST" || !body.is_object()) return {404, json{{"error", "Not here."}}.dump()};
    if (path == "/api/lobby/create") {
        const std::string id = "L" + std::to_string(next_id_++);
        // Starts from the client's own fields, such as visibility and places, which the listing
        // reads later. The server's fields are set afterwards and override anything sent under the
        // same names.
        json lobby = body;
        lobby["id"] = id;
        lobby["host"] = session.name;
        lobby["hostUid"] = session.uid;
        lobby["state"] = "open";
        lobby["portBase"] = 36000;
        lobby["seed"] = 12345;
        lobby["delayFrames"] = 3;
        lobby["members"] = json::array({member_of(session)});
        lobbies_[id] = lobby;
        session.lobby_id = id;
        return {200, json{{"lobby", lobby}}.dump()};
    }
    if (path == "/api/lobby/join") {
        auto lobby = lobbies_.find(body.value("id", ""));
        if (lobby == lobbies_.end()) return {404, json{{"error", "There is no lobby with that code."}}.dump()};
        lobby->second["members"].push_back(member_of(session));
        session.lobby_id = lobby->first;
        // The joiner gets the lobby in the reply, so only the others are sent an update.
        queue_to_members(lobby->second, "update", session.uid);
        return {200, json{{"lobby", lobby->second}}.dump()};
    }
    // From here on the lobby comes from the session and not from the request, so a client can act
    // only on the one it is in.
    auto lobby = lobbies_.find(session.lobby_id);
    if (lobby == lobbies_.end()) return {409, json{{"error", "You are not in a lobby."}}.dump()};
    json& current = lobby->second;
    if (path == "/api/lobby/leave") {
        json& members = current["members"];
        for (auto it = members.begin(); it != members.end(); ++it)
            if ((*it)["uid"] == session.uid) {
                members.erase(it);
                // The erase invalidates the iterator, so the loop has to stop here.
                break;
            }
        session.lobby_id.clear();
        // Queued after the removal, so the remaining members receive the shortened list.
        queue_to_members(current, "update", session.uid);
        return {200, "{}"};
    }
    if (path == "/api/lobby/start") {
        current["state"] = "starting";
        // Goes to the member who started it too, so all clients learn of the start through the
        // same event.
        queue_to_members(current, "go", "");
        return {200, "{}"};
    }
    if (path == "/api/lobby/address") {
        for (json& member : current["members"]) {
            if (member["uid"] != session.uid) continue;
            // Only these keys are copied, so a client cannot change its uid or name here. Keys
            // that are absent keep their earlier values.
            for (const char* key : {"publicIp", "publicPort", "lanIp", "lanPort", "hasGame", "rttMs"})
                if (body.contains(key)) member[key] = body[key];
            // Applied after the copy, so it overrides the address just sent, and the others see a
            // member without one.
            if (blank_lan_ip_) member["lanIp"] = "";
        }
        queue_to_members(current, "update", session.uid);
        return {200, json{{"lobby", current}}.dump()};
    }
    return {404, json{{"error", "Not here."}}.dump()};
}

// Answers one kind of query, documents whose array field contains a given value, and does not read
// the operator. The caller must hold mutex_.
scripted_answer service::run_query(const recorded_request& request)
{
    const json body = json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.contains("structuredQuery")) return {400, json_error("INVALID_ARGUMENT")};
    const json& query = body["structuredQuery"];
    const std::string collection = query["from"][0].value("collectionId", "");
    const json& filter = query["where"]["fieldFilter"];
    const std::string field = filter["field"].value("fieldPath", "");
    const json wanted = filter["value"];
    const std::size_t limit = query.value("limit", 100);
    json answer = json::array();
    for (const auto& [path, document] : documents_) {
        // The added slash stops "users" from matching "users2/x". Once the limit is reached the
        // remaining documents are passed over.
        if (path.rfind(collection + "/", 0) != 0 || answer.size() >= limit) continue;
        const json& fields = document["fields"];
        if (!fields.contains(field)) continue;
        // A field that is not an array yields an empty list, so it does not match and raises no
        // error.
        const json values = fields[field].value("arrayValue", json::object()).value("values", json::array());
        // Compares whole typed values, so {"stringValue": "1"} does not match {"integerValue":
        // "1"}.
        if (std::find(values.begin(), values.end(), wanted) == values.end()) continue;
        answer.push_back(json{{"document", {{"name", path}, {"fields", fields}}}});
    }
    // A query without matches still returns one entry, holding a read time and no document, so
    // clients must check for document before using an entry.
    if (answer.empty()) answer.push_back(json{{"readTime", "2026-01-01T00:00:00Z"}});
    return {200, answer.dump()};
}

} // namespace fake_cloud
