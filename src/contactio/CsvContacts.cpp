/*
 * Reads contacts from CSV text whose first line names the fields, and quotes single fields for
 * writing. ReadCsvContacts brings the text to UTF-8, guesses the delimiter from the first line,
 * splits everything into records and maps each heading to a column once. The rows then follow that
 * list by position, and values without a column are added to the notes before FitContact makes the
 * final check. Trouble with the file as a whole sets failure and ends the read, while trouble with
 * a row refuses only that row. CaptionAliases collects the headings of the program's own
 * languages, which take precedence over the built-in ones.
 */
#include "contactio/CsvContacts.h"

#include "config/CIniFileAccess.h"
#include "config/CUiTextCatalog.h"
#include "security/Base64.h"

#include <boost/filesystem.hpp>

#include <algorithm>
#include <cctype>

namespace contactio {

namespace {

// Lower-case ASCII letters and digits, and every byte of a non-ASCII character; the rest dropped.
std::string Normal(std::string_view text)
{
    // "E-mail 1 - Value" becomes "email1value", so spelling, blanks and punctuation do not matter
    // when headings are compared. Bytes of non-ASCII characters stay, as a caption in another
    // script would otherwise shrink to nothing.
    std::string out;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80)
            out += c;
        else if (std::isalnum(byte))
            out += static_cast<char>(std::tolower(byte));
    }
    return out;
}

// The heading must be written in the form Normal produces, since ColumnForHeading compares it as
// it stands: an entry "First Name" would never match.
struct Known {
    const char* heading;
    const char* column;
};

// What other address books and spreadsheets call the columns (normalised as above).
const Known kKnown[] = {
    {"firstname", "firstName"}, {"givenname", "firstName"}, {"first", "firstName"}, {"forename", "firstName"},
    {"lastname", "lastName"}, {"familyname", "lastName"}, {"surname", "lastName"}, {"last", "lastName"},
    {"mobilephone", "mobile"}, {"mobile", "mobile"}, {"cellphone", "mobile"}, {"cell", "mobile"},
    {"mobilenumber", "mobile"}, {"phone", "mobile"}, {"phonenumber", "mobile"}, {"phone1value", "mobile"},
    {"emailaddress", "email"}, {"email", "email"}, {"homeemail", "email"}, {"personalemail", "email"},
    {"email1value", "email"}, {"primaryemail", "email"},
    {"businessemail", "comp_Email"}, {"workemail", "comp_Email"},
    {"businessphone", "comp_phone"}, {"workphone", "comp_phone"}, {"officephone", "comp_phone"},
    {"companyphone", "comp_phone"}, {"companymainphone", "comp_phone"},
    {"businessmobile", "comp_Mobile"}, {"workmobile", "comp_Mobile"}, {"businesscellphone", "comp_Mobile"},
    {"company", "company"}, {"organization", "company"}, {"organisation", "company"},
    {"companyname", "company"}, {"organization1name", "company"},
    {"jobtitle", "comp_job_title"}, {"title", "comp_job_title"}, {"position", "comp_job_title"},
    {"organization1title", "comp_job_title"},
    {"notes", "Notes"}, {"note", "Notes"}, {"comments", "Notes"},
    {"birthday", "birthday"}, {"birthdate", "birthday"}, {"dateofbirth", "birthday"}, {"bday", "birthday"},
    {"homestreet", "street"}, {"street", "street"}, {"streetaddress", "street"}, {"homeaddress", "street"},
    {"homecity", "city"}, {"city", "city"},
    {"homepostalcode", "postalCode"}, {"postalcode", "postalCode"}, {"zip", "postalCode"},
    {"zipcode", "postalCode"}, {"postcode", "postalCode"}, {"homezip", "postalCode"},
    {"homestate", "address"}, {"state", "address"}, {"region", "address"}, {"homecountry", "address"},
    {"homecountryregion", "address"}, {"country", "address"}, {"countryregion", "address"},
    {"businessstreet", "comp_street"}, {"workstreet", "comp_street"},
    {"businesscity", "comp_city"}, {"workcity", "comp_city"},
    {"businesspostalcode", "comp_postalcode"}, {"workpostalcode", "comp_postalcode"},
    {"businesszip", "comp_postalcode"},
    {"businesscountry", "comp_country"}, {"businesscountryregion", "comp_country"},
    {"workcountry", "comp_country"},
    {"webpage", "comp_Web"}, {"website", "comp_Web"}, {"web", "comp_Web"}, {"url", "comp_Web"},
    {"businesswebpage", "comp_Web"},
    {"uid", "CLSID"},
};

