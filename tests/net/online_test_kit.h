// What the online tests share: the fake service with the environment pointed at it, a temporary
// configuration folder, a clock the test sets, an in-memory secret store and captured output.
#pragma once

#include "net/multiplayer_lobby.h"
#include "net/online_link.h"
#include "net/secret_store.h"
#include "tests/app/test_env.h"
#include "tests/support/fake_cloud.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <ostream>

// For the checks' messages.
inline void PrintTo(const online_status& status, std::ostream* out)
{
    *out << int(status.state) << " \"" << status.text << "\"";
}

namespace online_kit {

class memory_secret_store final : public secret_store {
public:
    struct contents {
        std::mutex lock;
        std::optional<std::string> token;
        bool reachable = true;
    };
    explicit memory_secret_store(std::shared_ptr<contents> shared) : shared_(std::move(shared)) {}
    std::optional<std::string> load() override
    {
        std::lock_guard hold(shared_->lock);
        return shared_->reachable ? shared_->token : std::nullopt;
    }
    bool save(const std::string& token) override
    {
        std::lock_guard hold(shared_->lock);
        if (!shared_->reachable) return false;
        shared_->token = token;
        return true;
    }
    void erase() override
    {
        std::lock_guard hold(shared_->lock);
        if (shared_->reachable) shared_->token.reset();
    }

private:
    std::shared_ptr<contents> shared_;
};

inline bool eventually(const std::function<bool()>& holds, int timeout_ms = 3000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
        if (holds()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return holds();
}

// The environment every online test runs in: the fake's origin for every service, a test key,
// and a fresh configuration folder.
class online_fixture : public ::testing::Test {
protected:
    online_fixture()
    {
        setenv("VELK_ONLINE_BASE_URL", cloud.origin().c_str(), 1);
        setenv("VELK_LOBBY_URL", "http://127.0.0.1:9", 1);
        setenv("VELK_FIREBASE_KEY", "test-key", 1);
        unsetenv("VELK_FIREBASE_PROJECT");
        setenv("VELK_MACHINE_NAME", "test cabinet", 1);
        setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);
        unsetenv("VELK_REMOTE_PEER");
    }

    std::string documents() const { return fake_cloud::service::document_prefix("velk-online-network"); }

    std::unique_ptr<online_link> make_client()
    {
        return std::make_unique<online_link>(lobby, [this] { return clock.load(); },
                                             std::make_unique<memory_secret_store>(secrets));
    }

    // Lets the worker finish whole turns that read the current clock. A posted request that the
    // worker ignores ends its wait at once; one posted between two turns is taken by the next and
    // no longer wakes it, so keep posting until the count moves.
    void run_turns(online_link& client, int turns = 2)
    {
        for (int i = 0; i < turns; ++i) {
            const uint64_t start = client.turns();
            bool moved = false;
            for (int tries = 0; tries < 250 && !moved; ++tries) {
                client.refresh_lobby_list();
                moved = eventually([&] { return client.turns() > start; }, 20);
            }
            ASSERT_TRUE(moved);
        }
    }

    test_env::scoped_env saved_env{"VELK_ONLINE_BASE_URL", "VELK_LOBBY_URL", "VELK_FIREBASE_KEY",
                                   "VELK_FIREBASE_PROJECT", "VELK_MACHINE_NAME", "XDG_CONFIG_HOME",
                                   "VELK_REMOTE_PEER"};
    test_env::temp_dir home;
    fake_cloud::service cloud;
    std::atomic<int64_t> clock{1'700'000'000};
    std::shared_ptr<memory_secret_store::contents> secrets = std::make_shared<memory_secret_store::contents>();
    multiplayer_lobby lobby{{}, 0};  // a free port of its own: no other lobby here reaches it
};

} // namespace online_kit
