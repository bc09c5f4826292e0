/*
 * Checks edited values against column descriptors and handles the date-time text the record editor
 * uses. ValidateField finds the column by name, reads its type, length and null flag from the
 * descriptor, and applies the rule for that type. It writes the message only when it refuses a
 * value, so the caller must look at the result first.
 */
#include "widgets/RecordValidation.h"

#include "config/CUiTextCatalog.h"
#include "widgets/ColumnDescriptor.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <regex>

bool IsValidDateTime(const std::string& text)
{
    // Static, so the long pattern is compiled once, on the first call.
    static const std::regex pattern(
        "^([0-9]{4})-((01|02|03|04|05|06|07|08|09|10|11|12|(?:J(anuary|u(ne|ly))|February|Ma(rch|y)|A(pril|ugust)|"
        "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)|(JANUARY|FEBRUARY|MARCH|APRIL|MAY|JUNE|JULY|AUGUST|"
        "SEPTEMBER|OCTOBER|NOVEMBER|DECEMBER)|(September|October|November|December)|(jan|feb|mar|apr|may|jun|jul|"
        "aug|sep|oct|nov|dec)|(JAN|FEB|MAR|APR|MAY|JUN|JUL|AUG|SEP|OCT|NOV|DEC)))|(january|february|march|april|"
        "may|june|july|august|september|october|november|december))-([0-3][0-9])\\s([0-1][0-9]|[2][0-3]):([0-5][0-9]"
        "):([0-5][0-9])$",
        std::regex::ECMAScript);
    return !text.empty() && std::regex_match(text, pattern);
}

std::string CurrentDateTimeText()
{
    std::time_t now = std::time(nullptr);
    std::tm parts;
    localtime_r(&now, &parts);
    char text[64];
    std::strftime(text, sizeof(text), "%Y-%m-%d %I:%M:%S", &parts);
    return text;
}

namespace {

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

std::string ProvideMessage(const char* what, const std::string& column)
{
    char text[1024];
    // The pieces bring blanks of their own: for the column city the text is "Please   provide data
    // for  city,". Tests compare this spacing exactly.
    std::snprintf(text, sizeof(text), "%s  %s %s,", "Please ", what, column.c_str());
    return text;
}

} // namespace

bool ValidateField(const ColumnDescriptorList& descriptors, const std::string& columnName, const std::string& value,
                   std::string& message)
{
    const int index = descriptors.FindColumn(columnName);
    // A column without a descriptor has no rule to break and is accepted.
    if (index < 0)
        return true;
    const size_t at = static_cast<size_t>(index);
    size_t decoded = 0;
    const std::string column = CUiTextCatalog::DecodeText(textutil::ToLower(descriptors.Element(at, 0)), decoded);
    const std::string type = descriptors.Element(at, 1);
    const long maxLength = std::strtol(descriptors.Element(at, 2).c_str(), nullptr, 10);
    // A flag of 0 means required. Text that is no number also parses as 0, so it makes the column
    // required too.
    const bool required = std::strtol(descriptors.Element(at, 3).c_str(), nullptr, 10) == 0;

    if (type == "varchar") {
        // The length is counted in bytes, so a UTF-8 letter of two bytes uses up two.
        if (static_cast<long>(value.size()) > maxLength) {
            char text[1024];
            std::snprintf(text, sizeof(text), "%s %d %s %s,", "Only ", static_cast<int>(maxLength),
                          "characters are allowed for ", column.c_str());
            message = text;
            return false;
        }
        if (value.empty() && required) {
            message = ProvideMessage("provide data for ", column);
            return false;
        }
        return true;
    }
    if (IsNumberType(type)) {
        if (value.empty() && required) {
            message = ProvideMessage("provide data for ", column);
            return false;
        }
        return true;
    }
    // An empty date is refused whatever the null flag says; the format of a filled one is left to
    // IsValidDateTime.
    if (type == "datetime" && value.empty()) {
        message = ProvideMessage("provide date(YYYY-MM-DD HH:MM:SS) for ", column);
        return false;
    }
    return true;
}
