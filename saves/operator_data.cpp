/*
 * Turns a game's saved files into one fingerprint number and into a readable operator report. Both
 * start from the same layout lookup and then walk its files in order. The report lists the state
 * of the files first, decodes settings only when all of them have their expected size, and ends
 * with the board's service-menu instructions whether or not anything could be decoded. The CRC
 * routines serve the one image that is decoded here.
 */
#include "saves/operator_data.h"

#include "saves/saved_data.h"
#include "romset/catalogue.h"

#include <array>
#include <fstream>
#include <iterator>

namespace {

// A running 64-bit hash in the FNV-1a manner: xor the byte in, then multiply, wrapping modulo
// 2^64. A step builds on the one before, so the order of names and bytes matters as much as their
// values.
struct fingerprint {
    uint64_t h = 0x14650FB0739D0383ull;
    void fold(uint8_t byte) { h = (h ^ byte) * 0x100000001B3ull; }
    void fold(std::string_view text)
    {
        for (char c : text) fold(static_cast<uint8_t>(c));
    }
};

std::string decode_vformula(const saved_data_file& file)
{
    std::array<uint8_t, 128> image{};
    if (!read_whole_file(file.path, image.data(), image.size())) return "The EEPROM could not be read safely.\n";
    // A wrong signature or checksum only changes the report's wording; the sound setting is still
    // printed.
    const bool signature = image[0] == 'S' && image[1] == 'E' && image[2] == 'G' && image[3] == 'A';
    // Little-endian: bytes 0x34, 0x12 read as 0x1234.
    const uint16_t stored = static_cast<uint16_t>(image[8] | (image[9] << 8));
    // Covers bytes 10 to 127 (10 + 118 = 128), so it leaves out the stored checksum itself but
    // takes in the sound setting at byte 11.
    const bool checksum = crc16_xmodem(image.data() + 10, 118) == stored;
    std::string text;
    text += "Sega cabinet signature: " + std::string(signature ? "valid" : "INVALID") + "\n";
    text += "Settings checksum: " + std::string(checksum ? "valid" : "INVALID") + "\n";
    text += "Advertise / attract sound: " + std::string(image[11] ? "ON" : "OFF") + "\n";
    return text;
}

std::string instructions(const game_catalogue_entry* game)
{
    // A null entry gets the same text as a board with no case below.
    if (!game) return "This game does not expose EEPROM-backed operator options.";
    switch (game->board) {
    case board_type::system22:
        return "1. Start this game and wait for its attract screen.\n"
               "2. Press F2 to operate the cabinet TEST switch.\n"
               "3. In the service screen, 9 is SERVICE (move/change) and F2 is TEST (enter/select). Use 1/Start "
               "or the pedals when the game's on-screen instructions request them.\n"
               "4. Choose the service screen's EXIT/RESET item. Close the emulator normally so the updated "
               "EEPROM is flushed.\n\n"
               "D edits physical DIP switches; coinage, difficulty, laps and sound are EEPROM options, not DIP "
               "settings.";
    case board_type::model1: {
        std::string text;
        if (std::string_view(game->short_name) == "vformula")
            text += "Quick change: while Virtua Formula is running, press D and toggle Advertise / attract "
                    "sound.\n\n";
        text += "For all cabinet options, start the game and press F2 for its TEST/service screen. Use 9 "
                "(SERVICE) to move/change and F2 (TEST) to enter/select; follow any Start/pedal prompts shown "
                "by the game. Exit through the service screen so its checksum and EEPROM are committed.";
        return text;
    }
    case board_type::model2:
        return "Start Sega Rally and press D once. VELK performs a safe board reset with TEST held so the "
               "original service screen opens. Once there, use 9 (SERVICE) to move/change and F2 (TEST) to "
               "enter/select. Choose EXIT to return to attract mode; EEPROM and battery RAM are then flushed.";
    default:
        break;
    }
    return "This game does not expose EEPROM-backed operator options.";
}

} // namespace

uint16_t crc16_xmodem(const uint8_t* bytes, size_t length) { return crc16_ccitt(bytes, length, 0); }

uint16_t crc16_ccitt(const uint8_t* bytes, size_t length, uint16_t initial)
{
    uint16_t crc = initial;
    for (size_t i = 0; i < length; ++i) {
        // The byte enters at the top because bits leave from the high end. From 0, byte 0x01 makes
        // 0x0100; seven shifts bring it to 0x8000, and the eighth drops the top bit and xors in
        // 0x1021, which is the result.
        crc ^= static_cast<uint16_t>(bytes[i] << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
    }
    return crc;
}

uint64_t saved_data_status(std::string_view game)
{
    const auto layout = find_saved_data_layout(collect_saved_data_layouts(), game);
    if (!layout || layout->files.empty()) return 0;
    fingerprint print;
    for (const saved_data_file& file : layout->files) {
        std::ifstream in(file.path, std::ios::binary);
        // The name goes in even when the file cannot be opened; the marker word then sets a
        // missing file apart from an empty one.
        print.fold(file.name);
        if (!in) {
            print.fold("absent");
            continue;
        }
        // The stream buffer iterator delivers raw bytes; a formatted read with >> would skip
        // whitespace and change the hash.
        for (std::istreambuf_iterator<char> it(in), end; it != end; ++it) print.fold(static_cast<uint8_t>(*it));
    }
    // 0 is taken to mean no saved data, so a hash that lands on it becomes 1.
    return print.h == 0 ? 1 : print.h;
}

std::string describe_operator_data(std::string_view game)
{
    const auto layout = find_saved_data_layout(collect_saved_data_layouts(), game);
    if (!layout) return "Unknown saved-data set: " + std::string(game);
    const game_catalogue_entry* entry = find_game(game);

    std::string text = "Saved operator data\n\n";
    bool complete = true;
    for (const saved_data_file& file : layout->files) {
        text += file.label + ": ";
        if (file.exists) {
            text += std::to_string(file.size) + " / " + std::to_string(file.expected_size) + " bytes";
            text += file.size == file.expected_size ? "  [OK]" : "  [INVALID SIZE]";
            if (!file.last_changed.empty()) text += "\nLast changed: " + file.last_changed;
        } else {
            text += "not created";
        }
        text += "\n";
        complete = complete && file.exists && file.size == file.expected_size;
    }

    text += "\nVerified settings\n\n";
    // Existence and size are settled before decoding, which reads the layout's first file alone.
    if (!complete)
        text += "No complete settings image is available to decode. Start the game once to create its factory "
                "operator data.\n";
    else if (game == "vformula")
        text += decode_vformula(layout->files.front());
    else
        text += "The image and size are valid, but this game's individual option offsets have not been "
                "verified. VELK will not turn unknown bytes into misleading setting names. Use the original "
                "service screen below; it is authoritative.\n";

    text += "\nHow to change settings\n\n";
    text += instructions(entry);
    text += "\n\nDo not hex-edit the live files. Use Export first if you need an external backup.";
    return text;
}
