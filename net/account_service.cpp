/*
 * Holds the account side of the online worker: signing in or creating an account, keeping tokens
 * fresh, publishing the profile, and signing out. The steps share one online_worker, where
 * `tokens` is the session in memory and `saved` is what save_account writes for the next start. A
 * request kept by store_sign_in_request is sent by sign_in_step, whose tokens token_upkeep then
 * renews before they run out. The document calls in profile_step, handle_lookup and sign_out need
 * those tokens and go through cloud_request, which refreshes once more if the service still
 * answers 401. Results reach the user as state and status texts set on the client.
 */
#include "net/account_service.h"

#include "net/firestore_values.h"
#include "net/friends.h"
#include "net/multiplayer_lobby.h"
#include "net/secret_store.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <system_error>

using nlohmann::json;

namespace {

constexpr int64_t one_day = 86400;

// A status of 0, which stands for no answer at all, fails this test too, so callers need no
// separate check for a lost connection.
bool is_2xx(const http_response& response) { return response.status >= 200 && response.status < 300; }

// "expires_in"/"expiresIn": a positive decimal string; more than a day counts as a day.
int64_t expiry_from(const std::string& seconds, int64_t now)
{
    // With now = 1000, "3600" gives 4600 and "100000" is capped to 87400. Text such as "3600s", an
    // empty string or a number too big for int64 gives 1000, a token that counts as expired at
    // once and so is refreshed on the next upkeep.
    int64_t value = 0;
    auto [end, error] = std::from_chars(seconds.data(), seconds.data() + seconds.size(), value);
    if (error != std::errc() || end != seconds.data() + seconds.size() || value <= 0) return now;
    return now + std::min(value, one_day);
}

http_request_options base_options(online_worker& context, http_method method, const std::string& url)
{
    http_request_options options;
    options.method = method;
    options.url = url;
    options.connect_timeout_seconds = 5;
    options.timeout_seconds = 15;
    // The options hold a pointer to the client's own stop flag, not a copy, so a stop raised
    // during the request can be seen by it.
    options.cancel_flag = &context.client.stop_flag();
    return options;
}

void clear_tokens(account_tokens& tokens)
{
    tokens.id_token.clear();
    tokens.refresh_token.clear();
    tokens.expiry = 0;
}

// The answer of a token refresh applied to the held tokens; true when it was 2xx.
bool apply_refresh(online_worker& context, const http_response& answer)
{
    if (!is_2xx(answer)) return false;
    const json body = parse_json_object(answer.body);
    // Overwritten even when the answer lacks the member, so a 2xx answer without a token leaves
    // this empty. token_upkeep relies on that and tests the token itself, not just the status.
    context.tokens.id_token = json_string_member(body, "id_token");
    const std::string refresh = json_string_member(body, "refresh_token");
    if (!refresh.empty()) context.tokens.refresh_token = refresh;
    context.tokens.expiry = expiry_from(json_string_member(body, "expires_in"), context.client.now());
    return true;
}

// What sign-out and forget share: no tokens, nothing seen, and the next sign-in registers and
// publishes again.
void end_sign_in(online_worker& context)
{
    context.client.set_has_saved_account(false);
    clear_tokens(context.tokens);
    context.seen_lobbies.clear();
    context.seen_lobbies_primed = false;
    context.registered = false;
    context.profile_published = false;
}

std::string document_path(const std::string& collection, const std::string& id) { return collection + "/" + id; }

} // namespace

// A sign-in still waiting when the worker goes away would otherwise leave its password in freed
// memory.
online_worker::~online_worker() { wipe_secret(sign_in.password); }

// Percent-encodes each byte outside the unreserved set, so a space becomes %20 and '+' becomes
// %2B. Without this a '+' or '&' inside a token would change the meaning of the form body.
std::string form_encode(const std::string& text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string encoded;
    // The byte must be unsigned: as a negative char, c >> 4 would index before the hex table. Byte
    // 0xE9 gives 14 and 9, so %E9.
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += hex[c >> 4];
            encoded += hex[c & 15];
        }
    }
    return encoded;
}

// Calls http_request directly, not cloud_request, because cloud_request itself calls this on a 401
// and would otherwise recurse.
http_response post_token_refresh(online_worker& context)
{
    http_request_options options = base_options(context, http_method::post, token_endpoint());
    options.content_type = "application/x-www-form-urlencoded";
    options.body = "grant_type=refresh_token&refresh_token=" + form_encode(context.tokens.refresh_token);
    http_response answer = http_request(options);
    // The body carries the refresh token in clear text, so it is wiped before the string is
    // released.
    wipe_secret(options.body);
    return answer;
}

