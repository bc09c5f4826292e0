/*
 * Prepares values for two text formats: SQL conditions, where quotes are doubled or a number is
 * recognised, and row texts, where "$" separates cells and is swapped for a mark on the way in and
 * back on the way out.
 */
#include "remotedb/SqlText.h"

#include <cctype>

namespace sqltext {

std::string Escape(const std::string& value)
{
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        out += c;
        if (c == '\'')
            out += '\'';
    }
    return out;
}

bool IsPlainNumber(const std::string& value)
{
    size_t i = 0;
    if (i < value.size() && (value[i] == '-' || value[i] == '+'))
        ++i;
    size_t digits = 0;
    while (i < value.size() && std::isdigit(static_cast<unsigned char>(value[i]))) {
        ++i;
        ++digits;
    }
    if (i < value.size() && value[i] == '.') {
        ++i;
        while (i < value.size() && std::isdigit(static_cast<unsigned char>(value[i]))) {
            ++i;
            ++digits;
        }
    }
    // Requires a digit and nothing left over: "-.5" and "5." pass, while "", "." and "1e5" fail.
    return digits > 0 && i == value.size();
}

} // namespace sqltext

namespace rowtext {

void AppendEscapedValue(std::string& out, std::string_view value)
{
    // Scanning starts at the appended part, because earlier "$" in out are cell separators.
    const size_t start = out.size();
    out.append(value);
    for (size_t i = start; i < out.size(); ++i)
        if (out[i] == '$')
            out[i] = kDollarMark;
}

std::string CellText(const std::string& piece)
{
    std::string out = piece;
    for (char& c : out)
        if (c == kDollarMark)
            c = '$';
    return out;
}

} // namespace rowtext
