// Client of the online account and lobby services.
#pragma once

#include <string>

class multiplayer_lobby;

class online_link {
public:
    explicit online_link(multiplayer_lobby& lobby);
    ~online_link();
    online_link(const online_link&) = delete;
    online_link& operator=(const online_link&) = delete;

    multiplayer_lobby& lobby() const { return lobby_; }

    // No online lobby is ever joined yet: no port base, no other cabinet.
    int lobby_port_base() const { return 0; }
    std::string peer_address() const { return {}; }
    void leave_lobby() {}

private:
    multiplayer_lobby& lobby_;
};

// VELK_FIREBASE_PROJECT when set and non-empty, else "velk-online-network".
std::string online_project_id();
// The API key comes only from VELK_FIREBASE_KEY at run time; never print or log it.
std::string online_api_key();
// HTTP support is present and both the project id and the API key are non-empty.
bool online_configured();
bool network_support_available();