http_response cloud_request(online_worker& context, http_method method, const std::string& url,
                            const std::string& body, bool authorized)
{
    http_response result;
    // Two sends at most: the first with the held token, the second only after a 401 and a
    // successful refresh. Options are rebuilt on each pass so that the second send picks up the
    // new ID token.
    for (int send = 0; send < 2; ++send) {
        http_request_options options = base_options(context, method, url);
        options.body = body;
        options.content_type = "application/json";
        if (authorized) options.bearer_token = context.tokens.id_token;
        result = http_request(options);
        // An unauthorized call has no token to renew, so its 401 goes straight back to the caller,
        // as any other status does.
        if (result.status != 401 || !authorized) return result;
        // A fresh token was refused as well, so another refresh would not help. Clearing the
        // tokens makes token_upkeep start over from the saved refresh token, if there is one.
        if (send == 1) {
            clear_tokens(context.tokens);
            return result;
        }
        if (context.tokens.refresh_token.empty()) return result;
        if (!apply_refresh(context, post_token_refresh(context))) {
            clear_tokens(context.tokens);
            // The caller gets the original 401, not the answer of the failed refresh.
            return result;
        }
    }
    return result;
}

std::string cloud_error_text(const http_response& result, const std::string& what)
{
    if (result.status == 0)
        return "Cannot reach VELK online while " + what + ". Check this machine's internet connection.";
    const json body = parse_json_object(result.body);
    std::string message;
    // The error comes in two shapes, an object with "message" or "status", or a bare string. A
    // body that is not JSON was parsed to an empty object, so the message stays empty and the
    // status code is shown instead.
    if (auto error = body.find("error"); error != body.end()) {
        if (error->is_object()) {
            message = json_string_member(*error, "message");
            if (message.empty()) message = json_string_member(*error, "status");
        } else if (error->is_string()) {
            message = error->get<std::string>();
        }
    }
    // rfind with position 0 is a prefix test, so a code followed by further detail still matches.
    // The known cases come before the general text because they tell the user what to do.
    if (message.rfind("ADMIN_ONLY_OPERATION", 0) == 0)
        return "Anonymous sign-in is switched off for this Firebase project. Enable it under Authentication, "
               "Sign-in method.";
    if (message.rfind("PERMISSION_DENIED", 0) == 0 || result.status == 403)
        return "The database rules refused this. Have they been deployed (npm run rules)?";
    if (result.status == 429) return "VELK online has used up today's free quota.";
    if (message.empty()) message = "HTTP " + std::to_string(result.status);
    // The actions are named for "while ..."; "finish" lets the same words follow "Could not".
    return "Could not finish " + what + ": " + message;
}

void save_account(online_worker& context)
{
    const bool kept = write_cloud_credentials(context.saved, context.store);
    if (!kept && !context.told_no_store) {
        context.told_no_store = true;
        std::printf("VELK online: this machine has no secret store, so it cannot keep you signed in.\n");
        std::fflush(stdout);
    }
    // Both parts matter: an account written with an empty refresh token, as after sign-out, cannot
    // sign in again by itself and so does not count as saved.
    context.client.set_has_saved_account(kept && !context.saved.refresh_token.empty());
}

void store_sign_in_request(online_worker& context, online_request&& request)
{
    // An earlier request that was never sent is dropped first, so its password is wiped and not
    // merely overwritten.
    drop_sign_in_request(context);
    stored_sign_in& stored = context.sign_in;
    stored.present = true;
    stored.create = request.kind == static_cast<int32_t>(online_request_kind::create_account);
    stored.email = std::move(request.text1);
    stored.password = std::move(request.text2);
    // A moved-from string may still hold its old characters, so the source is wiped too.
    wipe_secret(request.text2);
    stored.name = stored.create ? std::move(request.text3) : std::string();
    stored.stay_signed_in = request.flag;
    context.client.set_state(2, stored.create ? "Creating your account..." : "Signing in...");
}

void drop_sign_in_request(online_worker& context)
{
    // Must come before the reset below, since assigning a new value does not promise to erase the
    // old characters.
    wipe_secret(context.sign_in.password);
    context.sign_in = stored_sign_in{};
}

