// The first-run wizard on a hidden window over a temporary home; the folder picker is SDL's zenity
// driver with a fake zenity, the lobby service is the in-process test server, and the online client is a
// fake whose sign-in outcome the test sets. The pause between polls is counted instead of slept.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "catalog/folders.h"
#include "config/settings.h"
#include "launcher/first_run_setup.h"
#include "net/online_identity.h"
#include "saves/saved_data.h"
#include "tests/catalog/rom_fixture.h"
#include "tests/launcher/fake_zenity.h"
#include "tests/launcher/network_fakes.h"
#include "tests/launcher/answered_screens.h"
#include "tests/support/fake_cloud.h"
#include "tests/support/launcher_test_seams.h"

namespace {

// Keeps a missing file apart from an empty one: nullopt when the file cannot be opened, an empty
// string when it opens but holds nothing. Tests compare two results directly, so a file that
// appears, vanishes or changes between them shows up as a difference.
std::optional<std::string> file_text(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The same window, remembering every item list that choose was given, details included.
class recording_menu : public launcher_menu {
public:
    // Records the call before handing it to the real menu, since the real call returns only once
    // the screen has been answered. Arguments pass through unchanged, so the wizard behaves as it
    // would with a plain menu.
    std::int32_t choose(const std::string& title, const std::string& prompt, const std::vector<launcher_menu_item>& items,
                        const std::string& back_label, std::int32_t preselected, const std::function<bool()>& interrupt,
                        const std::function<bool()>& refresh) override
    {
        offered.emplace_back(title, items);
        backs.push_back(back_label);
        return launcher_menu::choose(title, prompt, items, back_label, preselected, interrupt, refresh);
    }
    // The title is tested first, so nth counts down only on screens with that title: nth 0 is the
    // first showing, 1 the second. A missing screen or item gives a bracketed text instead of
    // stopping the test, and that text then appears in the failed comparison.
    std::string detail(const std::string& title, std::size_t item, int nth = 0) const
    {
        for (const auto& [shown, items] : offered)
            if (shown == title && nth-- == 0) return item < items.size() ? items[item].detail : "(no item)";
        return "(not shown)";
    }
    // Copies of the title and items of each choose call, oldest first. Nothing here empties it
    // between runs in one test, so detail with nth 0 reads from the first run that showed the
    // title.
    std::vector<std::pair<std::string, std::vector<launcher_menu_item>>> offered;
    // Runs parallel to offered: the same index belongs to the same call.
    std::vector<std::string> backs;
};

// An online client whose requests are logged and whose sign-in outcome is set beforehand.
struct account_online : fake_online {
    bool saved = false;
    // The state that current takes as soon as a request is made. A test that wants a sign-in to
    // succeed, or to stay pending, sets this before the run; the short-password test leaves the
    // default and expects the trouble screen.
    online_state after_request = 6;
    bool has_saved_account() const override { return saved; }
    void create_account(std::string name, std::string mail, std::string password, bool stay) override
    {
        log.push_back("create_account " + name + " " + mail + " " + std::to_string(password.size()) + " " +
                      std::to_string(stay));
        // The outcome is in place before this call returns, so the wizard's first look at the
        // state sees it and a settled outcome needs no pause.
        current = after_request;
    }
    void sign_in(std::string mail, std::string password, bool stay) override
    {
        log.push_back("sign_in " + mail + " " + std::to_string(password.size()) + " " + std::to_string(stay));
        current = after_request;
    }
};

// A website on 127.0.0.1 that answers every request one byte a second, up to a bound of its own (or,
// silent, takes the request and sends nothing), and notes how many bytes it had sent when the client hung
// up. One connection at a time, at most eight.
class trickling_website {
public:
    // Counts the status line and headers as well as the filler after them. hang_ups compares
    // against it: a smaller number means the client left before the end.
    static constexpr std::size_t answer_bytes = 600;  // ten minutes of answer

    // Socket, port and backlog are all ready before the thread starts, so a client may connect as
    // soon as the constructor returns; the connection waits in the backlog until serve accepts it.
    explicit trickling_website(bool silent = false) : silent_(silent)
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // Zeroed, so the port stays 0 and the kernel picks a free one. Tests can then run side by
        // side without agreeing on a number; getsockname below reads back the one that was given.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        // EXPECT and not ASSERT, because ASSERT returns from the function it stands in and that
        // does not compile in a constructor.
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), size), 0);
        EXPECT_EQ(::listen(listener_, 8), 0);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~trickling_website()
    {
        // The order matters: the flag ends the loops, join waits until the thread has left them,
        // and only then may the listening socket be closed. The loops look at the flag between
        // polls of a tenth of a second, so the join is short.
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // The total over all connections, headers included. It is atomic, so a test's clock can read
    // it from the main thread while the server thread is sending.
    std::size_t bytes_sent() const { return sent_; }
    // Since the first request came in; zero before.
    std::chrono::steady_clock::duration since_first_request() const
    {
        const std::lock_guard<std::mutex> hold(lock_);
        // An empty target list means first_request_ has not been set yet. Both are written under
        // the same lock, so a reader never sees a target without its time.
        return targets_.empty() ? std::chrono::steady_clock::duration{} : std::chrono::steady_clock::now() - first_request_;
    }
    std::vector<std::string> targets() const
    {
        const std::lock_guard<std::mutex> hold(lock_);
        return targets_;
    }
    // Bytes sent on each connection by the time the client hung up, in order.
    std::vector<std::size_t> hang_ups() const
    {
        const std::lock_guard<std::mutex> hold(lock_);
        return hang_ups_;
    }
    // The server notices a dropped connection a little after the client drops it, so a test must
    // wait here before it reads hang_ups. Gives up after 600 rounds of 100 ms, about a minute, and
    // then returns false.
    bool wait_for_hang_ups(std::size_t count) const
    {
        // Against a client that never hangs up; a hang-up is seen within a tenth of a second.
        for (int tenth = 0; tenth < 600 && hang_ups().size() < count; ++tenth)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return hang_ups().size() >= count;
    }

private:
    // Waits up to a tenth of a second for `fd`; false once the test is ending.
    bool readable(int fd) const
    {
        // A time-out (0) and an error (-1) both come out as false, and callers simply go round
        // again after checking stop_. A connection closed by the other side counts as readable,
        // which is how recv gets to report the hang-up.
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 100) > 0;
    }
    void serve()
    {
        // Only accepted connections are counted; a poll that times out goes round again without
        // using up one of the eight. The next client is not accepted until trickle has finished
        // with the present one.
        for (int served = 0; served < 8 && !stop_;) {
            if (!readable(listener_)) continue;
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0) continue;
            ++served;
            trickle(fd);
            ::close(fd);
        }
    }
    // Reads one request, notes its target, then feeds the answer out slowly while watching for the
    // client to leave. The caller closes the socket, so each early return here is enough.
    void trickle(int fd)
    {
        std::string request;
        char buffer[4096];
        // A request may arrive in pieces, so they are gathered until the blank line that ends the
        // headers.
        while (!stop_ && request.find("\r\n\r\n") == std::string::npos) {
            if (!readable(fd)) continue;
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            // A client that leaves before its headers are complete is recorded nowhere: neither as
            // a target nor as a hang-up.
            if (got <= 0) return;
            request.append(buffer, static_cast<std::size_t>(got));
        }
        {
            const std::lock_guard<std::mutex> hold(lock_);
            // Must come before the push below, because an empty list is what marks this as the
            // first request.
            if (targets_.empty()) first_request_ = std::chrono::steady_clock::now();
            // Cuts the target out of the request line by skipping the four characters of "GET "
            // and stopping at the next space. For "GET /nvram/index.json HTTP/1.1" that space is
            // at 21, so 17 characters are taken.
            targets_.push_back(request.substr(4, request.find(' ', 4) - 4));
        }
        std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(answer_bytes) + "\r\n\r\n";
        // Pads the headers with '{' up to the fixed length.
        answer.resize(answer_bytes, '{');
        std::size_t at = 0;
        // The first byte is due at once. Later times are stepped on from the previous due time and
        // not from the present moment, so the time spent in poll does not add up and slow the
        // rate.
        auto next = std::chrono::steady_clock::now();
        while (!stop_ && at < answer.size()) {
            if (!silent_ && std::chrono::steady_clock::now() >= next) {
                // MSG_NOSIGNAL turns a write to a closed connection into a failed send. Without it
                // the SIGPIPE would end the whole test program.
                if (::send(fd, answer.data() + at, 1, MSG_NOSIGNAL) != 1) break;
                ++at;
                // Raised only after the byte has gone out, so a clock that acts on this count
                // knows the byte was handed to the socket. The local count beside it belongs to
                // this connection alone.
                ++sent_;
                next += std::chrono::seconds(1);
            }
            // Does two jobs: it paces the loop with its wait of up to a tenth of a second, and it
            // spots the client closing, which recv reports as 0. Further bytes from the client are
            // read and thrown away.
            if (readable(fd) && ::recv(fd, buffer, sizeof buffer, 0) <= 0) break;
        }
        // An end brought about by the destructor is not the client's doing, so it is not recorded
        // as a hang-up.
        if (stop_) return;
        const std::lock_guard<std::mutex> hold(lock_);
        // A connection that got the whole answer is recorded too, with the full 600, so a test
        // that means "cut short" has to check that the number is smaller. A silent website records
        // 0.
        hang_ups_.push_back(at);
    }

    bool silent_ = false;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::chrono::steady_clock::time_point first_request_{};
    // Set by the destructor on the test's thread and read by the server thread.
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> sent_{0};
    // Guards first_request_, targets_ and hang_ups_, which the server thread writes while tests
    // read them. Mutable so that the const readers can take it; they return copies, which stay
    // valid after the lock is released.
    mutable std::mutex lock_;
    std::vector<std::string> targets_;
    std::vector<std::size_t> hang_ups_;
    std::thread thread_;
};

