// The friend list: the friendship query, the profile reads that name each friend and tell who is
// online, the order the list is shown in, and its publication. Worker thread only.
#pragma once

#include "net/account_service.h"
#include "net/online_link.h"

#include <cstddef>
#include <string>
#include <vector>

inline constexpr std::size_t friend_list_limit = 64;

// Requests waiting for this account first, then who is online, then by name byte by byte.
bool friend_display_order(const friend_record& a, const friend_record& b);
// Uids go into document paths and queries: 1 to 128 of [A-Za-z0-9_-].
bool usable_uid(const std::string& uid);

// Every pending or accepted friendship of `own_uid`, names empty and everyone offline.
std::vector<friend_record> query_friendships(online_worker& context, const std::string& own_uid);
// Cuts to the first 64 (saying so) and fills names and the online flags from the profiles.
void read_friend_profiles(online_worker& context, std::vector<friend_record>& records);
// Query, profiles, sort, and publish the list (also an empty one when the query failed).
void refresh_friend_list(online_worker& context, const std::string& own_uid);
