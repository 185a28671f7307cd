// Runs inside a private D-Bus session with a keyring: stores, reads and clears the refresh token
// through the real Secret Service and prints what it saw, one line a step.
#include "net/secret_store.h"

#include <cstdio>

int main()
{
    auto store = make_system_secret_store();
    const bool saved = store->save("token-1/+=");
    const auto loaded = store->load();
    store->erase();
    const auto after = store->load();
    std::printf("saved=%d\nloaded=%s\nafter=%s\n", saved ? 1 : 0, loaded ? loaded->c_str() : "(none)",
                after ? after->c_str() : "(none)");
    return 0;
}
