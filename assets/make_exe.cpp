/*
 * Assembles the 7-Zip command from the password and the package folder, joining the folder to the
 * wildcard with the platform's path separator.
 */
#include "make_exe.h"

namespace make_exe {

namespace {

#ifdef _WIN32
constexpr char path_separator = '\\';
#else
constexpr char path_separator = '/';
#endif

}  // namespace

const std::string _7z_command = std::string("7z a -tzip fw_temp.bin -p\"") + std::string(random_password) + "\" -r " +
                                std::string(bin_file_folder) + path_separator + "*";

}  // namespace make_exe
