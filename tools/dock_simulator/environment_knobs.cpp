/*
 * Reads environment variables as optional paths or as flags, treating an empty value as unset.
 */
#include "environment_knobs.h"

#include <cstdlib>
#include <string_view>

namespace dock_simulator {

std::optional<std::filesystem::path> path_from_environment(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    return std::filesystem::path(value);
}

bool flag_from_environment(const char* name)
{
    const char* value = std::getenv(name);
    // So "false" or "00" still count as true; only an unset variable, "" and "0" are false.
    return value != nullptr && std::string_view(value) != "" && std::string_view(value) != "0";
}

}  // namespace dock_simulator
