#pragma once

#include <string>
#include <string_view>

namespace sqltext {

// A value for a place between single quotes: every quote is doubled, so O'Brien stays O'Brien.
std::string Escape(const std::string& value);

// The value escaped and between single quotes.
inline std::string Quote(const std::string& value)
{
    return "'" + Escape(value) + "'";
}

// True for a plain decimal number (optional sign, digits, optional fraction), the only text that
// is written without quotes in a condition.
bool IsPlainNumber(const std::string& value);

} // namespace sqltext

namespace rowtext {

// Row texts join the values of a row with "$". A "$" inside a value is carried as this byte and
// turned back into "$" when the cell is drawn, so the value stays in one cell.
inline constexpr char kDollarMark = '\x1e';

// Appends the value to a row text with its "$" carried as kDollarMark.
void AppendEscapedValue(std::string& out, std::string_view value);
std::string CellText(const std::string& piece);

} // namespace rowtext