// The step titles count the questions the setup asks: four, and the account as a fifth when it is due.
std::string numbered(int n, int of, const char* name)
{
    // numbered(5, 5, "Your account") gives "5 of 5 - Your account". Plans match screens by their
    // title, so a wrong total is caught as a wrong screen.
    return std::to_string(n) + " of " + std::to_string(of) + " - " + name;
}
// These four titles hold for a run that does not ask about the account. When it does, the same
// steps read "1 of 5" and so on, and a plan has to build them with numbered or plan_to_artwork(5).
const std::string games = numbered(1, 4, "Your games");
const std::string discs = numbered(2, 4, "Disc images");
const std::string links = numbered(3, 4, "Linked cabinets");
const std::string artwork = numbered(4, 4, "Artwork");
const std::string account = numbered(5, 5, "Your account");
const std::string fetching = "Fetching link settings";

// Runs the whole wizard against a plan: a test lists the screens it expects with the answer for
// each, calls run, then checks that the plan was used up and what was saved. In then, the number
// is the row that is picked, counted from 0.
class FirstRunSetup : public AnsweredScreens {
protected:
    void SetUp() override
    {
        AnsweredScreens::SetUp();
        // The same hidden window, made by the recording menu.
        menu.reset();
        auto recording = std::make_unique<recording_menu>();
        // A plain pointer taken before ownership moves to menu. It is good for as long as menu
        // keeps this object, so a test must not replace the menu and go on using recorder.
        recorder = recording.get();
        menu = std::move(recording);
        ASSERT_TRUE(menu->ready());
        // The helper's own fatal failures would only end the helper; the wrapper makes them end
        // this set-up as well.
        ASSERT_NO_FATAL_FAILURE(take_window());
        // An address is set, so the wizard offers the fetch, but nothing is expected to answer
        // there. Tests that need a website put its origin in this variable before they call run.
        setenv("VELK_LOBBY_URL", "http://127.0.0.1:9", 1);
    }

    // Returns what the wizard returns. The tests below expect 0 when the player backs out, 1 when
    // setup is finished, and 2 when it is finished and the first lobby is to be opened.
    int run(online_view* online)
    {
        return run_first_time_setup(
            *menu, online,
            [this](std::chrono::milliseconds pause) {
                // Each pause must be the 200 ms polling step; it is counted and not slept. Forty
                // of them therefore stand for eight seconds of waiting that the test does not
                // spend.
                EXPECT_EQ(pause.count(), 200);
                ++sleeps;
            },
            [this] { return clock(); });
    }

    // The usual answers up to the artwork step: keep both folders, no link settings, skip the artwork.
    void plan_to_artwork(int questions = 4)
    {
        then("Welcome to VELK", 0);
        then(numbered(1, questions, "Your games"), 0);
        then(numbered(2, questions, "Disc images"), 0);
        // Row 1 is "Not now", since "Fetch them now" comes first while a lobby address is set.
        // Without an address "Not now" is row 0, and the plan must be changed to match.
        then(numbered(3, questions, "Linked cabinets"), 1);
        then(numbered(4, questions, "Artwork"), 0);
    }

    // The usual answers after the ROM folder, through the Ready screen.
    void plan_after_games()
    {
        // Uses the titles of a four-question run, so it does not fit a run that asks about the
        // account.
        then(discs, 0);
        then(links, 1);
        then(artwork, 0);
        then("Ready", 0);
    }

    // A run that fetches the link settings, is told the website is too slow and carries on to the end.
    void run_to_a_too_slow_website()
    {
        then("Welcome to VELK", 0);
        then(games, 0);
        then(discs, 0);
        then(links, 0);
        // No keys are given here, so the page has to leave by itself when the clock passes the
        // bound.
        then_keys(fetching, {});
        // Row 1 carries on to the artwork step, as the next planned screen shows.
        then("The website is too slow", 1);
        then(artwork, 0);
        then("Ready", 0);
        EXPECT_EQ(run(nullptr), 1);
        // The message is built only when the check fails, which means the plan still has an entry,
        // so front() is not called on an empty plan.
        EXPECT_TRUE(plan.empty()) << plan.front().title;
    }

