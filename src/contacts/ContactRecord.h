#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One contact as fixed-width text fields; a field of N bytes holds at most N - 1 characters.
struct ContactRecord {
    char CLSID[256];
    int64_t user_id;
    int64_t gui_attribute;
    char firstName[256];
    char lastName[256];
    char street[513];
    char postalCode[256];
    char city[513];
    char address[512];
    char birthday[40];
    char mobile[256];
    char email[513];
    char company[513];
    char comp_job_title[513];
    char comp_street[513];
    char comp_city[513];
    char comp_postalcode[256];
    char comp_country[256];
    char comp_phone[513];
    char comp_Mobile[513];
    char comp_Email[513];
    char comp_Web[513];
    char comp_web_Login_ID[256];
    char comp_web_LogPwd[513];
    char Notes[4501];
    char server_cfg_file[2049];
    std::string user_image; // JPEG bytes
};

// A text field of a record: its column name, where it is and how many bytes it has.
struct ContactTextField {
    const char* name;
    char* data;
    size_t size;
};

// The text fields of a record in column order (CLSID, firstName ... server_cfg_file).
std::vector<ContactTextField> ContactTextFields(ContactRecord& record);

// The text columns a contact's insert and update write, in statement order (firstName ... Notes):
// every text field but CLSID and server_cfg_file.
const std::vector<std::string>& SavedContactColumns();

// The text of a fixed field: up to its terminator, or the whole field when it has none.
std::string FixedText(const char* field, size_t size);

// The text of a named text column of a record (names as in ContactTextFields); empty when unknown.
std::string ContactFieldText(const ContactRecord& record, const std::string& column);

// Stores a value in a fixed field; false with a message when it does not fit (nothing is cut).
[[nodiscard]] bool SetFixedText(char* field, size_t size, const std::string& value, const std::string& name,
                                std::string& error);

// Sets the named column of a record (text columns, user_id, gui_attribute, user_image as bytes).
[[nodiscard]] bool SetContactField(ContactRecord& record, const std::string& column, const std::string& value,
                                   std::string& error);
