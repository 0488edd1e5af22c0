#pragma once
// How the flashing tool's "update.log" is read.

#include <optional>

#include <wx/string.h>

namespace update_log {

// The version word that stands for "no dock found".
inline const wxString no_version_marker = "0.00.000";
// Found anywhere in the log after a flash, it means the flash succeeded.
inline const wxString success_marker = "Update result: 0";

// The first word of the text (the first run of non-white-space) with every
// "Ver" removed in one pass; nothing when the text holds no word.
std::optional<wxString> version_token(const wxString& text);

bool reports_success(const wxString& text);

}  // namespace update_log