    std::size_t progress_count(const std::string& caption) const
    {
        std::size_t n = 0;
        // Adds 1 for a matching frame and 0 otherwise. It counts drawn frames and not visits to a
        // screen, so one page that is redrawn forty times counts forty.
        for (const auto& r : frames) n += r.screen == "show_progress" && r.prompt == caption;
        return n;
    }

    // Must stay above zenity: members are built in this order, and the fake puts its program and
    // log inside this folder. They are destroyed the other way round, so the folder outlasts the
    // fake.
    rom_fixture::temp_home home;
    fake_zenity zenity{home.root()};
    recording_menu* recorder = nullptr;
    int sleeps = 0;
    // The setup's clock; it stands still unless a test moves it.
    std::function<std::chrono::milliseconds()> clock = [] { return std::chrono::milliseconds(1'000'000); };
};

// Leaves the wizard by Escape at different depths, with and without a settings file, and compares
// the file before and after. The last case gives answers other than "keep" first, so a save made
// too early would change the result.
TEST_F(FirstRunSetup, BackingOutBeforeTheArtworkStepSavesNothing)
{
    struct case_ {
        bool settings_exist;
        std::vector<std::pair<std::string, int>> answers;  // then Escape on the next planned screen
        std::string left_on;
    };
    const case_ cases[] = {
        {false, {}, "Welcome to VELK"},
        {true, {}, "Welcome to VELK"},
        {true, {{"Welcome to VELK", 0}}, games},
        {true, {{"Welcome to VELK", 0}, {games, 0}}, discs},
        {false, {{"Welcome to VELK", 0}, {games, 2}, {discs, 1}}, links},
    };
    for (const case_& c : cases) {
        // Every case starts from a known state, whatever the one before it left on disk.
        std::filesystem::remove(settings_path());
        if (c.settings_exist) {
            emulator_settings settings;
            settings.rom_directory = "/games/roms";
            settings.network_play = true;
            ASSERT_TRUE(save_settings(settings));
        }
        // Without a settings file this is nullopt, so the later comparison also fails if backing
        // out creates one.
        const std::optional<std::string> before = file_text(settings_path());
        seen.clear();
        last.clear();
        for (const auto& [title, moves] : c.answers) then(title, moves);
        then_keys(c.left_on, escape());
        EXPECT_EQ(run(nullptr), 0) << c.left_on;
        EXPECT_TRUE(plan.empty()) << c.left_on;
        EXPECT_EQ(file_text(settings_path()), before) << c.left_on;
        // A failed case may leave steps behind, and these would be taken as the start of the next
        // case's plan.
        plan.clear();
    }
    // The front entry is the very first list shown in this test, the welcome screen of the first
    // case. Its back row leaves the program, as there is no earlier step to return to.
    EXPECT_EQ(recorder->backs.front(), "Exit VELK");
}

// Shows when the file is written: each screen's first frame notes the inode and text of the
// settings file. The old text must be there up to the artwork step and the new one only on
// "Ready".
TEST_F(FirstRunSetup, CompletedRunReplacesTheSettingsOnceAfterTheArtworkStep)
{
    emulator_settings settings;
    settings.network_play = true;
    settings.media_directory = "/nas/pack";
    ASSERT_TRUE(save_settings(settings));
    const std::string before = *file_text(settings_path());

    // The settings file as each screen first showed it: (title, inode, text).
    std::vector<std::tuple<std::string, ino_t, std::string>> states;
    int outline = 0;
    // Wraps the hook that is already installed: inner is a copy taken before on_frame is
    // overwritten. It still has to be called, or whatever the fixture does on each frame would
    // stop.
    on_frame = [this, &states, &outline, inner = on_frame](const launcher_screen_record& r) {
        if (r.title == "Welcome to VELK" && outline == 0) {
            const auto frame = read_launcher_frame();
            // The frame is read as four bytes a pixel, with the first three compared to the accent
            // colour. Each matching pixel adds one, and counting stops after the first welcome
            // frame that has any.
            for (std::size_t i = 0; i + 3 < frame.size(); i += 4)
                outline += frame[i] == launcher_colours::accent.r && frame[i + 1] == launcher_colours::accent.g &&
                           frame[i + 2] == launcher_colours::accent.b;
        }
        struct stat info{};
        ::stat(settings_path().c_str(), &info);
        // Repeated frames of one screen are dropped, so there is one entry for each visit, taken
        // when the screen first came up.
        if (states.empty() || std::get<0>(states.back()) != r.title)
            states.emplace_back(r.title, info.st_ino, file_text(settings_path()).value_or(""));
        inner(r);
    };
    plan_to_artwork();
    then("Ready", 0);
    EXPECT_EQ(run(nullptr), 1);
    EXPECT_TRUE(plan.empty()) << plan.front().title;

    std::vector<std::string> order;
    for (const auto& [title, inode, text] : states)
        if (title != "") order.push_back(title);
    EXPECT_EQ(order, (std::vector<std::string>{"Welcome to VELK", games, discs, links, artwork, "Ready"}));
    std::set<ino_t> inodes;
    for (const auto& [title, inode, text] : states) {
        inodes.insert(inode);
        if (title != "Ready") {
            EXPECT_EQ(text, before) << title;
        }
    }
    // Two inodes mean the original file and one new file put in its place. Writing into the old
    // file would leave a single inode, and a reader could then meet a half-written file.
    EXPECT_EQ(inodes.size(), 2u) << "one replacement";
    EXPECT_GT(outline, 500) << "the selected tile's outline on the welcome screen";
    const emulator_settings after = load_settings();
    EXPECT_TRUE(after.library_setup_complete);
    EXPECT_TRUE(after.network_play);
    EXPECT_EQ(after.media_directory, "/nas/pack");
    // The expected result is the original settings with this one flag turned on. Comparing whole
    // objects catches a change to any other setting that takes part in the comparison.
    settings.library_setup_complete = true;
    EXPECT_EQ(after, settings);
    EXPECT_EQ(recorder->detail(artwork, 0), "/nas/pack");
    EXPECT_EQ(recorder->detail("Ready", 0), "See what is installed");  // without a client, no account
    EXPECT_EQ(recorder->detail("Welcome to VELK", 0), "Four questions, then a game");
}

// Steps back from the links to the welcome screen and forward again. The saved folders differ from
// the ones picked here, so the final check can tell a kept answer from one reread from the file.
TEST_F(FirstRunSetup, BackReturnsToThePreviousStepKeepingTheAnswers)
{
    emulator_settings settings;
    settings.rom_directory = "/games/roms";
    settings.chd_directory = "/games/chd";
    ASSERT_TRUE(save_settings(settings));
    then("Welcome to VELK", 0);
    then(games, 2);                  // VELK's own folder
    then(discs, 1);                  // beside it
    then_keys(links, escape());      // back to the disc images
    then_keys(discs, escape());      // back to the games
    then_keys(games, escape());      // back to the welcome
    then("Welcome to VELK", 0);
    // Row 0 keeps the folder picked earlier in this run, not the saved "/games/roms"; the empty
    // rom_directory at the end proves it.
    then(games, 0);                  // keep what was chosen before
    then(discs, 0);
    then(links, 1);
    then_keys(artwork, escape());    // back to the linked cabinets
    then(links, 1);
    then(artwork, 0);
    then("Ready", 0);
    EXPECT_EQ(run(nullptr), 1);
    EXPECT_TRUE(plan.empty()) << plan.front().title;
    EXPECT_EQ(titles(), (std::vector<std::string>{"Welcome to VELK", games, discs, links, discs, games,
                                                  "Welcome to VELK", games, discs, links, artwork, links, artwork,
                                                  "Ready"}));
    const emulator_settings after = load_settings();
    // An empty rom_directory stands for VELK's own folder. The disc folder placed beside it is
    // stored as a full path.
    EXPECT_EQ(after.rom_directory, "");
    EXPECT_EQ(after.chd_directory, (home.data() / "VELK" / "roms").string());
    EXPECT_TRUE(after.library_setup_complete);
}

