/*
 * Maps contacts between column values and vCards in both directions. ReadVCards parses a text into
 * cards, and ContactFromCard feeds the properties of each one through a CardReader, which fills
 * free columns and collects what fits in none as extras. The FN property and the extras wait until
 * the last property has been read, because both depend on which columns are filled by then.
 * FitContact then settles line breaks, the first name and the sizes, and a reason set on the way
 * refuses the card whole. CardFromContact goes the other way, with property types chosen so that
 * CardReader puts the values back into the same columns.
 */
#include "contactio/ContactMapping.h"

#include "security/Base64.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace contactio {

namespace {

// Only the text is lowered, so the prefix must be given in lower case: a prefix "TEL:" would never
// match.
bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && LowerText(text.substr(0, prefix.size())) == prefix;
}

// Joins the non-empty parts.
std::string Join(const std::vector<std::string>& parts, const char* separator)
{
    std::string out;
    for (const std::string& part : parts) {
        if (part.empty())
            continue;
        // The separator is added only once something stands before it, so {"", "Main St"} gives
        // "Main St" without a leading comma.
        if (!out.empty())
            out += separator;
        out += part;
    }
    return out;
}

// Wants 36 characters with dashes at 8, 13, 18 and 23 and hexadecimal digits elsewhere. Braces
// around the identifier make it too long, so the caller takes them off first.
bool UuidShaped(std::string_view text)
{
    if (text.size() != 36)
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i])))
            return false;
    }
    return true;
}

// Base64 without the blanks that some writers leave in it; empty when it is not Base64.
std::string DecodeBase64(std::string_view text)
{
    std::string compact;
    compact.reserve(text.size());
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        // One foreign character empties the whole result instead of being skipped. The "-" and "_"
        // of the URL-safe alphabet count as foreign too.
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '/' && c != '=')
            return std::string();
        compact += c;
    }
    return base64::Decode(compact);
}

// A label for a property that no column holds: its name and its types.
std::string Label(const vcard::Property& property)
{
    // A TEL with the types HOME and FAX becomes "TEL (home,fax)". ContactFromCard compares whole
    // lines that start with this label against the notes of an earlier import, so a changed format
    // would make it list old entries again.
    std::string types;
    for (const vcard::Parameter& parameter : property.parameters)
        if (parameter.name == "TYPE")
            for (const std::string& value : parameter.values)
                types += (types.empty() ? "" : ",") + LowerText(value);
    return types.empty() ? property.name : property.name + " (" + types + ")";
}

