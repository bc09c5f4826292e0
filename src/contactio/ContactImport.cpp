/*
 * Determines the format of a contact file, loads its text within a size limit, passes it to the
 * vCard or CSV reader, and recognises contacts already known. ReadContactFile judges the format
 * from the text when the caller gives none. CDuplicateIndex reduces each contact to string keys;
 * Add and Contains both build them through Keys, so a change there affects stored and queried
 * contacts alike.
 */
#include "contactio/ContactImport.h"

#include <algorithm>
#include <boost/filesystem.hpp>
#include <fstream>
#include <cctype>

namespace contactio {

namespace {

// Keeps the digits and a plus sign that comes before them: "+49 (30) 12-3" becomes "+4930123".
// Text without either gives an empty string, which Keys skips.
std::string Phone(const std::string& number)
{
    std::string out;
    for (char c : number)
        if (std::isdigit(static_cast<unsigned char>(c)) || (c == '+' && out.empty()))
            out += c;
    return out;
}

} // namespace

std::optional<FileFormat> FormatFromName(std::string_view path)
{
    // The last dot of the whole path counts, so "a.b/contacts" yields the extension "b/contacts"
    // and no format.
    const size_t dot = path.find_last_of('.');
    if (dot == std::string_view::npos)
        return std::nullopt;
    const std::string extension = LowerText(path.substr(dot + 1));
    if (extension == "vcf" || extension == "vcard")
        return FileFormat::VCard;
    if (extension == "csv")
        return FileFormat::Csv;
    return std::nullopt;
}

std::optional<FileFormat> FormatFromWord(std::string_view word)
{
    const std::string lower = LowerText(word);
    if (lower == "vcard" || lower == "vcf")
        return FileFormat::VCard;
    if (lower == "csv")
        return FileFormat::Csv;
    return std::nullopt;
}

FileText ReadFileText(const std::string& path, std::string& text)
{
    boost::system::error_code kind;
    // With the error code, a missing path gives NotAFile instead of an exception.
    if (!boost::filesystem::is_regular_file(path, kind))
        return FileText::NotAFile;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return FileText::Unreadable;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0 || static_cast<unsigned long long>(size) > vcard::Limits().fileBytes)
        return FileText::TooLarge;
    in.seekg(0, std::ios::beg);
    text.assign(static_cast<size_t>(size), '\0');
    // A file that shrank after it was measured ends as Unreadable with text partly filled; use
    // text only after Read.
    return in.read(text.data(), size) ? FileText::Read : FileText::Unreadable;
}

ImportRead ReadContactFile(std::string_view text, std::optional<FileFormat> format,
                           const std::vector<HeadingAlias>& aliases)
{
    if (!format)
        format = vcard::LooksLikeVCard(text) ? FileFormat::VCard : FileFormat::Csv;
    // Blank text above the size limit is not called empty but goes on to the reader.
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos && text.size() <= vcard::Limits().fileBytes) {
        ImportRead empty;
        empty.failure = "The file is empty.";
        return empty;
    }
    return *format == FileFormat::VCard ? ReadVCards(text) : ReadCsvContacts(text, aliases);
}

const std::vector<std::string>& DuplicateColumns()
{
    // These are the columns that Keys, Add and Contains look up; a column added there belongs here
    // too.
    static const std::vector<std::string> columns = {"CLSID",      "firstName", "lastName",    "mobile",
                                                     "comp_phone", "comp_Mobile", "email", "comp_Email"};
    return columns;
}

std::vector<std::string> CDuplicateIndex::Keys(const ContactValues& contact)
{
    // The separator keeps "ab" + "c" apart from "a" + "bc".
    const std::string name = LowerText(ValueOf(contact, "firstName")) + '\x1f' + LowerText(ValueOf(contact, "lastName")) + '\x1f';
    std::vector<std::string> keys;
    // The key leaves out the column, so a mobile number in one contact meets the same number under
    // comp_phone in another.
    for (const char* column : {"mobile", "comp_phone", "comp_Mobile"}) {
        const std::string phone = Phone(ValueOf(contact, column));
        if (!phone.empty())
            keys.push_back(name + "tel:" + phone);
    }
    for (const char* column : {"email", "comp_Email"}) {
        const std::string mail = LowerText(ValueOf(contact, column));
        if (!mail.empty())
            keys.push_back(name + "mail:" + mail);
    }
    // Without a phone number or an e-mail address, the name alone: it meets only others without.
    if (keys.empty())
        keys.push_back(name + "none");
    return keys;
}

void CDuplicateIndex::Add(const ContactValues& contact)
{
    const std::string id = LowerText(ValueOf(contact, "CLSID"));
    if (!id.empty())
        m_ids.insert(id);
    for (std::string& key : Keys(contact))
        m_keys.insert(std::move(key));
}

bool CDuplicateIndex::Contains(const ContactValues& contact) const
{
    const std::string id = LowerText(ValueOf(contact, "CLSID"));
    if (!id.empty() && m_ids.count(id))
        return true;
    // Reached also when both contacts carry different identifiers: one shared key is still enough
    // for a match.
    const std::vector<std::string> keys = Keys(contact);
    return std::any_of(keys.begin(), keys.end(), [this](const std::string& key) { return m_keys.count(key) > 0; });
}

} // namespace contactio
