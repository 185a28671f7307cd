/*
 * Builds the library's rows from the current path, the archives beside it, the ROM folder, System
 * 246 installs and game plugins, and separately lists what the ROM folder holds but the library
 * leaves out, with reasons. Archives and set folders pass through one offering step that
 * recognises them, settles duplicates and labels their readiness; installs and plugins add their
 * rows themselves. A scan context carries the seen paths, the seen set names and the rows between
 * these steps, so the order of the sources decides which copy of a set stays. The left-out list
 * repeats the ROM folder walks of the scan, and the two must be changed together.
 */
#include "catalog/library.h"

#include "boards/system22/system22_sets.h"
#include "romset/catalogue.h"
#include "catalog/folders.h"
#include "catalog/identify.h"
#include "catalog/recognition.h"
#include "romset/rom_archive.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace fs = std::filesystem;
using namespace rom_archive;

namespace {

// What a path is after links are followed. Failed look-ups and special files are "other", which
// the callers pass over.
enum class entry_kind { other, file, folder };

// The listing's own type decides; only links and unknown types are looked up (the standard
// library's cached entry type does exactly that). A failed look-up is neither kind.
entry_kind kind_of(const fs::directory_entry& entry)
{
    std::error_code error;
    if (entry.is_regular_file(error))
        return entry_kind::file;
    if (error)
        return entry_kind::other;
    return entry.is_directory(error) ? entry_kind::folder : entry_kind::other;
}

// For a path that comes without a listing entry: status follows links, so a link to a folder
// counts as a folder.
entry_kind kind_of(const fs::path& path)
{
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error)
        return entry_kind::other;
    if (fs::is_regular_file(status))
        return entry_kind::file;
    return fs::is_directory(status) ? entry_kind::folder : entry_kind::other;
}

bool is_zip(const fs::path& path)
{
    return lower_extension(path) == ".zip";
}

// Direct entries of a folder; stops quietly at the first error.
template <class Visit>
void walk_folder(const fs::path& folder, Visit visit)
{
    std::error_code error;
    fs::directory_iterator it(folder, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error))
        visit(*it);
}

archive_recognition recognise(library_scan_context& context, const fs::path& path)
{
    // Counts the recognitions made for this scan, including the repeated ones offer makes when it
    // replaces a row.
    ++context.recognitions;
    return describe_recognition(path);
}

// Names the companion files the candidate still needs, as the label will show them. Empty means
// nothing is missing, which is also the answer for a game without a rule below.
std::vector<std::string> missing_parts(const fs::path& candidate, const game_catalogue_entry& game)
{
    std::vector<std::string> missing;
    const std::string name = game.short_name;
    if (game.board == board_type::system22) {
        // Where the game's start looks: the companion folder (the set's own folder, or the one its archive lies
        // in) for the loose file or its archive, and the set's archive itself.
        const auto firmware_there = [&](const char* file, const char* archive) {
            return folder_has_file(candidate, archive) || folder_has_file(candidate, file) ||
                   zip_has_member(candidate, file);
        };
        if (!firmware_there("c71.bin", "namcoc71.zip"))
            missing.emplace_back("namcoc71.zip");
        // These three sets are asked for c71.bin alone; the other System 22 sets need c74.bin as
        // well.
        if (name != "timecris" && name != "dirtdash" && name != "aquajet" && !firmware_there("c74.bin", "namcoc74.zip"))
            missing.emplace_back("namcoc74.zip");
    } else if (game.board == board_type::system246) {
        const std::string path = to_utf8(candidate);
        std::string detail;
        bool passed = read_system246_acgame_manifest(path, &detail);
        // Without a complete manifest, a disc image that validates is enough. If that fails too,
        // the part named is the one the manifest check reported, or a general "<game>.acgame" when
        // it reported none.
        if (!passed) {
            const std::string disc = find_rrv_disc_image(path, chd_directory());
            passed = !disc.empty() && validate_rrv_disc_image(disc).error.empty();
        }
        if (!passed)
            missing.push_back(detail.empty() ? std::string("<game>.acgame") : detail);
    } else if (name == "vformula") {
        // A set that carries this file itself needs no split parent beside it.
        if (!zip_has_member(candidate, "mpr-14890.26") && !folder_has_file(candidate, "vr.zip"))
            missing.emplace_back("vr.zip (split parent)");
    } else if (name == "shinobi4") {
        // The sound file may be in the set itself or come with shinobi6.zip beside it. A candidate
        // named shinobi.zip, in upper or lower case, is not asked for either.
        if (!zip_has_member(candidate, "epr-11361.a10") && !folder_has_file(candidate, "shinobi6.zip") &&
            lower_ascii(to_utf8(candidate.filename())) != "shinobi.zip")
            missing.emplace_back("shinobi6.zip (sound)");
    }
    return missing;
}

