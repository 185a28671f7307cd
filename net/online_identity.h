// Where the online client connects and who this machine is: the project and key, the service
// URLs, the machine's names and fingerprints, and cloud.ini with the saved account. Settings are
// read from the environment on every call; nothing is cached. The key is never printed.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class secret_store;

// VELK_FIREBASE_PROJECT when set and non-empty, else "velk-online-network".
std::string online_project_id();
// The API key comes only from VELK_FIREBASE_KEY at run time; never print or log it.
std::string online_api_key();
// HTTP support is present and both the project id and the API key are non-empty.
bool online_configured();

// The account, token and document endpoints. When VELK_ONLINE_BASE_URL is set and not empty its
// origin replaces the built-in hosts; the paths stay.
std::string account_endpoint(const std::string& operation);  // ".../v1/accounts:<operation>?key=..."
std::string token_endpoint();                                 // ".../v1/token?key=..."
std::string firestore_document_url(const std::string& path);
// VELK_LOBBY_URL when set and not empty, else the build's setting (empty by default).
std::string lobby_service_url();

// VELK_MACHINE_NAME, else the computer's name, else "cabinet"; at most 63 code points.
std::string online_machine_name();
// 16 lower-case hex digits of the games hash over date text then time text.
std::string build_hash_of(const char* date, const char* time);
std::string build_hash();
std::string games_list_hash(const std::vector<std::string>& games);
// Dotted text of a network-order address, empty when it cannot be formatted.
std::string ipv4_text(uint32_t address);

// 20 characters of "0123456789ABCDEFGHJKMNPQRSTVWXYZ" from the random device.
std::string new_machine_id();

struct cloud_credentials {
    std::string machine_id;
    std::string uid;
    std::string email;
    std::string refresh_token;
};

// <config>/VELK/cloud.ini, or ./VELK/cloud.ini when there is no configuration folder.
std::filesystem::path cloud_ini_path();
// Empty record when the file cannot be read. The token comes from the store; a token left in
// clear by an older version is used when the store holds none.
cloud_credentials read_cloud_credentials(secret_store& store);
// Writes cloud.ini (0600, through "<name>.part") with an empty refresh_token= line; a non-empty
// token goes to the store. False only when the token could not be kept there; a failed file
// write leaves the old file and is told once, until a write goes through.
bool write_cloud_credentials(const cloud_credentials& credentials, secret_store& store);
