// The first-run wizard. It works on one settings copy and saves it once, after the artwork step, so
// backing out before then leaves settings.ini as it was and the wizard runs again next time.
#include "launcher/first_run_setup.h"

#include <filesystem>
#include <thread>
#include <utility>
#include <vector>

#include "catalog/folders.h"
#include "config/settings.h"
#include "launcher/file_dialog.h"
#include "launcher/launcher_pages.h"
#include "launcher/online_play_screen.h"
#include "launcher/settings_screens.h"
#include "net/online_identity.h"
#include "romset/rom_archive.h"
#include "saves/saved_data.h"

namespace fs = std::filesystem;

namespace {

// Asks for a single folder. Passing the menu lets the picker fall back to the launcher's own
// browser when no desktop dialog can be shown. An empty list means cancelled, failed or unusable
// alike, so callers need only one test.
std::vector<std::string> chosen_folder(launcher_menu& menu, const char* title)
{
    return pick_files_dialog(true, false, title, &menu);
}

// Fills in the two texts of a tile; the remaining fields stay zero, false or empty on the wizard's
// pages.
launcher_menu_item item(const std::string& label, const std::string& detail)
{
    return {label, detail, 0, 0, false, ""};
}

// The pages in their forward order. A step method returns the step to show next, so returning its
// own value shows the same page again, and done ends run().
enum class step { welcome, games, discs, links, artwork, account, ready, done };

// Walks the user through the setup as a small state machine: run() calls the method of the current
// step, which asks its page, applies the answer to settings_ and returns the next step. ask() and
// not_picked() give the pages a common way to highlight, go back and close. The folder choices
// stay in memory until artwork() saves them, while account() works on the online client directly
// and touches no settings.
class wizard {
public:
    wizard(launcher_menu& menu, online_view* online, const setup_sleep& sleep, const setup_clock& clock)
        : menu_(menu), online_(online), sleep_(sleep), clock_(clock), settings_(load_settings())
    {
    }

    // Returns 0 when the user left through quit(), 2 when the ready page's lobby item was picked,
    // and 1 for any other answer on that page.
    int run()
    {
        step at = step::welcome;
        while (at != step::done) {
            switch (at) {
            case step::welcome: at = welcome(); break;
            case step::games: at = games(); break;
            case step::discs: at = discs(); break;
            case step::links: at = links(); break;
            case step::artwork: at = artwork(); break;
            case step::account: at = account(); break;
            case step::ready: at = ready(); break;
            case step::done: break;
            }
        }
        return result_;
    }

private:
    // The first item highlighted, or the one a cancelled picker came from: one Return retries it.
    std::int32_t ask(const std::string& title, const std::string& body, const std::vector<launcher_menu_item>& items,
                     const std::string& back = "Back", const std::function<bool()>& interrupt = {})
    {
        // Takes the remembered row and resets it to 0 in one go, so it serves a single page. For
        // example, a picker cancelled from row 1 of the games page reopens that page on row 1, and
        // the page after it starts on row 0 again.
        return menu_.choose(title, body, items, back, std::exchange(highlighted_, 0), interrupt);
    }

    // Result 0 tells the caller that the user left. Before artwork() has saved, this also drops
    // the answers collected in settings_.
    step quit()
    {
        result_ = 0;
        return step::done;
    }

    // Back (or Escape) returns to the step before, keeping the answers; a closed window ends the setup;
    // the account key has nothing to open yet and leaves the step as it is.
    step not_picked(std::int32_t pick, step previous, step here)
    {
        if (pick == -7) return quit();
        // Negative picks other than -7 and -1 show the page again: not_picked(-8, step::welcome,
        // step::games) gives step::games.
        return pick == -1 ? previous : here;
    }

    // The account question is asked only when the service is there and no account is known yet.
    bool account_due() const
    {
        // The null test has to come first, since online_ is null when online play is off.
        return online_ && online_->state() != 0 && !online_->signed_in() && !online_->has_saved_account();
    }
    // Worked out anew for each page, so the total follows the client: when its state leaves 0
    // during the setup, "1 of 4" can be followed by "2 of 5".
    int questions() const { return account_due() ? 5 : 4; }
    std::string numbered(int n, const char* name) const
    {
        // With the account question due, numbered(2, "Disc images") gives "2 of 5 - Disc images",
        // otherwise "2 of 4 - Disc images".
        return std::to_string(n) + " of " + std::to_string(questions()) + " - " + name;
    }

