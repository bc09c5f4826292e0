/*
 * Gives the fixed text fields of a contact a table of name, address and size, so that they can be
 * read and set by column name. ContactTextFields is that table, and SavedContactColumns,
 * ContactFieldText and SetContactField all walk it. A new text column belongs there, and its place
 * decides its place in the saved columns. Writes to text fields pass through SetFixedText, which
 * keeps them terminated.
 */
#include "contacts/ContactRecord.h"

#include <cstring>
#include <memory>
#include <stdexcept>

// The entries point into the record passed in, so they are valid only while it lives and writing
// through them changes it.
std::vector<ContactTextField> ContactTextFields(ContactRecord& r)
{
    return {
        {"CLSID", r.CLSID, sizeof(r.CLSID)},
        {"firstName", r.firstName, sizeof(r.firstName)},
        {"lastName", r.lastName, sizeof(r.lastName)},
        {"street", r.street, sizeof(r.street)},
        {"postalCode", r.postalCode, sizeof(r.postalCode)},
        {"city", r.city, sizeof(r.city)},
        {"address", r.address, sizeof(r.address)},
        {"birthday", r.birthday, sizeof(r.birthday)},
        {"mobile", r.mobile, sizeof(r.mobile)},
        {"email", r.email, sizeof(r.email)},
        {"company", r.company, sizeof(r.company)},
        {"comp_job_title", r.comp_job_title, sizeof(r.comp_job_title)},
        {"comp_street", r.comp_street, sizeof(r.comp_street)},
        {"comp_city", r.comp_city, sizeof(r.comp_city)},
        {"comp_postalcode", r.comp_postalcode, sizeof(r.comp_postalcode)},
        {"comp_country", r.comp_country, sizeof(r.comp_country)},
        {"comp_phone", r.comp_phone, sizeof(r.comp_phone)},
        {"comp_Mobile", r.comp_Mobile, sizeof(r.comp_Mobile)},
        {"comp_Email", r.comp_Email, sizeof(r.comp_Email)},
        {"comp_Web", r.comp_Web, sizeof(r.comp_Web)},
        {"comp_web_Login_ID", r.comp_web_Login_ID, sizeof(r.comp_web_Login_ID)},
        {"comp_web_LogPwd", r.comp_web_LogPwd, sizeof(r.comp_web_LogPwd)},
        {"Notes", r.Notes, sizeof(r.Notes)},
        {"server_cfg_file", r.server_cfg_file, sizeof(r.server_cfg_file)},
    };
}

const std::vector<std::string>& SavedContactColumns()
{
    // Built once, on the first call; later calls return the same vector.
    static const std::vector<std::string> columns = [] {
        std::vector<std::string> names;
        // Only the names are wanted, but the table needs a record to point into. It sits on the
        // heap because Notes and server_cfg_file alone take over six kilobytes.
        auto probe = std::make_unique<ContactRecord>();
        for (const ContactTextField& field : ContactTextFields(*probe))
            if (std::strcmp(field.name, "CLSID") != 0 && std::strcmp(field.name, "server_cfg_file") != 0)
                names.push_back(field.name);
        return names;
    }();
    return columns;
}

std::string FixedText(const char* field, size_t size)
{
    // strnlen stops at size, so a field without a terminator is not read past its end.
    return std::string(field, strnlen(field, size));
}

std::string ContactFieldText(const ContactRecord& record, const std::string& column)
{
    // The fields are only read here.
    for (const ContactTextField& field : ContactTextFields(const_cast<ContactRecord&>(record)))
        if (column == field.name)
            return FixedText(field.data, field.size);
    return std::string();
}

bool SetFixedText(char* field, size_t size, const std::string& value, const std::string& name, std::string& error)
{
    // The size test uses >= to keep one byte for the terminator: a 256 byte field takes 255
    // characters. A NUL inside the value is refused because FixedText would end the text there.
    if (value.size() >= size || value.find('\0') != std::string::npos) {
        error = value.find('\0') != std::string::npos
                    ? name + " cannot hold a NUL character."
                    : name + " takes at most " + std::to_string(size - 1) + " characters; the value has " +
                          std::to_string(value.size()) + ".";
        return false;
    }
    // The extra byte copies the terminator of c_str().
    std::memcpy(field, value.c_str(), value.size() + 1);
    return true;
}

bool SetContactField(ContactRecord& record, const std::string& column, const std::string& value, std::string& error)
{
    if (column == "user_id" || column == "gui_attribute") {
        int64_t& target = column == "user_id" ? record.user_id : record.gui_attribute;
        try {
            size_t used = 0;
            // An empty value means 0. stoll throws on text without a number and on one out of
            // range, and both end in the message below.
            target = value.empty() ? 0 : std::stoll(value, &used);
            // Only spaces may follow the number: "12 " is accepted, "12a" is refused.
            if (!value.empty() && value.find_first_not_of(' ', used) != std::string::npos)
                throw std::invalid_argument(value);
        } catch (const std::exception&) {
            error = column + " takes a whole number.";
            return false;
        }
        return true;
    }
    // The image is a std::string, so it has no length limit here and may contain NUL bytes.
    if (column == "user_image") {
        record.user_image = value;
        return true;
    }
    // Names are compared exactly, including case, so callers with lowered names must map them
    // first.
    for (const ContactTextField& field : ContactTextFields(record))
        if (column == field.name)
            return SetFixedText(field.data, field.size, value, column, error);
    error = "unknown column " + column;
    return false;
}
