#pragma once

#include "contactio/ContactImport.h"
#include "contacts/ContactRecord.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class Ctallowpine_addressbookTable;

// Contacts between the book on the endpoint and files: the duplicate check against the book, the
// import of what a file gave, and the vCard export. Every function here sends requests and waits
// for them: call them off the toolkit's thread.
namespace contacttransfer {

// The owner's book as a duplicate index (the identifying columns, read in chunks). False when it
// could not be read whole; the table's ExportFailure says why.
[[nodiscard]] bool ReadBook(Ctallowpine_addressbookTable& table, uint32_t owner, contactio::CDuplicateIndex& book,
                            const std::atomic<bool>* cancelled = nullptr);

// Which contacts of a file are new to the book: the others are counted as present. A contact that
// repeats an earlier one of the same file is present too.
struct ImportPlan {
    std::vector<size_t> fresh;  // indexes into the file's contacts
    size_t present = 0;
};
ImportPlan Plan(const std::vector<contactio::ImportedContact>& contacts, contactio::CDuplicateIndex book);

// A record of the owner from a contact's values; false with the reason when a value does not fit.
[[nodiscard]] bool ToRecord(const contactio::ContactValues& values, uint32_t owner, ContactRecord& record,
                            std::string& error);
// A record's values under the table's column names (user_image as bytes); empty ones left out.
contactio::ContactValues ValuesOf(const ContactRecord& record);

struct ImportOutcome {
    size_t imported = 0;
    size_t failed = 0;        // the endpoint refused the insert
    std::string firstFailure;  // why the first of those failed
    bool cancelled = false;
};
// Inserts the planned contacts one by one, each with its identifier from the file when it has one
// (a new one when the endpoint refuses that: another account may hold it). progress gets the number
// done after each; a cancel stops before the next contact.
ImportOutcome Import(Ctallowpine_addressbookTable& table, uint32_t owner,
                     const std::vector<contactio::ImportedContact>& contacts, const ImportPlan& plan,
                     const std::function<void(size_t done)>& progress, const std::atomic<bool>* cancelled = nullptr);

// Every contact of the owner as vCard 4.0 cards; false when some could not be read (the table's
// ExportFailure says why; the cards read are in text).
[[nodiscard]] bool ExportCards(Ctallowpine_addressbookTable& table, uint32_t owner, std::string& text,
                               size_t& count, const std::atomic<bool>* cancelled = nullptr);

} // namespace contacttransfer
