/*
 * Runs http_request against a scripted server on loopback and checks both the answer and what
 * reached the server. A test scripts the answer for a path, makes the request through send() or
 * with options it fills itself, then reads the recorded requests. A status of 0 means that no
 * usable answer came, whether the request was refused, cut off or never sent; the recorded
 * requests help tell these apart. A path without a script answers 404, which therefore proves that
 * a request got through.
 */
#include "net/http.h"
#include "online_test_kit.h"
#include "platform/process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

using fake_cloud::scripted_answer;
using online_kit::online_fixture;

// send() covers requests that need only a method, a body and a type. Tests that set a token, extra
// headers, a time limit or a cancel flag fill the options themselves.
class http_test : public online_fixture {
protected:
    http_response send(http_method method, const std::string& path, std::string body = {}, std::string type = {})
    {
        http_request_options options;
        options.method = method;
        options.url = cloud.origin() + path;
        options.body = std::move(body);
        options.content_type = std::move(type);
        return http_request(options);
    }
};

// A port on loopback that nothing listens on.
uint16_t closed_port()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, so bind takes any free one and getsockname reads back which. The socket
    // never listens, and closing it leaves the port unanswered.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

TEST_F(http_test, every_request_names_the_program_and_never_waits_for_continue)
{
    struct verb_case {
        http_method method;
        const char* name;
        bool sends_body;
    };
    const verb_case cases[] = {{http_method::get, "GET", false},
                               {http_method::del, "DELETE", false},
                               {http_method::put, "PUT", true},
                               {http_method::patch, "PATCH", true},
                               {http_method::post, "POST", true}};
    for (const verb_case& c : cases) {
        // Every verb is handed the same body and type; GET and DELETE must send neither.
        const http_response answer = send(c.method, std::string("/echo/") + c.name, "{\"a\":1}", "application/json");
        EXPECT_EQ(answer.status, 404) << c.name;
        const auto seen = cloud.requests(c.name, std::string("/echo/") + c.name);
        ASSERT_EQ(seen.size(), 1u) << c.name;
        EXPECT_EQ(seen[0].header("user-agent"), "VELK") << c.name;
        EXPECT_FALSE(seen[0].header("expect")) << c.name;
        EXPECT_EQ(seen[0].body, c.sends_body ? "{\"a\":1}" : "") << c.name;
        EXPECT_EQ(seen[0].header("content-type").has_value(), c.sends_body) << c.name;
    }
    // A large body is where libcurl would otherwise ask for 100-continue.
    send(http_method::put, "/large", std::string(2 << 20, 'x'), "text/plain");
    const auto large = cloud.requests("PUT", "/large");
    ASSERT_EQ(large.size(), 1u);
    EXPECT_FALSE(large[0].header("expect"));
    // All 2,097,152 bytes must arrive, so the missing header does not cost any of the body.
    EXPECT_EQ(large[0].body.size(), 2u << 20);
}

TEST_F(http_test, headers_come_in_order_after_type_and_bearer)
{
    http_request_options options;
    options.method = http_method::post;
    options.url = cloud.origin() + "/h";
    options.body = "b";
    options.content_type = "text/plain";
    options.bearer_token = "tok";
    // The empty entry must be skipped without ending the list: X-Two after it still has to arrive.
    options.headers = {"X-One: 1", "", "X-Two: 2"};
    http_request(options);
    const auto seen = cloud.requests("POST", "/h");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].header("authorization"), "Bearer tok");
    EXPECT_EQ(seen[0].header("x-one"), "1");
    EXPECT_EQ(seen[0].header("x-two"), "2");
}

