#pragma once

#include "contactio/ContactMapping.h"

#include <string>
#include <string_view>
#include <vector>

namespace contactio {

// A heading a file may use for a column, besides the ones every reader knows (the column names
// themselves and what other address books write: "First Name", "E-mail Address", "Mobile Phone",
// "Business Phone", …). The program's own export writes its captions, so the caller adds the
// captions of every shipped language.
struct HeadingAlias {
    std::string heading;
    std::string column;
};

// The column captions of every language under a folder of language files
// (<code>/tallowpine_addressbook.ini), as headings a CSV file of the program's own export uses.
std::vector<HeadingAlias> CaptionAliases(const std::string& languageFolder);

// The column a heading stands for; empty when none. Case, blanks and punctuation do not count.
std::string ColumnForHeading(std::string_view heading, const std::vector<HeadingAlias>& aliases);

// Appends a field as RFC 4180 writes it: quoted when it holds the delimiter, a quote or a line
// break, with its quotes doubled, so that every value reads back as the same value.
void AppendCsvField(std::string& out, const std::string& value, const std::string& delimiter);

// The fields of a CSV text (RFC 4180: quoted fields with doubled quotes and line breaks inside),
// split at the delimiter; each record with the line it starts on. An unterminated quote ends the
// text: that record is returned with unterminated set.
struct CsvRecord {
    std::vector<std::string> fields;
    size_t line = 0;
    bool unterminated = false;
};
std::vector<CsvRecord> SplitCsv(std::string_view text, char delimiter);

// The delimiter of a heading line: the one of comma, semicolon and tab found most often outside quotes.
char GuessDelimiter(std::string_view text);

// Every row of a CSV file of contacts under its heading line (UTF-8 with or without a byte-order
// mark; text that is not UTF-8 is read as Windows-1252, as older spreadsheet programs write it).
// Values under unknown headings go into Notes; a row that cannot be stored whole is refused whole.
// A file larger than maxBytes, or whose headings name no known column, is not read.
ImportRead ReadCsvContacts(std::string_view text, const std::vector<HeadingAlias>& aliases,
                           size_t maxBytes = size_t{256} << 20);

} // namespace contactio