// Columns a file never sets: the owner is the importing account, the rest is the program's own.
bool Ignored(const std::string& column)
{
    return column == "user_id" || column == "gui_attribute" || column == "server_cfg_file";
}

// Windows-1252 to UTF-8 (the bytes 0x80-0x9F that it defines differently from Latin-1 included).
std::string Windows1252ToUtf8(std::string_view text)
{
    static const char32_t kHigh[32] = {0x20AC, 0x81,   0x201A, 0x192,  0x201E, 0x2026, 0x2020, 0x2021,
                                       0x2C6,  0x2030, 0x160,  0x2039, 0x152,  0x8D,   0x17D,  0x8F,
                                       0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                       0x2DC,  0x2122, 0x161,  0x203A, 0x153,  0x9D,   0x17E,  0x178};
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // The table covers only 0x80 to 0x9F; every other byte already equals its code point, as
        // in Latin-1. Byte 0x80 becomes U+20AC and is written as E2 82 AC, byte 0xE9 becomes C3
        // A9.
        const char32_t code = byte >= 0x80 && byte < 0xA0 ? kHigh[byte - 0x80] : byte;
        // Three lengths are enough, because the largest code in the table, 0x2122, still fits into
        // three bytes.
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return out;
}

} // namespace

void AppendCsvField(std::string& out, const std::string& value, const std::string& delimiter)
{
    // An empty delimiter is left out of the search, since find would report it in every value and
    // everything would be quoted. The caller writes the delimiters between fields itself.
    const bool needsQuotes = (!delimiter.empty() && value.find(delimiter) != std::string::npos) ||
                             value.find_first_of("\"\r\n") != std::string::npos;
    if (!needsQuotes) {
        out += value;
        return;
    }
    out += '"';
    // Quotes are doubled within the quoted field: say "hi" is written as "say ""hi""". SplitCsv
    // turns them back.
    for (char c : value) {
        out += c;
        if (c == '"')
            out += '"';
    }
    out += '"';
}


// The first match wins, in the order of the caller's aliases, the table's own column names and the
// built-in list. An empty result means an unknown heading, whose values ReadCsvContacts puts into
// the notes.
std::string ColumnForHeading(std::string_view heading, const std::vector<HeadingAlias>& aliases)
{
    const std::string normal = Normal(heading);
    // A heading of punctuation alone normalises to nothing and would otherwise match an alias that
    // does so too.
    if (normal.empty())
        return std::string();
    for (const HeadingAlias& alias : aliases)
        if (Normal(alias.heading) == normal)
            return alias.column;
    for (const ColumnLimit& column : ImportedColumns())
        if (Normal(column.column) == normal)
            return column.column;
    // These two are not in ImportedColumns, which lists only text columns with a size to check, so
    // they are matched here.
    if (normal == "clsid" || normal == "userimage")
        return normal == "clsid" ? "CLSID" : "user_image";
    for (const Known& known : kKnown)
        if (normal == known.heading)
            return known.column;
    return std::string();
}

char GuessDelimiter(std::string_view text)
{
    size_t comma = 0, semicolon = 0, tab = 0;
    bool quoted = false;
    for (char c : text) {
        // Delimiters and line breaks within quotes do not count. A doubled quote switches the
        // state twice and so leaves it as it was.
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && (c == '\n' || c == '\r'))
            break;
        else if (!quoted)
            comma += c == ',', semicolon += c == ';', tab += c == '\t';
    }
    // A comma wins a tie with either of the others, and a semicolon wins one with a tab. "a;b;c"
    // gives 2 against 0 and so a semicolon; a line without any of the three falls back to the
    // comma.
    if (semicolon > comma && semicolon >= tab)
        return ';';
    if (tab > comma && tab > semicolon)
        return '\t';
    return ',';
}