// Properties that describe the file rather than the person: nothing of the user's is lost without them.
bool Bookkeeping(const std::string& name)
{
    // The comparison is exact and in upper case. Take asks only about names it has no branch for,
    // and a name listed here is dropped without a line in Notes.
    static const char* const names[] = {"PRODID", "REV", "KIND", "SOURCE", "CLIENTPIDMAP", "X-ABLABEL",
                                        "X-ABUID", "NAME", "PROFILE", "MAILER", "SORT-STRING", "X-PHONETIC-FIRST-NAME"};
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// A telephone number from a text value or, with VALUE=uri, a tel: URI ("tel:+1-555-0100;ext=12").
std::string PhoneNumber(const vcard::Property& property)
{
    std::string value = property.value;
    if (LowerText(property.Param("VALUE")) == "uri" && StartsWithNoCase(value, "tel:")) {
        value = value.substr(4);
        // LowerText keeps the length, so a position found in the lowered copy is valid in the
        // value itself.
        const size_t extension = LowerText(value).find(";ext=");
        std::string rest;
        // With "+1-555-0100;ext=12" the mark is found at 11 and the extension starts at 16. No
        // further ";" follows, so the count comes out huge and substr stops at the end of the
        // text. The result is "+1-555-0100 ext. 12"; other parameters of the URI are dropped.
        if (extension != std::string::npos)
            rest = " ext. " + value.substr(extension + 5, value.find(';', extension + 5) - (extension + 5));
        value = value.substr(0, value.find(';')) + rest;
        return TrimmedText(value);
    }
    return TrimmedText(vcard::Unescape(value));
}

// Works on the caller's contact through a reference, so the contact must outlive it. Properties
// come in card order and the first one to claim a column keeps it. A reason that is not empty
// tells ContactFromCard to give up the card.
struct CardReader {
    ContactValues& contact;
    std::vector<std::string> extras;
    std::string reason;

    bool Free(const char* column) const { return ValueOf(contact, column).empty(); }

    // Fills a column once and never overwrites it: a second TITLE becomes the extra "TITLE: ..."
    // instead. An empty value is dropped, so it neither takes the column nor leaves a line in
    // Notes.
    void Put(const char* column, const std::string& value, const vcard::Property& property)
    {
        if (value.empty())
            return;
        if (Free(column))
            contact[column] = value;
        else
            Extra(property, value);
    }

    void Extra(const vcard::Property& property, const std::string& text)
    {
        if (!text.empty())
            extras.push_back(Label(property) + ": " + text);
    }

    void Address(const vcard::Property& property)
    {
        std::vector<std::string> parts = vcard::Components(property.value);
        // Pads a short value with empty strings, so that the indexes 0 to 6 below exist however
        // few components the card gives.
        parts.resize(7);
        // post office box; extended address; street; locality; region; postal code; country
        const std::string street = Join({parts[2], parts[1], parts[0]}, ", ");
        const bool work = property.HasType("work");
        const char* const streetColumn = work ? "comp_street" : "street";
        const char* const cityColumn = work ? "comp_city" : "city";
        const char* const postalColumn = work ? "comp_postalcode" : "postalCode";
        const char* const restColumn = work ? "comp_country" : "address";
        // Region and country share one column: "Bavaria" and "Germany" become "Bavaria, Germany".
        const std::string rest = Join({parts[4], parts[6]}, ", ");
        // An address is stored whole or not at all. If one of its four columns is taken, the
        // complete address goes to the extras, as filling only the free columns would mix the
        // parts of two addresses.
        if (!Free(streetColumn) || !Free(cityColumn) || !Free(postalColumn) || !Free(restColumn)) {
            Extra(property, Join({street, parts[3], parts[5], rest}, ", "));
            return;
        }
        if (!street.empty())
            contact[streetColumn] = street;
        if (!parts[3].empty())
            contact[cityColumn] = parts[3];
        if (!parts[5].empty())
            contact[postalColumn] = parts[5];
        if (!rest.empty())
            contact[restColumn] = rest;
    }

    void Telephone(const vcard::Property& property)
    {
        const std::string number = PhoneNumber(property);
        const bool work = property.HasType("work");
        const bool cell = property.HasType("cell");
        // Tells a bare TEL, which is taken as a mobile number, from one whose types say something
        // else. A number typed only "pref", for example, is neither cell nor voice and goes to the
        // extras.
        const bool typed = property.HasParam("TYPE");
        const bool otherKind = property.HasType("fax") || property.HasType("pager") || property.HasType("home") ||
                               property.HasType("text") || property.HasType("video") ||
                               property.HasType("textphone");
        // The order matters: work with cell must be tested before work alone. "work,voice" goes to
        // comp_phone, "home,cell" to mobile because cell outweighs home there, and "work,fax" or
        // "home,voice" to the extras.
        if (work && cell)
            Put("comp_Mobile", number, property);
        else if (work && !otherKind)
            Put("comp_phone", number, property);
        else if (cell || (!typed) || (!otherKind && property.HasType("voice")))
            Put("mobile", number, property);
        else
            Extra(property, number);
    }

    void Mail(const vcard::Property& property)
    {
        const std::string address = TrimmedText(vcard::Unescape(property.value));
        // An address without a type takes the email column while that is free. A home address that
        // comes later in the card then finds it filled, and Put moves it to the extras.
        if (property.HasType("work"))
            Put("comp_Email", address, property);
        else if (property.HasType("home") || Free("email"))
            Put("email", address, property);
        else
            Extra(property, address);
    }

    // Finds the picture either in a data: URI or inline with an ENCODING parameter. Other forms
    // leave the bytes empty and end in the extras, so a picture that cannot be read does not cost
    // the user the contact; only one that is too large does.
    void Photo(const vcard::Property& property)
    {
        std::string bytes;
        const std::string& value = property.value;
        if (StartsWithNoCase(value, "data:")) {
            const size_t comma = value.find(',');
            // The part before the comma names the encoding. A data URI without ";base64" is not
            // decoded and counts as unreadable.
            if (comma != std::string::npos && LowerText(value.substr(0, comma)).find(";base64") != std::string::npos)
                bytes = DecodeBase64(std::string_view(value).substr(comma + 1));
        } else {
            const std::string encoding = LowerText(property.Param("ENCODING"));
            if (encoding == "b" || encoding == "base64")
                bytes = DecodeBase64(value);
        }
        if (bytes.empty()) {
            // A picture given as a web link is not fetched; the link itself is kept as text.
            Extra(property, StartsWithNoCase(value, "http") ? TrimmedText(value) : "a picture that could not be read");
            return;
        }
        if (!IsJpeg(bytes)) {
            Extra(property, "a picture that is not a JPEG was not imported");
            return;
        }
        if (bytes.size() > kPhotoBytes) {
            // Sets the reason instead of adding an extra, which makes ContactFromCard refuse the
            // whole card. The limit is one byte less than 16 MB, and the check runs before the
            // column is looked at.
            reason = "the photo is larger than 16 MB";
            return;
        }
        if (Free("user_image"))
            contact["user_image"] = std::move(bytes);
        else
            Extra(property, "a further picture was not imported");
    }

    void Birthday(const vcard::Property& property)
    {
        // A date that StoredBirthday cannot read, such as "--0412" without a year, is kept as text
        // in the extras, as is a second birthday.
        const std::string stored = StoredBirthday(TrimmedText(property.value));
        if (stored.empty() || !Free("birthday"))
            Extra(property, TrimmedText(vcard::Unescape(property.value)));
        else
            contact["birthday"] = stored;
    }

    // Sends one property to its column by its exact upper-case name. A name without a branch
    // becomes an extra unless Bookkeeping lists it, so a new branch here also takes that property
    // out of the notes.
    void Take(const vcard::Property& property)
    {
        const std::string& name = property.name;
        if (name == "N") {
            std::vector<std::string> parts = vcard::Components(property.value);
            // The components are family name, given name, middle names, prefix and suffix. Padding
            // to five makes the indexes valid when the card gives fewer.
            parts.resize(5);
            // A further N is not merged into the first: it goes to the extras as one line.
            if (!Free("firstName") || !Free("lastName")) {
                Extra(property, Join(parts, " "));
                return;
            }
            if (!parts[1].empty())
                contact["firstName"] = TrimmedText(parts[1]);
            if (!parts[0].empty())
                contact["lastName"] = TrimmedText(parts[0]);
            // "Doe;Jane;Ann;Dr.;PhD" leaves "Dr. Ann PhD" here, in the order in which the parts
            // are spoken.
            const std::string other = Join({parts[3], parts[2], parts[4]}, " ");
            if (!other.empty())
                extras.push_back("N (prefix, middle and suffix): " + other);
        } else if (name == "FN") {
            // Read after the others (see ContactFromCard); kept only when N gave no name.
        } else if (name == "ADR") {
            Address(property);
        } else if (name == "TEL") {
            Telephone(property);
        } else if (name == "EMAIL") {
            Mail(property);
        } else if (name == "ORG") {
            std::vector<std::string> parts = vcard::Components(property.value);
            // The erase below needs at least one element.
            if (parts.empty())
                return;
            // Only the first component is the company: "Acme;Sales;East" gives "Acme" and the
            // extra "ORG (units): Sales, East".
            Put("company", TrimmedText(parts[0]), property);
            parts.erase(parts.begin());
            if (!Join(parts, ", ").empty())
                extras.push_back("ORG (units): " + Join(parts, ", "));
        } else if (name == "TITLE") {
            Put("comp_job_title", TrimmedText(vcard::Unescape(property.value)), property);
        } else if (name == "URL") {
            Put("comp_Web", TrimmedText(vcard::Unescape(property.value)), property);
        } else if (name == "NOTE") {
            const std::string note = vcard::Unescape(property.value);
            const std::string before = ValueOf(contact, "Notes");
            // Several NOTE properties are joined by a line feed in one column, unlike the other
            // columns, where a second value becomes an extra.
            contact["Notes"] = before.empty() ? note : before + "\n" + note;
        } else if (name == "BDAY") {
            Birthday(property);
        } else if (name == "PHOTO") {
            Photo(property);
        } else if (name == "UID") {
            std::string uid = TrimmedText(vcard::Unescape(property.value));
            if (StartsWithNoCase(uid, "urn:uuid:"))
                uid = uid.substr(9);
            // The first identifier wins; a further UID is dropped without a line in Notes.
            if (!uid.empty() && Free("CLSID"))
                contact["CLSID"] = uid;
        } else if (!Bookkeeping(name)) {
            std::string text = vcard::Unescape(property.value);
            // These two hold lists, so their items are split and joined again with a comma and a
            // blank.
            if (name == "CATEGORIES" || name == "NICKNAME")
                text = Join(vcard::ListItems(property.value), ", ");
            Extra(property, TrimmedText(text));
        }
    }
};

// Takes the raw column value and escapes it here, so callers must not escape it first. An empty
// column writes no line at all.
void AddText(std::string& out, const char* name, const std::vector<vcard::Parameter>& parameters,
             const std::string& text)
{
    if (!text.empty())
        vcard::AppendLine(out, name, parameters, vcard::Escape(text));
}

vcard::Parameter Types(std::initializer_list<const char*> types)
{
    vcard::Parameter parameter{"TYPE", {}};
    for (const char* type : types)
        parameter.values.emplace_back(type);
    return parameter;
}

} // namespace

