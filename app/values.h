#pragma once
// The updater's built-in values: product, texts, file names, package password.
// Set once at start and never changed; any thread may read them.

#include <array>
#include <cstddef>
#include <string_view>

#include <wx/string.h>

#include "make_exe.h"
#include "package_password.h"

namespace Tolvane {

inline const wxString VERSION = "5.05.214";
inline const wxString PRODUCT_NAME = "Corvexa";
inline const wxString APP_NAME = PRODUCT_NAME + " Firmware Updater Ver.VMM_" + VERSION;

namespace detail {
template <std::size_t N>
constexpr std::array<std::byte, N - 1> bytes_of(const char (&text)[N])
{
    std::array<std::byte, N - 1> bytes{};
    for (std::size_t i = 0; i + 1 < N; ++i)
        bytes[i] = static_cast<std::byte>(text[i]);
    return bytes;
}
}  // namespace detail

// The package password as bytes; it opens the package at run time.
inline constexpr auto random_password = detail::bytes_of(package_password_setting);

inline const wxString _message_check_system_text = "Checking update program integrity...";
inline const wxString _message_text = L"This program will update the " + PRODUCT_NAME +
                                      L"\u2019s Video Firmware.\nPlease connect your " + PRODUCT_NAME +
                                      L" to the Computer, and connect an HDMI monitor to\n" + PRODUCT_NAME +
                                      L". Turn on your monitor. Then click on \"Next\" button.";
// The trailing blanks are part of the text the status line receives.
inline const wxString _message_text_checking_vmm5210 =
    wxString("Checking HDMI connection status.\nPlease wait for a while...") + wxString(' ', 100);
inline const wxString _message_text_flashing =
    "Flashing " + PRODUCT_NAME + "'s firmware now.\nPlease wait for a while...";

inline const wxString _exe_file = "VmmDPTool64.exe";
inline const wxString _rom_file = "Trevalon_fw_vostrana_rxlnmpswp_lnpol_0x1D_Ver5_05_214.fullrom";
inline const wxString zip_file = "fw_temp.bin";  // as fw_temp.zip, the name of a leftover file that goes
inline const wxString zip_folder = wxString(make_exe::bin_file_folder.data(), make_exe::bin_file_folder.size());

}  // namespace Tolvane
