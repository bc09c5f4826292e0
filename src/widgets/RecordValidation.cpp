#include "widgets/RecordValidation.h"

#include <ctime>
#include <regex>

bool IsValidDateTime(const std::string& text)
{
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
