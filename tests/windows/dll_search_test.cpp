// The DLL search that the process gets before any of its code runs: this test
// program links the same set-up as the updater, and planted_dll.dll lies in
// the program's own folder, where Windows' usual search looks first.

#include <gtest/gtest.h>

#include <windows.h>

#include "dll_search.h"

namespace {

TEST(DllSearch, IsLimitedToTheSystemFolderAtStart)
{
    EXPECT_EQ(platform::dll_search(), platform::DllSearch::system_folder_only);
}

TEST(DllSearch, ADllBesideTheProgramIsNotFoundByName)
{
    const HMODULE planted = LoadLibraryW(L"planted_dll.dll");
    if (planted)
        FreeLibrary(planted);
    EXPECT_EQ(planted, nullptr) << "planted_dll.dll was loaded from the program's folder";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

}  // namespace