// The first file of a set folder's tree that does not open for this user, or is a link to nothing, by its path
// inside the folder; empty when every one opens. Nothing is read: a zip's members are judged by the audit alone.
std::string first_unreadable_file(const fs::path& candidate)
{
    if (!is_folder(candidate))
        return {};
    std::error_code error;
    fs::recursive_directory_iterator it(candidate, fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        std::error_code kind_error;
        // symlink_status looks at the link itself while path_exists tests its target. A link to
        // nothing is not a regular file, so the second test below would pass over it without this
        // one.
        const fs::file_status own = it->symlink_status(kind_error);
        const bool dangling = own.type() == fs::file_type::symlink && !path_exists(it->path());
        if (dangling || (it->is_regular_file(kind_error) && !open_refusal(it->path()).empty()))
            return to_utf8(it->path().lexically_relative(candidate));
    }
    return {};
}

// Adds one row for a zip or set folder that is recognised. With replace false, the copy of a set
// that came first stays; with replace true, the new one takes its place. For example,
// /dl/kinst.zip opened as the current file gives way to a kinst.zip found later in the ROM folder.
void offer(library_scan_context& context, const fs::path& candidate, entry_kind kind, bool replace)
{
    if (kind != entry_kind::folder && !(kind == entry_kind::file && is_zip(candidate)))
        return;
    const std::string path = library_path_form(candidate);
    // The path is noted before recognition, so a file reached by a second walk is dropped here
    // whether or not it was a known set.
    if (!context.seen_paths.insert(path).second)
        return;
    const archive_recognition recognition = recognise(context, candidate);
    const game_catalogue_entry* game = recognition.game;
    if (!game)
        return;
    const std::string name = game->short_name;
    if (context.seen_names.count(name)) {
        if (!replace)
            return;
        // Earlier rows for the set are found by recognising their paths again, since a label holds
        // the title and markers instead of the short name. Both sides must come from the same
        // recognition, or the old row would stay beside the new one.
        std::erase_if(context.choices, [&](const rom_choice& listed) {
            const game_catalogue_entry* again = recognise(context, from_utf8(listed.path)).game;
            return again && name == again->short_name;
        });
    }
    context.seen_names.insert(name);

    std::string label = game->title;
    // The missing parts come first: the walk through the folder's files is made just for a
    // playable game that lacks nothing, as its result would not be shown otherwise.
    const std::vector<std::string> missing = missing_parts(candidate, *game);
    // A tile says what the audit would: a set folder with a file it cannot read is not ready.
    const std::string unreadable = missing.empty() && game->playable() ? first_unreadable_file(candidate) : "";
    if (!unreadable.empty()) {
        label += library_marker::cannot_be_read + unreadable + "]";
    } else if (missing.empty()) {
        label += game->playable() ? library_marker::ready : library_marker::not_working;
    } else {
        // Missing parts outrank "not working", so a game that is not playable and lacks a file
        // shows the file. The marker is left open for the list: two parts are added as
        // "namcoc71.zip, namcoc74.zip" and then the closing bracket.
        label += library_marker::needs_open;
        for (std::size_t i = 0; i < missing.size(); ++i)
            label += (i ? ", " : "") + missing[i];
        label += "]";
    }
    // Both sides have been through library_path_form, so plain text comparison is enough.
    if (path == context.current_path)
        label += library_marker::current;
    context.choices.push_back({path, std::move(label), recognition.board, game->publisher});
}

