/*
 * Keeps the per-process temporary folder in a function-local static, made with mkdtemp under the
 * system temporary folder and exported as TMPDIR; TempFolder makes further unique folders there
 * and removes them on destruction.
 */
#include "process_temp.h"

#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace test_support {

namespace fs = std::filesystem;

namespace {

fs::path& process_temp()
{
    static fs::path folder;
    return folder;
}

// The system's temporary folder as it was before TMPDIR pointed at ours.
fs::path& system_temp()
{
    // Captured on the first call, which must come before TMPDIR changes;
    // make_process_temp_folder's own call does, so later calls keep the original folder.
    static fs::path folder = fs::temp_directory_path();
    return folder;
}

fs::path make_unique_folder(const fs::path& parent, const std::string& prefix)
{
    // mkdtemp replaces the trailing XXXXXX in place, so the pattern needs a writable,
    // NUL-terminated copy.
    std::string pattern = (parent / (prefix + "-XXXXXX")).string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr)
        throw std::runtime_error("cannot create a temporary folder below " + parent.string());
    return fs::path(buffer.data());
}

}  // namespace

void make_process_temp_folder()
{
    process_temp() = make_unique_folder(system_temp(), "tolvane-tmpdir");
    setenv("TMPDIR", process_temp().c_str(), 1);
}

void remove_process_temp_folder()
{
    std::error_code ignored;
    fs::remove_all(process_temp(), ignored);
}

const fs::path& process_temp_folder()
{
    return process_temp();
}

void clear_process_temp_folder()
{
    for (const auto& entry : fs::directory_iterator(process_temp())) {
        std::error_code ignored;
        if (!entry.is_symlink(ignored))  // a test may have made something read-only
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        // Without an error code remove_all throws, so a leftover that still cannot be removed
        // fails the test.
        fs::remove_all(entry.path());
    }
}

TempFolder::TempFolder(const std::string& prefix) : path_(make_unique_folder(system_temp(), prefix)) {}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

}  // namespace test_support
