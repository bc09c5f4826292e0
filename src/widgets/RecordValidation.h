#pragma once

#include <string>

// True when the text is a date and time as the record editor accepts it: a four-digit year, a
// month as two digits or an English month name, a day 00-39, a blank and a 24-hour time.
bool IsValidDateTime(const std::string& text);

// The local time as "%Y-%m-%d %I:%M:%S".
std::string CurrentDateTimeText();
