/*
 * Copies media belonging to installed games from a source tree into a local folder under the same
 * relative paths, and turns gamelist.xml entries into one text file per game. The checks at the
 * start can end the import before anything is copied; after them a file that fails is skipped and
 * the rest goes on. Names are compared in lower case against a set widened with the media aliases,
 * and a match is mapped back to the installed name. Descriptions come first and the walk of the
 * tree second, so a description file in the source replaces one written from gamelist.xml.
 */
#include "media/media_import.h"

#include "media/media_lookup.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Appends the code point as one to four UTF-8 bytes: 0xE9 becomes 0xC3 0xA9, from 0xE9 >> 6 = 3
// and 0xE9 & 0x3F = 0x29. A value above 0x10FFFF matches no branch and appends nothing.
void append_utf8(std::string& out, uint32_t value)
{
    if (value < 0x80) {
        out += static_cast<char>(value);
    } else if (value < 0x800) {
        out += static_cast<char>(0xC0 | (value >> 6));
        out += static_cast<char>(0x80 | (value & 0x3F));
    } else if (value < 0x10000) {
        out += static_cast<char>(0xE0 | (value >> 12));
        out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (value & 0x3F));
    } else if (value <= 0x10FFFF) {
        out += static_cast<char>(0xF0 | (value >> 18));
        out += static_cast<char>(0x80 | ((value >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (value & 0x3F));
    }
}

// strtoul's reading, but 32 bits wide whatever the host's long: 2^32 and above are out of range.
bool read_code_point(const std::string& digits, int base, uint32_t& value)
{
    const char* begin = digits.c_str();
    char* end = nullptr;
    // strtoull leaves errno alone when it succeeds, so an old ERANGE would otherwise look like a
    // failure of this call.
    errno = 0;
    const unsigned long long read = std::strtoull(begin, &end, base);
    // Reading stops at the first character that is no digit, so "65x" gives 65; text with no
    // number at its start leaves end at begin and is refused.
    if (end == begin || errno == ERANGE) return false;
    // A leading '-' wraps the value; keep strtoul's 32-bit meaning of it.
    bool negative = false;
    for (const char* p = begin; p < end; ++p) {
        if (*p == '-') { negative = true; break; }
        if (*p != ' ' && *p != '\t' && *p != '\n' && *p != '\v' && *p != '\f' && *p != '\r' && *p != '+') break;
    }
    // "-1" reads as 2^64 - 1, whose magnitude is 1, so it is accepted and its low 32 bits,
    // 0xFFFFFFFF, become the value.
    const unsigned long long magnitude = negative ? (0ull - read) : read;
    if (magnitude > 0xFFFFFFFFull) return false;
    value = static_cast<uint32_t>(read);
    return true;
}

// The path as UTF-8 bytes in a plain string; u8string gives char8_t text, which does not convert
// to std::string by itself.
std::string path_text(const fs::path& path)
{
    const auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string error_text(const std::error_code& error) { return error.message(); }

// Gives the text between the first opening tag and the first closing tag after it, as a view into
// the caller's text, which must outlive it. A missing tag and an empty element both give an empty
// view.
std::string_view tag_text(std::string_view text, std::string_view tag)
{
    const std::string open = "<" + std::string(tag) + ">";
    const std::string close = "</" + std::string(tag) + ">";
    std::size_t start = text.find(open);
    if (start == std::string_view::npos) return {};
    start += open.size();
    const std::size_t end = text.find(close, start);
    if (end == std::string_view::npos) return {};
    return text.substr(start, end - start);
}

// One pass: the ';' found for one '&' serves every '&' before it, and once none is left no later '&'
// looks again, so a text full of '&' without ';' is read in linear time.
std::string decode_entities(std::string_view text)
{
    std::string out;
    // A decoded reference is shorter than its written form ("&#233;" is 6 bytes and becomes 2), so
    // this one reservation holds the whole result.
    out.reserve(text.size());
    std::size_t semi = 0;
    bool semi_left = true;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '&') {
            out += text[i++];
            continue;
        }
        // After a reference i stands past semi, so the next '&' searches again; the start values
        // make an '&' at index 0 search too.
        if (semi_left && semi <= i) {
            semi = text.find(';', i + 1);
            semi_left = semi != std::string_view::npos;
        }
        if (!semi_left) {
            out += text[i++];
            continue;
        }
        // For "&#x41;" at i = 0, semi is 5: name is "#x41" and whole is the six written
        // characters, kept for a reference that cannot be decoded.
        const std::string_view name = text.substr(i + 1, semi - i - 1);
        const std::string_view whole = text.substr(i, semi - i + 1);
        i = semi + 1;
        if (name == "amp") out += '&';
        else if (name == "lt") out += '<';
        else if (name == "gt") out += '>';
        else if (name == "quot") out += '"';
        else if (name == "apos") out += '\'';
        else if (name.size() >= 2 && name[0] == '#') {
            // "#x" without digits is not taken as hexadecimal; its "x" then fails as a decimal
            // number and the reference stays as written.
            const bool hex = name.size() >= 3 && (name[1] == 'x' || name[1] == 'X');
            uint32_t value = 0;
            if (!read_code_point(std::string(name.substr(hex ? 2 : 1)), hex ? 16 : 10, value)) out += whole;
            else append_utf8(out, value);
        } else {
            out += whole;
        }
    }
    return out;
}

