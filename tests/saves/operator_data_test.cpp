/*
 * Checks the status number and the text report that describe a game's saved operator files, along
 * with the CRC used on Virtua Formula settings. The tests write files under the fixture's nvram()
 * folder, call saved_data_status or describe_operator_data, and compare the answer with a number
 * or text built here. Two helpers build the data by hand: fold gives the expected status, and
 * vformula_image makes a settings image with a chosen signature, checksum and option byte. Dated
 * reports are matched in pieces, because the text after "Last changed: " depends on when the test
 * runs.
 */
#include "saves/operator_data.h"

#include "tests/saves/saves_fixture.h"

#include <string_view>

namespace saves_test {
namespace {

using operator_data = saves_fixture;

// The fold written out independently of the code under test.
uint64_t fold(std::initializer_list<std::string_view> parts)
{
    uint64_t h = 0x14650FB0739D0383ull;
    // Parts run together with no separator, so {"eeprom", "absent"} folds like {"eepromabsent"}.
    // The bytes are taken as unsigned char because a negative char would be sign-extended and XOR
    // ones into the upper 56 bits.
    for (std::string_view part : parts)
        for (unsigned char c : part) h = (h ^ c) * 0x100000001B3ull;
    return h;
}

// The view borrows the vector's memory, so the vector must outlive it. The explicit length keeps
// zero bytes inside the image from ending the text early.
std::string_view as_text(const std::vector<uint8_t>& bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::vector<uint8_t> vformula_image(bool signature, bool good_checksum, uint8_t attract)
{
    // The checksum covers bytes 10 to 127, which is 128 - 10 = 118 bytes. The option byte at 11
    // lies inside that range and must be set before the CRC is taken; the signature at 0 to 3 lies
    // outside, so it can be wrong while the checksum is right.
    std::vector<uint8_t> image = pattern(128, 11);
    if (signature) image[0] = 'S', image[1] = 'E', image[2] = 'G', image[3] = 'A';
    image[11] = attract;
    uint16_t crc = crc16_xmodem(image.data() + 10, 118);
    if (!good_checksum) crc ^= 1;
    // Stored low byte first: a CRC of 0x31C3 would put 0xC3 at 8 and 0x31 at 9.
    image[8] = static_cast<uint8_t>(crc & 0xFF);
    image[9] = static_cast<uint8_t>(crc >> 8);
    return image;
}

TEST_F(operator_data, Crc16IsXmodem)
{
    // The customary check string for CRCs; 0x31C3 is the XMODEM result, while the variant that
    // starts from 0xFFFF gives 0x29B1.
    const std::string check = "123456789";
    EXPECT_EQ(crc16_xmodem(reinterpret_cast<const uint8_t*>(check.data()), check.size()), 0x31C3);
    EXPECT_EQ(crc16_xmodem(nullptr, 0), 0);
}

TEST_F(operator_data, StatusFoldsRoleNamesAndContents)
{
    // Names without a layout give 0, which differs from a known game whose files are missing: that
    // one folds the word "absent".
    EXPECT_EQ(saved_data_status("galaga"), 0u);
    EXPECT_EQ(saved_data_status("ridgeracf"), 0u);
    EXPECT_EQ(saved_data_status("ridgerac"), fold({"eeprom", "absent"}));

    const auto image = pattern(8192, 4);
    write_bytes(nvram() / "ridgerac" / "eeprom", image);
    const uint64_t first = saved_data_status("ridgerac");
    EXPECT_EQ(first, fold({"eeprom", as_text(image)}));

    // A second machine with the same bytes elsewhere agrees; one changed byte does not.
    use_folders(root_ / "other");
    write_bytes(nvram() / "ridgerac" / "eeprom", image);
    EXPECT_EQ(saved_data_status("ridgerac"), first);
    auto changed = image;
    // One flipped bit is enough: each fold step is reversible, because the multiplier is odd, so
    // two equally long inputs that differ in a single byte cannot end on the same value.
    changed[4000] ^= 0x80;
    write_bytes(nvram() / "ridgerac" / "eeprom", changed);
    EXPECT_NE(saved_data_status("ridgerac"), first);

    // Size plays no part; a Model 2 game missing backup1 folds "absent" for it.
    const auto short_eeprom = pattern(100, 8);
    write_bytes(nvram() / "daytona" / "eeprom", short_eeprom);
    EXPECT_EQ(saved_data_status("daytona"), fold({"eeprom", as_text(short_eeprom), "backup1", "absent"}));
}

TEST_F(operator_data, ReportOfAnIncompleteSystem22Image)
{
    write_bytes(nvram() / "ridgerac" / "eeprom", pattern(4096));
    const std::string text = describe_operator_data("ridgerac");
    // rfind with position 0 can match only at the start, so this is a prefix test that stops just
    // before the date.
    EXPECT_EQ(text.rfind("Saved operator data\n\n8 KiB board EEPROM: 4096 / 8192 bytes  [INVALID SIZE]\nLast changed: ", 0),
              0u)
        << text;
    EXPECT_NE(text.find("\n\nVerified settings\n\nNo complete settings image is available to decode. Start the game "
                        "once to create its factory operator data.\n\nHow to change settings\n\n1. Start this game"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("D edits physical DIP switches"), std::string::npos);
    EXPECT_TRUE(text.ends_with("settings.\n\nDo not hex-edit the live files. Use Export first if you need an "
                               "external backup."));
}

TEST_F(operator_data, ReportOfACompleteImageAndOfMissingFiles)
{
    write_bytes(nvram() / "acedrive" / "eeprom", pattern(8192));
    const std::string text = describe_operator_data("acedrive");
    EXPECT_NE(text.find("8 KiB board EEPROM: 8192 / 8192 bytes  [OK]\nLast changed: "), std::string::npos);
    EXPECT_NE(text.find("\n\nVerified settings\n\nThe image and size are valid, but this game's individual option "
                        "offsets have not been verified."),
              std::string::npos);

    // With neither file present the report has no date line, so the headings can be compared in
    // one run.
    const std::string model2 = describe_operator_data("srallyc");
    EXPECT_EQ(model2.rfind("Saved operator data\n\n128-byte serial EEPROM: not created\n16 KiB battery-backed SRAM: "
                           "not created\n\nVerified settings\n\nNo complete settings image",
                           0),
              0u)
        << model2;
    EXPECT_NE(model2.find("How to change settings\n\nStart Sega Rally and press D once."), std::string::npos);
}

TEST_F(operator_data, VirtuaFormulaSettingsAreDecoded)
{
    struct report_case {
        bool signature, checksum;
        uint8_t attract;
        const char* lines;
    };
    // The last row shows that a failed signature and checksum do not stop the option from being
    // decoded, and that 7 counts as ON just as 1 does.
    for (const report_case& c :
         {report_case{true, true, 1, "Sega cabinet signature: valid\nSettings checksum: valid\nAdvertise / attract sound: ON\n"},
          report_case{true, true, 0, "Sega cabinet signature: valid\nSettings checksum: valid\nAdvertise / attract sound: OFF\n"},
          report_case{false, false, 7,
                      "Sega cabinet signature: INVALID\nSettings checksum: INVALID\nAdvertise / attract sound: ON\n"}}) {
        write_bytes(nvram() / "vformula.nv", vformula_image(c.signature, c.checksum, c.attract));
        const std::string text = describe_operator_data("vformula");
        EXPECT_NE(text.find(std::string("\nVerified settings\n\n") + c.lines + "\nHow to change settings\n\nQuick "
                                                                                "change: while Virtua Formula"),
                  std::string::npos)
            << text;
    }
    // The quick change text belongs to vformula; vf gets the general cabinet instructions.
    const std::string other = describe_operator_data("vf");
    EXPECT_EQ(other.find("Quick change"), std::string::npos);
    EXPECT_NE(other.find("For all cabinet options, start the game and press F2"), std::string::npos);
}

TEST_F(operator_data, ReportForOtherBoardsAndUnknownNames)
{
    const std::string rrvac = describe_operator_data("rrvac");
    EXPECT_NE(rrvac.find("How to change settings\n\nThis game does not expose EEPROM-backed operator options.\n\nDo "
                         "not hex-edit"),
              std::string::npos)
        << rrvac;
    EXPECT_NE(rrvac.find("64 KiB System 246 backup RAM: not created\n"), std::string::npos);
    EXPECT_EQ(describe_operator_data("nosuch"), "Unknown saved-data set: nosuch");
    // A game that exists elsewhere but has no saved-data layout gets the same answer as a made-up
    // name.
    EXPECT_EQ(describe_operator_data("galaga"), "Unknown saved-data set: galaga");
}

} // namespace
} // namespace saves_test