    step welcome()
    {
        const std::int32_t pick = ask(
            "Welcome to VELK",
            "VELK plays arcade boards - properly emulated, and able to play across two machines anywhere in the "
            "world. It needs to be told where a few things live. Nothing is copied, imported or repacked: your files "
            "stay exactly where they are.\n\nThis takes about a minute.",
            {item("Set VELK up", std::string(questions() == 5 ? "Five" : "Four") + " questions, then a game")},
            "Exit VELK");
        // Has to be caught before the next line, which takes any other negative pick as leaving.
        if (pick == -8) return step::welcome;
        // There is no earlier step to return to, so the back item, labelled "Exit VELK" here, and
        // a closed window both end the setup with nothing saved.
        return pick < 0 ? quit() : step::games;
    }

    step games()
    {
        const std::int32_t pick = ask(
            numbered(1, "Your games"),
            "VELK reads the same ROM sets MAME does: one zip per game, named by its MAME short name - galaxian.zip, "
            "srallyc.zip. Point it at the folder you keep them in.\n\nVELK ships no games. If you have none yet, the "
            "website says where the legitimate ones are - and you can come back to this in Settings at any time.",
            {item("Keep what I have", rom_directory()), item("Choose a different folder", "Where your zips live"),
             item("Use VELK's own folder", "An empty one to fill later: " + default_rom_directory())});
        if (pick < 0) return not_picked(pick, step::welcome, step::games);
        if (pick == 1) {
            const std::vector<std::string> folder = chosen_folder(menu_, "Choose your MAME ROM folder");
            // Nothing was chosen, so the settings stay as they were and the page returns with the
            // same row highlighted for another try.
            if (folder.empty()) {
                highlighted_ = pick;
                return step::games;
            }
            settings_.rom_directory = folder.front();
            // The folder is already stored at this point and stays chosen whatever is told about
            // it; the setup goes on to the disc images.
            tell_folder_problem(menu_, "ROM", folder.front());
        } else if (pick == 2) {
            // The folder must exist before the text is cleared, so a failure keeps the earlier
            // choice. The empty text then stands for default_rom_directory(), which is how discs()
            // reads it too.
            if (!make_own_folder()) return step::games;
            settings_.rom_directory.clear();
        }
        return step::discs;
    }

    // The folder is made now, so that the user finds it where the tile said and can fill it.
    bool make_own_folder()
    {
        const std::string folder = default_rom_directory();
        std::error_code error;
        fs::create_directories(rom_archive::from_utf8(folder), error);
        // create_directories reports no error for a folder that is already there, so running the
        // wizard again passes here. The second look makes sure that the path really is a folder;
        // if it is not and no error was given, the message says that something else is there.
        if (!error && fs::is_directory(rom_archive::from_utf8(folder), error)) return true;
        menu_.show_message("Could not make VELK's folder",
                           "VELK could not make its own ROM folder at\n" + folder + "\n(" +
                               (error ? error.message() : std::string("something else is there")) +
                               ").\n\nChoose a different folder, or make this one yourself.",
                           "Back");
        return false;
    }

    // Follows the pattern of games(), with one more way to answer: taking over the ROM folder.
    // That needs the answer of games(), so this step has to come after it.
    step discs()
    {
        const std::int32_t pick = ask(
            numbered(2, "Disc images"),
            "The bigger boards - Killer Instinct, the Model 2 racers - shipped with a hard disk as well as ROM chips, "
            "and that disk is a .chd file. If you have any, they can sit beside your zips or in a folder of their "
            "own.\n\nGames that need one simply will not appear until it is there.",
            {item("Keep what I have", chd_directory()), item("Beside my ROMs", "The same folder as the zips"),
             item("Choose a different folder", "Keep disc images apart")});
        if (pick < 0) return not_picked(pick, step::games, step::discs);
        // Stores a copy of the ROM folder's text as it is now, not a link to it. After going back
        // and choosing another ROM folder, this item has to be picked again to follow it.
        if (pick == 1) {
            // An empty ROM text would leave the disc images in the default CHD folder, away from the ROMs.
            settings_.chd_directory = settings_.rom_directory.empty() ? default_rom_directory() : settings_.rom_directory;
        } else if (pick == 2) {
            const std::vector<std::string> folder = chosen_folder(menu_, "Choose your arcade CHD folder");
            // As in games(), an empty answer changes no setting and highlights the row it came
            // from.
            if (folder.empty()) {
                highlighted_ = pick;
                return step::discs;
            }
            settings_.chd_directory = folder.front();
            tell_folder_problem(menu_, "CHD", folder.front());
        }
        return step::links;
    }

