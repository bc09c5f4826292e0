/*
 * Moves contacts between the endpoint's table and files, with ContactValues maps as the common
 * form. For an import, ReadBook fills a duplicate index, Plan uses it to pick the new contacts,
 * and Import turns those into records and inserts them in groups, falling back to single inserts.
 * ExportCards goes the other way, from table rows to vCard text. An empty value is left out of the
 * maps built here, so a missing key means no value.
 */
#include "contacts/ContactTransfer.h"

#include "contacts/AddressbookCriteria.h"
#include "contacts/Ctallowpine_addressbookTable.h"
#include "security/Base64.h"

#include <memory>

namespace contacttransfer {

namespace {

constexpr long kChunkRows = 100;
// An import sends up to this many contacts a request, and fewer when their photos are large.
constexpr size_t kGroupRows = 50;
constexpr size_t kGroupBytes = size_t{4} << 20;

ColumnValueList Columns(const std::vector<std::string>& names)
{
    ColumnValueList columns;
    for (const std::string& name : names)
        columns.emplace_back(name, "");
    return columns;
}

contactio::ContactValues FromRow(const ColumnValueList& row)
{
    contactio::ContactValues values;
    for (const auto& column : row)
        if (!column.second.empty())
            values[column.first] = column.second;
    return values;
}

} // namespace

bool ReadBook(Ctallowpine_addressbookTable& table, uint32_t owner, contactio::CDuplicateIndex& book,
              const std::atomic<bool>* cancelled)
{
    // Rows enter the book as they arrive, so a read that fails or is cancelled leaves it partly
    // filled.
    return table.ReadOwnRows(
        "user_id", owner, "=", Columns(contactio::DuplicateColumns()), kChunkRows,
        [&](const ColumnValueList& row, long) { book.Add(FromRow(row)); }, cancelled);
}

// The book is taken by value, so contacts added while planning stay out of the caller's index.
// With A in the book and A, B, B in the file, present becomes 2 and fresh holds only index 1.
ImportPlan Plan(const std::vector<contactio::ImportedContact>& contacts, contactio::CDuplicateIndex book)
{
    ImportPlan plan;
    for (size_t i = 0; i < contacts.size(); ++i) {
        if (book.Contains(contacts[i].values)) {
            ++plan.present;
            continue;
        }
        book.Add(contacts[i].values);
        plan.fresh.push_back(i);
    }
    return plan;
}

bool ToRecord(const contactio::ContactValues& values, uint32_t owner, ContactRecord& record, std::string& error)
{
    // Import reuses one record for its single inserts, so values left from the contact before must
    // go first.
    Ctallowpine_addressbookTable::ClearRecord(record);
    record.user_id = owner;
    // A user_id among the values is passed over: the owner given by the caller stands.
    for (const auto& value : values)
        if (value.first != "user_id" && !SetContactField(record, value.first, value.second, error))
            return false;
    return true;
}

contactio::ContactValues ValuesOf(const ContactRecord& record)
{
    contactio::ContactValues values;
    // ContactTextFields takes a non-const record, hence the cast; the fields are only read here.
    for (const ContactTextField& field : ContactTextFields(const_cast<ContactRecord&>(record))) {
        const std::string text = FixedText(field.data, field.size);
        if (!text.empty())
            values[field.name] = text;
    }
    if (!record.user_image.empty())
        values["user_image"] = record.user_image;
    return values;
}

ImportOutcome Import(Ctallowpine_addressbookTable& table, uint32_t owner,
                     const std::vector<contactio::ImportedContact>& contacts, const ImportPlan& plan,
                     const std::function<void(size_t done)>& progress, const std::atomic<bool>* cancelled)
{
    ImportOutcome outcome;
    const auto stopped = [cancelled] { return cancelled && cancelled->load(); };
    const auto failed = [&](size_t index, const std::string& error) {
        // Every failure is counted, but only the first one sets the text.
        if (outcome.failed++ == 0)
            outcome.firstFailure = "line " + std::to_string(contacts[index].line) + ": " + error;
    };
    // One contact alone, with its identifier from the file when it has one (a new one when the
    // endpoint refuses that: another account may hold it).
    auto record = std::make_unique<ContactRecord>();
    const auto insertOne = [&](size_t index) {
        contactio::ContactValues values = contacts[index].values;
        const bool ownIdentifier = values.count("CLSID") > 0;
        if (!ownIdentifier)
            values["CLSID"] = addressbook::NewUuidText();
        std::string error;
        bool stored = ToRecord(values, owner, *record, error) && table.InsertRecord(*record, &error);
        // The second try is only for an identifier from the file; a generated one has nothing to
        // replace. After a cancel there is no second try.
        if (!stored && ownIdentifier && !stopped()) {
            values["CLSID"] = addressbook::NewUuidText();
            error.clear();
            stored = ToRecord(values, owner, *record, error) && table.InsertRecord(*record, &error);
        }
        // An insert that ends without success after a cancel counts neither as imported nor as
        // failed.
        if (stored)
            ++outcome.imported;
        else if (!stopped())
            failed(index, error);
    };

    // Groups of contacts in one statement each; a group the endpoint refuses goes again one by one.
    size_t done = 0;
    // start moves on by whole groups, so a cancel is noticed between groups here and between
    // contacts in the fallback below.
    for (size_t start = 0; start < plan.fresh.size() && !stopped();) {
        std::vector<std::unique_ptr<ContactRecord>> group;
        std::vector<size_t> indexes;
        size_t bytes = 0;
        size_t next = start;
        // The size is tested before a contact is added, so the last one may take the group past
        // kGroupBytes, and even a very large photo still gets a group.
        for (; next < plan.fresh.size() && group.size() < kGroupRows && bytes < kGroupBytes; ++next) {
            const size_t index = plan.fresh[next];
            contactio::ContactValues values = contacts[index].values;
            if (!values.count("CLSID"))
                values["CLSID"] = addressbook::NewUuidText();
            auto made = std::make_unique<ContactRecord>();
            std::string error;
            // A contact that does not convert is counted as failed at once and kept out of
            // indexes, so the fallback does not try it again.
            if (!ToRecord(values, owner, *made, error)) {
                failed(index, error);
                continue;
            }
            // Base64 makes 4 characters of 3 bytes, and 2048 is allowed for the rest of the
            // contact: a photo of 3,000,000 bytes counts as 4,002,048, just under the limit of
            // 4,194,304, so one more contact may join.
            bytes += made->user_image.size() * 4 / 3 + 2048;
            group.push_back(std::move(made));
            indexes.push_back(index);
        }
        std::vector<const ContactRecord*> records;
        for (const auto& made : group)
            records.push_back(made.get());
        // The group's own error is not reported; each single insert gives the reason for its
        // contact.
        std::string error;
        if (!records.empty() && table.InsertRecords(records, &error)) {
            outcome.imported += records.size();
        } else {
            for (size_t index : indexes) {
                if (stopped())
                    break;
                insertOne(index);
            }
        }
        // Counts the contacts dealt with, failed ones included, so progress can reach the plan's
        // full size.
        done += next - start;
        start = next;
        if (progress && !stopped())
            progress(done);
    }
    outcome.cancelled = stopped() && done < plan.fresh.size();
    return outcome;
}

bool ExportCards(Ctallowpine_addressbookTable& table, uint32_t owner, std::string& text, size_t& count,
                 const std::atomic<bool>* cancelled)
{
    // The identifier and the photo are asked for besides the importable columns, so that the cards
    // carry them too.
    std::vector<std::string> names = {"CLSID"};
    for (const contactio::ColumnLimit& column : contactio::ImportedColumns())
        names.emplace_back(column.column);
    names.emplace_back("user_image");
    count = 0;
    // count starts again from 0 but text is appended to, so cards already in it stay in front.
    // Both grow row by row and hold what was read if the read breaks off.
    return table.ReadOwnRows(
        "user_id", owner, "=", Columns(names), kChunkRows,
        [&](const ColumnValueList& row, long) {
            contactio::ContactValues values = FromRow(row);
            // The photo comes as Base64 text, as the endpoint keeps it.
            if (values.count("user_image"))
                values["user_image"] = base64::Decode(values["user_image"]);
            text += contactio::CardFromContact(values, contactio::CardVersion::V4);
            ++count;
        },
        cancelled);
}

} // namespace contacttransfer
