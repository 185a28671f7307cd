#include "launcher/library_tiles.h"

#include "boards/system22/system22_sets.h"
#include "catalog/identify.h"
#include "media/artwork_transfer.h"
#include "media/media_lookup.h"
#include "saves/high_score_text.h"

#include <cctype>

namespace fs = std::filesystem;

namespace {

std::string utf8(const fs::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string path_stem(const std::string& path)
{
    if (path.empty()) return {};
    return utf8(fs::path(std::u8string(path.begin(), path.end())).stem());
}

const char* board_display_name(board_type board)
{
    const std::size_t row = board_table_index(board);
    const auto table = board_table();
    return row < table.size() ? table[row].display_name : "";
}

}  // namespace

std::string publisher_of(const rom_choice& choice)
{
    const std::size_t cut = choice.publisher.find(" / ");
    return cut == std::string::npos ? choice.publisher : choice.publisher.substr(0, cut);
}

std::string letter_of(const rom_choice& choice)
{
    std::string rest = choice.label;
    for (const char* article : {"The ", "A ", "An "}) {
        const std::size_t n = std::char_traits<char>::length(article);
        if (rest.size() <= n) continue;
        bool same = true;
        for (std::size_t i = 0; i < n && same; ++i)
            same = std::tolower(static_cast<unsigned char>(rest[i])) == std::tolower(static_cast<unsigned char>(article[i]));
        if (same) {
            rest.erase(0, n);
            break;
        }
    }
    if (rest.empty()) return "#";
    const char c = rest[0];
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return std::string(1, static_cast<char>(std::toupper(c)));
    return "#";
}

bool publisher_filter(bool show_all, const std::string& publisher, const rom_choice& choice)
{
    if (show_all) return true;
    const std::string key = choice.publisher.empty() ? std::string("Other") : publisher_of(choice);
    return key == publisher;
}

struct game_play_info game_play_info(const rom_choice& choice)
{
    struct game_play_info info;
    if (const auto set = identify_rom_set(choice)) {
        if (const game_catalogue_entry* entry = find_game(set->set_name)) {
            info.entry = entry;
            info.cabinet_layout = static_cast<uint8_t>(entry->layout);
            info.twin_cabinet = entry->is_twin_cabinet();
            info.local_two_player = entry->supports_local_two_player();
            return info;
        }
    }
    if (choice.board == board_type::system246 && system246_shared_screen_set(system246_manifest_stem(choice.path))) {
        info.cabinet_layout = 2;
        info.local_two_player = true;
    }
    return info;
}

bool lobby_game_filter(const rom_choice& choice)
{
    const auto set = identify_rom_set(choice);
    if (!set) return false;
    const game_catalogue_entry* entry = find_game(set->set_name);
    if (!entry) return false;
    return entry->supports_local_two_player() || entry->is_twin_cabinet();
}

std::vector<std::string> media_names(const rom_choice& choice)
{
    std::vector<std::string> names;
    std::string stem = path_stem(choice.path);
    if (!stem.empty()) names.push_back(std::move(stem));
    if (const auto set = identify_rom_set(choice)) {
        bool held = false;
        for (const std::string& name : names) held = held || name == set->set_name;
        if (!held) names.push_back(set->set_name);
    }
    return names;
}

decoded_image load_image_file(const std::string& path)
{
    decoded_image image;
    if (path.empty()) return image;
    const std::string bytes =
        artwork::read_file(fs::path(std::u8string(path.begin(), path.end())), artwork::max_local_image_bytes);
    artwork::rgba_image decoded = artwork::decode(bytes);
    image.rgba = std::move(decoded.rgba);
    image.width = image.rgba.empty() ? 0 : decoded.width;
    image.height = image.rgba.empty() ? 0 : decoded.height;
    return image;
}

const decoded_image& cached_cover_art(const cover_art_request& request, picture_cache& cache,
                                      const std::vector<std::string>& folders)
{
    if (const auto found = cache.find(request.game_index); found != cache.end()) return found->second;
    decoded_image picture;
    for (const std::string& folder : folders) {
        picture = load_image_file(utf8(find_box_art(request.local_root, request.names, folder)));
        if (!picture.usable()) picture = load_image_file(utf8(find_box_art(request.second_root, request.names, folder)));
        if (picture.usable()) break;
    }
    return cache.emplace(request.game_index, std::move(picture)).first->second;
}

const std::vector<std::string>* library_tile_source::names_of(uint64_t game) const
{
    auto found = names->find(game);
    if (found == names->end()) found = names->emplace(game, media_names((*games)[game])).first;
    return &found->second;
}

coverflow_art library_tile_source::coverflow_item_for(int32_t tile) const
{
    coverflow_art item;
    if (tile < 0 || static_cast<std::size_t>(tile) >= page->size()) return item;
    const uint64_t game = (*page)[static_cast<std::size_t>(tile)];
    const cover_art_request request{game, local_root, *names_of(game), second_root};
    item.box_art = cached_cover_art(request, pictures->box_art, {"box2d", "box3d", "covers", "cover", "flyers"}).view();
    item.marquee = cached_cover_art(request, pictures->marquee, {"marquee", "marquees"}).view();
    item.screen_snap = cached_cover_art(request, pictures->snap, {"images", "snaps", "snap", "thumbnails"}).view();
    item.backdrop = cached_cover_art(request, pictures->background, {"fanarts", "fanart", "backgrounds"}).view();
    static constexpr std::pair<const char*, const char*> extras[5] = {
        {"box3d", "3D BOX"}, {"titles", "TITLE"}, {"boxback", "BACK"}, {"cartridges", "CART"}, {"cabinets", "CABINET"}};
    for (std::size_t i = 0; i < 5; ++i) {
        const decoded_image& picture = cached_cover_art(request, pictures->extras[i], {extras[i].first});
        if (picture.usable()) item.more.push_back(labelled_art{picture.view(), extras[i].second});
    }
    const rom_choice& choice = (*games)[game];
    item.facts = {choice.publisher, board_has_core(choice.board) ? "" : "Cannot start in this build", "",
                  board_display_name(choice.board)};
    return item;
}

std::string library_tile_source::video_preview_for(int32_t tile) const
{
    if (tile < 0 || static_cast<std::size_t>(tile) >= page->size()) return {};
    const std::vector<std::string>& game_names = *names_of((*page)[static_cast<std::size_t>(tile)]);
    fs::path found = find_video_snap(local_root, game_names);
    if (found.empty()) found = find_video_snap(second_root, game_names);
    return utf8(found);
}

void add_menu_item(launcher_menu_builder& menu, launcher_menu_item item, int32_t action)
{
    menu.items.push_back(std::move(item));
    menu.actions.push_back(action);
    menu.slots.push_back(0);
}

browse_page high_score_rows(const std::vector<const game_catalogue_entry*>& entries, int32_t page)
{
    browse_page result;
    if (page < 0 || static_cast<std::size_t>(page) >= entries.size() || !entries[static_cast<std::size_t>(page)])
        return result;
    const game_catalogue_entry& entry = *entries[static_cast<std::size_t>(page)];
    result.title = entry.title;
    result.subtitle = board_display_name(entry.board);
    high_score_table table;
    std::string message;
    if (!high_score_summary(entry.short_name, table, message)) {
        result.note = message;
        return result;
    }
    for (std::size_t i = 0; i < table.entries.size() && i < 10; ++i)
        result.rows.push_back({static_cast<int32_t>(i + 1), table.entries[i].name,
                               to_decimal_string(table.entries[i].score)});
    for (const auto& value : table.values) result.details.push_back({value.label, to_decimal_string(value.value)});
    return result;
}