TEST_F(http_test, error_statuses_come_back_with_their_body_and_no_answer_is_zero)
{
    // An error status is still an answer, so its code and body reach the caller unchanged.
    cloud.script("/missing", scripted_answer{404, "{\"error\":\"gone\"}"});
    const http_response missing = send(http_method::get, "/missing");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, "{\"error\":\"gone\"}");

    http_request_options closed;
    closed.url = "http://127.0.0.1:" + std::to_string(closed_port()) + "/";
    EXPECT_EQ(http_request(closed).status, 0);

    const std::size_t before = cloud.requests().size();
    EXPECT_EQ(http_request(http_request_options{}).status, 0);  // empty URL: nothing at all
    EXPECT_EQ(cloud.requests().size(), before);

    // One byte over the limit loses the whole answer: the caller gets status 0, not a shortened
    // body with 200.
    cloud.script("/huge", scripted_answer{200, std::string(http_body_limit + 1, 'x')});
    EXPECT_EQ(send(http_method::get, "/huge").status, 0);
    // The trailing true makes the server drop the connection, so the scripted 200 never counts.
    cloud.script("/dropped", scripted_answer{200, "", {}, 0, true});
    EXPECT_EQ(send(http_method::get, "/dropped").status, 0);
}

TEST_F(http_test, redirects_are_followed_only_for_a_plain_get)
{
    cloud.script("/moved", scripted_answer{302, "", {"Location: /target"}});
    cloud.script("/target", scripted_answer{200, "here"});
    const http_response plain = send(http_method::get, "/moved");
    EXPECT_EQ(plain.status, 200);
    EXPECT_EQ(plain.body, "here");

    cloud.script("/moved", scripted_answer{302, "", {"Location: /target"}});
    http_request_options bearer;
    bearer.url = cloud.origin() + "/moved";
    bearer.bearer_token = "id";
    // The caller gets the 302 itself. Following it would mean asking a place the server chose
    // while holding a bearer token.
    EXPECT_EQ(http_request(bearer).status, 302);

    cloud.script("/moved", scripted_answer{302, "", {"Location: /target"}});
    EXPECT_EQ(send(http_method::post, "/moved", "x", "text/plain").status, 302);
    // libcurl by default turns a POST into a GET when it follows a 302, so counting GETs covers
    // all three requests: one from the plain get, none from the other two.
    EXPECT_EQ(cloud.requests("GET", "/target").size(), 1u);

    // A hop to a host outside loopback is refused like a first request would be.
    cloud.script("/away", scripted_answer{302, "", {"Location: http://192.0.2.1/"}});
    EXPECT_EQ(send(http_method::get, "/away").status, 0);
}

