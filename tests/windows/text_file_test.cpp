// read_text_file on Windows: the system's ANSI code page, as the flashing
// tool writes its log; nothing for a file that cannot be read or is a link;
// a giant file read only up to the limit.

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform.h"
#include "windows_test_support.h"

namespace fs = std::filesystem;
using windows_test::TempFolder;
using windows_test::write_bytes;

namespace {

// The text in the given code page; nothing when a character does not fit.
std::optional<std::string> encoded(const std::wstring& text, UINT code_page)
{
    // Without WC_NO_BEST_FIT_CHARS, a letter that does not fit becomes a look-alike ("e" for "\u00e9").
    const bool utf8 = code_page == CP_UTF8;
    const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL lossy = FALSE;
    BOOL* lossy_flag = utf8 ? nullptr : &lossy;
    const int length = static_cast<int>(text.size());
    const int size = WideCharToMultiByte(code_page, flags, text.data(), length, nullptr, 0, nullptr, lossy_flag);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(code_page, flags, text.data(), length, bytes.data(), size, nullptr, lossy_flag);
    if (size <= 0 || lossy)
        return std::nullopt;
    return bytes;
}

// A log line with a non-ASCII letter that the ANSI code page can hold.
std::wstring log_text_for_this_code_page()
{
    for (const wchar_t* letter : {L"\u00e9", L"\u0416", L"\u03b1", L"\u65e5", L"\u00f8"}) {
        const std::wstring text = std::wstring(L"Ver5.05.214 ") + letter + L"\r\nUpdate result: 0\r\n";
        if (encoded(text, CP_ACP))
            return text;
    }
    return L"Ver5.05.214 \u00e9";
}

}  // namespace

TEST(ReadTextFile, ReadsTheSystemsAnsiCodePage)
{
    TempFolder folder;
    const fs::path log = folder.path() / "update.log";
    const std::wstring text = log_text_for_this_code_page();
    const std::optional<std::string> ansi = encoded(text, CP_ACP);
    ASSERT_TRUE(ansi) << "code page " << GetACP() << " holds none of the test letters";
    write_bytes(log, *ansi);

    EXPECT_EQ(platform::read_text_file(log), wxString(text)) << "code page " << GetACP();

    if (GetACP() != CP_UTF8) {
        write_bytes(log, *encoded(text, CP_UTF8));
        EXPECT_NE(platform::read_text_file(log), wxString(text)) << "UTF-8 read as code page " << GetACP();
    }
}

TEST(ReadTextFile, GivesNothingForWhatCannotBeReadAndEmptyTextForAnEmptyFile)
{
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        std::optional<wxString> expected;
    };
    const Case cases[] = {
        {"missing file", [](const fs::path&) {}, std::nullopt},
        {"folder", [](const fs::path& path) { fs::create_directory(path); }, std::nullopt},
        {"empty file", [](const fs::path& path) { write_bytes(path, ""); }, wxString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const fs::path log = folder.path() / "update.log";
        c.make(log);
        EXPECT_EQ(platform::read_text_file(log), c.expected);
    }
}

TEST(ReadTextFile, GivesNothingForALinkToARealLog)
{
    TempFolder folder;
    const fs::path real = folder.path() / "real.log";
    const fs::path link = folder.path() / "update.log";
    write_bytes(real, "Ver5.05.214\r\nUpdate result: 0\r\n");
    CreateSymbolicLinkW(link.c_str(), real.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    // Symbolic links need developer mode or a privilege; Wine 8's
    // CreateSymbolicLinkW reports success but makes nothing.
    if (!(GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES &&
          (GetFileAttributesW(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT)))
        GTEST_SKIP() << "this system makes no symbolic link for us"
                     << (windows_test::running_under_wine() ? " (Wine)" : "");

    EXPECT_EQ(platform::read_text_file(link), std::nullopt);
    EXPECT_TRUE(platform::read_text_file(real)) << "the log itself is readable";
}

TEST(ReadTextFile, ReadsAGiantFileOnlyUpToTheLimit)
{
    TempFolder folder;
    const fs::path giant = folder.path() / "update.log";
    const LONGLONG size = 100LL * 1024 * 1024;
    const std::string tail = "Update result: 0\r\n";
    {
        // A version at the start, the success marker at the very end, and in
        // between a hole that costs no disk space and reads as NUL bytes.
        const HANDLE file =
            CreateFileW(giant.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD ignored = 0;
        DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
        DWORD written = 0;
        WriteFile(file, "Ver5.05.214\r\n", 13, &written, nullptr);
        LARGE_INTEGER end{};
        end.QuadPart = size - static_cast<LONGLONG>(tail.size());
        SetFilePointerEx(file, end, nullptr, FILE_BEGIN);
        WriteFile(file, tail.data(), static_cast<DWORD>(tail.size()), &written, nullptr);
        CloseHandle(file);
    }
    ASSERT_EQ(fs::file_size(giant), static_cast<std::uintmax_t>(size));

    const std::optional<wxString> text = platform::read_text_file(giant);

    ASSERT_TRUE(text);
    EXPECT_EQ(text->length(), platform::text_file_read_limit);
    EXPECT_TRUE(text->StartsWith("Ver5.05.214\r\n"));
    EXPECT_FALSE(text->Contains("Update result: 0")) << "what lies beyond the limit is not read";
}
