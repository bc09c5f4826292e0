/*
 * Turns the editor's rows into a contact record and readies it for an insert or an update.
 * ReadEditorRows validates and copies the values; ForInsert and ForUpdate set the identifier over
 * whatever the rows gave, so they belong after it. DuplicateQuestion stands apart: it looks a
 * filled record up in the table and passes over a look-up that fails, while the others return
 * false with a message.
 */
#include "contacts/ContactSave.h"

#include "contacts/ColumnDescriptor.h"
#include "contacts/AddressbookCriteria.h"
#include "contacts/Ctallowpine_addressbookTable.h"
#include "contacts/RecordValidation.h"
#include "config/UiText.h"

#include <cstdlib>

namespace contactsave {

bool ReadEditorRows(const EditorRows& rows, const ColumnDescriptorList& descriptors, const std::string& ownerColumn,
                    uint64_t ownerId, ContactRecord& record, std::string& message)
{
    for (const auto& row : rows) {
        const std::string name = textutil::ToLower(row.first);
        // A birthday may be left empty or given as a date alone.
        const std::string value = name == "birthday" ? StoredDateTime(row.second) : row.second;
        if (!ValidateField(descriptors, name, value, message)) {
            if (name == "clsid")
                continue;
            // Rows before the refused one are already copied, so after false the record is only
            // partly filled.
            return false;
        }
        if (name == "clsid") {
            if (ownerColumn == "clsid")
                record.user_id = static_cast<int64_t>(ownerId);
            else if (!SetContactField(record, "CLSID", value, message))
                return false;
        } else if (name == "user_id") {
            // The owner's id wins over the typed text when user_id is the owner column. Otherwise
            // the text is read as a decimal number, and text without leading digits gives 0.
            record.user_id =
                ownerColumn == "user_id" ? static_cast<int64_t>(ownerId) : std::strtoll(value.c_str(), nullptr, 10);
        } else if (const char* field = addressbook::ContactFieldOf(name)) {
            // Only columns that ContactFieldOf knows get here; a row of another column is
            // validated and then ignored.
            if (!SetContactField(record, field, value, message))
                return false;
        }
    }
    // A skipped CLSID refusal may have left its text here, and success must not carry a message.
    message.clear();
    return true;
}

std::string DuplicateQuestion(Ctallowpine_addressbookTable& table, const ContactRecord& record)
{
    const auto nameOf = [](const ContactRecord& found) {
        std::string name = found.firstName;
        if (found.lastName[0] != '\0')
            name += std::string(name.empty() ? "" : " ") + found.lastName;
        return name;
    };
    struct Look {
        const char* column;
        std::string value;
        std::string question;
    };
    // The order is the priority: a name match is asked about before an e-mail match, and that
    // before a mobile one.
    const Look looks[] = {
        {"firstName", record.firstName,
         uitext::Tr("Check_DuplicateName", "A contact with this name already exists: {1}. Save anyway?")},
        {"email", record.email,
         uitext::Tr("Check_DuplicateEmail", "A contact with this e-mail already exists: {1}. Save anyway?")},
        {"mobile", record.mobile,
         uitext::Tr("Check_DuplicateMobile", "A contact with this mobile number already exists: {1}. Save anyway?")},
    };
    for (const Look& look : looks) {
        if (look.value.empty())
            continue;
        ContactRowMap rows;
        if (!table.FindRecords(look.column, "=", look.value, rows))
            continue;
        for (const auto& row : rows) {
            const ContactRecord& found = row.second;
            // The name look-up finds the first name; the last name must be the same too.
            if (std::string(look.column) == "firstName" &&
                textutil::ToLower(found.lastName) != textutil::ToLower(record.lastName))
                continue;
            return uitext::Format(look.question, {nameOf(found)});
        }
    }
    return std::string();
}

bool ForInsert(ContactRecord& record, uint64_t ownerId, const std::string& pendingPhoto, std::string& message)
{
    if (!SetContactField(record, "CLSID", addressbook::NewUuidText(), message))
        return false;
    record.user_id = static_cast<int64_t>(ownerId);
    // Without a pending photo the record keeps the image it already holds.
    if (!pendingPhoto.empty())
        record.user_image = pendingPhoto;
    return true;
}

bool ForUpdate(ContactRecord& record, const std::string& selectedClsid, const std::string& ownerColumn,
               uint64_t ownerId, const std::string& pendingPhoto, std::string& message)
{
    if (!SetContactField(record, "CLSID", selectedClsid, message))
        return false;
    // With another owner column, user_id stays as the record has it.
    if (ownerColumn == "user_id")
        record.user_id = static_cast<int64_t>(ownerId);
    if (!pendingPhoto.empty())
        record.user_image = pendingPhoto;
    return true;
}

} // namespace contactsave