// Walks the text once, with one pass of the outer loop for each record and one of the inner loop
// for each field. A record keeps the line it starts on, even when quoted line breaks stretch it
// over several.
std::vector<CsvRecord> SplitCsv(std::string_view text, char delimiter)
{
    std::vector<CsvRecord> records;
    size_t i = 0;
    size_t line = 1;
    while (i < text.size()) {
        CsvRecord record;
        record.line = line;
        std::string field;
        bool done = false;
        while (!done) {
            // A quote opens a quoted field only as its first character; later in an unquoted field
            // it is ordinary text.
            if (i < text.size() && text[i] == '"') {
                // A quoted field: up to the closing quote; "" is a quote; line breaks are kept.
                ++i;
                bool closed = false;
                while (i < text.size()) {
                    const char c = text[i++];
                    if (c == '"') {
                        // Looks one character ahead, as only the next one tells a doubled quote
                        // from the closing one.
                        if (i < text.size() && text[i] == '"') {
                            field += '"';
                            ++i;
                            continue;
                        }
                        closed = true;
                        break;
                    }
                    // Counting line feeds alone makes a CRLF within quotes one line.
                    if (c == '\n')
                        ++line;
                    field += c;
                }
                // The open field has swallowed the rest of the text, so nothing is left to split.
                // The record is marked and returned as the last one.
                if (!closed) {
                    record.unterminated = true;
                    record.fields.push_back(std::move(field));
                    records.push_back(std::move(record));
                    return records;
                }
            }
            // The unquoted rest of the field, up to the delimiter or the end of the line.
            while (i < text.size() && text[i] != delimiter && text[i] != '\n' && text[i] != '\r')
                field += text[i++];
            // Text between a closing quote and the delimiter has been added to the field, so "a"b
            // reads as ab.
            record.fields.push_back(std::move(field));
            field.clear();
            // After a delimiter one more field is due even at the end of the text, so "a," gives
            // two fields, the second one empty.
            if (i < text.size() && text[i] == delimiter) {
                ++i;
                continue;
            }
            // Takes CR, LF or the pair as a single line end, so the line is counted once in each
            // case.
            if (i < text.size() && text[i] == '\r')
                ++i;
            if (i < text.size() && text[i] == '\n')
                ++i;
            ++line;
            done = true;
        }
        // A blank line is no record.
        if (!(record.fields.size() == 1 && TrimmedText(record.fields[0]).empty()))
            records.push_back(std::move(record));
    }
    return records;
}

