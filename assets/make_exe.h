#pragma once
// The values the firmware package is made from, and the 7-Zip command line
// that makes it (run at build time, never by the program).

#include <string>
#include <string_view>

#include "package_password.h"

namespace make_exe {

// The one folder inside the package; every member lies in it.
inline constexpr std::string_view bin_file_folder = "vov5210_5_05_214";

// The package password as text, for the build command line.
inline constexpr std::string_view random_password = package_password_setting;

// 7z a -tzip fw_temp.bin -p"<password>" -r <folder><separator>*
extern const std::string _7z_command;

}  // namespace make_exe
