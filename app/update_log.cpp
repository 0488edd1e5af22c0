#include "update_log.h"

#include <algorithm>

namespace update_log {

namespace {

// Unicode white space, fixed here rather than taken from the C locale.
bool is_white_space(wxUniChar c)
{
    const auto code = c.GetValue();
    return (code >= 0x09 && code <= 0x0D) || (code >= 0x1C && code <= 0x20) || code == 0x85 || code == 0xA0 ||
           code == 0x1680 || (code >= 0x2000 && code <= 0x200A) || code == 0x2028 || code == 0x2029 || code == 0x202F ||
           code == 0x205F || code == 0x3000;
}

}  // namespace

std::optional<wxString> version_token(const wxString& text)
{
    const auto begin = std::find_if_not(text.begin(), text.end(), is_white_space);
    if (begin == text.end())
        return std::nullopt;
    const auto end = std::find_if(begin, text.end(), is_white_space);
    wxString word(begin, end);
    word.Replace("Ver", "", true);  // one left-to-right pass: "VVerer" leaves "Ver"
    return word;
}

bool reports_success(const wxString& text)
{
    return text.Contains(success_marker);
}

}  // namespace update_log
