// sha256_of_file on Windows (CNG): known digests, across more than one read
// buffer, and nothing for a file that cannot be read.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "file_digest.h"
#include "windows_test_support.h"

namespace fs = std::filesystem;
using windows_test::TempFolder;

TEST(Sha256OfFile, GivesTheKnownDigests)
{
    struct Case {
        const char* what;
        std::string content;
        const char* digest;
    };
    // The abc and empty inputs are short; one million a characters needs many reads, so the digest
    // must carry state between them.
    const Case cases[] = {
        {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"a million a", std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    // Each case writes its bytes into a fresh temporary folder and expects the digest as lowercase
    // hex.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const fs::path file = folder.path() / "member";
        windows_test::write_bytes(file, c.content);
        EXPECT_EQ(platform::sha256_of_file(file), c.digest);
    }
}

TEST(Sha256OfFile, GivesNothingForWhatCannotBeRead)
{
    TempFolder folder;
    // A missing path and a folder both give nullopt instead of throwing or hashing an empty
    // stream.
    EXPECT_EQ(platform::sha256_of_file(folder.path() / "missing"), std::nullopt);
    EXPECT_EQ(platform::sha256_of_file(folder.path()), std::nullopt) << "a folder";
}