// The written text cut to the description bound where a character begins, and before a reference
// the cut would split (the longest one that decodes, "&#x10FFFF;", is 10 bytes). Decoding never makes a
// text longer, so what it decodes to is within the bound too.
std::string_view cut_written_description(std::string_view text)
{
    if (text.size() <= description_bound) return text;
    std::size_t cut = description_bound;
    for (int back = 0; back < 3 && cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80; ++back) --cut;
    // A reference that starts 9 bytes before the cut may have its ';' exactly at the cut, hence
    // the limit of 10. A ';' found between the two means the reference is complete and stays.
    const std::size_t amp = text.rfind('&', cut - 1);
    if (amp != std::string_view::npos && cut - amp < 10 &&
        text.substr(amp, cut - amp).find(';') == std::string_view::npos)
        cut = amp;
    return text.substr(0, cut);
}

// The whole file in one buffer of its size; false when it cannot be read.
bool read_gamelist(const fs::path& path, std::uintmax_t size, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    // The caller has already compared size with gamelist_bound, which limits this allocation.
    text.resize(static_cast<std::size_t>(size));
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));  // a file cut short since its size was read
    return true;
}

}  // namespace

std::string extract_xml_tag(const std::string& text, const std::string& tag)
{
    return std::string(tag_text(text, tag));
}

std::string decode_xml_entities(std::string text) { return decode_entities(text); }

// Compares whole components, so /media2/x is not within /media. Nothing is resolved here: links
// and ".." count as written, which is why the import passes canonical paths.
bool path_is_within(const fs::path& a, const fs::path& b)
{
    auto ia = a.begin();
    for (auto ib = b.begin(); ib != b.end(); ++ib, ++ia) {
        if (ia == a.end() || *ia != *ib) return false;
    }
    return true;
}

// Turns a media name back into an installed one: "daytona93" gives "daytona" when that is
// installed. An installed name equal to the given one wins over the aliases; an empty result means
// no match.
std::string resolve_installed_name(const std::string& name, const std::set<std::string>& installed)
{
    if (installed.count(name)) return name;
    for (const auto& [set_name, media_name] : media_name_aliases())
        if (media_name == name && installed.count(set_name)) return set_name;
    return {};
}

// The names must be lower case already, as the stem is lowered before comparing. "daytona-side"
// matches "daytona", while "daytona2" does not, because '2' is no separator.
bool stem_matches_name(const fs::path& file, const std::set<std::string>& match_names)
{
    const std::string stem = to_lower_ascii(path_text(file.stem()));
    for (const std::string& name : match_names) {
        if (name == stem) return true;
        // The strict size test keeps stem[name.size()] on a real character.
        if (name.size() < stem.size() && stem.compare(0, name.size(), name) == 0) {
            const char next = stem[name.size()];
            if (next == '-' || next == '.' || next == '_') return true;
        }
    }
    return false;
}

// Looks from the outermost folder inwards and leaves out the file name itself:
// "daytona/art/front.png" gives "daytona". Without a match, name is left unchanged.
bool game_from_parent_folders(const fs::path& rel, const std::set<std::string>& match_names, std::string& name)
{
    for (const fs::path& part : rel.parent_path()) {
        std::string folder = to_lower_ascii(path_text(part));
        if (match_names.count(folder)) {
            name = folder;
            return true;
        }
    }
    return false;
}