// The first line whose key is "name" ends the search, whatever its value.
std::string manifest_title(const fs::path& manifest, std::string title)
{
    // A manifest that does not open gives no lines, and the title passed in is returned unchanged.
    std::ifstream in(manifest, std::ios::binary);
    static constexpr const char* space = " \t\r\n";
    auto trim = [](const std::string& text) {
        const std::size_t first = text.find_first_not_of(space);
        // For "  ab " the first kept character is at 2 and the last at 3, so the length is 3 - 2 +
        // 1 = 2. Text of blanks alone must leave earlier, because find_last_not_of would have no
        // position to give. The carriage return of a CRLF line, which binary mode keeps, is
        // trimmed here too.
        return first == std::string::npos ? std::string()
                                           : text.substr(first, text.find_last_not_of(space) - first + 1);
    };
    for (std::string line; std::getline(in, line);) {
        // The line splits at its first equals sign, so "name = A=B" gives the key "name" and the
        // value "A=B".
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string key = trim(line.substr(0, equals));
        if (key != "name")
            continue;
        if (std::string value = trim(line.substr(equals + 1)); !value.empty())
            title = std::move(value);
        break;
    }
    return title;
}

// Each direct subfolder of the root named by the environment variable counts as one install. With
// the variable unset or empty, or not naming a folder, nothing is added.
void add_system246_installs(library_scan_context& context)
{
    const char* root = std::getenv("VELK_SYSTEM246_ACGAME_ROOT");
    if (!root || !*root || !is_folder(from_utf8(root)))
        return;
    walk_folder(from_utf8(root), [&](const fs::directory_entry& install) {
        if (kind_of(install) != entry_kind::folder)
            return;
        fs::path manifest;
        walk_folder(install.path(), [&](const fs::directory_entry& entry) {
            // walk_folder cannot be stopped early, so the empty test is what keeps the first
            // manifest found. With several in one folder, the file system's listing order decides.
            if (manifest.empty() && kind_of(entry) == entry_kind::file && lower_extension(entry.path()) == ".acgame")
                manifest = entry.path();
        });
        if (manifest.empty())
            return;
        const std::string path = to_utf8(manifest);
        const system246_set set = detect_system246_set(path);
        const std::string set_name = system246_set_name(set);
        const bool known = set != system246_set::none && !set_name.empty();
        const std::string stem = to_utf8(manifest.stem());
        // A known set goes by its set name, the same kind of key offer records, so a set already
        // listed from an archive or folder is not listed again. An unknown one goes by its
        // manifest's stem.
        const std::string key = known ? set_name : stem;
        if (key.empty() || !context.seen_names.insert(key).second)
            return;
        const std::string title = known ? system246_set_title(set) : manifest_title(manifest, stem);
        // Missing files are reported before the lack of a core, because the check for a core comes
        // second in this chain.
        const char* marker = !read_system246_acgame_manifest(path)       ? library_marker::missing_files
                             : board_has_core(board_type::system246) ? library_marker::ready
                                                                     : library_marker::not_working;
        context.choices.push_back({path, title + marker, board_type::system246, "Namco"});
    });
}

void add_plugin_games(library_scan_context& context)
{
    // Goes through the catalogue's plugin rows and keeps those whose plugin is found. The title
    // comes from the catalogue, the path and publisher from the plugin.
    for (const game_catalogue_entry& game : supported_games()) {
        if (game.board != board_type::games)
            continue;
        const plugin_game* plugin = find_plugin_game(game.short_name);
        if (!plugin)
            continue;
        // Each plugin under its own library path: plain libraries share one games folder.
        const std::string path = library_path_form(from_utf8(plugin->library_path));
        if (!context.seen_paths.insert(path).second)
            continue;
        std::string label = std::string(game.title) + library_marker::installed;
        if (path == context.current_path)
            label += library_marker::current;
        context.choices.push_back({path, std::move(label), board_type::games, plugin->publisher});
    }
}

