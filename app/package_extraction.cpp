#include "package_extraction.h"

#include <zip.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <system_error>

#include <wx/base64.h>

#include "firmware_integrity.h"
#include "platform.h"
#include "program_error.h"
#include "temp_bin_file.h"
#include "values.h"

namespace package_extraction {

namespace fs = std::filesystem;

std::vector<unsigned char> decode_package_text(std::string_view text)
{
    std::string standard(text);
    for (char& c : standard) {
        if (c == '-')
            c = '+';
        else if (c == '_')
            c = '/';
    }
    size_t error_position = 0;
    const wxMemoryBuffer bytes =
        wxBase64Decode(standard.data(), standard.size(), wxBase64DecodeMode_Strict, &error_position);
    if (bytes.IsEmpty() && !standard.empty())
        throw ProgramError("the firmware package is not valid base64 (at character " + std::to_string(error_position) +
                           ")");
    const auto* data = static_cast<const unsigned char*>(bytes.GetData());
    return std::vector<unsigned char>(data, data + bytes.GetDataLen());
}

namespace {

struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct MemberCloser {
    void operator()(zip_file_t* member) const { zip_fclose(member); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;
using Member = std::unique_ptr<zip_file_t, MemberCloser>;

// The archive read straight from memory: no file on disk that anyone could
// swap between its writing and its reading.
Archive open_archive(std::span<const unsigned char> bytes)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    Archive archive;
    if (source != nullptr) {
        // Also checks that every member's local header agrees with the central directory.
        archive.reset(zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error));
        if (!archive)
            zip_source_free(source);
    }
    if (!archive) {
        const std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw ProgramError("cannot open the firmware package: " + text);
    }
    zip_error_fini(&error);
    return archive;
}

struct PackedMember {
    zip_uint64_t index;
    std::string file_name;  // in the firmware folder
};

// The archive's members in its own order, once it is certain that they are
// exactly the package's three, each stored as "<folder>/<name>" (so no other
// folder, no "..", no absolute or drive path) and each encrypted.
std::vector<PackedMember> checked_members(zip_t* archive)
{
    const std::string prefix = Tolvane::zip_folder.ToStdString() + "/";
    std::set<std::string> expected{Tolvane::_exe_file.ToStdString(), Tolvane::_rom_file.ToStdString(), "update.log"};
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count != static_cast<zip_int64_t>(expected.size()))
        throw ProgramError("the firmware package holds " + std::to_string(count) + " members instead of " +
                           std::to_string(expected.size()));
    std::vector<PackedMember> members;
    for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(count); ++index) {
        const char* name = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
        if (name == nullptr)
            throw ProgramError(std::string("cannot read a member name: ") + zip_strerror(archive));
        const std::string stored = name;
        const std::string file_name = stored.substr(0, prefix.size()) == prefix ? stored.substr(prefix.size()) : "";
        if (expected.erase(file_name) != 1)
            throw ProgramError("the firmware package holds a member it should not: " + stored);
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive, index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_ENCRYPTION_METHOD) ||
            stat.encryption_method != ZIP_EM_TRAD_PKWARE)
            throw ProgramError("member " + stored + " of the firmware package is not encrypted");
        members.push_back({index, file_name});
    }
    return members;
}

void extract_member(zip_t* archive, const PackedMember& packed, const platform::FolderHold& folder,
                    const std::string& password)
{
    Member member(zip_fopen_index_encrypted(archive, packed.index, 0, password.c_str()));
    if (!member)
        throw ProgramError("cannot open member " + packed.file_name + ": " + zip_strerror(archive));
    platform::NewFile out(folder, packed.file_name);
    char buffer[64 * 1024];
    for (;;) {
        const zip_int64_t count = zip_fread(member.get(), buffer, sizeof buffer);
        if (count < 0)
            throw ProgramError("cannot unpack member " + packed.file_name + ": " + zip_file_strerror(member.get()));
        if (count == 0)
            break;
        out.write(buffer, static_cast<std::size_t>(count));
    }
    // The bits the archive recorded keep the unpacked tool runnable on POSIX.
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    unsigned mode = 0644;
    if (zip_file_get_external_attributes(archive, packed.index, 0, &system, &attributes) == 0 &&
        system == ZIP_OPSYS_UNIX && (attributes >> 16) != 0)
        mode = (attributes >> 16) & 0777;
    out.finish(mode);
}

void unpack(const platform::FolderHold& temp_folder, const std::function<std::vector<unsigned char>()>& package_bytes)
{
    wxString archive_name = Tolvane::zip_file;
    archive_name.Replace(".bin", ".zip");
    const fs::path archive = archive_name.ToStdWstring();
    const fs::path folder_name = Tolvane::zip_folder.ToStdWstring();

    // The temporary folder belongs to the unelevated side: nothing found at the
    // firmware folder's name counts until it is a folder of the program's own,
    // held from here on. Everything below is reached through the holds.
    platform::make_private_folder(temp_folder, folder_name);
    const auto firmware_folder = platform::FolderHold::private_folder(temp_folder, folder_name);

    // Present only when the digest matches: a truncated image left by an
    // interrupted unpacking, or a file planted there, is replaced.
    int verified_files = 0;
    verified_files += firmware_integrity::tool_verified(firmware_folder) ? 1 : 0;
    verified_files += firmware_integrity::image_verified(firmware_folder) ? 1 : 0;
    if (verified_files == 2)
        return;

    // A leftover archive: only a regular file goes; a link there is no archive
    // of ours and stays. Errors are ignored, as nothing below needs it gone.
    if (platform::is_regular_file(temp_folder, archive)) {
        try {
            platform::remove_file(temp_folder, archive);
        } catch (const ProgramError&) {
        }
    }

    const std::vector<unsigned char> bytes = package_bytes();

    // The folder fw_temp, or a link standing in its place (removed as a link);
    // a regular file of that name is no folder and stays.
    const fs::path unpack_leftover = archive.stem();
    if (!platform::is_regular_file(temp_folder, unpack_leftover)) {
        try {
            platform::remove_tree(temp_folder, unpack_leftover);
        } catch (const ProgramError&) {
            // What cannot be deleted stays; the extraction does not need the folder gone.
        }
    }

    extract_package(bytes, firmware_folder, Tolvane::random_password);
}

}  // namespace

void extract_package(std::span<const unsigned char> bytes, const platform::FolderHold& firmware_folder,
                     std::span<const std::byte> password)
{
    const std::string password_text(reinterpret_cast<const char*>(password.data()), password.size());
    const Archive archive = open_archive(bytes);
    for (const PackedMember& member : checked_members(archive.get()))
        extract_member(archive.get(), member, firmware_folder, password_text);
}

void unpack_firmware(const platform::FolderHold& temp_folder)
{
    unpack(temp_folder, [] { return decode_package_text(temp_bin_file::data); });
}

void unpack_firmware(const fs::path& temp_folder)
{
    unpack_firmware(platform::FolderHold::any_folder(temp_folder));
}

void unpack_firmware(const fs::path& temp_folder, std::span<const unsigned char> package)
{
    unpack(platform::FolderHold::any_folder(temp_folder),
           [package] { return std::vector<unsigned char>(package.begin(), package.end()); });
}

}  // namespace package_extraction
