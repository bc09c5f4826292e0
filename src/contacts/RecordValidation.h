#pragma once

#include <string>

class ColumnDescriptorList;

// True when the text is a date and time as the record editor accepts it: a four-digit year, a
// month as two digits or an English month name, a day that month has (Gregorian leap years), a
// blank and a 24-hour time.
bool IsValidDateTime(const std::string& text);

// The local time as "%Y-%m-%d %H:%M:%S" (24-hour clock).
std::string CurrentDateTimeText();

// Checks an editor value against its column's descriptor (length of varchar columns, required
// columns, date-time columns never empty). False with the message when the value is refused; a
// column without a descriptor is accepted.
[[nodiscard]] bool ValidateField(const ColumnDescriptorList& descriptors, const std::string& columnName,
                                 const std::string& value, std::string& message);