    // Offers the download only when a service address is known. It changes nothing in settings_;
    // the files are fetched by fetch(), and "Not now" goes straight to the artwork.
    step links()
    {
        const std::string base = lobby_service_url();
        std::string body =
            "A few boards - Sega Rally, Daytona, Manx TT, Motor Raid, Rave Racer, Ridge Racer 2 - link real cabinets "
            "together through their own hardware, and read their cabinet number and link mode out of a settings "
            "chip. A real arcade had that set once, on installation. A freshly emulated board has not, and sits on "
            "CHECKING NETWORK for ever.\n\n";
        // Without an address there is nothing to fetch from: say that instead of offering it.
        body += base.empty()
                    ? "No link settings address is set, so this copy of VELK cannot fetch those chips. Start VELK "
                      "with the environment variable VELK_LOBBY_URL set to the website's address, then run this "
                      "setup again from Settings."
                    : "VELK can fetch those chips now - small files, none over 16 KiB - and put them where the "
                      "boards look. Anything you have already configured is left alone.";
        body += "\n\nEvery other game needs none of this: VELK drives the second player itself.";
        std::vector<launcher_menu_item> items;
        // The list has one or two entries, so an index alone does not tell the answer: 0 is "Fetch
        // them now" with an address and "Not now" without one.
        if (!base.empty()) items.push_back(item("Fetch them now", "Six boards, files of up to 16 KiB"));
        items.push_back(item("Not now", "I will do it by hand later"));
        const std::int32_t pick = ask(numbered(3, "Linked cabinets"), body, items);
        if (pick < 0) return not_picked(pick, step::discs, step::links);
        // Compared by label because the row of "Not now" moves between 0 and 1. If the label is
        // reworded above, it must be reworded here too, or picking it would start a fetch.
        if (items[static_cast<std::size_t>(pick)].label == "Not now") return step::artwork;
        return fetch(base);
    }

    // The download runs beside a page that Back or Escape leaves at once, and that ends it when the
    // time bound has passed; the page after it says what happened.
    step fetch(const std::string& base)
    {
        // Taken before the download is created, so that the time bound covers its start as well.
        const std::chrono::milliseconds started = clock_();
        // Set by the page's interrupt when the bound has passed. Afterwards it tells a stop for
        // lack of time from one the user asked for, since both end in stop().
        bool late = false;
        link_settings_download download(base);
        const std::int32_t bound = static_cast<std::int32_t>(link_settings_time_bound.count());
        // Starting at -8 enters the loop, and a -8 from the page opens it again while the download
        // runs on. The start time is not taken anew, so reopening the page grants no extra time.
        std::int32_t pick = -8;
        while (pick == -8)
            pick = ask("Fetching link settings",
                       "VELK is fetching the link settings from " + base + ". It gives up by itself after " +
                           std::to_string(bound) + " seconds; Back stops it now.",
                       {item("Stop", "Carry on without them")}, "Back", [&] {
                           // Looked at before the clock, so a download found finished here is not
                           // marked late, even if the bound has just passed.
                           if (download.finished()) return true;
                           late = clock_() - started >= link_settings_time_bound;
                           return late;
                       });
        // A download that ended on its own keeps its outcome, even when a key came with its end.
        if (!download.finished()) download.stop();
        // Read only after the download has finished or has been told to stop, so the pages below
        // describe how it ended and not a state in between.
        const link_settings_download::outcome done = download.result();
        // Only a closed window ends the setup, and only after the download was told to stop. Back
        // and the "Stop" item go on to the page that reports the outcome.
        if (pick == -7) return quit();
        const std::string folder = nvram_directory_utf8();
        // A stopped download can still carry counts. The report of them is added to the page, so
        // the user learns what was done before the stop.
        const std::string so_far =
            done.counts ? " Before that: " + link_settings_report(*done.counts, folder) : " Nothing was fetched.";
        const char* not_fatal = "\n\nThis is not fatal - the boards that need them will say CHECKING NETWORK until "
                                "they have them, and you can try again from Settings whenever you like.";
        // 1 is "Carry on" and stays so after the success page, whose answer is not used.
        std::int32_t again = 1;
        // The order of these tests matters: a stop for lack of time also sets stopped, so it must
        // be told apart before the user's own stop. Bound passed: stopped and late, the slow page.
        // Back pressed earlier: stopped alone, the next page. Only a download that was not stopped
        // is then split by whether it has counts.
        if ((done.stopped && late) || done.too_slow) {
            again = ask("The website is too slow",
                        "The link settings from " + base + " did not arrive within " + std::to_string(bound) +
                            " seconds, so VELK stopped asking." + so_far + not_fatal,
                        {item("Try again", ""), item("Carry on", "")});
        } else if (done.stopped) {
            again = ask("Link settings stopped", "You stopped the download." + so_far + not_fatal,
                        {item("Try again", ""), item("Carry on", "")});
        } else if (!done.counts) {
            again = ask("Could not reach the website",
                        "The link settings live at " + base +
                            " and it did not answer. This is not fatal - the boards that need them will say "
                            "CHECKING NETWORK until they have them, and you can try again from Settings whenever "
                            "you like.",
                        {item("Try again", ""), item("Carry on", "")});
        } else {
            ask("Link settings installed", link_settings_report(*done.counts, folder), {item("Carry on", "")}, "");
        }
        // "Try again" returns to the question, not straight into a new download; every other
        // answer goes on to the artwork.
        return again == 0 ? step::links : step::artwork;
    }

