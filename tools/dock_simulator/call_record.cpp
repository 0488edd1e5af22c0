/*
 * Appends a record of each simulator call to files named by environment variables, so tests can
 * read back the folder, arguments and start name. When a variable is unset or empty, its function
 * writes nothing and returns true.
 */
#include "call_record.h"

#include <filesystem>
#include <fstream>

#include "environment_knobs.h"

namespace dock_simulator {

bool record_call(const std::vector<std::string>& arguments)
{
    const auto record_file = path_from_environment(kArgsFileVariable);
    if (!record_file)
        return true;
    // UTF-8 so a non-ASCII folder reads back the same on Windows.
    const auto folder = std::filesystem::current_path().u8string();
    std::ofstream out(*record_file, std::ios::binary | std::ios::app);
    out.write(reinterpret_cast<const char*>(folder.data()), static_cast<std::streamsize>(folder.size()));
    out << '\n';
    for (const auto& argument : arguments)
        out << argument << '\n';
    // Each record ends with a "--" line, so records from successive calls appended to one file can
    // be told apart.
    out << "--\n";
    out.close();
    return static_cast<bool>(out);
}

bool record_program(const std::string& program)
{
    const auto record_file = path_from_environment(kProgramFileVariable);
    if (!record_file)
        return true;
    std::ofstream out(*record_file, std::ios::binary | std::ios::app);
    out << program << '\n';
    out.close();
    return static_cast<bool>(out);
}

}  // namespace dock_simulator