// Sends the stored request and, on success, fills both the session tokens and the saved account.
// The password exists in three places on the way, the request, the JSON value and the dumped text,
// and each is wiped as soon as it has been used. Either outcome drops the request, so a failed
// sign-in is not repeated by itself.
bool sign_in_step(online_worker& context)
{
    stored_sign_in& request = context.sign_in;
    json body = {{"email", request.email}, {"password", request.password}, {"returnSecureToken", true}};
    std::string text = dump_json(body);
    // get_ref reaches the string inside the JSON value; get would return a copy and wipe only
    // that.
    wipe_secret(body["password"].get_ref<std::string&>());
    wipe_secret(request.password);
    const http_response answer =
        cloud_request(context, http_method::post, account_endpoint(request.create ? "signUp" : "signInWithPassword"),
                      text, false);
    wipe_secret(text);
    if (!is_2xx(answer)) {
        context.client.set_state(6, cloud_error_text(answer, request.create ? "creating your account" : "signing in"));
        drop_sign_in_request(context);
        return false;
    }
    const json reply = parse_json_object(answer.body);
    const int64_t now = context.client.now();
    context.tokens.id_token = json_string_member(reply, "idToken");
    context.tokens.refresh_token = json_string_member(reply, "refreshToken");
    context.tokens.expiry = expiry_from(json_string_member(reply, "expiresIn"), now);
    context.saved.uid = json_string_member(reply, "localId");
    context.saved.email = request.email;
    // Without "stay signed in" the refresh token lives only in `tokens`: the session can still be
    // renewed, but nothing is stored to resume it after a restart.
    context.saved.refresh_token = request.stay_signed_in ? context.tokens.refresh_token : std::string();
    // The machine id outlives sign-out, so signing in again keeps the same one; only
    // forget_machine resets it.
    if (context.saved.machine_id.empty()) context.saved.machine_id = new_machine_id();
    save_account(context);
    const bool created = request.create;
    context.client.set_account_names(request.email, cut_utf8_bytes(request.name, 32));
    context.client.set_state(4, created ? "Account created." : "Signed in.");
    // The new account may differ from the last one, so registration and profile have to be done
    // again for it.
    context.registered = false;
    context.profile_published = false;
    drop_sign_in_request(context);
    return true;
}

// Returns true when an ID token is held for the rest of the turn. It refreshes when the token is
// missing, expired or within 300 seconds of expiry, and ends the turn when there is nothing to
// sign in with or no token could be had.
bool token_upkeep(online_worker& context)
{
    online_link& client = context.client;
    account_tokens& tokens = context.tokens;
    if (tokens.refresh_token.empty() && context.saved.refresh_token.empty()) {
        const online_state state = client.state();
        // These states already carry their own text, such as the reason a sign-in failed, which
        // "Not signed in." would replace.
        if (state != 1 && state != 6 && state != 2) client.set_state(1, "Not signed in.");
        client.wait_for_work(1000);
        drop_sign_in_request(context);
        return false;
    }
    const int64_t now = client.now();
    bool refresh = true;
    // With expiry at 10000, a turn at 9699 goes on without a request and one at 9700 refreshes
    // early. A valid token with no refresh token is simply used until it expires.
    if (!tokens.id_token.empty() && now < tokens.expiry) {
        refresh = !tokens.refresh_token.empty() && now >= tokens.expiry - 300;
    } else if (tokens.refresh_token.empty()) {
        // The path after a restart: the session is empty, so the saved token starts it.
        tokens.refresh_token = context.saved.refresh_token;
    }
    if (!refresh) return true;

    const http_response answer = post_token_refresh(context);
    if (is_2xx(answer)) {
        apply_refresh(context, answer);
        // The service may replace the refresh token. The new one is saved only if one was saved
        // before, so a user who chose not to stay signed in stays unsaved.
        const bool renewed = !json_string_member(parse_json_object(answer.body), "refresh_token").empty();
        if (renewed && !context.saved.refresh_token.empty()) {
            context.saved.refresh_token = tokens.refresh_token;
            save_account(context);
        }
    }
    // A failed early refresh is no reason to stop, because the old ID token is still held and can
    // serve until its expiry.
    if (!tokens.id_token.empty()) {
        context.retry_delay = 5;
        return true;
    }
    // A 4xx means the service refused the token itself, so it is forgotten and the user must sign
    // in again. No answer or a 5xx says nothing about the token, which is kept for another try.
    if (answer.status >= 400 && answer.status <= 499) {
        context.saved.uid.clear();
        context.saved.refresh_token.clear();
        tokens.refresh_token.clear();
        save_account(context);
        client.set_has_saved_account(false);
        client.set_state(1, "Signed out - please sign in again.");
    } else {
        client.set_state(6, "No answer from VELK online. Trying again.");
        context.backoff_end = now + context.retry_delay;
        // The waits grow 5, 10, 20, 40, then stay at 60 seconds until a turn with a token sets
        // them back to 5.
        context.retry_delay = std::min<int64_t>(context.retry_delay * 2, 60);
    }
    drop_sign_in_request(context);
    return false;
}

