/*
 * Builds one account's friend list in three steps: a single Firestore query finds the friendship
 * documents, one GET per record fills in name and presence, and the sorted result is handed to the
 * client. The records travel through the steps in one vector, which each step fills further. A
 * failed request does not stop the chain: a failed query publishes an empty list, and a failed
 * profile read leaves that record as the query made it.
 */
#include "net/friends.h"

#include "net/firestore_values.h"
#include "net/online_identity.h"
#include "net/online_lobby.h"

#include <algorithm>
#include <cstdio>

using nlohmann::json;

// Each key decides only when the two records differ in it, which keeps this the strict ordering
// std::sort requires. An offline "Zed" who asked me comes before an online "Amy" who did not.
bool friend_display_order(const friend_record& a, const friend_record& b)
{
    if (a.asked_me != b.asked_me) return a.asked_me;
    if (a.online != b.online) return a.online;
    return a.display_name < b.display_name;
}

// "a/b" is refused, so "profiles/" + uid stays a single path segment. The explicit ranges do not
// depend on the locale.
bool usable_uid(const std::string& uid)
{
    if (uid.empty() || uid.size() > 128) return false;
    return std::all_of(uid.begin(), uid.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

std::vector<friend_record> query_friendships(online_worker& context, const std::string& own_uid)
{
    const json query = {
        {"structuredQuery",
         {{"from", json::array({json{{"collectionId", "friendships"}}})},
          {"where",
           {{"fieldFilter",
             {{"field", {{"fieldPath", "members"}}}, {"op", "ARRAY_CONTAINS"}, {"value", {{"stringValue", own_uid}}}}}}},
          {"limit", 100}}}};
    // ":runQuery" has to follow the documents root directly, so a trailing slash is taken off
    // first.
    std::string url = firestore_document_url("");
    if (!url.empty() && url.back() == '/') url.pop_back();
    const http_response answer = cloud_request(context, http_method::post, url + ":runQuery", dump_json(query), true);
    std::vector<friend_record> records;
    if (answer.status < 200 || answer.status > 299) return records;
    const json body = parse_json_body(answer.body);
    if (!body.is_array()) return records;
    // Firestore streams the result as an array whose elements may carry no document, only a read
    // time; those are skipped.
    for (const json& element : body) {
        if (!element.is_object()) continue;
        auto document = element.find("document");
        if (document == element.end() || !document->is_object()) continue;
        const json state_value = document_field(*document, "state");
        const std::string state = read_firestore_string(state_value, "");
        if (state != "accepted" && state != "pending") continue;
        const json members = document_field(*document, "members");
        if (members.is_null()) continue;
        const std::string requester = read_firestore_string(document_field(*document, "requesterUid"), "");
        for (const std::string& member : read_firestore_string_array(members)) {
            // It becomes part of document paths and of the lobby query.
            if (member == own_uid || !usable_uid(member)) continue;
            friend_record record;
            record.uid = member;
            record.accepted = state == "accepted";
            // With own uid "a" and a pending document, requesterUid "b" marks b's record as
            // waiting for an answer; requesterUid "a" is our own request and leaves the flag
            // false.
            record.asked_me = state == "pending" && requester == member;
            records.push_back(std::move(record));
        }
    }
    return records;
}

void read_friend_profiles(online_worker& context, std::vector<friend_record>& records)
{
    // Cut before the loop, because every record kept costs one blocking request.
    if (records.size() > friend_list_limit) {
        std::printf("VELK online: showing the first %zu of %zu friends.\n", friend_list_limit, records.size());
        std::fflush(stdout);
        records.resize(friend_list_limit);
    }
    for (friend_record& record : records) {
        const http_response answer =
            cloud_request(context, http_method::get, firestore_document_url("profiles/" + record.uid), "", true);
        if (answer.status < 200 || answer.status > 299) continue;
        const json document = parse_json_object(answer.body);
        const json name = document_field(document, "displayName");
        if (!name.is_null()) record.display_name = read_firestore_string(name, "");
        const json online = document_field(document, "online");
        bool marked = false;
        if (online.is_object())
            if (auto flag = online.find("booleanValue"); flag != online.end() && flag->is_boolean())
                marked = flag->get<bool>();
        const int64_t last_seen = read_firestore_timestamp(document_field(document, "lastSeen"), 0);
        // The flag alone is not enough: a client that ended without clearing it drops out after
        // 300 seconds. Last seen at 1000, a friend is online at 1299 and offline at 1300.
        record.online = marked && last_seen != 0 && context.client.now() - last_seen < 300;
    }
}

void refresh_friend_list(online_worker& context, const std::string& own_uid)
{
    std::vector<friend_record> records = query_friendships(context, own_uid);
    read_friend_profiles(context, records);
    // Sorting has to wait for the profile reads, which supply two of the three keys.
    std::sort(records.begin(), records.end(), friend_display_order);
    context.client.publish_friends(std::move(records));
}