// FitContact checks sizes by this list and ColumnForHeading matches headings against it, so a
// column added to the table is neither checked nor found by its own name until it is entered here.
// The limits count bytes: "é" in UTF-8 takes two.
const std::vector<ColumnLimit>& ImportedColumns()
{
    // The contact table's text columns less its record identifier, owner and file link.
    static const std::vector<ColumnLimit> columns = {
        {"firstName", 255},       {"lastName", 255},         {"street", 512},        {"postalCode", 255},
        {"city", 512},            {"address", 511},          {"birthday", 38},       {"mobile", 255},
        {"email", 512},           {"company", 512},          {"comp_job_title", 512}, {"comp_street", 512},
        {"comp_city", 512},       {"comp_postalcode", 255},  {"comp_country", 255},  {"comp_phone", 512},
        {"comp_Mobile", 512},     {"comp_Email", 512},       {"comp_Web", 512},      {"comp_web_Login_ID", 255},
        {"comp_web_LogPwd", 512}, {"Notes", 4500},
    };
    return columns;
}

std::string LowerText(std::string_view text)
{
    std::string out(text);
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which the bytes of a UTF-8 character can be where char is signed.
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string ValueOf(const ContactValues& contact, const std::string& column)
{
    // Looks the column up with find instead of the index operator, which would add an empty entry
    // and cannot be used on a const map.
    const auto found = contact.find(column);
    return found == contact.end() ? std::string() : found->second;
}

bool IsJpeg(const std::string& bytes)
{
    // The size is tested first, so that the three bytes exist. Nothing after them is looked at.
    return bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
           static_cast<unsigned char>(bytes[1]) == 0xD8 && static_cast<unsigned char>(bytes[2]) == 0xFF;
}

std::string TrimmedText(std::string_view text)
{
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return std::string();
    const size_t last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

// Cuts the text at the first "T" or blank, tries the date forms and then the time forms, and
// writes the result in one fixed form. "20240229T102030Z" is cut into "20240229" and "102030" and
// gives "2024-02-29 10:20:30".
std::string StoredBirthday(std::string_view text)
{
    std::string value = TrimmedText(text);
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    char tail = 0;
    // Captures the numbers by reference, so it judges what they hold when it is called, after the
    // parsing. A second of 60 is let through, as a leap second has it.
    const auto plausible = [&] {
        return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour <= 23 &&
               minute <= 59 && second <= 60 && hour >= 0 && minute >= 0 && second >= 0;
    };
    std::string date = value, time;
    const size_t t = value.find_first_of("Tt ");
    if (t != std::string::npos) {
        date = value.substr(0, t);
        time = value.substr(t + 1);
        // A zone ("Z", "+02:00", "-0500") says nothing the table keeps.
        const size_t zone = time.find_first_of("Zz+-");
        if (zone != std::string::npos)
            time = time.substr(0, zone);
    }
    bool dated = false;
    // The trailing %c catches leftovers: three conversions mean that nothing followed the date, so
    // "2024-2-29x", though ten characters long, yields four and fails. With dots the day comes
    // first, with slashes the month, so "03/04/2020" is 4 March. Those two forms also demand a
    // year of at least 1000, which rejects "29.02.24" instead of storing the year 24.
    if (date.size() == 10 && std::sscanf(date.c_str(), "%4d-%2d-%2d%c", &year, &month, &day, &tail) == 3)
        dated = true;
    else if (date.size() == 8 && std::all_of(date.begin(), date.end(), ::isdigit) &&
             std::sscanf(date.c_str(), "%4d%2d%2d", &year, &month, &day) == 3)
        dated = true;
    else if (date.size() >= 8 && date.size() <= 10 &&
             std::sscanf(date.c_str(), "%2d.%2d.%4d%c", &day, &month, &year, &tail) == 3 && year >= 1000)
        dated = true;
    else if (date.size() >= 8 && date.size() <= 10 &&
             std::sscanf(date.c_str(), "%2d/%2d/%4d%c", &month, &day, &year, &tail) == 3 && year >= 1000)
        dated = true;
    if (!dated)
        return std::string();
    // Without a time the hour, minute and second stay 0, and CardBirthday takes that 00:00:00 as a
    // date alone.
    if (!time.empty()) {
        // The branches are empty because the condition has already filled the numbers. A time in
        // another form, such as "10:20:30.5", rejects the birthday as a whole instead of storing
        // the date without it.
        if (time.size() == 8 && std::sscanf(time.c_str(), "%2d:%2d:%2d%c", &hour, &minute, &second, &tail) == 3) {
        } else if (time.size() == 6 && std::all_of(time.begin(), time.end(), ::isdigit) &&
                   std::sscanf(time.c_str(), "%2d%2d%2d", &hour, &minute, &second) == 3) {
        } else if (time.size() == 5 && std::sscanf(time.c_str(), "%2d:%2d%c", &hour, &minute, &tail) == 2) {
        } else {
            return std::string();
        }
    }
    if (!plausible())
        return std::string();
    char out[40];
    // The fixed widths matter: CardBirthday cuts this text by position.
    std::snprintf(out, sizeof(out), "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
    return out;
}

std::string CardBirthday(std::string_view stored, CardVersion version)
{
    // Parsing the stored value again guarantees the fixed form that the positions below rely on. A
    // value that cannot be parsed gives an empty result, and the card then gets no BDAY.
    const std::string value = StoredBirthday(stored);
    if (value.empty())
        return std::string();
    const std::string date = value.substr(0, 10);
    const std::string time = value.substr(11);
    // Version 3.0 gets "1980-04-12T10:20:30", version 4.0 the same moment as "19800412T102030".
    // StoredBirthday reads both back.
    if (version == CardVersion::V3)
        return time == "00:00:00" ? date : date + "T" + time;
    std::string basic = date.substr(0, 4) + date.substr(5, 2) + date.substr(8, 2);
    if (time != "00:00:00")
        basic += "T" + time.substr(0, 2) + time.substr(3, 2) + time.substr(6, 2);
    return basic;
}

// Builds the card from the filled columns; FN and N are written even when they are empty. Column
// values go through Escape except for the birthday and the photo, whose text is built from digits
// and separators or from Base64.
std::string CardFromContact(const ContactValues& contact, CardVersion version)
{
    const bool v4 = version == CardVersion::V4;
    std::string out = "BEGIN:VCARD\r\n";
    out += v4 ? "VERSION:4.0\r\n" : "VERSION:3.0\r\n";
    const std::string first = ValueOf(contact, "firstName");
    const std::string last = ValueOf(contact, "lastName");
    std::string fn = Join({first, last}, " ");
    if (fn.empty())
        fn = ValueOf(contact, "company");
    vcard::AppendLine(out, "FN", {}, vcard::Escape(fn));
    vcard::AppendLine(out, "N", {}, vcard::Escape(last) + ";" + vcard::Escape(first) + ";;;");
    const std::string clsid = ValueOf(contact, "CLSID");
    if (!clsid.empty()) {
        std::string uid = clsid;
        // 38 characters are the 36 of a UUID and its two braces. Version 4.0 writes a UUID as a
        // urn:uuid: URI without them; version 3.0, and an identifier of another shape, get the
        // stored text unchanged but escaped.
        if (uid.size() == 38 && uid.front() == '{' && uid.back() == '}')
            uid = uid.substr(1, 36);
        vcard::AppendLine(out, "UID", {},
                          v4 && UuidShaped(uid) ? "urn:uuid:" + uid : vcard::Escape(clsid));
    }
    // Post office box, extended address and region stay empty, and the column that holds region
    // and country together goes out as the country. CardReader::Address joins the two again, so
    // the text returns to the same column unchanged.
    const auto address = [&](const char* type, const char* street, const char* city, const char* postal,
                             const char* rest) {
        const std::vector<std::string> parts = {ValueOf(contact, street), ValueOf(contact, city), ValueOf(contact, postal),
                                                ValueOf(contact, rest)};
        if (Join(parts, "").empty())
            return;
        vcard::AppendLine(out, "ADR", {Types({type})},
                          ";;" + vcard::Escape(parts[0]) + ";" + vcard::Escape(parts[1]) + ";;" +
                              vcard::Escape(parts[2]) + ";" + vcard::Escape(parts[3]));
    };
    address("home", "street", "city", "postalCode", "address");
    address("work", "comp_street", "comp_city", "comp_postalcode", "comp_country");
    // The types here and the tests in CardReader::Telephone belong together: cell is mobile, work
    // with voice is comp_phone, work with cell is comp_Mobile. Changing one side alone moves
    // numbers to other columns on the way back.
    AddText(out, "TEL", {Types({"cell"})}, ValueOf(contact, "mobile"));
    AddText(out, "TEL", {Types({"work", "voice"})}, ValueOf(contact, "comp_phone"));
    AddText(out, "TEL", {Types({"work", "cell"})}, ValueOf(contact, "comp_Mobile"));
    AddText(out, "EMAIL", {Types({"home"})}, ValueOf(contact, "email"));
    AddText(out, "EMAIL", {Types({"work"})}, ValueOf(contact, "comp_Email"));
    AddText(out, "ORG", {}, ValueOf(contact, "company"));
    AddText(out, "TITLE", {}, ValueOf(contact, "comp_job_title"));
    AddText(out, "URL", {}, ValueOf(contact, "comp_Web"));
    AddText(out, "NOTE", {}, ValueOf(contact, "Notes"));
    const std::string birthday = CardBirthday(ValueOf(contact, "birthday"), version);
    if (!birthday.empty())
        vcard::AppendLine(out, "BDAY", {}, birthday);
    const std::string photo = ValueOf(contact, "user_image");
    if (!photo.empty()) {
        // Each version has its own way to carry a picture, and CardReader::Photo reads both.
        if (v4)
            vcard::AppendLine(out, "PHOTO", {}, "data:image/jpeg;base64," + base64::Encode(photo));
        else
            vcard::AppendLine(out, "PHOTO", {{"ENCODING", {"b"}}, {"TYPE", {"JPEG"}}}, base64::Encode(photo));
    }
    out += "END:VCARD\r\n";
    return out;
}

// The steps build on each other: line breaks first, then empty columns go, then the first name is
// filled, and only then are sizes checked. The contact is changed in place, also when the result
// is false.
bool FitContact(ContactValues& contact, std::string& reason)
{
    // Line breaks are kept as the program writes them: a carriage return becomes a line feed.
    for (auto& entry : contact) {
        // The photo is binary, and replacing a byte in it that happens to equal a carriage return
        // would damage it.
        if (entry.first == "user_image" || entry.second.find('\r') == std::string::npos)
            continue;
        std::string text;
        for (size_t i = 0; i < entry.second.size(); ++i) {
            // In "a\r\nb" the carriage return is dropped and the line feed after it is copied, so
            // a pair gives one break, not two.
            if (entry.second[i] == '\r' && i + 1 < entry.second.size() && entry.second[i + 1] == '\n')
                continue;
            text += entry.second[i] == '\r' ? '\n' : entry.second[i];
        }
        entry.second = std::move(text);
    }
    // erase returns the next entry; stepping on from an erased one would be undefined. Afterwards
    // a column that is present also has a value.
    for (auto entry = contact.begin(); entry != contact.end();)
        entry = entry->second.empty() ? contact.erase(entry) : std::next(entry);
    if (ValueOf(contact, "firstName").empty()) {
        // The table needs a first name: a card of a company, or with a family name alone, uses what it has.
        std::string name = ValueOf(contact, "lastName");
        // The family name moves to the first name, so that it does not stand in both. The columns
        // tried next keep their value and are only copied.
        if (!name.empty())
            contact.erase("lastName");
        for (const char* column : {"company", "email", "comp_Email", "mobile", "comp_phone"})
            if (name.empty())
                name = ValueOf(contact, column);
        if (name.empty()) {
            reason = "it has no name, company, e-mail address or phone number";
            return false;
        }
        contact["firstName"] = name;
    }
    // Runs after the first name is filled, since the copy may come from a wider column: a company
    // name of 300 bytes fits its own 512 but not the 255 of firstName, and the contact is refused.
    for (const ColumnLimit& limit : ImportedColumns()) {
        const auto found = contact.find(limit.column);
        if (found != contact.end() && found->second.size() > limit.bytes) {
            reason = std::string(limit.column) + " would be longer than " + std::to_string(limit.bytes) + " bytes";
            return false;
        }
    }
    const auto clsid = contact.find("CLSID");
    if (clsid != contact.end() && clsid->second.size() > 255)
        contact.erase(clsid);  // an identifier this long is not kept; the contact gets a new one
    return true;
}

bool ContactFromCard(const vcard::Card& card, ContactValues& contact, std::string& reason)
{
    // Values left from an earlier use would count as taken columns and push the card's own values
    // into the extras.
    contact.clear();
    CardReader reader{contact, {}, {}};
    for (const vcard::Property& property : card.properties) {
        reader.Take(property);
        if (!reader.reason.empty()) {
            reason = reader.reason;
            return false;
        }
    }
    // FN is read after the loop because N and ORG may follow it in the card, and both decide what
    // becomes of it.
    if (const vcard::Property* fn = card.First("FN")) {
        const std::string full = TrimmedText(vcard::Unescape(fn->value));
        if (reader.Free("firstName") && reader.Free("lastName") && !full.empty()) {
            // No structured name: the last word is the family name.
            const size_t space = full.find_last_of(' ');
            // "Mary Ann Smith" is split into "Mary Ann" and "Smith". A single word, or a name
            // equal to the company's, is kept whole as the first name.
            if (space == std::string::npos || full == ValueOf(contact, "company")) {
                contact["firstName"] = full;
            } else {
                contact["firstName"] = TrimmedText(full.substr(0, space));
                contact["lastName"] = TrimmedText(full.substr(space + 1));
            }
        } else if (!full.empty() && full != Join({ValueOf(contact, "firstName"), ValueOf(contact, "lastName")}, " ") &&
                   full != ValueOf(contact, "company")) {
            // Kept only when it says more than the columns do: "Dr. Jane Doe" beside a name of
            // Jane Doe is listed, "Jane Doe" is not.
            reader.Extra(*fn, full);
        }
    }
    if (!reader.extras.empty()) {
        // A card that comes back (a phone sends an edit of a card this mapping wrote) has the
        // section in its note already: only what it does not list yet is added, so that the note
        // does not grow with every edit.
        std::string notes = ValueOf(contact, "Notes");
        const std::string heading = kAlsoInCardLine;
        const size_t section = notes.rfind(heading);
        // The heading counts only at the start of a line, not where a note quotes it within a
        // sentence.
        const bool listed = section != std::string::npos && (section == 0 || notes[section - 1] == '\n');
        if (!listed) {
            if (!notes.empty())
                notes += "\n\n";
            notes += heading;
        }
        // The added line feed lets the last line match too. Each extra is searched with a line
        // feed on both sides, so only whole lines count: "TEL (home): 555-01" is not found in "TEL
        // (home): 555-0100".
        const std::string known = listed ? notes.substr(section) + "\n" : std::string();
        for (const std::string& extra : reader.extras)
            if (known.find("\n" + extra + "\n") == std::string::npos)
                notes += "\n" + extra;
        contact["Notes"] = notes;
    }
    // Comes last, so that the notes are measured with the extras in them; a card whose notes grow
    // past their limit is refused.
    return FitContact(contact, reason);
}

ImportRead ReadVCards(std::string_view text, const vcard::Limits& limits)
{
    ImportRead read;
    vcard::ReadResult cards = vcard::Read(text, limits);
    read.failure = std::move(cards.failure);
    read.refused = std::move(cards.refused);
    for (const vcard::Card& card : cards.cards) {
        ImportedContact contact;
        contact.line = card.line;
        std::string reason;
        // A card that cannot be mapped goes to the refused list with its line, and the loop
        // carries on with the next one.
        if (ContactFromCard(card, contact.values, reason))
            read.contacts.push_back(std::move(contact));
        else
            read.refused.push_back({card.line, reason});
    }
    // The list holds the parser's refusals first and the mapping's after them; sorting by line
    // brings them into the order of the file.
    std::sort(read.refused.begin(), read.refused.end(),
              [](const vcard::Refusal& a, const vcard::Refusal& b) { return a.line < b.line; });
    return read;
}

} // namespace contactio