// Settles the display name, claims a search handle if the profile has none, then publishes both.
// The name comes from the client, else the stored profile, else the part of the email before '@',
// else the machine's name.
void profile_step(online_worker& context)
{
    online_link& client = context.client;
    const std::string& uid = context.saved.uid;
    std::string name = client.display_name();
    std::string handle;
    const http_response profile =
        cloud_request(context, http_method::get, firestore_document_url(document_path("profiles", uid)), "", true);
    if (is_2xx(profile)) {
        const json document = parse_json_object(profile.body);
        const json shown = document_field(document, "displayName");
        if (!shown.is_null() && name.empty()) name = read_firestore_string(shown, "");
        const json claimed = document_field(document, "handle");
        if (!claimed.is_null()) handle = read_firestore_string(claimed, "");
    }
    if (name.empty()) name = context.saved.email.substr(0, context.saved.email.find('@'));
    if (name.empty()) name = online_machine_name();
    name = cut_utf8_bytes(name, 32);

    if (handle.empty()) {
        const std::string candidate = handle_key(name);
        if (!candidate.empty()) {
            const std::string path = document_path("handles", candidate);
            const http_response owner = cloud_request(context, http_method::get, firestore_document_url(path), "", true);
            if (is_2xx(owner)) {
                // The handle may already be ours from an earlier run that claimed it without
                // getting the profile published.
                if (read_firestore_string(document_field(parse_json_object(owner.body), "uid"), "") == uid)
                    handle = candidate;
            } else {
                json fields = {{"uid", firestore_string(uid)}, {"displayName", firestore_string(name)}};
                // The exists=false condition makes the service do check and write as one step, so
                // two accounts claiming the same handle at once cannot both succeed.
                const http_response claim =
                    cloud_request(context, http_method::patch,
                                  firestore_document_url(path + "?currentDocument.exists=false"),
                                  dump_json(json{{"fields", std::move(fields)}}), true);
                if (is_2xx(claim)) handle = candidate;
            }
        }
        if (handle.empty()) {
            std::printf("VELK online: the name \"%s\" is already taken, so friends cannot search for it.\n",
                        name.c_str());
            std::fflush(stdout);
        }
    }
    // This patch has no update mask, so it replaces the whole document: a field left out here
    // would be lost from the profile.
    json fields = {{"displayName", firestore_string(name)},
                   {"handle", firestore_string(handle)},
                   {"online", firestore_boolean(true)},
                   {"lastSeen", firestore_timestamp(client.now())}};
    const http_response published =
        cloud_request(context, http_method::patch, firestore_document_url(document_path("profiles", uid)),
                      dump_json(json{{"fields", std::move(fields)}}), true);
    // profile_published stays false on failure, and sign_out then skips its offline update.
    if (!is_2xx(published)) return;
    client.set_account_names(std::nullopt, name);
    context.profile_published = true;
    context.next_friend_refresh = 0;
}

std::string handle_lookup(online_worker& context, const std::string& name)
{
    // The same key that profile_step claims, so a search for "Ann Lee" finds the handle "annlee".
    const std::string handle = handle_key(name);
    std::string uid;
    if (!handle.empty()) {
        const http_response answer = cloud_request(
            context, http_method::get, firestore_document_url(document_path("handles", handle)), "", true);
        if (is_2xx(answer)) uid = read_firestore_string(document_field(parse_json_object(answer.body), "uid"), "");
    }
    if (!usable_uid(uid)) uid.clear();  // it goes into a document path
    if (uid.empty()) {
        context.client.set_status("Nobody online is called \"" + name + "\".");
        return {};
    }
    if (uid == context.saved.uid) {
        context.client.set_status("That is you.");
        return {};
    }
    return uid;
}

// The offline notice goes first because it needs the uid and tokens that the following lines
// clear. Its answer is ignored, so signing out works without a connection.
void sign_out(online_worker& context)
{
    online_link& client = context.client;
    drop_sign_in_request(context);
    if (context.profile_published && !context.saved.uid.empty()) {
        json fields = {{"online", firestore_boolean(false)}, {"lastSeen", firestore_timestamp(client.now())}};
        cloud_request(context, http_method::patch,
                      firestore_document_url(document_path("profiles", context.saved.uid) +
                                             "?updateMask.fieldPaths=online&updateMask.fieldPaths=lastSeen"),
                      dump_json(json{{"fields", std::move(fields)}}), true);
    }
    context.saved.uid.clear();
    context.saved.refresh_token.clear();
    save_account(context);
    end_sign_in(context);
    context.current_lobby_id.clear();
    context.current_lobby_game.clear();
    client.lobby().set_remote_peers({});
    client.clear_lobby_and_friends();
    client.set_state(1, "Signed out.");
}

// Goes further than sign_out: the settings file, the stored secret and the whole saved account go,
// machine id included.
void forget_machine(online_worker& context)
{
    online_link& client = context.client;
    drop_sign_in_request(context);
    std::error_code error;
    // The error_code overload keeps a failed removal from throwing; the result is ignored.
    std::filesystem::remove(cloud_ini_path(), error);
    context.store.erase();
    context.saved = cloud_credentials{};
    end_sign_in(context);
    client.clear_account();
    client.set_state(1, "This machine has forgotten everything.");
}