TEST_F(FirstRunSetup, WithoutALobbyAddressTheFetchIsNotOfferedAndTheTextSaysHowToSetOne)
{
    unsetenv("VELK_LOBBY_URL");
    // Removing the variable is not enough where the build carries an address: the fetch would then
    // be offered, and this test would have nothing to check.
    if (!lobby_service_url().empty()) GTEST_SKIP() << "this build has a lobby address of its own";
    plan_to_artwork();
    // Entry 3 is the links step, after the welcome, games and discs entries. The usual plan picks
    // row 1 there, but without an address "Not now" is the only row.
    plan[3] = {links, [](auto&) { return down_enter(0); }};
    then("Ready", 0);
    EXPECT_EQ(run(nullptr), 1);
    EXPECT_TRUE(plan.empty()) << plan.front().title;
    const auto* question = screen(links);
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->rows, std::vector<std::string>{"Not now"});
    EXPECT_NE(question->prompt.find("No link settings address is set"), std::string::npos) << question->prompt;
    EXPECT_NE(question->prompt.find("VELK_LOBBY_URL"), std::string::npos) << question->prompt;
    // Only what this copy can do: no promise of a fetch above the text that says there is none.
    EXPECT_EQ(question->prompt.find("can fetch those chips now"), std::string::npos) << question->prompt;
    EXPECT_EQ(screen(fetching), nullptr);
    EXPECT_EQ(screen("Could not reach the website"), nullptr);
}

// The counterpart of the test above: the fixture's address is set, so both rows appear. Nothing is
// fetched, since the plan picks "Not now".
TEST_F(FirstRunSetup, WithALobbyAddressTheFetchIsOfferedAndNoMissingAddressIsMentioned)
{
    plan_to_artwork();
    then("Ready", 0);
    EXPECT_EQ(run(nullptr), 1);
    EXPECT_TRUE(plan.empty()) << plan.front().title;
    const auto* question = screen(links);
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->rows, (std::vector<std::string>{"Fetch them now", "Not now"}));
    // The download takes files of up to 16 KiB, and the texts say so.
    EXPECT_NE(question->prompt.find("\n\nVELK can fetch those chips now - small files, none over 16 KiB - and put "
                                    "them where the boards look. Anything you have already configured is left "
                                    "alone.\n\nEvery other game needs none of this: VELK drives the second player "
                                    "itself."),
              std::string::npos)
        << question->prompt;
    EXPECT_EQ(recorder->detail(links, 0), "Six boards, files of up to 16 KiB");
    EXPECT_EQ(question->prompt.find("No link settings address"), std::string::npos) << question->prompt;
}

// VELK's own folder is made when it is chosen, and its tile says where, so there is somewhere to put the zips.
TEST_F(FirstRunSetup, VelksOwnFolderIsMadeWhereItsTileSays)
{
    const std::filesystem::path own = home.data() / "VELK" / "roms";
    // If the folder were there already, the later check could not show that choosing the tile made
    // it.
    ASSERT_FALSE(std::filesystem::exists(own));
    then("Welcome to VELK", 0);
    then(games, 2);
    plan_after_games();
    EXPECT_EQ(run(nullptr), 1);
    EXPECT_TRUE(plan.empty()) << plan.front().title;
    EXPECT_EQ(recorder->detail(games, 2), "An empty one to fill later: " + own.string());
    EXPECT_TRUE(std::filesystem::is_directory(own));
    EXPECT_EQ(load_settings().rom_directory, "");

    // Something in its way: the setup says so and asks again instead of naming a folder that is not there.
    std::filesystem::remove(own);
    // A plain file at the same path makes it impossible to create the folder. The empty folder
    // from the first run has to be removed first to make room for it.
    rom_fixture::write_file(own, rom_fixture::bytes(4, 'x'));
    seen.clear();
    last.clear();
    zenity.answer("printf '%s\\n' '" + home.root().string() + "'");
    then("Welcome to VELK", 0);
    then(games, 2);
    then("Could not make VELK's folder", 0);
    // After the refusal the question comes up again. This time row 1 opens the folder dialog, and
    // the fake zenity answers with the home folder.
    then(games, 1);
    plan_after_games();
    EXPECT_EQ(run(nullptr), 1);
    EXPECT_TRUE(plan.empty()) << plan.front().title;
    const auto* refused = screen("Could not make VELK's folder");
    ASSERT_NE(refused, nullptr);
    // rfind with position 0 tests for a prefix only. The text after the bracket is the reason for
    // the failure, so it is left unchecked.
    EXPECT_EQ(refused->prompt.rfind("VELK could not make its own ROM folder at\n" + own.string() + "\n(", 0), 0u)
        << refused->prompt;
    EXPECT_EQ(load_settings().rom_directory, home.root().string());
}

// Without an online client the account key on the setup's pages says why there is none, and the Ready
// page promises no account.
TEST_F(FirstRunSetup, WithoutAnOnlineClientTheAccountKeySaysWhyAndReadyPromisesNoAccount)
{
    // Tab opens the account page from a setup screen. Closing it returns to the same screen, so
    // that screen is planned again right after the notice.
    then_keys("Welcome to VELK", {key(SDL_SCANCODE_TAB)});
    then("Online play is off", 0);
    then("Welcome to VELK", 0);
    then_keys(games, {key(SDL_SCANCODE_TAB)});
    then("Online play is off", 0);
    then(games, 0);
    plan_after_games();
    EXPECT_EQ(run(nullptr), 1);
    EXPECT_TRUE(plan.empty()) << plan.front().title;
    EXPECT_EQ(titles(), (std::vector<std::string>{"Welcome to VELK", "Online play is off", "Welcome to VELK", games,
                                                  "Online play is off", games, discs, links, artwork, "Ready"}));
    ASSERT_NE(screen("Online play is off"), nullptr);
    EXPECT_EQ(screen("Online play is off")->prompt.rfind("No key for the online service is set", 0), 0u);
    ASSERT_NE(screen("Ready"), nullptr);
    EXPECT_EQ(screen("Ready")->prompt,
              "That is everything. Online play is off in this copy of VELK, so there is no account to make - the "
              "account button in the corner says why. Everything else works without one: games, and Network Play "
              "with the machines on this network.");

    // With a client whose service is down, the account is still there to be made later.
    account_online online;
    // State 0 is the one the table further down calls "service unavailable". The run asks four
    // questions, not five, but the closing text still mentions an account because a client exists.
    online.current = 0;
    seen.clear();
    last.clear();
    plan_to_artwork();
    then("Ready", 0);
    EXPECT_EQ(run(&online), 1);
    EXPECT_TRUE(plan.empty()) << plan.front().title;
    ASSERT_NE(screen("Ready"), nullptr);
    EXPECT_EQ(screen("Ready")->prompt, "That is everything. Playing across machines needs an account, which you can "
                                       "make at any time from the account button in the corner of the shelf.");
}

