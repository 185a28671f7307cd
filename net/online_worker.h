// The worker's online work after the account steps: this machine's document (registration,
// presence and remote commands), the lobby service session, and the lobby and friend requests.
// Worker thread only.
#pragma once

#include "net/account_service.h"
#include "net/online_link.h"

// Kinds 4 to 11 as the turn takes them: only values and flags, nothing is sent yet.
void record_lobby_request(online_worker& context, online_request&& request);
// The whole machine document; false (after a back-off) when the service refused it.
bool registration_step(online_worker& context);
// Turn steps from the lobby session to the lobby address update, in their order.
void online_work(online_worker& context);
