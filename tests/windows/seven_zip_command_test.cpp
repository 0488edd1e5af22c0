// On Windows the 7-Zip command line names the folder's contents with the
// Windows path separator.

#include <gtest/gtest.h>

#include <string>

#include "make_exe.h"

TEST(SevenZipCommand, NamesTheFoldersContentsWithABackslashBeforeTheStar)
{
    EXPECT_EQ(make_exe::_7z_command,
              "7z a -tzip fw_temp.bin -p\"" + std::string(make_exe::random_password) + "\" -r vov5210_5_05_214\\*");
}
