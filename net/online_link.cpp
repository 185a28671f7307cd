#include "net/online_link.h"

#include "platform/process.h"

online_link::online_link(multiplayer_lobby& lobby) : lobby_(lobby) {}

online_link::~online_link() = default;

std::string online_project_id()
{
    auto project = platform::env_get("VELK_FIREBASE_PROJECT");
    return (project && !project->empty()) ? *project : "velk-online-network";
}

std::string online_api_key() { return platform::env_get("VELK_FIREBASE_KEY").value_or(""); }

bool network_support_available() { return true; }

bool online_configured() { return network_support_available() && !online_project_id().empty() && !online_api_key().empty(); }
