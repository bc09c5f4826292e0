/*
 * Converts bytes to padded Base64 text and back. Encoding takes three bytes at a time as four
 * 6-bit indexes into the alphabet; decoding maps characters back through Value and collects their
 * bits until a byte is full.
 */
#include "security/Base64.h"

namespace base64 {
namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Value(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

} // namespace

std::string Encode(const std::string& bytes)
{
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    for (; i + 3 <= bytes.size(); i += 3) {
        unsigned group = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        out += kAlphabet[(group >> 18) & 63];
        out += kAlphabet[(group >> 12) & 63];
        out += kAlphabet[(group >> 6) & 63];
        out += kAlphabet[group & 63];
    }
    size_t rest = bytes.size() - i;
    if (rest > 0) {
        // One leftover byte gives two characters and "==", two give three and "=": "M" (77) yields
        // indexes 19 and 16, so "TQ==".
        unsigned group = data[i] << 16;
        if (rest == 2)
            group |= data[i + 1] << 8;
        out += kAlphabet[(group >> 18) & 63];
        out += kAlphabet[(group >> 12) & 63];
        out += rest == 2 ? kAlphabet[(group >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string Decode(const std::string& text)
{
    std::string out;
    out.reserve(text.size() / 4 * 3);
    unsigned accumulator = 0;
    int bits = 0;
    for (unsigned char c : text) {
        int value = Value(c);
        // Padding, line breaks and other foreign characters end decoding; the bytes gathered so
        // far are returned.
        if (value < 0)
            break;
        accumulator = (accumulator << 6) | static_cast<unsigned>(value);
        bits += 6;
        // For "TQ==", 12 bits arrive, 8 become "M" and the last 4 are dropped.
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((accumulator >> bits) & 0xFF);
        }
    }
    return out;
}

} // namespace base64
