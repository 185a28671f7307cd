#include "catalog/audit.h"

#include "boards/board_audits.h"
#include "boards/system22/system22_roms.h"
#include "boards/system22/system22_sets.h"
#include "romset/catalogue.h"
#include "catalog/folders.h"
#include "catalog/identify.h"
#include "catalog/recognition.h"
#include "romset/rom_archive.h"

#include <algorithm>
#include <memory>
#include <span>
#include <string_view>

namespace fs = std::filesystem;
using namespace rom_archive;

namespace {

constexpr const char* system22_failure = system22_incomplete_text;
constexpr const char* system16b_failure =
    "Gameplay ROMs were found, but sprite or unencrypted sound ROM data is incomplete.";

struct check_outcome {
    bool passed = false;
    std::string message;
};

bool any_nonzero(std::span<const uint8_t> bytes)
{
    return std::any_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b != 0; });
}

// Erased (0xFF) and empty (0x00) chips read back as one value throughout.
bool holds_data(std::span<const uint8_t> bytes)
{
    return std::any_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b != 0x00 && b != 0xFF; });
}

check_outcome check_system246(const std::string& path)
{
    std::string detail;
    if (read_system246_acgame_manifest(path, &detail))
        return {true, {}};
    const system246_archive_report report = validate_system246_archive(path, chd_directory());
    if (!report.error.empty())
        return {false, report.error};
    if (report.set != system246_set::none && !report.dongle.empty() && report.disc_error.empty())
        return {true, {}};
    return {false, detail.empty() ? std::string() : "Missing " + detail};
}

check_outcome run_board_check(const std::string& path, board_type board)
{
    const rom_audit_checks& checks = audit_checks();
    switch (board) {
    case board_type::system22: {
        if (!checks.system22)
            return {};
        auto set = std::make_unique<system22_audit_record>();
        // Where the game's start looks for the firmware: a set kept as a folder holds it.
        checks.system22(path, companion_folder(path), *set);
        if (system22_regions_valid(*set))
            return {true, {}};
        // The ROM lines name each file as the start does ("Wrong size for ..."), and the firmware lines say where the
        // start looked and what it found, so the owner knows which file to replace and where to put the firmware.
        std::string message = system22_failure;
        for (const std::string& said : {set->rom_problems, set->firmware_problems}) {
            std::string_view lines = said;
            while (!lines.empty()) {
                const std::size_t end = std::min(lines.find('\n'), lines.size());
                if (end > 0)
                    message += (message == system22_failure ? " " : "; ") + std::string(lines.substr(0, end));
                lines.remove_prefix(std::min(end + 1, lines.size()));
            }
        }
        return {false, std::move(message)};
    }
    case board_type::system246:
        return check_system246(path);
    case board_type::system16b: {
        if (!checks.system16b)
            return {};
        auto set = std::make_unique<system16b_audit_record>();
        checks.system16b(path, *set);
        if (!set->error.empty() || !set->left_out.empty())
            return {false, board_files_text(set->error, set->left_out)};
        return system16b_data_complete(*set) ? check_outcome{true, {}} : check_outcome{false, system16b_failure};
    }
    case board_type::games:
        return {};
    default: {
        const auto index = static_cast<std::size_t>(board);
        if (index >= checks.boards.size() || !checks.boards[index])
            return {};
        const std::string chd = board == board_type::midway ? chd_directory() : std::string();
        board_load_report report = checks.boards[index](path, chd);
        return {report.error.empty() && report.complete, std::move(report.error)};
    }
    }
}

// The System 22 row is the real loader: the audit reads the sizes of what it filled.
rom_audit_checks default_checks()
{
    rom_audit_checks checks;
    checks.system22 = [](const std::string& path, const std::string& folder, system22_audit_record& out) {
        system22_rom_set set = load_system22_roms(path, folder);
        out.program = std::move(set.main_rom);
        out.super_system22 = set.super_system22;
        out.data = std::move(set.data_rom);
        out.texture = std::move(set.texture_rom);
        out.tilemap = std::move(set.tilemap_rom);
        out.sprite = std::move(set.sprite_rom);
        out.point = std::move(set.point_rom);
        out.samples = std::move(set.sample_rom);
        out.gamma = std::move(set.gamma_rom);
        out.c71 = std::move(set.c71_firmware);
        out.c74 = std::move(set.c74_firmware);
        out.rom_problems = std::move(set.rom_problems);
        out.firmware_problems = std::move(set.firmware_problems);
    };
    return checks;
}

}  // namespace

