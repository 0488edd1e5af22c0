// The firmware package the program carries: its base64 text, the zip archive
// 7-Zip wrote from the staged members, and the digests recorded for them.

#include <gtest/gtest.h>

#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "file_digest.h"
#include "firmware_integrity.h"
#include "make_exe.h"
#include "package_extraction.h"
#include "program_error.h"
#include "temp_bin_file.h"
#include "values.h"

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

namespace {

// A missing file fails to open, so both iterators are at end and the result is empty. Callers that
// need bytes check for that.
Bytes file_bytes(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

Bytes bytes_of(std::string_view text)
{
    return {text.begin(), text.end()};
}

// The byte copy that opens the package at run time.
const std::string password(reinterpret_cast<const char*>(Tolvane::random_password.data()),
                           Tolvane::random_password.size());
const std::string folder(make_exe::bin_file_folder);
const std::string rom_file = Tolvane::_rom_file.ToStdString();
const std::string exe_file = Tolvane::_exe_file.ToStdString();

// zip_discard closes the archive without writing anything back, which suits a package opened only
// for reading.
struct ZipCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Zip = std::unique_ptr<zip_t, ZipCloser>;

Zip open_package()
{
    int error = 0;
    // ZIP_CHECKCONS makes libzip check the archive's consistency on open. EXPECT is used because
    // this helper returns a value, so each caller ASSERTs on the result.
    Zip archive(zip_open(PACKAGE_ARCHIVE, ZIP_RDONLY | ZIP_CHECKCONS, &error));
    EXPECT_TRUE(archive) << "libzip error " << error;
    return archive;
}

zip_stat_t stat_of(zip_t* archive, zip_uint64_t index)
{
    zip_stat_t stat;
    zip_stat_init(&stat);
    EXPECT_EQ(zip_stat_index(archive, index, 0, &stat), 0);
    return stat;
}

// The member's plain contents, or nothing when the password does not open it
// (the traditional encryption may let a wrong password past its one check
// byte; the CRC at the end of the read then fails).
std::optional<Bytes> read_member(zip_t* archive, zip_uint64_t index, const std::string& key)
{
    // A null return means libzip refused at open, for example when the password fails the
    // encryption header's check byte.
    zip_file_t* member = zip_fopen_index_encrypted(archive, index, 0, key.c_str());
    if (member == nullptr)
        return std::nullopt;
    Bytes contents;
    char buffer[64 * 1024];
    zip_int64_t count = 0;
    // zip_fread returns 0 at the end and a negative value on error. A wrong password that passed
    // the check byte is caught here by the CRC, and the loop leaves that negative count behind.
    while ((count = zip_fread(member, buffer, sizeof buffer)) > 0)
        contents.insert(contents.end(), buffer, buffer + count);
    zip_fclose(member);
    if (count < 0)
        return std::nullopt;
    return contents;
}

}  // namespace

TEST(PackageText, DecodesToExactlyTheBuiltArchive)
{
    const Bytes archive = file_bytes(PACKAGE_ARCHIVE);
    ASSERT_FALSE(archive.empty());
    // Decoding must give the archive byte for byte, not just an archive with equal contents.
    EXPECT_TRUE(package_extraction::decode_package_text(temp_bin_file::data) == archive);
}

TEST(PackageText, IsPlainStandardBase64)
{
    const std::string_view text = temp_bin_file::data;
    // A length that is a multiple of 4, with no line breaks allowed anywhere, is strict unwrapped
    // base64.
    ASSERT_EQ(text.size() % 4, 0u);
    // body ends after the last character that is not '='. Only up to two '=' may follow it, and
    // none may come earlier.
    const std::size_t body = text.find_last_not_of('=') + 1;
    EXPECT_LE(text.size() - body, 2u) << "'=' may only pad the end";
    const auto standard = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    };
    // find_if_not gives the first character in the body outside the standard alphabet, or the
    // body's end if there is none.
    const auto odd = std::find_if_not(text.begin(), text.begin() + body, standard);
    EXPECT_EQ(odd, text.begin() + body) << "character " << int(*odd) << " at " << (odd - text.begin());
}

TEST(PackageText, UrlSafeLettersDecodeLikeTheirStandardCounterparts)
{
    std::string url_safe(temp_bin_file::data);
    std::replace(url_safe.begin(), url_safe.end(), '+', '-');
    std::replace(url_safe.begin(), url_safe.end(), '/', '_');
    // Guards the swap. If neither '+' nor '/' occurs, the URL-safe check above would prove
    // nothing.
    ASSERT_NE(url_safe, temp_bin_file::data) << "the package text has neither '+' nor '/' to swap";
    EXPECT_TRUE(package_extraction::decode_package_text(url_safe) == file_bytes(PACKAGE_ARCHIVE));

    const struct {
        const char* text;
        Bytes bytes;
    } cases[] = {
        {"", {}},
        {"TWFu", bytes_of("Man")},
        {"TWE=", bytes_of("Ma")},
        {"TQ==", bytes_of("M")},
        {"+/+/", {0xFB, 0xFF, 0xBF}},
        {"-_-_", {0xFB, 0xFF, 0xBF}},
        {"+_-/", {0xFB, 0xFF, 0xBF}},
    };
    for (const auto& sample : cases)
        EXPECT_TRUE(package_extraction::decode_package_text(sample.text) == sample.bytes) << sample.text;
}

