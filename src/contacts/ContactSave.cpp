#include "contacts/ContactSave.h"

#include "contacts/ColumnDescriptor.h"
#include "contacts/AddressbookCriteria.h"
#include "contacts/RecordValidation.h"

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
            return false;
        }
        if (name == "clsid") {
            if (ownerColumn == "clsid")
                record.user_id = static_cast<int64_t>(ownerId);
            else if (!SetContactField(record, "CLSID", value, message))
                return false;
        } else if (name == "user_id") {
            record.user_id =
                ownerColumn == "user_id" ? static_cast<int64_t>(ownerId) : std::strtoll(value.c_str(), nullptr, 10);
        } else if (const char* field = addressbook::ContactFieldOf(name)) {
            if (!SetContactField(record, field, value, message))
                return false;
        }
    }
    message.clear();
    return true;
}

bool ForInsert(ContactRecord& record, uint64_t ownerId, const std::string& pendingPhoto, std::string& message)
{
    if (!SetContactField(record, "CLSID", addressbook::NewUuidText(), message))
        return false;
    record.user_id = static_cast<int64_t>(ownerId);
    if (!pendingPhoto.empty())
        record.user_image = pendingPhoto;
    return true;
}

bool ForUpdate(ContactRecord& record, const std::string& selectedClsid, const std::string& ownerColumn,
               uint64_t ownerId, const std::string& pendingPhoto, std::string& message)
{
    if (!SetContactField(record, "CLSID", selectedClsid, message))
        return false;
    if (ownerColumn == "user_id")
        record.user_id = static_cast<int64_t>(ownerId);
    if (!pendingPhoto.empty())
        record.user_image = pendingPhoto;
    return true;
}

} // namespace contactsave
