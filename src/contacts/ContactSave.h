#pragma once

#include "contacts/ContactRecord.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class ColumnDescriptorList;
class Ctallowpine_addressbookTable;

// What saving the record editor sends: which values go into the record, in what shape, and which
// photo goes with it.
namespace contactsave {

// One editor row: the column name as the editor shows it and the value typed.
using EditorRows = std::vector<std::pair<std::string, std::string>>;

// Checks every row against its column's descriptor and copies it into the record: the owner's id
// where the owner column is, the rest by name. False with the message to show at the first value
// refused (a refused CLSID is skipped: a new contact gets a fresh one).
[[nodiscard]] bool ReadEditorRows(const EditorRows& rows, const ColumnDescriptorList& descriptors,
                                  const std::string& ownerColumn, uint64_t ownerId, ContactRecord& record,
                                  std::string& message);

// Makes the record a new contact of the owner: a fresh CLSID, the owner's id and the photo chosen
// for it (none: pendingPhoto empty).
[[nodiscard]] bool ForInsert(ContactRecord& record, uint64_t ownerId, const std::string& pendingPhoto,
                             std::string& message);

// Makes the record the update of the selected contact, kept to the owner's contacts; a photo
// chosen since it was selected replaces its photo.
[[nodiscard]] bool ForUpdate(ContactRecord& record, const std::string& selectedClsid, const std::string& ownerColumn,
                             uint64_t ownerId, const std::string& pendingPhoto, std::string& message);

// Before a new contact is stored: the question naming the owner's first contact with the same first
// and last name, or else the same e-mail, or else the same mobile number ("A contact with this
// e-mail already exists: Ada Lovelace. Save anyway?"). Empty when there is none, or when a look-up
// fails (the save then goes on as it would without the question). Sends requests: run it off the
// toolkit's thread.
std::string DuplicateQuestion(Ctallowpine_addressbookTable& table, const ContactRecord& record);

} // namespace contactsave
