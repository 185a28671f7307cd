/*
 * Builds the service URLs, names and fingerprints the online client uses, and loads and saves its
 * account record. URLs are put together on each call from environment settings over built-in
 * defaults, and one override moves the account, token and document hosts together. The saved
 * account is split: cloud.ini holds the plain fields, while the refresh token goes through the
 * secret_store the caller passes in.
 */
#include "net/online_identity.h"

#include "config/paths.h"
#include "net/firestore_values.h"
#include "net/games_hash.h"
#include "net/http.h"
#include "net/secret_store.h"
#include "platform/atomic_file.h"
#include "platform/process.h"

#include <arpa/inet.h>

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <random>
#include <system_error>

#ifndef VELK_ACCOUNT_ORIGIN
#define VELK_ACCOUNT_ORIGIN "https://identitytoolkit.googleapis.com"
#endif
#ifndef VELK_TOKEN_ORIGIN
#define VELK_TOKEN_ORIGIN "https://securetoken.googleapis.com"
#endif
#ifndef VELK_FIRESTORE_ORIGIN
#define VELK_FIRESTORE_ORIGIN "https://firestore.googleapis.com"
#endif
#ifndef VELK_LOBBY_DEFAULT_URL
#define VELK_LOBBY_DEFAULT_URL ""
#endif

namespace {

std::string env_or_empty(const char* name) { return platform::env_get(name).value_or(""); }

// scheme://host[:port] of the override, or the given default origin.
std::string origin_or(const char* builtin)
{
    const std::string base = env_or_empty("VELK_ONLINE_BASE_URL");
    if (base.empty()) return builtin;
    const std::size_t scheme_end = base.find("://");
    if (scheme_end == std::string::npos) return base;
    const std::size_t path = base.find_first_of("/?#", scheme_end + 3);
    return path == std::string::npos ? base : base.substr(0, path);
}

std::string hex16(uint64_t value)
{
    // Sixteen digits and the terminating zero; 255 gives "00000000000000ff".
    char text[17];
    std::snprintf(text, sizeof text, "%016" PRIx64, value);
    return text;
}

} // namespace

std::string online_project_id()
{
    const std::string project = env_or_empty("VELK_FIREBASE_PROJECT");
    return project.empty() ? "velk-online-network" : project;
}

std::string online_api_key() { return env_or_empty("VELK_FIREBASE_KEY"); }

bool online_configured() { return network_support_available() && !online_project_id().empty() && !online_api_key().empty(); }

std::string account_endpoint(const std::string& operation)
{
    // The result contains the API key, so the whole URL must stay out of logs and messages.
    return origin_or(VELK_ACCOUNT_ORIGIN) + "/v1/accounts:" + operation + "?key=" + online_api_key();
}

std::string token_endpoint() { return origin_or(VELK_TOKEN_ORIGIN) + "/v1/token?key=" + online_api_key(); }

std::string firestore_document_url(const std::string& path)
{
    return origin_or(VELK_FIRESTORE_ORIGIN) + "/v1/projects/" + online_project_id() + "/databases/(default)/documents/" +
           path;
}

std::string lobby_service_url()
{
    const std::string url = env_or_empty("VELK_LOBBY_URL");
    return url.empty() ? VELK_LOBBY_DEFAULT_URL : url;
}

std::string online_machine_name()
{
    std::string name = env_or_empty("VELK_MACHINE_NAME");
    if (name.empty()) name = platform::computer_name();
    if (name.empty()) return "cabinet";
    return cut_utf8_points(name, 63);
}

std::string build_hash_of(const char* date, const char* time)
{
    const std::string text = std::string(date) + time;
    return hex16(games_hash(text));
}

// Both macros give the moment this source file was compiled, so a build that does not recompile it
// keeps the old hash.
std::string build_hash() { return build_hash_of(__DATE__, __TIME__); }

std::string games_list_hash(const std::vector<std::string>& games)
{
    uint64_t h = games_hash_start;
    // One running hash covers all names, so the order of the list matters. The unsigned char keeps
    // bytes above 127 from being sign-extended into the upper bits of h.
    for (const std::string& game : games)
        for (unsigned char c : game) h = (h ^ c) * 0x100000001B3ull;
    return hex16(h);
}

std::string ipv4_text(uint32_t address)
{
    char text[INET_ADDRSTRLEN] = {};
    in_addr raw{};
    raw.s_addr = address;
    return ::inet_ntop(AF_INET, &raw, text, sizeof text) ? std::string(text) : std::string();
}

std::string new_machine_id()
{
    static constexpr char alphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
    std::random_device device("default");
    std::string id;
    // The alphabet has exactly 32 characters, so the low five bits of a draw index it without bias
    // or overrun; an alphabet of another length would need a different choice.
    for (int i = 0; i < 20; ++i) id += alphabet[device() & 31u];
    return id;
}

std::filesystem::path cloud_ini_path()
{
    std::filesystem::path folder = config_directory();
    if (folder.empty()) {
        std::error_code error;
        // This overload does not throw; on failure the folder is empty and the result is a
        // relative path.
        folder = std::filesystem::current_path(error);
    }
    return folder / "VELK" / "cloud.ini";
}

cloud_credentials read_cloud_credentials(secret_store& store)
{
    cloud_credentials saved;
    std::ifstream file(cloud_ini_path());
    if (!file) return saved;
    std::string line;
    while (std::getline(file, line)) {
        // Only the first "=" splits the line, so a value may itself contain "=".
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = line.substr(0, equals);
        std::string value = line.substr(equals + 1);
        if (key == "machine_id") saved.machine_id = std::move(value);
        else if (key == "uid") saved.uid = std::move(value);
        else if (key == "email") saved.email = std::move(value);
        else if (key == "refresh_token") saved.refresh_token = std::move(value);
    }
    // Runs after the file is parsed so that a stored token wins over one found there; an empty
    // stored token replaces nothing.
    if (auto kept = store.load(); kept && !kept->empty()) saved.refresh_token = std::move(*kept);
    return saved;
}

bool write_cloud_credentials(const cloud_credentials& credentials, secret_store& store)
{
    bool token_kept = true;
    if (credentials.refresh_token.empty()) store.erase();
    else token_kept = store.save(credentials.refresh_token);

    // The token line is written empty whatever happens above, which also clears a token an earlier
    // file held.
    const std::string text = "machine_id=" + credentials.machine_id + "\nuid=" + credentials.uid +
                             "\nemail=" + credentials.email + "\nrefresh_token=\n";
    static platform::save_failure_line failure;
    const std::filesystem::path path = cloud_ini_path();
    failure.after(platform::write_file_atomically(path, text, {.mode = 0600, .temporary_suffix = ".part"}),
                  "Could not save the online account to " + path.string());
    return token_kept;
}
