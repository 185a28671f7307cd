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

std::string json_error(const std::string& message) { return json{{"error", {{"message", message}}}}.dump(); }

// Every value of `name` in a query string, form-decoded.
std::vector<std::string> query_values(const std::string& query, const std::string& name)
{
    std::vector<std::string> values;
    std::size_t at = 0;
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
    address.sin_port = 0;
    ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listen_fd_, 64);
    socklen_t size = sizeof address;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
}

service::~service()
{
    {
        std::lock_guard hold(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    ::shutdown(listen_fd_, SHUT_RDWR);
    acceptor_.join();
    ::close(listen_fd_);
    std::vector<std::thread> running;
    {
        std::lock_guard hold(mutex_);
        running.swap(connections_);
    }
    for (std::thread& connection : running) connection.join();
}

std::string service::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string service::document_prefix(const std::string& project)
{
    return "/v1/projects/" + project + "/databases/(default)/documents/";
}

void service::script(const std::string& path, scripted_answer answer)
{
    std::lock_guard hold(mutex_);
    scripts_[path].push_back(std::move(answer));
}

void service::release_holds()
{
    {
        std::lock_guard hold(mutex_);
        released_ = true;
    }
    changed_.notify_all();
}

std::vector<recorded_request> service::requests() const
{
    std::lock_guard hold(mutex_);
    return requests_;
}

std::vector<recorded_request> service::requests(const std::string& method, const std::string& path_suffix) const
{
    std::vector<recorded_request> found;
    for (const recorded_request& request : requests())
        if (request.method == method && request.path.size() >= path_suffix.size() &&
            request.path.compare(request.path.size() - path_suffix.size(), path_suffix.size(), path_suffix) == 0)
            found.push_back(request);
    return found;
}

bool service::wait_for(const std::function<bool()>& holds, int timeout_ms) const
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
        if (holds()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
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
        std::lock_guard hold(mutex_);
        if (stopping_ || fd < 0) {
            if (fd >= 0) ::close(fd);
            if (stopping_) return;
            continue;
        }
        connections_.emplace_back([this, fd] { serve(fd); });
    }
}

void service::serve(int fd)
{
    std::string data;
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
    const std::size_t space1 = first.find(' ');
    const std::size_t space2 = first.find(' ', space1 + 1);
    request.method = first.substr(0, space1);
    request.target = first.substr(space1 + 1, space2 - space1 - 1);
    const std::size_t question = request.target.find('?');
    request.path = request.target.substr(0, question);
    if (question != std::string::npos) request.query = request.target.substr(question + 1);
    std::size_t content_length = 0;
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
    while (data.size() < header_end + 4 + content_length)
        if (!read_more()) return (void)::close(fd);
    request.body = data.substr(header_end + 4, content_length);
    {
        std::lock_guard hold(mutex_);
        requests_.push_back(request);
    }

    const scripted_answer reply = answer(request);
    if (reply.hold_ms > 0) {
        std::unique_lock hold(mutex_);
        changed_.wait_for(hold, std::chrono::milliseconds(reply.hold_ms), [this] { return stopping_ || released_; });
    }
    if (!reply.drop) {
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
        std::lock_guard hold(mutex_);
        auto script = scripts_.find(request.path);
        if (script != scripts_.end() && !script->second.empty()) {
            scripted_answer next = std::move(script->second.front());
            script->second.pop_front();
            return next;
        }
    }
    return built_in(request);
}

scripted_answer service::built_in(const recorded_request& request)
{
    std::lock_guard hold(mutex_);
    const std::string& path = request.path;
    if (request.method == "POST" && (path == "/v1/accounts:signUp" || path == "/v1/accounts:signInWithPassword")) {
        const json body = json::parse(request.body, nullptr, false);
        if (!body.is_object() || !body.contains("email") || !body.contains("password"))
            return {400, json_error("INVALID_ARGUMENT")};
        const std::string email = body["email"].get<std::string>();
        const std::string password = body["password"].get<std::string>();
        if (path == "/v1/accounts:signUp") {
            if (accounts_.count(email)) return {400, json_error("EMAIL_EXISTS")};
            accounts_[email] = account{password, "uid-" + std::to_string(next_id_++)};
        }
        auto found = accounts_.find(email);
        if (found == accounts_.end()) return {400, json_error("EMAIL_NOT_FOUND")};
        if (found->second.password != password) return {400, json_error("INVALID_PASSWORD")};
        const std::string refresh = "rt-" + found->second.uid;
        refresh_tokens_[refresh] = found->second.uid;
        return {200, json{{"idToken", "id-" + std::to_string(next_id_++)},
                          {"refreshToken", refresh},
                          {"expiresIn", "3600"},
                          {"localId", found->second.uid},
                          {"email", email}}
                         .dump()};
    }
    if (request.method == "POST" && path == "/v1/token") {
        const auto tokens = query_values(request.body, "refresh_token");
        if (tokens.empty() || !refresh_tokens_.count(tokens[0])) return {400, json_error("INVALID_REFRESH_TOKEN")};
        return {200, json{{"id_token", "id-" + std::to_string(next_id_++)},
                          {"refresh_token", tokens[0]},
                          {"expires_in", "3600"},
                          {"user_id", refresh_tokens_[tokens[0]]}}
                         .dump()};
    }
    const std::string marker = "/databases/(default)/documents/";
    const std::size_t at = path.find(marker);
    if (at == std::string::npos) return {404, json_error("NOT_FOUND")};
    const std::string document_path = path.substr(at + marker.size());
    auto existing = documents_.find(document_path);
    if (request.method == "GET") {
        if (existing == documents_.end()) return {404, json_error("NOT_FOUND")};
        json shown = existing->second;
        shown["name"] = document_path;
        return {200, shown.dump()};
    }
    if (request.method == "PATCH") {
        const json body = json::parse(request.body, nullptr, false);
        if (!body.is_object() || !body.contains("fields")) return {400, json_error("INVALID_ARGUMENT")};
        const auto exists = query_values(request.query, "currentDocument.exists");
        if (!exists.empty() && exists[0] == "false" && existing != documents_.end())
            return {409, json_error("ALREADY_EXISTS")};
        const auto mask = query_values(request.query, "updateMask.fieldPaths");
        json& stored = documents_[document_path];
        if (mask.empty() || !stored.is_object()) {
            stored = json{{"fields", body["fields"]}};
        } else {
            for (const std::string& field : mask) {
                if (body["fields"].contains(field)) stored["fields"][field] = body["fields"][field];
                else stored["fields"].erase(field);
            }
        }
        return {200, stored.dump()};
    }
    return {404, json_error("NOT_FOUND")};
}

} // namespace fake_cloud