    // Asks the last question that touches settings_, saves them, and then decides whether the
    // account step is needed. Coming back here from the account page and going on again saves once
    // more.
    step artwork()
    {
        const bool have = !settings_.media_directory.empty();
        // Both lists keep the folder choice in row 1 and the answer that changes nothing in row 0,
        // so the test on pick serves either of them. A new row must keep that order.
        const std::int32_t pick = ask(
            numbered(4, "Artwork"),
            "Optional, and entirely cosmetic: box art, marquees and screenshots make the game list something to "
            "browse rather than a list of names. Without it every game still plays; it just shows its name.\n\n"
            "Settings, Import Media brings in a pack from a folder or a network share whenever you have one.",
            have ? std::vector{item("Keep what I have", settings_.media_directory),
                               item("Choose a different folder", "Somewhere else")}
                 : std::vector{item("Skip for now", "Names are enough to start"),
                               item("Choose a media folder", "I have a pack already")});
        if (pick < 0) return not_picked(pick, step::links, step::artwork);
        if (pick == 1) {
            const std::vector<std::string> folder = chosen_folder(menu_, "Choose your media folder");
            // Unlike in games() and discs(), a cancelled picker does not bring the page back: the
            // artwork is optional, so the old value stays and the setup goes on.
            if (!folder.empty()) settings_.media_directory = folder.front();
        }
        // Set only once Back and a closed window have returned above, so leaving on this page does
        // not mark the setup as complete. Leaving on a later page does not take the mark back.
        settings_.library_setup_complete = true;
        save_settings(settings_);  // a failed save only means the wizard runs again next time
        if (!online_) return step::ready;
        // The same test as account_due(), made at this moment. The two must stay alike, or the
        // total shown by numbered() no longer fits the steps that follow.
        if (online_->state() != 0 && !online_->signed_in() && !online_->has_saved_account()) return step::account;
        return step::ready;
    }

    // Collects the details for a new or an existing account, starts the request and waits for its
    // outcome. It uses online_ without a null test because artwork() comes here only with a
    // client. A cancelled or empty field returns to the start of this step and drops what was
    // typed before it.
    step account()
    {
        const std::int32_t pick = ask(
            numbered(5, "Your account"),
            "Playing across machines needs an account: it is how another cabinet knows who you are, how friends find "
            "you, and how a lobby you open is yours.\n\nIt is free, it is made here on this machine, and the address "
            "is only ever used to sign in. Skip it and everything else still works - you just play on your own.",
            {item("Create an account", "Name, email and a password"), item("Sign in", "I already have one"),
             item("Play on my own", "Skip for now")});
        if (pick < 0) return not_picked(pick, step::artwork, step::account);
        if (pick == 2) return step::ready;
        if (pick == 0) {
            const std::optional<std::string> name =
                menu_.input_text("Your name", "What other players will see.", "", false, 32);
            if (!name || name->empty()) return step::account;
            const std::optional<std::string> mail =
                menu_.input_text("Email address", "Used to sign in on any machine.", "", false, 128);
            if (!mail || mail->empty()) return step::account;
            const std::optional<std::string> password =
                menu_.input_text("Password", "At least six characters.", "", true, 64);
            if (!password || character_count(*password) < 6) return step::account;
            online_->create_account(*name, *mail, *password, true);
        } else {
            const std::optional<std::string> mail =
                menu_.input_text("Email address", "The address you registered with.", online_->email(), false, 128);
            if (!mail || mail->empty()) return step::account;
            const std::optional<std::string> password = menu_.input_text("Password", "", "", true, 64);
            // Only a new password is held to six characters; here it is enough that something was
            // typed, and the poll below shows whether the sign-in worked.
            if (!password || password->empty()) return step::account;
            online_->sign_in(*mail, *password, true);
        }
        // The outcome of either request is read by polling: 100 turns with pauses of 200 ms, so
        // about 20 seconds at most. Being signed in or state 6 ends the wait early, and running
        // out of turns leads to the same page as a failure.
        for (int poll = 0; poll < 100; ++poll) {
            if (online_->signed_in() || online_->state() == 6) break;
            menu_.show_progress(online_->status_text(), 0.5f);
            sleep_(std::chrono::milliseconds(200));
        }
        // Asked again after the loop, so a sign-in that completes during the last pause still
        // counts.
        if (online_->signed_in()) return step::ready;
        const std::int32_t next = ask("That did not work", online_->status_text(),
                                      {item("Try again", "Back to the account screen"),
                                       item("Play on my own", "Skip for now")});
        return next == 0 ? step::account : step::ready;
    }