TEST(PackageText, TextThatIsNotBase64IsRefused)
{
    // Refused in turn: a character outside both alphabets, a trailing newline, an inner blank, '='
    // before the end, and a length that is not a multiple of 4.
    for (const char* text : {"TW!u", "TWFu\n", "TW Fu", "TW=u", "TWF"})
        EXPECT_THROW(package_extraction::decode_package_text(text), ProgramError) << text;
}

TEST(PackageArchive, HoldsTheThreeMembersInTheirFolderInThe7ZipOrder)
{
    const Zip archive = open_package();
    ASSERT_TRUE(archive);
    // 7-Zip on Linux sorts by byte value, so capital letters come first.
    const std::vector<std::string> expected{folder + "/" + rom_file, folder + "/" + exe_file, folder + "/update.log"};
    std::vector<std::string> names;
    // Every entry is collected, so any directory entry or extra member shows up as a difference.
    for (zip_int64_t index = 0; index < zip_get_num_entries(archive.get(), 0); ++index)
        names.push_back(zip_get_name(archive.get(), index, ZIP_FL_ENC_RAW));
    EXPECT_EQ(names, expected) << "no folder entry, nothing else";
}

TEST(PackageArchive, EveryMemberIsEncryptedTheLogStoredTheOthersDeflated)
{
    const Zip archive = open_package();
    ASSERT_TRUE(archive);
    const struct {
        std::string name;
        zip_uint16_t method;
    } members[] = {{rom_file, ZIP_CM_DEFLATE}, {exe_file, ZIP_CM_DEFLATE}, {"update.log", ZIP_CM_STORE}};
    for (const auto& member : members) {
        SCOPED_TRACE(member.name);
        const zip_int64_t index = zip_name_locate(archive.get(), (folder + "/" + member.name).c_str(), 0);
        ASSERT_GE(index, 0);
        const zip_stat_t stat = stat_of(archive.get(), index);
        EXPECT_EQ(stat.encryption_method, ZIP_EM_TRAD_PKWARE);
        EXPECT_EQ(stat.comp_method, member.method);
        // The uncompressed size must equal the staged file's size.
        EXPECT_EQ(stat.size, fs::file_size(fs::path(PACKAGE_STAGE) / member.name));
        if (member.method == ZIP_CM_STORE)
            EXPECT_EQ(stat.comp_size, stat.size + 12) << "the contents and the 12-byte encryption header";
    }
}

TEST(PackageArchive, ThePackagePasswordAndOnlyItOpensEveryMember)
{
    const Zip archive = open_package();
    ASSERT_TRUE(archive);
    // Wrong candidates: empty, unrelated, one character short, last character replaced by '!', and
    // doubled.
    const std::string wrong_passwords[] = {"", "wrong", password.substr(0, password.size() - 1),
                                           password.substr(0, password.size() - 1) + "!", password + password};
    for (zip_int64_t index = 0; index < zip_get_num_entries(archive.get(), 0); ++index) {
        const std::string name = zip_get_name(archive.get(), index, ZIP_FL_ENC_RAW);
        SCOPED_TRACE(name);
        const auto contents = read_member(archive.get(), index, password);
        ASSERT_TRUE(contents);
        // The staged files lie flat, so each member is compared by its file name alone.
        EXPECT_TRUE(*contents == file_bytes(fs::path(PACKAGE_STAGE) / fs::path(name).filename()))
            << "differs from the staged file";
        for (const std::string& wrong : wrong_passwords)
            EXPECT_FALSE(read_member(archive.get(), index, wrong)) << "opened with \"" << wrong << "\"";
    }
}

TEST(PackageArchive, RecordedDigestsAreThoseOfTheStagedToolAndImage)
{
    EXPECT_EQ(platform::sha256_of_file(fs::path(PACKAGE_STAGE) / exe_file), temp_bin_file::exe_sha256);
    EXPECT_EQ(platform::sha256_of_file(fs::path(PACKAGE_STAGE) / rom_file), temp_bin_file::rom_sha256);
    // The tool and the image must not share a digest, so one recorded value cannot stand for both.
    EXPECT_NE(temp_bin_file::exe_sha256, temp_bin_file::rom_sha256);
}
