#pragma once

#include "contactio/ContactMapping.h"
#include "contactio/CsvContacts.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace contactio {

enum class FileFormat { VCard, Csv };

// The format a file name's extension names (.vcf, .vcard, .csv, in any case); none for others.
std::optional<FileFormat> FormatFromName(std::string_view path);
// "vcard" or "csv" as a command line gives it; none for others.
std::optional<FileFormat> FormatFromWord(std::string_view word);

// Reading a contact file whole: refused before anything is read when the path is not a regular
// file or the file is larger than the readers take (vcard::Limits().fileBytes).
enum class FileText { Read, NotAFile, TooLarge, Unreadable };
FileText ReadFileText(const std::string& path, std::string& text);

// Every contact of a file: as the format says, or, without one, a vCard when the text starts like
// one and a CSV file otherwise.
ImportRead ReadContactFile(std::string_view text, std::optional<FileFormat> format,
                           const std::vector<HeadingAlias>& aliases);

// Tells the contacts already in a book: the same identifier, or the same first and last name
// (in any case) with one equal phone number (digits and a leading +) or e-mail address (in any
// case); for a contact with neither, the same name as another with neither.
class CDuplicateIndex {
public:
    void Add(const ContactValues& contact);
    bool Contains(const ContactValues& contact) const;

private:
    static std::vector<std::string> Keys(const ContactValues& contact);
    std::set<std::string> m_ids;
    std::set<std::string> m_keys;
};

// The columns a duplicate check reads from the book.
const std::vector<std::string>& DuplicateColumns();

} // namespace contactio