// Two runs in a row; the second starts from the settings the first one saved. The first keeps a
// disc folder that was already set while the ROM folder changes; the second moves both to VELK's
// own folder.
TEST_F(FirstRunSetup, ChosenRomFolderLeavesTheDiscDetailAsSavedAndBesideMyRomsNeedsAFolder)
{
    emulator_settings settings;
    settings.chd_directory = (home.root() / "old chd").string();
    ASSERT_TRUE(save_settings(settings));
    const auto chosen = home.root() / "mine";
    std::filesystem::create_directories(chosen);
    zenity.answer("printf '%s\\n' '" + chosen.string() + "'");
    then("Welcome to VELK", 0);
    then(games, 1);
    then(discs, 0);
    then(links, 1);
    then(artwork, 0);
    then("Ready", 0);
    EXPECT_EQ(run(nullptr), 1);
    EXPECT_TRUE(plan.empty()) << plan.front().title;
    EXPECT_EQ(recorder->detail(discs, 0), (home.root() / "old chd").string());
    EXPECT_EQ(load_settings().rom_directory, chosen.string());
    EXPECT_EQ(load_settings().chd_directory, (home.root() / "old chd").string());
    // The dialog's title reaches zenity as an argument, so finding it in the log shows that the
    // dialog was really opened and with this heading.
    EXPECT_NE(zenity.logged().find("Choose your MAME ROM folder"), std::string::npos);

    // VELK's own ROM folder, with the disc images beside it.
    seen.clear();
    last.clear();
    then("Welcome to VELK", 0);
    then(games, 2);
    then(discs, 1);
    then(links, 1);
    then(artwork, 0);
    then("Ready", 0);
    EXPECT_EQ(run(nullptr), 1);
    EXPECT_TRUE(plan.empty()) << plan.front().title;
    EXPECT_EQ(load_settings().rom_directory, "");
    EXPECT_EQ(load_settings().chd_directory, (home.data() / "VELK" / "roms").string());
}

TEST_F(FirstRunSetup, UnreachableWebsiteOffersTryAgainWithoutFetching)
{
    plan.push_back({"Welcome to VELK", [](auto&) { return down_enter(0); }});
    then(games, 0);
    then(discs, 0);
    then(links, 0);
    then_keys(fetching, {});
    // Row 0 is "Try again". It leads back to the question and not straight into another fetch, so
    // the player can still decline, as the next step does.
    then("Could not reach the website", 0);
    then(links, 1);
    then(artwork, 0);
    then("Ready", 0);
    EXPECT_EQ(run(nullptr), 1);
    EXPECT_TRUE(plan.empty()) << plan.front().title;
    const auto* failed = screen("Could not reach the website");
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->prompt, "The link settings live at http://127.0.0.1:9 and it did not answer. This is not fatal - "
                              "the boards that need them will say CHECKING NETWORK until they have them, and you can "
                              "try again from Settings whenever you like.");
    EXPECT_EQ(titles(), (std::vector<std::string>{"Welcome to VELK", games, discs, links, fetching,
                                                  "Could not reach the website", links, artwork, "Ready"}));
    // The second argument picks the showing, counted from 0, so 1 asks for the second time the
    // question was on screen.
    EXPECT_EQ(screen(links, 1) != nullptr, true) << "Try again asks the question again";
}

// A website that answers with something unusable is not the same as one that does not answer: the
// wizard goes to the "installed" page with a count of 0, and not to the "Could not reach" page.
TEST_F(FirstRunSetup, UnusableIndexReportsNothingInstalled)
{
    fake_cloud::service lobby;
    setenv("VELK_LOBBY_URL", lobby.origin().c_str(), 1);
    lobby.script("/api/../nvram/index.json", {404, "missing"});
    lobby.script("/nvram/index.json", {200, "this is not json"});
    then("Welcome to VELK", 0);
    then(games, 0);
    then(discs, 0);
    then(links, 0);
    then_keys(fetching, {});
    then("Link settings installed", 0);
    then(artwork, 0);
    then("Ready", 0);
    EXPECT_EQ(run(nullptr), 1);
    EXPECT_TRUE(plan.empty()) << plan.front().title;
    EXPECT_EQ(screen("Link settings installed")->prompt,
              "0 settings file(s) installed.\n\nThey went into:\n" + nvram_directory_utf8());
    std::vector<std::string> targets;
    for (const auto& r : lobby.requests()) targets.push_back(r.target);
    // The second address is asked only after the first has answered 404. No chip is requested, as
    // the text gives no entries to follow.
    EXPECT_EQ(targets, (std::vector<std::string>{"/api/../nvram/index.json", "/nvram/index.json"}));
    EXPECT_FALSE(std::filesystem::exists(nvram_directory()));
}

