/*
 * Each byte becomes two characters, the high nibble first.
 */
#pragma once
// Lower-case hexadecimal text of bytes.

#include <cstddef>
#include <string>

namespace platform {

inline std::string to_hex(const unsigned char* bytes, std::size_t count)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        // For 0xA5 this is digits[10], then digits[5]: "a5".
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

}  // namespace platform
