// read_text_file on Windows: the system's ANSI code page, as the flashing
// tool writes its log; nothing for a file that cannot be read.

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