// An index of ten thousand entries through the page: its report names the entries that were not fetched,
// and why.
TEST_F(FirstRunSetup, TheReportNamesTheEntriesBeyondWhatTheBoardsUse)
{
    fake_cloud::service lobby;
    setenv("VELK_LOBBY_URL", lobby.origin().c_str(), 1);
    std::string index = R"({"settings": {"g": {"files": [)";
    for (int i = 0; i < 10000; ++i) {
        const std::string n = std::to_string(i);
        index += (i ? "," : "") + std::string(R"({"path": "cab)") + n + R"(/eeprom", "url": "/chip)" + n + R"("})";
        // Only the 32 files that should be requested get an answer. The other entries exist in the
        // index alone.
        if (i < 32) lobby.script("/chip" + n, {200, std::string(128, '\x5a')});
    }
    index += "]}}}";
    lobby.script("/api/../nvram/index.json", {200, index});
    then("Welcome to VELK", 0);
    then(games, 0);
    then(discs, 0);
    then(links, 0);
    then_keys(fetching, {});
    then("Link settings installed", 0);
    then(artwork, 0);
    then("Ready", 0);
    // The fetch writes a line to stderr about the entries it left out. It is captured and dropped
    // here to keep the test output quiet; its wording is checked in the window-less test.
    testing::internal::CaptureStderr();
    EXPECT_EQ(run(nullptr), 1);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(plan.empty()) << plan.front().title;
    ASSERT_NE(screen("Link settings installed"), nullptr);
    // 10000 entries less the 32 taken leaves 9968.
    EXPECT_EQ(screen("Link settings installed")->prompt,
              "32 settings file(s) installed, 9968 not fetched because the index names more than the 32 files the "
              "linked boards use.\n\nThey went into:\n" +
                  nvram_directory_utf8());
}

// A website that answers a byte a second holds the page no longer than the bound, on the setup's clock:
// a second before it the download goes on, a second past it the download ends, and the page says why.
TEST_F(FirstRunSetup, ASlowWebsiteIsLeftAtTheTimeBoundAndThePageSaysSo)
{
    trickling_website website;
    setenv("VELK_LOBBY_URL", website.origin().c_str(), 1);
    const std::chrono::milliseconds start = clock();
    // Time follows the bytes sent: none gives the start, one or two give a second before the
    // bound, three or more a second past it. With the 60 seconds named on the page, that is 0, 59
    // and 61 seconds, reached after about two real seconds.
    clock = [&website, start] {
        // Read once, so both comparisons below use the same count even if another byte goes out
        // meanwhile.
        const std::size_t sent = website.bytes_sent();
        const std::chrono::milliseconds bound = link_settings_time_bound;
        if (sent >= 3) return start + bound + std::chrono::seconds(1);
        return sent >= 1 ? start + bound - std::chrono::seconds(1) : start;
    };
    run_to_a_too_slow_website();
    const auto* slow = screen("The website is too slow");
    ASSERT_NE(slow, nullptr);
    EXPECT_EQ(slow->prompt, "The link settings from " + website.origin() +
                                " did not arrive within 60 seconds, so VELK stopped asking. Nothing was fetched.\n\n"
                                "This is not fatal - the boards that need them will say CHECKING NETWORK until they "
                                "have them, and you can try again from Settings whenever you like.");
    EXPECT_EQ(screen("Could not reach the website"), nullptr);
    // The request under way was dropped at the bound, and none followed it.
    ASSERT_TRUE(website.wait_for_hang_ups(1));
    // A client that gave up at one or two bytes, before the bound, would have left a smaller
    // number here.
    EXPECT_GE(website.hang_ups().front(), 3u) << "a second before the bound the download went on";
    EXPECT_EQ(website.targets(), std::vector<std::string>{"/api/../nvram/index.json"});
}

// A website that takes the request and holds its answer longer than any one request used to be given: the
// request goes on until the page's bound on the setup's clock ends it, and the page says the website is slow.
TEST_F(FirstRunSetup, AWebsiteThatHoldsItsAnswerIsLeftAtThePagesBoundNotAtALimitOfTheRequest)
{
    // Silent: the request is accepted and no byte is sent back, so the bound has to work without
    // any data coming in.
    trickling_website website(true);
    setenv("VELK_LOBBY_URL", website.origin().c_str(), 1);
    const std::chrono::milliseconds start = clock();
    clock = [&website, start] {
        // Measured in real time from the first request, so this test takes at least 25 seconds.
        // Until then the setup's clock stands still, and a shorter limit on the request itself
        // would show as the wrong page or as a second request.
        const bool held = website.since_first_request() >= std::chrono::seconds(25);
        return held ? start + link_settings_time_bound + std::chrono::seconds(1) : start;
    };
    run_to_a_too_slow_website();
    EXPECT_NE(screen("The website is too slow"), nullptr);
    EXPECT_EQ(screen("Could not reach the website"), nullptr);
    // One request, held from the start until the bound dropped it.
    EXPECT_EQ(website.targets(), std::vector<std::string>{"/api/../nvram/index.json"});
    ASSERT_TRUE(website.wait_for_hang_ups(1));
    // One connection, dropped with 0 bytes sent.
    EXPECT_EQ(website.hang_ups(), std::vector<std::size_t>{0});
}

// Back (Escape) or the page's Stop ends the download at once: the clock stands still and the website would
// take ten minutes, so nothing else ends it. The request under way is dropped, none follows, and the page
// after it says so.
TEST_F(FirstRunSetup, EscapeOrStopEndsTheDownloadAtOnce)
{
    // Escape is the first pass; the second presses Return on the page, which takes its Stop row.
    // Each pass gets a new website, so byte counts and targets start from nothing.
    for (const std::vector<step>& keys : {escape(), std::vector<step>{key(SDL_SCANCODE_RETURN)}}) {
        trickling_website website;
        setenv("VELK_LOBBY_URL", website.origin().c_str(), 1);
        seen.clear();
        last.clear();
        then("Welcome to VELK", 0);
        then(games, 0);
        then(discs, 0);
        then(links, 0);
        // Once the answer has begun to come.
        plan.push_back({fetching, [&website, keys](auto&) {
                            // The keys are held back until the first byte has been sent, or for a
                            // minute at most. Pressed earlier, they might end the page before a
                            // request was under way, and the test would prove less.
                            for (int tenth = 0; tenth < 600 && website.bytes_sent() == 0; ++tenth)
                                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                            EXPECT_GT(website.bytes_sent(), 0u);
                            return keys;
                        }});
        then("Link settings stopped", 1);
        then(artwork, 0);
        then("Ready", 0);
        EXPECT_EQ(run(nullptr), 1);
        EXPECT_TRUE(plan.empty()) << plan.front().title;
        plan.clear();
        const auto* stopped = screen("Link settings stopped");
        ASSERT_NE(stopped, nullptr);
        EXPECT_EQ(stopped->prompt.rfind("You stopped the download. Nothing was fetched.\n\nThis is not fatal", 0), 0u)
            << stopped->prompt;
        ASSERT_TRUE(website.wait_for_hang_ups(1));
        // Reaching the full length would mean that the answer was read to its end and not dropped.
        EXPECT_LT(website.hang_ups().front(), trickling_website::answer_bytes);
        EXPECT_EQ(website.targets(), std::vector<std::string>{"/api/../nvram/index.json"});
        EXPECT_FALSE(std::filesystem::exists(nvram_directory()));
    }
}

TEST_F(FirstRunSetup, ShortPasswordAsksAgainAndNoPasswordIsShown)
{
    account_online online;
    // In state 1 with no saved account the wizard asks the fifth question, so the plan uses the
    // five-question titles.
    online.current = 1;
    plan_to_artwork(5);
    then(account, 0);
    then_keys("Your name", {typed("Ann"), key(SDL_SCANCODE_RETURN)});
    then_keys("Email address", {typed("ann@example.org"), key(SDL_SCANCODE_RETURN)});
    // Five characters are refused without a request: the account question returns, and the log at
    // the end holds only the later attempt with seven.
    then_keys("Password", {typed("s3cr3"), key(SDL_SCANCODE_RETURN)});
    then(account, 0);
    then_keys("Your name", {typed("Ann"), key(SDL_SCANCODE_RETURN)});
    then_keys("Email address", {typed("ann@example.org"), key(SDL_SCANCODE_RETURN)});
    then_keys("Password", {typed("s3cr3t!"), key(SDL_SCANCODE_RETURN)});
    then("That did not work", 1);
    then("Ready", 0);
    online.status = "Wrong password.";
    EXPECT_EQ(run(&online), 1);
    EXPECT_TRUE(plan.empty()) << plan.front().title;
    EXPECT_EQ(online.log, std::vector<std::string>{"create_account Ann ann@example.org 7 1"});
    EXPECT_EQ(screen("That did not work")->prompt, "Wrong password.");
    EXPECT_EQ(sleeps, 0) << "trouble ends the wait at once";
    // The short password is also the beginning of the accepted one, so a single search covers
    // both, on every row of every recorded frame.
    for (const auto& r : frames)
        for (const std::string& row : r.rows) EXPECT_EQ(row.find("s3cr3"), std::string::npos) << r.title;
    EXPECT_EQ(recorder->detail("Ready", 0), "See what is installed");
    EXPECT_EQ(recorder->detail("Welcome to VELK", 0), "Five questions, then a game");
}

// Each line of the table is one full run of the wizard. Together they show when the account
// question appears, when the wizard waits for a sign-in, and whether "Ready" offers the lobby.
TEST_F(FirstRunSetup, AccountStepAndReadyScreenFollowTheClient)
{
    struct case_ {
        const char* name;
        online_state state;
        bool saved;
        online_state after;  // the state a request leaves
        bool sign_in;        // take "Sign in" on the account step
        // The result depends on both this row and the state: row 0 gives 2 where the lobby is
        // offered and 1 where it is not, and row 1 gives 1.
        int last_pick;       // on "Ready"
        int result;
        bool asks_account;
        int sleeps;
    };
    const case_ cases[] = {
        {"service unavailable", 0, false, 0, false, 0, 1, false, 0},
        {"saved account never signs in", 1, true, 1, false, 0, 2, false, 40},
        {"saved account, Browse the shelf", 1, true, 1, false, 1, 1, false, 40},
        {"already signed in", 4, false, 4, false, 0, 2, false, 0},
        {"signing in succeeds", 1, false, 4, true, 0, 2, true, 0},
    };
    for (const case_& c : cases) {
        account_online online;
        online.current = c.state;
        online.saved = c.saved;
        online.after_request = c.after;
        online.mail = "old@example.org";
        online.status = "Signing in...";
        sleeps = 0;
        seen.clear();
        last.clear();
        // progress_count goes through all recorded frames, so those of an earlier case would be
        // added to this one.
        frames.clear();
        plan_to_artwork(c.asks_account ? 5 : 4);
        if (c.asks_account) {
            then(account, 1);
            then_keys("Email address", {key(SDL_SCANCODE_RETURN)});  // the client's address, as offered
            then_keys("Password", {typed("hunter22"), key(SDL_SCANCODE_RETURN)});
        }
        then("Ready", c.last_pick);
        EXPECT_EQ(run(&online), c.result) << c.name;
        EXPECT_TRUE(plan.empty()) << c.name;
        plan.clear();
        EXPECT_EQ(sleeps, c.sleeps) << c.name;
        EXPECT_EQ(screen(account) != nullptr, c.asks_account) << c.name;
        if (c.sign_in) {
            EXPECT_EQ(online.log, std::vector<std::string>{"sign_in old@example.org 8 1"}) << c.name;
        }
        if (c.sleeps) {
            // One progress frame for each pause, with the client's status text as its caption.
            EXPECT_EQ(progress_count("Signing in..."), 40u) << c.name;
        }
        const auto* ready = screen("Ready");
        ASSERT_NE(ready, nullptr) << c.name;
        // Picks out the cases in which the lobby is offered. "service unavailable" ends with
        // result 1 from row 0, so it is passed over here.
        if (c.result == 2 || c.last_pick == 1) {
            EXPECT_EQ(ready->rows, (std::vector<std::string>{"Open my first lobby", "Browse the shelf"})) << c.name;
        }
    }
}

// The download itself, without a window.
class LinkSettingsFetch : public ::testing::Test {
protected:
    void SetUp() override { setenv("VELK_LOBBY_URL", lobby.origin().c_str(), 1); }

    rom_fixture::temp_home home;
    fake_cloud::service lobby;
};

TEST_F(LinkSettingsFetch, InstallsNewFilesAndRefusesUnsafeEntries)
{
    const std::string chip(128, '\x5a');
    const auto nvram = nvram_directory();
    // Two obstacles are laid out first: a chip that is already there and must be kept, and a plain
    // file where the path "blocked/eeprom" needs a folder.
    std::filesystem::create_directories(nvram / "daytona");
    std::ofstream(nvram / "daytona" / "eeprom", std::ios::binary) << "mine";
    std::ofstream(nvram / "blocked") << "a file where a folder is wanted";
    lobby.script("/api/../nvram/index.json", {200, R"({"settings": {
        "b": {"files": [
            {"path": "srallyc/eeprom", "url": "/files/srallyc"},
            {"path": "daytona/eeprom", "url": "/files/daytona"},
            {"path": "../outside", "url": "/files/srallyc"},
            {"path": "/abs", "url": "/files/srallyc"},
            {"path": "\\abs", "url": "/files/srallyc"},
            {"path": "C:\\x", "url": "/files/srallyc"},
            {"path": "bad\u0001name", "url": "/files/srallyc"},
            {"path": "elsewhere", "url": "http://example.org/x"},
            {"path": "nourl", "url": ""},
            {"path": "number", "url": 5},
            "not an entry",
            {"path": "gone", "url": "/files/missing"},
            {"path": "empty", "url": "/files/empty"},
            {"path": "blocked/eeprom", "url": "/files/srallyc"}
        ]},
        "a": {"files": [{"path": "manxttc/eeprom", "url": "/files/manx"}]},
        "c": {"files": "not a list"},
        "d": 7
    }})"});
    lobby.script("/files/srallyc", {200, chip});
    lobby.script("/files/manx", {200, std::string(128, '\x01')});
    lobby.script("/files/missing", {404, "no"});
    lobby.script("/files/empty", {200, ""});

    const auto counts = fetch_link_settings(lobby.origin());
    ASSERT_TRUE(counts.has_value());
    // Installed, already there, and not written. The two installed are srallyc and manxttc, and
    // daytona is the one already there. The index holds 15 entries and the counts add up to 12, so
    // three are in no count at all.
    EXPECT_EQ(*counts, (link_settings_counts{2, 1, 9}));
    EXPECT_EQ(file_text(nvram / "srallyc" / "eeprom"), chip);
    EXPECT_EQ(file_text(nvram / "manxttc" / "eeprom"), std::string(128, '\x01'));
    EXPECT_EQ(file_text(nvram / "daytona" / "eeprom"), "mine");
    // "../outside" would land next to the nvram folder if the path were followed.
    EXPECT_FALSE(std::filesystem::exists(nvram.parent_path() / "outside"));
    EXPECT_FALSE(std::filesystem::exists(nvram / "empty"));
    EXPECT_FALSE(std::filesystem::exists(nvram / "gone"));
    for (const auto& entry : std::filesystem::recursive_directory_iterator(nvram))
        EXPECT_NE(entry.path().extension(), ".part") << entry.path();

    // Groups in byte order of their names; refused and present entries are never requested.
    std::vector<std::string> targets;
    for (const auto& r : lobby.requests()) targets.push_back(r.target);
    // Group "a" comes first although the index lists "b" first. The last request for srallyc
    // belongs to "blocked/eeprom": its address is acceptable, and it fails only when the file is
    // to be written.
    EXPECT_EQ(targets, (std::vector<std::string>{"/api/../nvram/index.json", "/files/manx", "/files/srallyc",
                                                 "/files/missing", "/files/empty", "/files/srallyc"}));
}