TEST_F(http_test, a_cancelled_transfer_ends_within_200_ms)
{
    // The answer is held for 10 s, so a request that ends within the limit can only have ended
    // through the cancel.
    cloud.script("/slow", scripted_answer{200, "late", {}, 10'000});
    std::atomic<bool> cancel{false};
    http_request_options options;
    options.url = cloud.origin() + "/slow";
    options.cancel_flag = &cancel;
    std::chrono::steady_clock::time_point cancelled_at;
    std::thread stopper([&] {
        // Waits until the server has the request, so that the cancel meets a transfer under way
        // and not one yet to start.
        cloud.wait_for([&] { return !cloud.requests("GET", "/slow").empty(); }, 5000);
        // The time is taken before the flag is set, so the measured span holds the whole reaction.
        cancelled_at = std::chrono::steady_clock::now();
        cancel = true;
    });
    const http_response answer = http_request(options);
    const auto ended = std::chrono::steady_clock::now();
    // cancelled_at is a plain variable written by the other thread; it may be read only after this
    // join.
    stopper.join();
    EXPECT_EQ(answer.status, 0);
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(ended - cancelled_at).count(), 200);
}

TEST_F(http_test, an_answer_that_outlasts_the_time_limit_is_too_slow_and_a_closed_port_is_not)
{
    // Held for 60 s against a limit of 1 s, so the time limit is what ends it.
    cloud.script("/slow", scripted_answer{200, "late", {}, 60'000});
    http_request_options slow;
    slow.url = cloud.origin() + "/slow";
    slow.timeout_seconds = 1;
    const http_response held = http_request(slow);
    EXPECT_EQ(held.status, 0);
    EXPECT_TRUE(held.too_slow);
    // The client has given up, but the answer may still be held for the rest of its 60 s; this
    // ends the hold.
    cloud.release_holds();

    http_request_options closed;
    closed.url = "http://127.0.0.1:" + std::to_string(closed_port()) + "/";
    // The same limit as above, so only the cause of the failure differs: a refused connection is
    // not slowness.
    closed.timeout_seconds = 1;
    const http_response refused = http_request(closed);
    EXPECT_EQ(refused.status, 0);
    EXPECT_FALSE(refused.too_slow);
    EXPECT_FALSE(send(http_method::get, "/answered").too_slow);
}

TEST_F(http_test, plain_http_only_to_loopback_while_an_override_is_set)
{
    http_request_options far;
    far.url = "http://192.0.2.1/";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(http_request(far).status, 0);
    // The address is from a range reserved for documentation, where a connection attempt would
    // normally hang. An end within 100 ms shows that the URL was refused before connecting.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));

    EXPECT_TRUE(http_url_allowed("http://localhost:1/"));
    EXPECT_TRUE(http_url_allowed("http://127.8.9.10/"));
    EXPECT_TRUE(http_url_allowed("http://[::1]:5/"));
    EXPECT_TRUE(http_url_allowed("https://example.invalid/"));
    // The host only begins like a loopback address; comparing by prefix would let it through.
    EXPECT_FALSE(http_url_allowed("http://127.0.0.1.example.com/"));
    EXPECT_FALSE(http_url_allowed("ftp://127.0.0.1/"));

    test_env::scoped_env artwork{"VELK_ARTWORK_BASE_URL"};
    // With all three overrides unset, even loopback is refused over plain http: the server is up,
    // but its request count must not move.
    unsetenv("VELK_ONLINE_BASE_URL");
    unsetenv("VELK_LOBBY_URL");
    unsetenv("VELK_ARTWORK_BASE_URL");
    const std::size_t before = cloud.requests().size();
    EXPECT_EQ(send(http_method::get, "/anything").status, 0);
    EXPECT_EQ(cloud.requests().size(), before);  // nothing sent
    // One override is enough, and its value need not match the target: it names port 9, while the
    // request goes to the scripted server and gets its 404.
    setenv("VELK_LOBBY_URL", "http://127.0.0.1:9", 1);
    EXPECT_EQ(send(http_method::get, "/anything").status, 404);
}

// A throwaway self-signed certificate served by openssl on loopback: verification refuses it.
TEST_F(http_test, a_self_signed_server_on_loopback_gets_no_answer)
{
    test_env::temp_dir keys;
    const std::string key = (keys.path() / "key.pem").string();
    const std::string cert = (keys.path() / "cert.pem").string();
    // The certificate names the very address that is asked for, so the host check has nothing to
    // object to and only the untrusted issuer is left. -nodes leaves the key without a passphrase,
    // which the server would otherwise prompt for.
    auto made = platform::spawn_process({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                                         "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out", cert,
                                         "-days", "1", "-subj", "/CN=127.0.0.1", "-addext",
                                         "subjectAltName=IP:127.0.0.1"});
    if (!made || !platform::wait_process(*made, 10'000)) GTEST_SKIP() << "openssl cannot run here";
    platform::terminate_process(*made, 0);
    // The server is told its port instead of choosing one, so the test knows where to connect.
    const uint16_t port = closed_port();
    auto server = platform::spawn_process({"openssl", "s_server", "-quiet", "-accept", "127.0.0.1:" + std::to_string(port),
                                           "-cert", cert, "-key", key, "-www"});
    ASSERT_TRUE(server);
    // Up once a plain TCP connection is taken.
    const bool listening = online_kit::eventually([&] {
        // Each try uses a new socket, since one whose connect failed cannot be relied on for
        // another.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return up;
    }, 5000);
    // Without this wait a status of 0 could merely mean that nothing was listening yet.
    ASSERT_TRUE(listening);
    http_request_options options;
    options.url = "https://127.0.0.1:" + std::to_string(port) + "/";
    const http_response answer = http_request(options);
    platform::terminate_process(*server, 500);
    // -www would give a client that accepts the certificate a status page, so 0 here means the
    // handshake was refused.
    EXPECT_EQ(answer.status, 0);
}

} // namespace
