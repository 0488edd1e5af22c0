// The linked Tolvane.exe as Explorer reads it: its first icon group is the
// window's icon, pixel for pixel, and the toolkit brings no resources of its own.

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <wx/base64.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/mstream.h>

#include "common_img.h"

namespace {

// A resource name as EnumResourceNames gives it: a number or a string.
struct ResourceName {
    // A number is kept as "#" and its decimal digits, so that all() can build keys such as
    // "#3/#1".
    std::wstring text;  // "#<number>" for a number
    WORD number = 0;    // 0 for a string

    // Gives the form the resource functions accept: the number as an integer resource when it is
    // nonzero, else a pointer into text that lives only as long as this object.
    LPCWSTR id() const { return number ? MAKEINTRESOURCEW(number) : text.c_str(); }
};

// Loads the file as data and image resources only, so none of its code runs; a failed load leaves
// module_ null, and names, all and bytes then find nothing, so callers check loaded() first.
class ExecutableResources {
public:
    explicit ExecutableResources(const std::filesystem::path& file)
        : module_(LoadLibraryExW(file.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE))
    {
    }
    ~ExecutableResources()
    {
        if (module_)
            FreeLibrary(module_);
    }
    // Not copyable, so that only one object frees the module.
    ExecutableResources(const ExecutableResources&) = delete;
    ExecutableResources& operator=(const ExecutableResources&) = delete;

    bool loaded() const { return module_ != nullptr; }

    // The names of one type in the order of the resource directory, which is
    // the order Explorer goes by: names before numbers, then ascending.
    std::vector<ResourceName> names(LPCWSTR type) const
    {
        std::vector<ResourceName> found;
        // The vector's address travels through the LONG_PTR to add_name; the result is ignored, so
        // a failed enumeration yields an empty list.
        EnumResourceNamesW(module_, type, &ExecutableResources::add_name, reinterpret_cast<LONG_PTR>(&found));
        return found;
    }

    // Every resource as "<type>/<name>".
    std::set<std::wstring> all() const
    {
        std::vector<ResourceName> types;
        // Types are gathered first, then each type's names are listed in a second enumeration.
        EnumResourceTypesW(module_, &ExecutableResources::add_type, reinterpret_cast<LONG_PTR>(&types));
        std::set<std::wstring> resources;
        for (const ResourceName& type : types) {
            for (const ResourceName& name : names(type.id()))
                resources.insert(type.text + L"/" + name.text);
        }
        return resources;
    }

    std::string bytes(LPCWSTR type, LPCWSTR name) const
    {
        // FindResourceW takes the name before the type; each step yields null on failure, so any
        // failure ends in an empty string.
        HRSRC resource = FindResourceW(module_, name, type);
        HGLOBAL loaded = resource ? LoadResource(module_, resource) : nullptr;
        const void* data = loaded ? LockResource(loaded) : nullptr;
        if (!data)
            return {};
        // The locked data stays valid only while the module is loaded, so it is copied out,
        // SizeofResource bytes long.
        return std::string(static_cast<const char*>(data), SizeofResource(module_, resource));
    }

private:
    // A string name is copied because its pointer is valid only during the enumeration callback.
    static ResourceName name_of(LPCWSTR name)
    {
        if (!IS_INTRESOURCE(name))
            return {name};
        // An integer resource carries its id in the pointer's low word: 3 becomes {"#3", 3}.
        const auto number = static_cast<WORD>(reinterpret_cast<std::uintptr_t>(name));
        return {L"#" + std::to_wstring(number), number};
    }
    static BOOL CALLBACK add_name(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR list)
    {
        reinterpret_cast<std::vector<ResourceName>*>(list)->push_back(name_of(name));
        // TRUE keeps the enumeration going.
        return TRUE;
    }
    static BOOL CALLBACK add_type(HMODULE, LPWSTR type, LONG_PTR list)
    {
        reinterpret_cast<std::vector<ResourceName>*>(list)->push_back(name_of(type));
        return TRUE;
    }

    HMODULE module_;
};

#pragma pack(push, 2)
// Packing to 2 keeps the layout of the resource bytes: 6 bytes here and 14 for an entry, where
// natural alignment would pad the entry to 16.
struct GroupIconHeader {
    WORD reserved;
    WORD type;
    WORD count;
};
struct GroupIconEntry {
    BYTE width;
    BYTE height;
    BYTE colour_count;
    BYTE reserved;
    WORD planes;
    WORD bit_count;
    DWORD bytes_in_resource;
    WORD id;
};
#pragma pack(pop)

std::filesystem::path program_file()
{
    // make_preferred turns forward slashes in the build's path into backslashes.
    return std::filesystem::path(TOLVANE_EXE).make_preferred();
}

// ICON as the program decodes it: base64, then PNG.
wxImage window_icon()
{
    // The PNG handler must be registered before the stream can be decoded.
    wxImage::AddHandler(new wxPNGHandler);
    const wxMemoryBuffer png = wxBase64Decode(common_img::ICON.data.data(), common_img::ICON.data.size());
    wxMemoryInputStream stream(png.GetData(), png.GetDataLen());
    return wxImage(stream, wxBITMAP_TYPE_PNG);
}

}  // namespace

