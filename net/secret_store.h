// Where the online account's refresh token is kept between runs: the desktop's Secret Service
// through libsecret, never a file. Only the online worker calls it.
#pragma once

#include <memory>
#include <optional>
#include <string>

class secret_store {
public:
    virtual ~secret_store() = default;
    // The token, or nothing when none is stored or no store answers.
    virtual std::optional<std::string> load() = 0;
    // False when no store could keep it.
    virtual bool save(const std::string& token) = 0;
    virtual void erase() = 0;
};

// The Secret Service of the user's session (one fixed entry). Calls fail fast when no session
// bus is reachable.
std::unique_ptr<secret_store> make_system_secret_store();
