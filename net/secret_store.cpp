/*
 * Keeps one token in the desktop's Secret Service through libsecret's blocking calls. Loading,
 * saving and erasing each check first that a session bus can be found and return at once without
 * one. The schema and the fixed entry name together select the item, so all three must keep using
 * the same pair. libsecret's errors are freed here, and callers see only an empty result or false.
 */
#include "net/secret_store.h"

#include "platform/process.h"

#include <libsecret/secret.h>

namespace {

const SecretSchema* token_schema()
{
    // Static, since libsecret is handed a pointer to it; the null name ends the attribute list.
    static const SecretSchema schema = {
        "org.velk.online.RefreshToken",
        SECRET_SCHEMA_NONE,
        {{"entry", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

constexpr const char* entry_name = "velk-online-refresh-token";

// Without a session bus GLib would try to launch one; there is no store to find then.
bool session_bus_known()
{
    const auto address = platform::env_get("DBUS_SESSION_BUS_ADDRESS");
    if (address && !address->empty()) return true;
    // With no address set, a socket such as /run/user/1000/bus is enough.
    const auto runtime = platform::env_get("XDG_RUNTIME_DIR");
    return runtime && !runtime->empty() && ::g_file_test((*runtime + "/bus").c_str(), G_FILE_TEST_EXISTS);
}

class libsecret_store final : public secret_store {
public:
    std::optional<std::string> load() override
    {
        if (!session_bus_known()) return std::nullopt;
        GError* error = nullptr;
        gchar* token = secret_password_lookup_sync(token_schema(), nullptr, &error, "entry", entry_name, nullptr);
        if (error) g_error_free(error);
        // A failed lookup and a missing entry both end here.
        if (!token) return std::nullopt;
        std::string text = token;
        // The buffer belongs to libsecret and must go back through its own free function, so the
        // text is copied first.
        secret_password_free(token);
        return text;
    }

    bool save(const std::string& token) override
    {
        if (!session_bus_known()) return false;
        GError* error = nullptr;
        // Storing under the same schema and attribute replaces the earlier token instead of adding
        // a second one.
        const gboolean stored = secret_password_store_sync(token_schema(), SECRET_COLLECTION_DEFAULT,
                                                           "VELK online sign-in", token.c_str(), nullptr, &error,
                                                           "entry", entry_name, nullptr);
        if (error) g_error_free(error);
        return stored != FALSE;
    }

    void erase() override
    {
        if (!session_bus_known()) return;
        GError* error = nullptr;
        secret_password_clear_sync(token_schema(), nullptr, &error, "entry", entry_name, nullptr);
        if (error) g_error_free(error);
    }
};

} // namespace

std::unique_ptr<secret_store> make_system_secret_store() { return std::make_unique<libsecret_store>(); }