TEST(IconResource, FirstIconGroupOfTheExecutableHoldsOne32By32ImageEqualToTheWindowIcon)
{
    // Keeps the toolkit initialised while its image functions are used.
    wxInitializer toolkit;
    ExecutableResources program(program_file());
    ASSERT_TRUE(program.loaded()) << "cannot load " << program_file() << ": error " << GetLastError();

    // 14 is RT_GROUP_ICON; front() is the first group in directory order.
    const std::vector<ResourceName> groups = program.names(MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */);
    ASSERT_FALSE(groups.empty()) << "no icon group";
    const std::string group = program.bytes(MAKEINTRESOURCEW(14), groups.front().id());
    ASSERT_GE(group.size(), sizeof(GroupIconHeader));
    GroupIconHeader header;
    // Copying rather than casting avoids misaligned reads from the string's bytes.
    std::memcpy(&header, group.data(), sizeof header);
    ASSERT_EQ(header.count, 1) << "images in the first icon group";
    // One header plus one entry: 6 + 14 = 20 bytes.
    ASSERT_EQ(group.size(), sizeof(GroupIconHeader) + sizeof(GroupIconEntry));
    GroupIconEntry entry;
    std::memcpy(&entry, group.data() + sizeof header, sizeof entry);
    EXPECT_EQ(entry.width, 32);
    EXPECT_EQ(entry.height, 32);
    EXPECT_EQ(entry.bit_count, 32);

    // The image itself: a bottom-up BGRA bitmap of twice the height (the
    // colour rows, then the AND mask).
    const std::string image = program.bytes(MAKEINTRESOURCEW(3) /* RT_ICON */, MAKEINTRESOURCEW(entry.id));
    ASSERT_EQ(image.size(), entry.bytes_in_resource);
    ASSERT_GE(image.size(), sizeof(BITMAPINFOHEADER));
    BITMAPINFOHEADER bitmap;
    std::memcpy(&bitmap, image.data(), sizeof bitmap);
    ASSERT_EQ(bitmap.biSize, sizeof(BITMAPINFOHEADER)) << "not a bitmap (a PNG?)";
    ASSERT_EQ(bitmap.biWidth, 32);
    // 64 is 32 colour rows plus 32 rows of the AND mask.
    ASSERT_EQ(bitmap.biHeight, 64);
    ASSERT_EQ(bitmap.biBitCount, 32);
    ASSERT_EQ(bitmap.biCompression, static_cast<DWORD>(BI_RGB));
    // 32 × 32 pixels × 4 bytes = 4096 colour bytes must follow the header; the mask is not
    // compared.
    ASSERT_GE(image.size(), sizeof bitmap + 32 * 32 * 4);

    const wxImage icon = window_icon();
    ASSERT_TRUE(icon.IsOk());
    ASSERT_EQ(icon.GetSize(), wxSize(32, 32));
    ASSERT_TRUE(icon.HasAlpha());
    const auto* pixels = reinterpret_cast<const unsigned char*>(image.data() + sizeof bitmap);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            // Rows are stored bottom-up, so image row y is bitmap row 31 − y: pixel (0,0) starts
            // at (31 × 32 + 0) × 4 = 3968.
            const unsigned char* bgra = pixels + ((31 - y) * 32 + x) * 4;
            SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
            // Bytes run blue, green, red, alpha, so byte 3 is alpha and byte 2 is red.
            ASSERT_EQ(bgra[3], icon.GetAlpha(x, y));
            ASSERT_EQ(bgra[2], icon.GetRed(x, y));
            ASSERT_EQ(bgra[1], icon.GetGreen(x, y));
            ASSERT_EQ(bgra[0], icon.GetBlue(x, y));
        }
    }
}

TEST(IconResource, TheExecutableHoldsItsIconAndManifestAndNoResourceOfTheToolkit)
{
    ExecutableResources program(program_file());
    ASSERT_TRUE(program.loaded()) << "cannot load " << program_file() << ": error " << GetLastError();
    // RT_ICON #3, RT_GROUP_ICON #14, RT_MANIFEST #24.
    EXPECT_EQ(program.all(), (std::set<std::wstring>{L"#3/#1", L"#14/#1", L"#24/#1"}));
}