// A direct subfolder of the ROM folder that bears a board's folder name holds sets and is not a
// set itself. Upper and lower case are treated alike.
bool is_board_folder(const fs::path& folder)
{
    const std::string name = lower_ascii(to_utf8(folder.filename()));
    for (const board_descriptor& board : board_table())
        if (name == lower_ascii(board.folder))
            return true;
    return false;
}

}  // namespace

bool library_order(const rom_choice& a, const rom_choice& b)
{
    // Boards follow the order of their enum values, so reordering the enum reorders the library.
    // Labels are compared byte by byte with their markers included.
    if (a.board != b.board)
        return static_cast<uint8_t>(a.board) < static_cast<uint8_t>(b.board);
    return a.label < b.label;
}

void sort_library(std::vector<rom_choice>& choices)
{
    std::sort(choices.begin(), choices.end(), library_order);
}

// The one spelling by which paths are compared and remembered: absolute and folded as text, so
// roms/a/../kinst.zip and roms/kinst.zip are the same. Links are not resolved, and a linked file
// keeps a path of its own.
std::string library_path_form(const fs::path& path)
{
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    if (error)
        absolute = path;
    return to_utf8(absolute.lexically_normal());
}

void add_library_candidate(library_scan_context& context, const fs::path& candidate, bool replace)
{
    offer(context, candidate, kind_of(candidate), replace);
}

// Sources run from weakest to strongest: the current path and its neighbours are added without
// replacing, then archives in the ROM folder replace them, and set folders there replace archives
// of the same set. Installs come after these and give way to names already seen.
void scan_library(library_scan_context& context, const std::string& current)
{
    // Recognition and the readiness checks read each archive's directory once per scan.
    shared_listing_scope listings;
    const fs::path current_file = from_utf8(current);
    // Must be set before the first offer, which compares against it to mark the current row.
    context.current_path = current.empty() ? std::string() : library_path_form(current_file);
    if (!current.empty())
        add_library_candidate(context, current_file, false);
    // A current folder is searched itself, a current file's parent otherwise. With no current path
    // this is empty, and the next step is skipped.
    const fs::path sibling = is_folder(current_file) ? current_file : current_file.parent_path();

    // Read, never made: a folder that is not there is the player's to see named (rom_folder_problem), and a
    // mistyped one must not turn into an empty folder.
    const fs::path roms = from_utf8(rom_directory());

    if (!sibling.empty() && is_folder(sibling))
        walk_folder(sibling, [&](const fs::directory_entry& entry) {
            if (kind_of(entry) == entry_kind::file && is_zip(entry.path()))
                offer(context, entry.path(), entry_kind::file, false);
        });

    if (is_folder(roms)) {
        std::error_code error;
        fs::recursive_directory_iterator it(roms, fs::directory_options::skip_permission_denied, error);
        // Archives are taken at any depth, but here the file name must also pass
        // classify_library_file before the archive is recognised. The neighbours above are offered
        // without that test.
        for (; !error && it != fs::recursive_directory_iterator(); it.increment(error))
            if (kind_of(*it) == entry_kind::file && is_zip(it->path()) && classify_library_file(it->path()))
                offer(context, it->path(), entry_kind::file, true);

        // Set folders are looked for at two places: directly in the ROM folder, or one level down
        // inside a board's folder. Deeper folders are not offered.
        walk_folder(roms, [&](const fs::directory_entry& entry) {
            if (kind_of(entry) != entry_kind::folder)
                return;
            if (!is_board_folder(entry.path())) {
                offer(context, entry.path(), entry_kind::folder, true);
                return;
            }
            walk_folder(entry.path(), [&](const fs::directory_entry& set) {
                if (kind_of(set) == entry_kind::folder)
                    offer(context, set.path(), entry_kind::folder, true);
            });
        });
    }

    add_system246_installs(context);
    add_plugin_games(context);
    // Sorting comes last, since the steps above append rows in the order they find them.
    sort_library(context.choices);
}

