#include "package_extraction.h"

#include <zip.h>

#include <fstream>
#include <memory>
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
        throw ProgramError("the firmware package is not valid base64 (at character " +
                           std::to_string(error_position) + ")");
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

Archive open_archive(const fs::path& path)
{
    int error_code = 0;
    const std::u8string name = path.u8string();  // libzip takes UTF-8 names on every platform
    Archive archive(zip_open(reinterpret_cast<const char*>(name.c_str()), ZIP_RDONLY, &error_code));
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, error_code);
        const std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw ProgramError("cannot open the firmware archive " + path.string() + ": " + text);
    }
    return archive;
}

void extract_member(zip_t* archive, zip_uint64_t index, const fs::path& target_folder, const std::string& password)
{
    const char* name = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
    if (name == nullptr)
        throw ProgramError(std::string("cannot read a member name: ") + zip_strerror(archive));
    const std::string member_name = name;
    const fs::path target = target_folder / fs::path(member_name).relative_path();
    if (!member_name.empty() && member_name.back() == '/') {
        fs::create_directories(target);
        return;
    }
    fs::create_directories(target.parent_path());
    // Whatever stands at the member's place is replaced, never written through:
    // a planted link, or a hard link to a file elsewhere, leaves its target as it
    // is. A folder stays, and opening it for writing fails below.
    std::error_code ignored;
    const fs::file_status existing = fs::symlink_status(target, ignored);
    if (fs::exists(existing) && !fs::is_directory(existing))
        fs::remove(target, ignored);

    Member member(zip_fopen_index_encrypted(archive, index, 0, password.c_str()));
    if (!member)
        throw ProgramError("cannot open member " + member_name + ": " + zip_strerror(archive));
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (!out)
        throw ProgramError("cannot write " + target.string());
    char buffer[64 * 1024];
    for (;;) {
        const zip_int64_t count = zip_fread(member.get(), buffer, sizeof buffer);
        if (count < 0)
            throw ProgramError("cannot unpack member " + member_name + ": " + zip_file_strerror(member.get()));
        if (count == 0)
            break;
        if (!out.write(buffer, count))
            throw ProgramError("cannot write " + target.string());
    }
    out.close();
    if (!out)
        throw ProgramError("cannot write " + target.string());

    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) == 0 && system == ZIP_OPSYS_UNIX &&
        (attributes >> 16) != 0)
        platform::restore_permissions(target, attributes >> 16);
}

}  // namespace

void extract_archive(const fs::path& archive_path, const fs::path& target_folder, std::span<const std::byte> password)
{
    const std::string password_text(reinterpret_cast<const char*>(password.data()), password.size());
    const Archive archive = open_archive(archive_path);
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t index = 0; index < count; ++index)
        extract_member(archive.get(), static_cast<zip_uint64_t>(index), target_folder, password_text);
}

void unpack_firmware(const fs::path& temp_folder)
{
    wxString archive_name = Tolvane::zip_file;
    archive_name.Replace(".bin", ".zip");
    const fs::path archive = temp_folder / archive_name.ToStdWstring();
    const fs::path firmware_folder = temp_folder / Tolvane::zip_folder.ToStdWstring();

    // Present only when the digest matches: a truncated image left by an
    // interrupted unpacking, or a file planted there, is replaced.
    int verified_files = 0;
    verified_files += firmware_integrity::tool_verified(firmware_folder) ? 1 : 0;
    verified_files += firmware_integrity::image_verified(firmware_folder) ? 1 : 0;
    if (verified_files == 2)
        return;

    if (platform::is_regular_file(archive)) {
        std::error_code ignored;
        fs::remove(archive, ignored);
    }

    const std::vector<unsigned char> bytes = decode_package_text(temp_bin_file::data);
    {
        std::ofstream out(archive, std::ios::binary | std::ios::trunc);
        if (!out)
            throw ProgramError("cannot create " + archive.string());
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out)
            throw ProgramError("cannot write " + archive.string());
    }

    const fs::path unpack_leftover = archive.parent_path() / archive.stem();
    if (platform::is_directory(unpack_leftover)) {
        try {
            platform::remove_tree(unpack_leftover);
        } catch (...) {
            // What cannot be deleted stays; the extraction does not need the folder gone.
        }
    }

    extract_archive(archive, temp_folder, Tolvane::random_password);
    fs::remove(archive);
}

}  // namespace package_extraction
