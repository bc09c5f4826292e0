#pragma once

#include <cstddef>
#include <string>

namespace hex {

// The value of a hexadecimal digit (upper or lower case); -1 for any other character.
inline int DigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The bytes as lower-case hexadecimal text, two digits each.
inline std::string LowerText(const void* bytes, size_t length)
{
    static const char digits[] = "0123456789abcdef";
    const auto* data = static_cast<const unsigned char*>(bytes);
    std::string text;
    text.reserve(length * 2);
    for (size_t i = 0; i < length; ++i) {
        text += digits[data[i] >> 4];
        text += digits[data[i] & 15];
    }
    return text;
}

} // namespace hex