ImportRead ReadCsvContacts(std::string_view text, const std::vector<HeadingAlias>& aliases, size_t maxBytes)
{
    ImportRead read;
    // Measures the text as it came in, before a conversion can lengthen it; the shift by 20 turns
    // bytes into whole megabytes for the message.
    if (text.size() > maxBytes) {
        read.failure = "The file is larger than " + std::to_string(maxBytes >> 20) + " MB and was not read.";
        return read;
    }
    // Normal keeps bytes of 0x80 and above, so a byte order mark left in place would become part
    // of the first heading and stop it from matching.
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    // Declared outside the block because text becomes a view of it and is used until the records
    // are split.
    std::string converted;
    if (!vcard::ValidUtf8(text)) {
        converted = Windows1252ToUtf8(text);
        text = converted;
    }
    if (text.find('\0') != std::string_view::npos) {
        read.failure = "The file is neither a vCard nor a CSV file (it holds binary data).";
        return read;
    }
    const std::vector<CsvRecord> records = SplitCsv(text, GuessDelimiter(text));
    if (records.empty()) {
        read.failure = "The file is empty.";
        return read;
    }
    const CsvRecord& headings = records.front();
    std::vector<std::string> columns;
    size_t known = 0;
    for (const std::string& heading : headings.fields) {
        // The list runs parallel to the heading fields, with an empty name for an unknown heading,
        // so a row's field f belongs to columns[f].
        std::string column = ColumnForHeading(heading, aliases);
        known += !column.empty();
        columns.push_back(std::move(column));
    }
    if (known == 0 || headings.unterminated) {
        read.failure = "The file is neither a vCard nor a CSV file whose first line names contact fields "
                       "(such as First Name, Last Name, E-mail Address).";
        return read;
    }
    for (size_t r = 1; r < records.size(); ++r) {
        const CsvRecord& record = records[r];
        // SplitCsv stops at such a record, so it can only be the last.
        if (record.unterminated) {
            read.refused.push_back({record.line, "a quoted field is not closed before the end of the file"});
            continue;
        }
        // A field beyond the headings has no entry in columns, so the row is refused instead of
        // guessing where it shifted. A shorter row is accepted, and its missing fields count as
        // empty.
        if (record.fields.size() > headings.fields.size()) {
            read.refused.push_back({record.line, "the row has " + std::to_string(record.fields.size()) +
                                                     " fields and the heading line " +
                                                     std::to_string(headings.fields.size())});
            continue;
        }
        // A row of delimiters alone, as spreadsheets leave below the data, is passed over without
        // a refusal.
        if (std::all_of(record.fields.begin(), record.fields.end(),
                        [](const std::string& field) { return TrimmedText(field).empty(); }))
            continue;
        ImportedContact contact;
        contact.line = record.line;
        std::vector<std::string> extras;
        std::string reason;
        for (size_t f = 0; f < record.fields.size() && reason.empty(); ++f) {
            const std::string& column = columns[f];
            // Notes keep their blanks and line breaks at both ends; every other value is trimmed.
            std::string value = column == "Notes" ? record.fields[f] : TrimmedText(record.fields[f]);
            if (value.empty() || Ignored(column))
                continue;
            if (column.empty()) {
                extras.push_back(TrimmedText(headings.fields[f]) + ": " + value);
            } else if (column == "user_image") {
                // Data that does not decode to a JPEG leaves a remark in the notes, and the rest
                // of the row is still imported.
                const std::string bytes = base64::Decode(value);
                if (IsJpeg(bytes))
                    contact.values[column] = bytes;
                else
                    extras.push_back(TrimmedText(headings.fields[f]) + ": a picture that could not be read");
            } else if (column == "birthday") {
                const std::string stored = StoredBirthday(value);
                if (stored.empty())
                    extras.push_back(TrimmedText(headings.fields[f]) + ": " + value);
                else
                    contact.values[column] = stored;
            } else {
                // The index operator creates the column empty on first use. A "State" of Ohio and
                // a "Country" of USA give "Ohio, USA" in address. For other columns the first
                // filled heading wins: with both "Mobile" and "Phone" in a row, the second goes to
                // the notes.
                std::string& slot = contact.values[column];
                // Several headings for the rest of an address (region, country) are joined.
                if (!slot.empty() && column == "address")
                    slot += ", " + value;
                else if (!slot.empty())
                    extras.push_back(TrimmedText(headings.fields[f]) + ": " + value);
                else
                    slot = value;
            }
        }
        // Done before FitContact, so that the added lines count towards the limit of Notes.
        if (!extras.empty()) {
            std::string notes = contact.values["Notes"];
            if (!notes.empty())
                notes += "\n\n";
            notes += kAlsoInCardLine;
            for (const std::string& extra : extras)
                notes += "\n" + extra;
            contact.values["Notes"] = notes;
        }
        if (!FitContact(contact.values, reason)) {
            read.refused.push_back({record.line, reason});
            continue;
        }
        read.contacts.push_back(std::move(contact));
    }
    return read;
}

// Gathers the captions from each language's folder, so that a file with headings in one of those
// languages is recognised whichever language is in use. Errors go to an error code instead of an
// exception: a folder that cannot be opened gives an empty list, and the built-in headings still
// work.
std::vector<HeadingAlias> CaptionAliases(const std::string& languageFolder)
{
    std::vector<HeadingAlias> aliases;
    boost::system::error_code failure;
    const CIniFileAccess& ini = CIniFileAccess::GetInstance();
    for (boost::filesystem::directory_iterator entry(languageFolder, failure), end; !failure && entry != end;
         entry.increment(failure)) {
        const boost::filesystem::path file = entry->path() / "tallowpine_addressbook.ini";
        if (!boost::filesystem::is_regular_file(file, failure))
            continue;
        // The two columns that ImportedColumns leaves out have captions as well and are added by
        // hand.
        std::vector<std::string> columns = {"CLSID", "user_image"};
        for (const ColumnLimit& limit : ImportedColumns())
            columns.emplace_back(limit.column);
        for (const std::string& column : columns) {
            const std::string caption = ini.ReadValue(file.string(), CUiTextCatalog::kDbSection, column);
            // A language without a caption for a column adds no alias for it.
            if (IsIniFailure(caption) || caption.empty())
                continue;
            size_t decoded = 0;
            aliases.push_back({CUiTextCatalog::DecodeText(caption, decoded), column});
        }
    }
    return aliases;
}

} // namespace contactio