std::vector<rom_choice> scan_library(const std::string& current)
{
    library_scan_context context;
    scan_library(context, current);
    // The explicit move is needed: a member of a local object is not moved by a plain return and
    // would be copied.
    return std::move(context.choices);
}

std::vector<rom_choice> library_choices(const std::string& current)
{
    return scan_library(current);
}

// Each archive in the ROM folder's tree ends in one of three ways: skipped as a companion, skipped
// because the library takes it, or listed with a reason. The last field of a row is true when
// reading failed, and false when the archive reads but does not match or is misnamed.
std::vector<left_out_archive> left_out_archives()
{
    std::vector<left_out_archive> left_out;
    const fs::path roms = from_utf8(rom_directory());
    if (!is_folder(roms))
        return left_out;
    shared_listing_scope listings;
    std::error_code error;
    fs::recursive_directory_iterator it(roms, fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (kind_of(*it) != entry_kind::file || !is_zip(it->path()))
            continue;
        const fs::path& path = it->path();
        std::string reason;
        // An archive that is there but that this user may not open is not a damaged one.
        const std::string refused = open_refusal(path);
        // Order matters: an archive that may not be opened is not listed at all, and its refusal
        // text is kept for the reason below.
        const bool unreadable = !refused.empty() || !list_zip(to_utf8(path));
        if (unreadable) {
            reason = "cannot be read (" + (refused.empty() ? std::string("damaged or incomplete zip") : refused) + ")";
        } else {
            const archive_recognition recognition = describe_recognition(path);
            // A companion is no set of its own, so its absence from the library needs no
            // explanation.
            if (recognition.companion)
                continue;
            if (!recognition.game) {
                if (const auto blocked = blocked_identification(to_utf8(path))) {
                    // A set whose key file does not read: the audit fails on it, as on an archive it cannot open.
                    left_out.push_back({to_utf8(path), to_utf8(path.lexically_relative(roms)),
                                        blocked_reason(*blocked, to_utf8(path)), true});
                    continue;
                }
                reason = "matches no ROM set VELK supports";
            } else if (!classify_library_file(path)) {
                // The library finds sets by their file name.
                const std::string set = recognition.game->short_name;
                // An archive other.zip that holds kinst gets "holds the kinst set; name it
                // kinst.zip to add it to the library".
                reason = "holds the " + set + " set; name it " + set + ".zip to add it to the library";
            } else {
                continue;
            }
        }
        left_out.push_back({to_utf8(path), to_utf8(path.lexically_relative(roms)), std::move(reason), unreadable});
    }
    // The set folders the library offers (as scan_library walks them) that no matcher identifies because a key file
    // does not read.
    const auto offer_folder = [&](const fs::path& folder) {
        if (describe_recognition(folder).game)
            return;
        // A folder that matches nothing and has no faulty key file is passed over in silence,
        // unlike an archive, which would be listed as matching no set.
        if (const auto blocked = blocked_identification(to_utf8(folder)))
            left_out.push_back({to_utf8(folder), to_utf8(folder.lexically_relative(roms)),
                                blocked_reason(*blocked, to_utf8(folder)), true});
    };
    // The same two levels as in scan_library, so a folder the library would not offer is not
    // reported either.
    walk_folder(roms, [&](const fs::directory_entry& entry) {
        if (kind_of(entry) != entry_kind::folder)
            return;
        if (!is_board_folder(entry.path())) {
            offer_folder(entry.path());
            return;
        }
        walk_folder(entry.path(), [&](const fs::directory_entry& set) {
            if (kind_of(set) == entry_kind::folder)
                offer_folder(set.path());
        });
    });
    // Archives were gathered before folders and each in listing order, so sorting by full path
    // gives one steady order.
    std::sort(left_out.begin(), left_out.end(),
              [](const left_out_archive& a, const left_out_archive& b) { return a.path < b.path; });
    return left_out;
}
