#pragma once
// A test's way into the middle of remove_tree: called, when set, with each
// entry's path once the entry is open and before what is inside it is listed,
// the moment an attacker would rename or exchange the folders on its path.
// Only tests set it.

#include <filesystem>
#include <functional>

namespace platform {

extern std::function<void(const std::filesystem::path& entry)> remove_tree_entry_opened_for_tests;

}  // namespace platform
