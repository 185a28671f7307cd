#include "app/tool_mode.h"

#include "app/console_capture.h"
#include "app/self_tests.h"
#include "boards/factory_self_test.h"
#include "catalog/audit.h"
#include "catalog/folders.h"
#include "catalog/identify.h"
#include "catalog/library.h"
#include "romset/catalogue.h"
#include "video/video_lifecycle_test.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Beyond '"' and '\\', control characters are escaped too: a plugin's texts come from outside
// and a raw newline or tab would make the file invalid JSON.
std::string json_text(const char* text)
{
    std::string out;
    for (const char* p = text; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out;
}

const char* mode_name(cabinet_layout layout)
{
    switch (layout) {
    case cabinet_layout::alternating:
        return "alternating";
    case cabinet_layout::shared_screen:
        return "simultaneous";
    case cabinet_layout::twin_cabinet:
        return "native_link";
    default:
        return "single";
    }
}

// A report that did not reach its file or pipe (a full device, a closed standard output) is a
// failure, not an empty success; a reader that stopped early (`| head`) took what it wanted.
// Standard output may pass through the console relay: the report is the last thing the tool
// prints, so the relay is drained here to learn its fate.
bool output_written(std::FILE* out)
{
    errno = 0;
    const bool flushed = std::fflush(out) == 0;
    if (!flushed || std::ferror(out))
        return errno == EPIPE;
    if (out != stdout)
        return true;
    stop_console_capture();
    errno = console_echo_error(STDOUT_FILENO);
    return errno == 0 || errno == EPIPE;
}

int list_roms()
{
    std::printf("%s\n", describe_required_sets().c_str());
    if (!output_written(stdout)) {
        std::fprintf(stderr, "Could not write the ROM list: %s\n", std::strerror(errno ? errno : EIO));
        return 1;
    }
    return 0;
}

// The whole library, or one entry per archive named after the option.
int audit_roms(int argc, char** argv)
{
    std::vector<rom_choice> entries;
    std::vector<left_out_archive> left_out;
    if (argc <= 2) {
        entries = scan_library("");
        left_out = left_out_archives();
    } else {
        for (int i = 2; i < argc; ++i) {
            const std::string path = argv[i] ? argv[i] : "";
            const auto identified = identify_rom_set(path);
            entries.push_back({path, path, identified ? identified->board : board_type::system22, ""});
        }
    }
    // The games decide; of the archives left out only a damaged one is a fault.
    bool all_passed = std::none_of(left_out.begin(), left_out.end(),
                                   [](const left_out_archive& archive) { return archive.unreadable; });
    for (const rom_choice& entry : entries) {
        const rom_audit_result result = audit_rom_set(entry);
        all_passed = all_passed && result.passed;
        std::printf("%s  %s: %s\n", result.passed ? "OK" : "FAIL",
                    (result.set_name.empty() ? entry.path : result.set_name).c_str(), result.message.c_str());
    }
    // The ROM folder's archives that the library could not read or match.
    for (const left_out_archive& archive : left_out)
        std::printf("LEFT OUT  %s: %s\n", archive.path.c_str(), archive.reason.c_str());
    std::fflush(stdout);
    if (entries.empty()) {
        std::fprintf(stderr, "No supported ROM sets found.\n");
        return 1;
    }
    return all_passed ? 0 : 1;
}

int catalogue_json(int argc, char** argv)
{
    std::FILE* out = stdout;
    const char* target = argc > 2 ? argv[2] : nullptr;
    if (target && *target) {
        out = std::fopen(target, "wb");
        if (!out) {
            std::fprintf(stderr, "Cannot write %s\n", target);
            return 1;
        }
    }
    write_catalogue_json(out);
    bool written = output_written(out);
    const int error = errno ? errno : EIO;
    if (out != stdout)
        written = (std::fclose(out) == 0) && written;
    if (!written) {
        std::fprintf(stderr, "Cannot write %s: %s\n", target && *target ? target : "the catalogue JSON",
                     std::strerror(error));
        return 1;
    }
    return 0;
}

}  // namespace

void write_catalogue_json(std::FILE* out)
{
    std::fputs("{\n  \"games\": [\n", out);
    bool first = true;
    for (const game_catalogue_entry& game : game_catalogue()) {
        if (!game.playable())
            continue;
        if (!first)
            std::fputs(",\n", out);
        first = false;
        std::fprintf(out,
                     "    {\"shortName\": \"%s\", \"name\": \"%s\", \"publisher\": \"%s\", \"board\": \"%s\", "
                     "\"mode\": \"%s\"}",
                     json_text(game.short_name).c_str(), json_text(game.title).c_str(),
                     json_text(game.publisher).c_str(), json_text(board_info(game.board).display_name).c_str(),
                     mode_name(game.layout));
    }
    std::fputs("\n  ]\n}\n", out);
}

tool_mode_result run_tool_mode(int argc, char** argv)
{
    if (argc < 2 || !argv[1])
        return {};
    const std::string_view option = argv[1];
    if (option == "--list-roms")
        return {list_roms(), true};
    if (option == "--audit-roms")
        return {audit_roms(argc, argv), true};
    if (option == "--catalogue-json")
        return {catalogue_json(argc, argv), true};
    if (option == "--session-factory-test")
        return {run_session_factory_test(), true};
    if (option == "--video-lifecycle-test")
        return {run_video_lifecycle_test(), true};
    if (option == "--rumble-test")
        return {run_rumble_test(), true};
    if (option == "--c139-link-test")
        return {run_c139_link_test(), true};
    return {};
}
