/*
 * Checks and prepares the values of a contact before they are stored. ValidateField looks a column
 * up in the table description and applies the rules of its type: length, presence and, for some
 * columns, the shape of an e-mail address or phone number. Dates have their own pair of functions:
 * StoredDateTime completes a bare date with a time, and IsValidDateTime tests the full form
 * against a pattern and the calendar. ValidateField calls neither of them, so a caller that needs
 * a real date has to use them itself.
 */
#include "contacts/RecordValidation.h"

#include "config/CUiTextCatalog.h"
#include "config/UiText.h"
#include "contacts/ColumnDescriptor.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <regex>

namespace {

// Month number 1-12 of two digits or an English month name (full or three letters, any case as the
// pattern allows); 0 for anything else.
int MonthNumber(const std::string& month)
{
    static const char* const kNames[] = {"january", "february", "march",     "april",   "may",      "june",
                                         "july",    "august",   "september", "october", "november", "december"};
    // Two digits are converted without a range check, so "13" would give 13; the caller tests the
    // range.
    if (month.size() == 2 && std::isdigit(static_cast<unsigned char>(month[0])) &&
        std::isdigit(static_cast<unsigned char>(month[1])))
        return (month[0] - '0') * 10 + (month[1] - '0');
    const std::string lower = textutil::ToLower(month);
    for (int i = 0; i < 12; ++i) {
        const std::string name = kNames[i];
        if (lower == name || lower == name.substr(0, 3))
            return i + 1;
    }
    return 0;
}

// The month must be 1 to 12, since it indexes the table. February has 29 days in 2024 and 2000,
// but 28 in 1900 and 2023.
int DaysInMonth(int year, int month)
{
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

} // namespace

// The pattern fixes the shape; the calendar then decides: the month must have the day (from 01),
// the hour is 00-23, minutes and seconds 00-59.
bool IsValidDateTime(const std::string& text)
{
    // Month names pass in lower case, in capitals or with a capital first letter, full or cut to
    // three letters. The day part still lets 00 and 32 to 39 through, which the calendar check
    // below refuses.
    static const std::regex pattern(
        "^([0-9]{4})-((01|02|03|04|05|06|07|08|09|10|11|12|(?:J(anuary|u(ne|ly))|February|Ma(rch|y)|A(pril|ugust)|"
        "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)|(JANUARY|FEBRUARY|MARCH|APRIL|MAY|JUNE|JULY|AUGUST|"
        "SEPTEMBER|OCTOBER|NOVEMBER|DECEMBER)|(September|October|November|December)|(jan|feb|mar|apr|may|jun|jul|"
        "aug|sep|oct|nov|dec)|(JAN|FEB|MAR|APR|MAY|JUN|JUL|AUG|SEP|OCT|NOV|DEC)))|(january|february|march|april|"
        "may|june|july|august|september|october|november|december))-([0-3][0-9])\\s([0-1][0-9]|[2][0-3]):([0-5][0-9]"
        "):([0-5][0-9])$",
        std::regex::ECMAScript);
    if (text.empty() || !std::regex_match(text, pattern))
        return false;
    // "YYYY-" then the month up to the next "-", then "DD", one blank and "HH:MM:SS".
    const size_t dayAt = text.find('-', 5) + 1;
    // The pattern has matched, so these pieces are digits and stoi cannot throw. In "2024-Feb-29
    // 10:20:30" dayAt is 9, the month is the 3 characters from 5, and the hour, minute and second
    // start at 12, 15 and 18.
    const int year = std::stoi(text.substr(0, 4));
    const int month = MonthNumber(text.substr(5, dayAt - 6));
    const int day = std::stoi(text.substr(dayAt, 2));
    const int hour = std::stoi(text.substr(dayAt + 3, 2));
    const int minute = std::stoi(text.substr(dayAt + 6, 2));
    const int second = std::stoi(text.substr(dayAt + 9, 2));
    // The month range is tested first because DaysInMonth may only be called with a valid month.
    // "2023-02-29" ends here, as that February has 28 days.
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
        return false;
    return hour <= 23 && minute <= 59 && second <= 59;
}

// Strips blanks and tabs at both ends and adds midnight to a bare date: " 2024-05-01 " becomes
// "2024-05-01 00:00:00". Blank input gives an empty text. Anything else comes back trimmed but
// unchecked, so validity is still for IsValidDateTime to decide.
std::string StoredDateTime(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::string();
    const std::string value = text.substr(first, text.find_last_not_of(" \t") - first + 1);
    static const std::regex date("^[0-9]{4}-[0-9]{2}-[0-9]{2}$", std::regex::ECMAScript);
    return std::regex_match(value, date) ? value + " 00:00:00" : value;
}

namespace {

// Compares exactly, so the type name must be in lower case and without a length such as "(11)".
bool IsNumberType(const std::string& type)
{
    static const char* const kTypes[] = {"float", "fixed",   "numeric",   "dec",      "decimal", "real",
                                         "double", "double_precision", "long", "integer", "int",
                                         "mediumint", "smallint", "boolean", "bool", "tinyint"};
    for (const char* known : kTypes)
        if (type == known)
            return true;
    return false;
}


} // namespace

// Wants exactly one "@", not in first place, no white space or control characters, and a dot
// inside the part after the "@".
bool IsEmailShape(const std::string& text)
{
    const size_t at = text.find('@');
    if (at == std::string::npos || at == 0 || text.find('@', at + 1) != std::string::npos)
        return false;
    for (char c : text)
        if (std::isspace(static_cast<unsigned char>(c)) || std::iscntrl(static_cast<unsigned char>(c)))
            return false;
    const size_t dot = text.find('.', at + 2);
    return dot != std::string::npos && dot + 1 < text.size() && text.back() != '.';
}

// At least one digit is needed, so "+-()" and an empty text are refused; ValidateField therefore
// calls this only for a value that is not empty.
bool IsPhoneShape(const std::string& text)
{
    bool digit = false;
    for (char c : text) {
        if (std::isdigit(static_cast<unsigned char>(c)))
            digit = true;
        else if (std::string("+-()/ ").find(c) == std::string::npos)
            return false;
    }
    return digit;
}

// Returns false with the text for the user in message; on true, message is left untouched. A
// column the description does not hold is accepted.
bool ValidateField(const ColumnDescriptorList& descriptors, const std::string& columnName, const std::string& value,
                   std::string& message)
{
    const int index = descriptors.FindColumn(columnName);
    if (index < 0)
        return true;
    const size_t at = static_cast<size_t>(index);
    size_t decoded = 0;
    // The shape checks below go by this lower-case column name and not by the caption, which
    // changes with the language.
    const std::string column = CUiTextCatalog::DecodeText(textutil::ToLower(descriptors.Element(at, 0)), decoded);
    // The messages name the field as the editor shows it, in the language in force.
    const std::string caption = descriptors.GetCaption(at);
    const std::string field = caption.empty() ? column : caption;
    const std::string type = descriptors.Element(at, 1);
    const long maxLength = std::strtol(descriptors.Element(at, 2).c_str(), nullptr, 10);
    // Element 3 is 0 for a field that must be filled; a text without a leading number also reads
    // as 0.
    const bool required = std::strtol(descriptors.Element(at, 3).c_str(), nullptr, 10) == 0;

    if (type == "varchar") {
        // The length is counted in bytes, and a value of exactly maxLength passes.
        if (static_cast<long>(value.size()) > maxLength) {
            message = uitext::Format(uitext::Tr("Check_TooLong", "Only  {1} characters are allowed for  {2},"),
                                     {std::to_string(maxLength), field});
            return false;
        }
        if (value.empty() && required) {
            message = uitext::Format(uitext::Tr("Check_ProvideData", "Please   provide data for  {1},"), {field});
            return false;
        }
        // An empty optional field is fine, so the shape is tested only when something was entered.
        if (!value.empty() && textutil::IsOneOf(column, {"email", "comp_email"}) && !IsEmailShape(value)) {
            message = uitext::Format(
                uitext::Tr("Check_Email", "{1} is not an e-mail address: write it as name@example.org."), {value});
            return false;
        }
        if (!value.empty() && textutil::IsOneOf(column, {"mobile", "comp_mobile", "comp_phone"}) &&
            !IsPhoneShape(value)) {
            message = uitext::Format(uitext::Tr("Check_Phone", "{1} is not a phone number: use digits, + - ( ) / "
                                                               "and spaces only."),
                                     {value});
            return false;
        }
        return true;
    }
    // Only presence is checked for numbers; whether the text is a number is not tested here.
    if (IsNumberType(type)) {
        if (value.empty() && required) {
            message = uitext::Format(uitext::Tr("Check_ProvideData", "Please   provide data for  {1},"), {field});
            return false;
        }
        return true;
    }
    // A datetime that is filled in passes whatever its form, and so does any type not handled
    // above.
    if (type == "datetime" && value.empty() && required) {
        message = uitext::Format(
            uitext::Tr("Check_ProvideDate", "Please   provide date(YYYY-MM-DD HH:MM:SS) for  {1},"), {field});
        return false;
    }
    return true;
}
