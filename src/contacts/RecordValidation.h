#pragma once

#include <string>

class ColumnDescriptorList;

// True when the text is a date and time as the record editor accepts it: a four-digit year, a
// month as two digits or an English month name, a day that month has (Gregorian leap years), a
// blank and a 24-hour time.
bool IsValidDateTime(const std::string& text);

// A date and time as the table stores it: a date alone ("YYYY-MM-DD") gets the time 00:00:00; any
// other text is given back as it is (blanks at either end removed).
std::string StoredDateTime(const std::string& text);

// The shape of an e-mail address: x@y.z, without blanks (one "@", a dot in the part after it with
// text on both sides).
bool IsEmailShape(const std::string& text);
// The characters of a phone number: digits, "+", "-", "(", ")", "/" and blanks, with a digit.
bool IsPhoneShape(const std::string& text);

// Checks an editor value against its column's descriptor (length of varchar columns, required
// columns, required date-time columns not empty; e-mail and phone columns, when given, in their
// shapes). False with the message when the value is refused; a
// column without a descriptor is accepted.
[[nodiscard]] bool ValidateField(const ColumnDescriptorList& descriptors, const std::string& columnName,
                                 const std::string& value, std::string& message);