    // Shows the closing page and turns its answer into the result. It returns done whatever is
    // picked, so there is no way back to an earlier step from here.
    step ready()
    {
        bool with_account = false;
        if (online_) {
            if (online_->has_saved_account() && !online_->signed_in()) {
                // A saved account may still be signing in. The wait is 40 turns of 200 ms, about 8
                // seconds, and running out of it is no failure: a saved account alone is enough
                // for the lobby offer below.
                for (int poll = 0; poll < 40 && !online_->signed_in(); ++poll) {
                    menu_.show_progress(online_->status_text(), 0.6f);
                    sleep_(std::chrono::milliseconds(200));
                }
            }
            with_account = online_->signed_in() || online_->has_saved_account();
        }
        if (with_account) {
            const std::int32_t pick = ask(
                "Ready",
                "That is everything. VELK is at its best with somebody else on the other end: choose a game, open a "
                "lobby, and whoever joins plays the same board on their own machine - not a video of yours.\n\nYou can "
                "do this any time from the account button in the corner of the shelf.",
                {item("Open my first lobby", "Choose a game and wait for somebody"),
                 item("Browse the shelf", "Just look around")},
                "");
            // Any answer but the first item gives 1, negative ones included.
            result_ = pick == 0 ? 2 : 1;
        } else {
            // Without a client there is no account to make later either.
            ask("Ready",
                online_ ? "That is everything. Playing across machines needs an account, which you can make at any "
                          "time from the account button in the corner of the shelf."
                        : "That is everything. Online play is off in this copy of VELK, so there is no account to "
                          "make - the account button in the corner says why. Everything else works without one: "
                          "games, and Network Play with the machines on this network.",
                {item("Browse the shelf", "See what is installed")}, "");
            result_ = 1;
        }
        return step::done;
    }

    launcher_menu& menu_;
    // Null when online play is off. account() relies on artwork() having tested it.
    online_view* online_;
    // This and the clock are references to the caller's functions, so they must live until run()
    // returns. In the two-argument run_first_time_setup they are temporaries that last just as
    // long as that call.
    const setup_sleep& sleep_;
    const setup_clock& clock_;
    // The working copy, loaded when the wizard is made. Fields that no step changes are written
    // back as they were loaded.
    emulator_settings settings_;
    int result_ = 1;
    // The row the next page starts on; a step sets it just before it returns itself, and ask()
    // clears it.
    std::int32_t highlighted_ = 0;
};

}  // namespace

int run_first_time_setup(launcher_menu& menu, online_view* online, const setup_sleep& sleep, const setup_clock& clock)
{
    // Done before the first page and for both cases, with true only when there is no client.
    set_online_play_off_page(menu, online == nullptr);
    // The wizard is a temporary, so each run loads the settings afresh and no answer is carried
    // from one run to the next.
    return wizard(menu, online, sleep, clock).run();
}

int run_first_time_setup(launcher_menu& menu, online_view* online)
{
    // sleep_for resumes a sleep that a signal interrupted.
    return run_first_time_setup(
        menu, online, [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); },
        [] {
            // The steady clock does not jump when the system time is set, so the bound in fetch()
            // measures time that really passed. Only the difference between two readings has a
            // meaning.
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now().time_since_epoch());
        });
}