rom_audit_checks& audit_checks()
{
    static rom_audit_checks table = default_checks();
    return table;
}

bool system22_regions_valid(const system22_audit_record& set)
{
    return system22_regions_complete({set.super_system22, set.program.size(), set.data.size(), set.texture.size(),
                                      set.tilemap.size(), set.sprite.size(), set.point.size(), set.samples.size(),
                                      set.gamma.size(), set.c71.size(), set.c74.size()});
}

bool system16b_data_complete(const system16b_audit_record& set)
{
    const std::span<const uint8_t> program(set.program.data(), std::min<std::size_t>(set.program.size(), 0x80000));
    if (!any_nonzero(program))
        return false;
    for (const auto& tile : set.tiles)
        if (!any_nonzero(tile))
            return false;
    if (!holds_data(set.sprites) || !holds_data(set.sound_program))
        return false;
    // Dynamite Dux and Wonder Boy III carry no second sound data.
    return set.kind == 7 || set.kind == 11 || holds_data(set.sound_data);
}

namespace {

// A loader's text of one line a file, as the audit's one line: the lines joined by "; ", blank ones dropped.
std::string one_line(std::string_view text)
{
    std::string line;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view part = text.substr(0, end);
        if (!part.empty() && part.back() == '\r')
            part.remove_suffix(1);
        if (!part.empty())
            line += (line.empty() ? "" : "; ") + std::string(part);
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return line;
}

}  // namespace

rom_audit_result audit_rom_set(const std::string& path)
{
    if (const plugin_game* plugin = find_plugin_game(path))
        return {true, plugin->short_name, "Installed game plugin."};

    const fs::path source = from_utf8(path);
    if (std::string problem = container_problem(source); !problem.empty())
        return {false, {}, problem + "."};
    if (lower_extension(source) == ".acgame") {
        std::string detail;
        std::string name = system246_manifest_stem(path);
        if (read_system246_acgame_manifest(path, &detail))
            return {true, std::move(name), {}};
        return {false, std::move(name), "Missing " + detail + "."};
    }

    const archive_recognition recognition = describe_recognition(source);
    if (!recognition.game) {
        // A set whose key file does not read is no set VELK can tell: that file is named, with why.
        if (const auto blocked = blocked_identification(path))
            return {false, blocked->set, blocked->fault};
        // Named like a set but without the files it is told by: those are named.
        std::filesystem::path named = source.lexically_normal();
        if (named.filename().empty())
            named = named.parent_path();
        const std::string stem = lower_stem(named);
        if (const game_catalogue_entry* game = find_game(stem); game && game->board != board_type::games)
            if (const std::vector<std::string> absent = absent_key_files(path, stem); !absent.empty()) {
                std::string message = "Archive is named like " + stem + " but lacks the files VELK tells it by:";
                for (std::size_t i = 0; i < absent.size(); ++i)
                    message += (i ? ", " : " ") + absent[i];
                return {false, stem, message + "."};
            }
        return {false, {}, "Archive is not a supported VELK set."};
    }
    const std::string name = recognition.game->short_name;
    check_outcome outcome = run_board_check(path, recognition.board);
    // A set that is not working yet fails whatever its files; its loader still names a file it did not get.
    if (!recognition.game->working) {
        std::string message = "Set is recognised but marked not working.";
        if (const std::string said = outcome.passed ? std::string() : one_line(outcome.message); !said.empty())
            message += " " + said;
        return {false, name, std::move(message)};
    }
    if (outcome.passed)
        return {true, name, "All required entries passed this loader's validation checks."};
    std::string message = one_line(outcome.message);
    // Joined first, so a text of newlines alone still gives the user a line.
    if (message.empty())
        message = "ROM audit failed.";
    return {false, name, std::move(message)};
}

rom_audit_result audit_rom_set(const rom_choice& choice)
{
    return audit_rom_set(choice.path);
}