media_import_result import_curated_media(const fs::path& source, const fs::path& local,
                                         const std::vector<std::string>& installed_names)
{
    media_import_result result;
    std::error_code error;
    if (!fs::is_directory(fs::status(source, error))) {
        result.message = "The media source is unavailable: " + path_text(source);
        return result;
    }
    error.clear();
    // Success is judged by error, because create_directories also returns false for a folder that
    // already exists.
    fs::create_directories(local, error);
    if (error) {
        result.message = "Could not create the local media folder: " + error_text(error);
        return result;
    }
    std::error_code source_error;
    std::error_code local_error;
    const fs::path canonical_source = fs::weakly_canonical(source, source_error);
    const fs::path canonical_local = fs::weakly_canonical(local, local_error);
    // Without this the walk could meet the files it has just written and copy them again, one
    // level deeper. The same folder given twice is refused too.
    if (!local_error && path_is_within(canonical_local, canonical_source)) {
        result.message = "The local media folder cannot be inside its source.";
        return result;
    }

    std::set<std::string> installed;
    for (const std::string& name : installed_names) {
        std::string lower = to_lower_ascii(name);
        if (!lower.empty()) installed.insert(std::move(lower));
    }
    if (installed.empty()) {
        result.message = "No installed ROM names were available to match.";
        return result;
    }
    // With "ridgeracf" installed, "ridgerac" is added, so files under either name are taken.
    std::set<std::string> match_names = installed;
    for (const auto& [set_name, media_name] : media_name_aliases())
        if (installed.count(set_name)) match_names.insert(media_name);

    // Descriptions from gamelist.xml beside the source, else inside it.
    fs::path gamelist;
    if (fs::is_regular_file(source.parent_path() / "gamelist.xml", error)) gamelist = source.parent_path() / "gamelist.xml";
    else if (fs::is_regular_file(source / "gamelist.xml", error)) gamelist = source / "gamelist.xml";
    std::string refused;
    if (!gamelist.empty()) {
        error.clear();
        const std::uintmax_t size = fs::file_size(gamelist, error);
        std::string xml;
        // A list over the bound is only noted, and the import goes on without it. In the branch
        // after, the comma drops the result of create_directories and tests error instead.
        if (!error && size > gamelist_bound) {
            refused = "gamelist.xml not read: " + path_text(gamelist) + " is larger than " +
                      std::to_string(gamelist_bound >> 20) + " MiB";
            std::fprintf(stderr, "%s\n", refused.c_str());
        } else if (!error && read_gamelist(gamelist, size, xml) &&
                   (fs::create_directories(local / "metadata", error), !error)) {
            // The blocks below are views into xml, so it must not change while the loop runs.
            const std::string_view all = xml;
            std::size_t p = 0;
            while (true) {
                const std::size_t start = all.find("<game>", p);
                if (start == std::string_view::npos) break;
                // 6 and 7 are the lengths of "<game>" and "</game>". A last entry without its
                // closing tag ends the loop and is not used.
                const std::size_t end = all.find("</game>", start + 6);
                if (end == std::string_view::npos) break;
                const std::string_view block = all.substr(start, end + 7 - start);
                p = end + 7;
                const std::string_view written_desc = tag_text(block, "desc");
                if (written_desc.empty()) continue;
                const std::string path = decode_entities(tag_text(block, "path"));
                // Cut before decoding, so that an overlong description is not decoded whole.
                const std::string desc = decode_entities(cut_written_description(written_desc));
                if (path.empty() || desc.empty()) continue;
                std::string stem;
                try {
                    // The bytes are taken as UTF-8, and only the file's stem counts:
                    // "./Daytona.zip" gives "daytona".
                    stem = to_lower_ascii(path_text(fs::path(std::u8string(path.begin(), path.end())).stem()));
                } catch (const std::exception&) {
                    continue;  // a path text the platform cannot hold
                }
                // The file carries the installed name, which find_game_description tries before
                // the alias. A later entry for the same game replaces the text of an earlier one.
                const std::string name = resolve_installed_name(stem, installed);
                if (name.empty()) continue;
                std::ofstream out(local / "metadata" / (name + ".txt"), std::ios::binary | std::ios::trunc);
                if (!out) continue;
                out.write(desc.data(), static_cast<std::streamsize>(desc.size()));
                if (out) ++result.descriptions_written;
            }
        }
    }

    error.clear();
    // Descriptions written above stay in place when the walk cannot start.
    fs::recursive_directory_iterator walk(source, fs::directory_options::skip_permission_denied, error);
    if (error) {
        result.message = "Could not read the media source: " + error_text(error);
        return result;
    }
    std::set<std::string> games_with_media;
    auto copy_entry = [&](const fs::directory_entry& entry) {
        // source/box2d/daytona.png becomes box2d/daytona.png, and that path is kept under local.
        const fs::path rel = entry.path().lexically_relative(source);
        if (rel.empty()) return;
        std::error_code status_error;
        // A link, or an entry whose type is not known, is looked at again through status, which
        // follows links: a linked file is copied with its content.
        fs::file_type type = entry.symlink_status(status_error).type();
        if (type == fs::file_type::none || type == fs::file_type::unknown || type == fs::file_type::symlink)
            type = fs::status(entry.path(), status_error).type();
        if (type == fs::file_type::directory) {
            std::error_code make_error;
            // Folders are made whether or not they hold matching files; the call returns true for
            // a new folder, so existing ones are not counted.
            if (fs::create_directories(local / rel, make_error) && !make_error) ++result.folders_created;
            return;
        }
        if (type != fs::file_type::regular) return;
        std::string game;
        try {
            const std::string stem = to_lower_ascii(path_text(entry.path().stem()));
            // The strongest sign is tried first: the exact stem, then a stem that begins with a
            // name and a separator, and last the folders above the file.
            if (match_names.count(stem)) {
                game = stem;
            } else if (stem_matches_name(entry.path(), match_names)) {
                for (const std::string& name : match_names)
                    if (stem.compare(0, name.size(), name) == 0) {
                        game = name;
                        break;
                    }
            } else if (!game_from_parent_folders(rel, match_names, game)) {
                return;
            }
        } catch (const std::exception&) {
            return;  // a file name that is not valid text
        }
        const fs::path destination = local / rel;
        std::error_code copy_error;
        fs::create_directories(destination.parent_path(), copy_error);
        if (copy_error) return;
        std::error_code size_error;
        // Serves the byte count and the description test; a file whose size cannot be read is
        // still copied, and counts as 0 bytes.
        std::uint64_t size = fs::file_size(entry.path(), size_error);
        if (size_error) size = 0;
        if (size > description_bound && rel.parent_path() == "metadata" && rel.extension() == ".txt") {
            // A description file is copied as far as the lookup reads it.
            const std::string text = read_description_file(entry.path());
            if (text.empty()) return;  // no description in it (a sparse or binary file)
            std::ofstream out(destination, std::ios::binary | std::ios::trunc);
            out.write(text.data(), static_cast<std::streamsize>(text.size()));
            if (!out) return;
            // Counts the bytes written, which can be far fewer than the source file holds.
            size = text.size();
        } else {
            // Overwriting lets a repeated import refresh files copied earlier.
            fs::copy_file(entry.path(), destination, fs::copy_options::overwrite_existing, copy_error);
            if (copy_error) return;
        }
        ++result.files_copied;
        result.bytes_copied += size;
        // game may be an alias such as "ridgerac"; mapping it back and keeping a set counts each
        // installed game once, however many files it has.
        const std::string installed_name = resolve_installed_name(game, installed);
        if (!installed_name.empty()) games_with_media.insert(installed_name);
    };
    while (walk != fs::recursive_directory_iterator()) {
        // An entry reached through a failed step is not looked at.
        if (error) error.clear();
        else copy_entry(*walk);
        // This form reports a failed step through error where the other would throw.
        walk.increment(error);
    }
    // Files skipped on the way do not clear ok; files_copied tells how many arrived.
    result.ok = true;
    result.games_with_media = games_with_media.size();
    result.message = "Imported " + std::to_string(result.files_copied) + " media file(s) for " +
                     std::to_string(result.games_with_media) + " installed game(s), plus " +
                     std::to_string(result.descriptions_written) + " game description(s).";
    if (!refused.empty()) result.message += "\n" + refused + ".";
    return result;
}