TEST_F(LinkSettingsFetch, SecondIndexPathAndNoAnswer)
{
    lobby.script("/api/../nvram/index.json", {404, "no"});
    lobby.script("/nvram/index.json", {200, R"({"settings": {"g": {"files": [{"path": "x", "url": "/x"}]}}})"});
    lobby.script("/x", {200, "chip"});
    EXPECT_EQ(fetch_link_settings(lobby.origin()), (link_settings_counts{1, 0, 0}));

    // Valid JSON of the wrong shape counts as an answer with nothing in it. The second address is
    // not tried for it: its index names x, which is already installed, and would have given a
    // count of 1 for files left alone.
    for (const char* shape : {"[1, 2]", "{}", R"({"settings": []})"}) {
        lobby.script("/api/../nvram/index.json", {200, shape});
        EXPECT_EQ(fetch_link_settings(lobby.origin()), link_settings_counts{}) << shape;
    }
    lobby.script("/api/../nvram/index.json", {500, "down"});
    lobby.script("/nvram/index.json", {302, ""});
    // nullopt is kept for the case where neither address gives an index; zero counts mean one came
    // but held nothing to install. The redirect (302) is treated here as no index.
    EXPECT_EQ(fetch_link_settings(lobby.origin()), std::nullopt);
}

// What stands at the part file's name is replaced, never written through: a planted link cannot aim the
// download at another of the user's files.
TEST_F(LinkSettingsFetch, ALinkAtThePartFilesNameIsReplacedNeverWrittenThrough)
{
    const auto nvram = nvram_directory();
    std::filesystem::create_directories(nvram / "srallyc");
    const auto elsewhere = nvram.parent_path() / "letter.txt";
    std::ofstream(elsewhere) << "the user's own";
    // The download goes to a ".part" name beside the final one, so this link sits exactly where
    // the part file will be made.
    std::filesystem::create_symlink(elsewhere, nvram / "srallyc" / "eeprom.part");
    lobby.script("/api/../nvram/index.json",
                 {200, R"({"settings": {"b": {"files": [{"path": "srallyc/eeprom", "url": "/files/srallyc"}]}}})"});
    lobby.script("/files/srallyc", {200, std::string(128, '\x5a')});
    EXPECT_EQ(fetch_link_settings(lobby.origin()), (link_settings_counts{1, 0, 0}));
    EXPECT_EQ(file_text(nvram / "srallyc" / "eeprom"), std::string(128, '\x5a'));
    EXPECT_EQ(file_text(elsewhere), "the user's own");
    // symlink_status looks at the link itself. A plain exists would follow it to letter.txt and
    // say nothing about whether the link remains.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(nvram / "srallyc" / "eeprom.part")));
}

