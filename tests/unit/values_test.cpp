/*
 * Pins the fixed texts and file names the updater shows or uses, and checks that the values shared
 * with make_exe agree with them. make_exe's folder name and password must match the updater's, and
 * its archive command line must be built from those same pieces.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "make_exe.h"
#include "values.h"

using namespace Tolvane;

TEST(Values, TitleIsProductNameThenUpdaterAndVersionWithoutBlankBeforeVersion)
{
    EXPECT_EQ(APP_NAME, "Corvexa Firmware Updater Ver.VMM_5.05.214");
}

TEST(Values, CheckingTextEndsInExactlyOneHundredBlanks)
{
    const wxString& text = _message_text_checking_vmm5210;
    // 159 is the 59-character heading plus the 100 blanks, so Left(59) and Right(100) together
    // account for every character.
    ASSERT_EQ(text.length(), 159u);
    EXPECT_EQ(text.Right(100), wxString(' ', 100));
    EXPECT_EQ(text.Left(59), "Checking HDMI connection status.\nPlease wait for a while...");
}

TEST(Values, WelcomeTextUsesTypographicApostropheAndFlashingTextThePlainOne)
{
    // The product name appears three times in the welcome text and once in the flashing text, so
    // both lengths are checked as a fixed count plus that many name lengths.
    EXPECT_EQ(_message_text.length(), 169u + 3 * PRODUCT_NAME.length());
    EXPECT_TRUE(_message_text.Contains(wxString::FromUTF8("Corvexa\xE2\x80\x99s Video Firmware.")));
    EXPECT_EQ(_message_text.Freq('\n'), 2);
    EXPECT_TRUE(_message_text.EndsWith(". Turn on your monitor. Then click on \"Next\" button."));

    EXPECT_EQ(_message_text_flashing, "Flashing Corvexa's firmware now.\nPlease wait for a while...");
    EXPECT_EQ(_message_text_flashing.length(), 52u + PRODUCT_NAME.length());
}

TEST(Values, WelcomeTextIsTheGivenTextByteForByte)
{
    // U+2019 after the first product name, two line breaks, no trailing blank.
    const std::string expected =
        "This program will update the Corvexa\xE2\x80\x99s Video Firmware.\n"
        "Please connect your Corvexa to the Computer, and connect an HDMI monitor to\n"
        "Corvexa. Turn on your monitor. Then click on \"Next\" button.";
    EXPECT_EQ(_message_text.utf8_string(), expected);
}

TEST(Values, FileNamesAndPackageFolder)
{
    EXPECT_EQ(_exe_file, "VmmDPTool64.exe");
    EXPECT_EQ(_rom_file.length(), 61u);
    EXPECT_EQ(zip_file, "fw_temp.bin");
    EXPECT_EQ(zip_folder, "vov5210_5_05_214");
    // The updater's unpack folder and make_exe's folder name are compared, so a rename in only one
    // place fails here.
    EXPECT_EQ(zip_folder.ToStdString(), std::string(make_exe::bin_file_folder));
}

TEST(Values, PasswordBytesAndTextAreTheSame34InertCharacters)
{
    const std::string_view text = make_exe::random_password;
    ASSERT_EQ(text.size(), 34u);
    ASSERT_EQ(random_password.size(), 34u);
    // Each of the 34 bytes must equal the matching character of make_exe's text, so the byte array
    // and the password written into the command line stay identical.
    for (std::size_t i = 0; i < text.size(); ++i)
        EXPECT_EQ(static_cast<char>(random_password[i]), text[i]);
    // Printable, and inert inside double quotes for both sh and cmd.exe.
    EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char c) { return c > ' ' && c < 0x7F; }));
    EXPECT_EQ(text.find_first_of(" \"$`\\!%^"), std::string_view::npos);
}

TEST(Values, SevenZipCommandLineIsJoinedFromItsPieces)
{
    // The expected line quotes the password inside -p and adds the folder's contents recursively
    // with -r and a trailing wildcard.
    const std::string expected =
        "7z a -tzip fw_temp.bin -p\"" + std::string(make_exe::random_password) + "\" -r vov5210_5_05_214/*";
    EXPECT_EQ(make_exe::_7z_command, expected);
}