// The six boards read a few files each: an index that names ten thousand has the first 32 taken, and
// one line says what became of the rest.
TEST_F(LinkSettingsFetch, AnIndexOfTenThousandEntriesWritesOnlyTheFirst32AndSaysSoInOneLine)
{
    std::string index = R"({"settings": {"g": {"files": [)";
    for (int i = 0; i < 10000; ++i) {
        const std::string n = std::to_string(i);
        index += (i ? "," : "") + std::string(R"({"path": "cab)") + n + R"(/eeprom", "url": "/chip)" + n + R"("})";
        // All ten thousand addresses would answer, so a fetch beyond the limit would succeed and
        // show up in the counts, the files and the requests.
        lobby.script("/chip" + n, {200, std::string(128, '\x5a')});
    }
    index += "]}}}";
    lobby.script("/api/../nvram/index.json", {200, index});

    testing::internal::CaptureStderr();
    const auto counts = fetch_link_settings(lobby.origin());
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(counts, (link_settings_counts{32, 0, 0, 9968}));
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(nvram_directory()))
        if (entry.is_regular_file()) ++files;
    EXPECT_EQ(files, 32u);
    // Numbering starts at 0, so the 32 taken are cab0 to cab31, and cab32 is the first one left
    // out.
    EXPECT_TRUE(std::filesystem::exists(nvram_directory() / "cab31" / "eeprom"));
    EXPECT_FALSE(std::filesystem::exists(nvram_directory() / "cab32"));
    // One request for the index and 32 for files.
    EXPECT_EQ(lobby.requests().size(), 33u);
    // The whole captured text is compared, so a second line, or one line for each entry left out,
    // would fail.
    EXPECT_EQ(said, "Link settings: the index names 10000 files, more than the 32 the linked boards use; the rest "
                    "were not fetched.\n");
}

// The largest file a linked board reads is a Model 2 backup RAM of 16 KiB: a larger one is refused, and
// one line says so.
TEST_F(LinkSettingsFetch, AFileLargerThanAnyBoardReadsIsNotWritten)
{
    lobby.script("/api/../nvram/index.json", {200, R"({"settings": {"g": {"files": [
        {"path": "srallyc/backup1", "url": "/backup"},
        {"path": "srallyc/eeprom", "url": "/over"},
        {"path": "daytona/eeprom", "url": "/huge"}]}}})"});
    // Exactly at the limit of 16384 bytes and accepted; the next one is a single byte over, and
    // the last is 4 MiB.
    lobby.script("/backup", {200, std::string(16384, '\x01')});
    lobby.script("/over", {200, std::string(16385, '\x02')});
    lobby.script("/huge", {200, std::string(4u << 20, '\x03')});

    testing::internal::CaptureStderr();
    const auto counts = fetch_link_settings(lobby.origin());
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(counts, (link_settings_counts{1, 0, 2}));
    EXPECT_EQ(file_text(nvram_directory() / "srallyc" / "backup1"), std::string(16384, '\x01'));
    EXPECT_FALSE(std::filesystem::exists(nvram_directory() / "srallyc" / "eeprom"));
    // Not even the folder is made for a refused file. srallyc does have one, because its backup1
    // was accepted.
    EXPECT_FALSE(std::filesystem::exists(nvram_directory() / "daytona"));
    // Both refusals are gathered into one line with a count.
    EXPECT_EQ(said, "Link settings: 2 file(s) larger than 16384 bytes were refused.\n");
}

TEST(LinkSettingsReport, CountsOnlyWhatHappened)
{
    struct case_ {
        link_settings_counts counts;
        const char* text;
    };
    // The installed count is printed even when it is 0, while the other parts appear only when
    // they are above 0. The fourth count is left out in these cases, so it is 0 and adds no text.
    const case_ cases[] = {
        {{2, 0, 1}, "2 settings file(s) installed, 1 could not be written.\n\nThey went into:\n/n"},
        {{0, 3, 0}, "0 settings file(s) installed, 3 left alone because this machine already had them.\n\nThey went into:\n/n"},
        {{1, 1, 1},
         "1 settings file(s) installed, 1 left alone because this machine already had them, 1 could not be written."
         "\n\nThey went into:\n/n"},
    };
    for (const case_& c : cases) EXPECT_EQ(link_settings_report(c.counts, "/n"), c.text);
}

} // namespace
