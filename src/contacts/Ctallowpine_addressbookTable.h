#pragma once

#include "contacts/ContactRecord.h"
#include "contacts/CsvExportFields.h"
#include "remotedb/AnswerRows.h"
#include "remotedb/CCurl_Web_Interface.h"

#include <atomic>
#include <boost/property_tree/ptree_fwd.hpp>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using ContactRowMap = std::map<std::string, ContactRecord>;

// The contacts of the address book on the server: statements for inserts, updates, deletes and
// look-ups, pages for the grid, and the lines of a CSV export with its progress messages.
class Ctallowpine_addressbookTable : public CCurl_Web_Interface {
public:
    // Sends nothing: the table description is asked for when it is first needed.
    explicit Ctallowpine_addressbookTable(IEndpointClient& client) : CCurl_Web_Interface(client) {}

    // Asks the endpoint for the table description unless it has it; false when it has none.
    bool LoadDescription();
    // Forgets the description (one whose request was cancelled): the next need asks again.
    void ForgetDescription()
    {
        m_description.clear();
        m_described = false;
    }

    [[nodiscard]] bool InsertRecord(const ContactRecord& record, std::string* error = nullptr);
    // Several contacts in one statement, stored all together or not at all.
    [[nodiscard]] bool InsertRecords(const std::vector<const ContactRecord*>& records, std::string* error = nullptr);
    [[nodiscard]] bool UpdateRecordString(const ContactRecord& record, std::string* error = nullptr);
    [[nodiscard]] bool DeleteRecord(const std::string& column, const std::string* value, long number,
                                    std::string& error);
    // The matching contacts in answer order. An answer without rows gives none; false (with the
    // reason in error when one is given) when the server failed or its answer is not JSON.
    [[nodiscard]] bool FindRecords(const std::string& column, const std::string& op, const std::string& value,
                                   ContactRowMap& rows, std::string* error = nullptr);
    // The logged-in user's contacts (with a session), otherwise all.
    long CountAllRecords();
    // The number of matching rows; 0 on failure, whose reason goes to error when one is given.
    long CountRecords(const std::string& column, const std::string& type, const std::string& op,
                      const std::string& value, bool ownerUnquoted, const std::string* ownerColumn,
                      const std::string* ownerId, std::string* error = nullptr);
    // With a search text only the contacts that match it (see ComposeSearchCondition).
    [[nodiscard]] bool FindPageRecords(long pageStart, uint16_t pageSize, IntTextMap* columnMap, RowTextMap* rowMap,
                         bool ownerUnquoted, const std::string* ownerColumn, const std::string* ownerId,
                         std::string& error, const std::string& findColumn, const std::string& findColumnType,
                         const std::string& findOperator, const std::string& findValue, const std::string& sortColumn,
                         const std::string& sortDirection, const std::string& searchText = std::string());
    // The number of the owner's contacts that match the search text; 0 on failure, whose reason
    // goes to error when one is given.
    long CountSearchRecords(const std::string& searchText, bool ownerUnquoted, const std::string* ownerColumn,
                            const std::string* ownerId, std::string* error = nullptr);
    // Fetches the owner's rows in chunks of the selected columns, one line per row. False when a
    // chunk (or the count) could not be read; that chunk is skipped and ExportFailure says why.
    // When *cancelled turns true (another thread may set it) no further chunk is asked for, the
    // lines read so far stay, and ExportFailure is kExportCancelled.
    [[nodiscard]] bool FindAllRecordsCSVInt(const std::string& filterColumn, int64_t ownerId, const std::string& op,
                                            ColumnValueList selected, CsvLineList& lines,
                                            const std::string& delimiter, long chunkSize,
                                            const std::atomic<bool>* cancelled = nullptr);
    static constexpr const char* kExportCancelled = "cancelled";
    // The same reading for any use: each row's values (of the selected columns) with its number
    // from 1, in the order the endpoint gives them.
    using RowSink = std::function<void(const ColumnValueList& values, long number)>;
    [[nodiscard]] bool ReadOwnRows(const std::string& filterColumn, int64_t ownerId, const std::string& op,
                                   ColumnValueList selected, long chunkSize, const RowSink& onRow,
                                   const std::atomic<bool>* cancelled = nullptr);
    // Adds a progress text for the window to show (it takes the place of one nobody has read yet).
    void ReportProgress(std::string text) { PushProgress(std::move(text)); }
    // Pops the oldest progress text while an export runs; false once it has ended.
    bool NextStatusMessage(std::string& text);
    // Pops the oldest progress text that nobody has read yet, also after the export has ended;
    // false when there is none.
    bool TakeStatusMessage(std::string& text);
    // Why the last export missed rows; empty when it missed none. Read it after the export ended.
    const std::string& ExportFailure() const { return m_exportFailure; }

    // One kept version of a contact (the endpoint's history): the change it came before, when
    // (seconds since 1970), by which route and account, and the contact as it was then (no state
    // for the row of its addition). The photo is fetched on its own (ReadVersionPhoto).
    struct ContactVersion {
        std::string clsid;
        long long version = 0;
        long long changedAt = 0;
        std::string route;
        long long account = 0;
        std::string kind; // "insert", "update" or "delete"
        long long photoId = 0;
        bool hasState = false;
        std::shared_ptr<ContactRecord> state;
    };
    // The owner's versions of the contact, oldest first (at most limit, the newest ones).
    [[nodiscard]] bool ReadVersions(uint64_t owner, const std::string& clsid, size_t limit,
                                    std::vector<ContactVersion>& versions, std::string& error);
    // The owner's contacts deleted and not back, each with the version its deletion kept, the
    // latest deletion first (at most limit).
    [[nodiscard]] bool ReadDeleted(uint64_t owner, size_t limit, std::vector<ContactVersion>& deleted,
                                   std::string& error);
    // Gives the contact the state of the version again, photo and all: an update when the
    // contact is there, an insert when it is deleted.
    [[nodiscard]] bool RestoreVersion(uint64_t owner, const ContactVersion& version, std::string& error);
    static constexpr const char* kHistoryTable = "endpoint_contact_history";
    static constexpr const char* kHistoryPhotoTable = "endpoint_contact_photos";

    // Fills a record from a JSON row; false when a value does not fit its field (it is left empty).
    [[nodiscard]] static bool ReadRecord(const boost::property_tree::ptree& row, ContactRecord& record);
    // The values of a row's members that the list names (numbers normalised, an empty photo kept).
    static void ReadRecordValues(const answerrows::Row& row, ColumnValueList& values);
    static void ClearRecord(ContactRecord& record);

    bool GetDescriptorList(std::vector<FieldDescriptor>& list);
    // The grid's headers and columns from the table description (asked for when not yet loaded).
    [[nodiscard]] bool ReadOwnTableDescription(const std::string& languageFile, IntTextMap& headers,
                                               IntTextMap& columns);
    bool GetDescriptorMap(std::map<std::string, FieldDescriptor>& map);
    bool GetDescriptorAt(size_t index, FieldDescriptor& field);

    // The statements as they are sent; empty with the birthday message when the check fails. An
    // update changes only the contact of the record's user; a delete or look-up with an owner is
    // kept to that user's contacts (the endpoint refuses them otherwise while a session is open).
    static std::string ComposeInsert(const ContactRecord& record, std::string& error);
    // One insert of several records (their rows in order); empty with the message when one is refused.
    static std::string ComposeInsertMany(const std::vector<const ContactRecord*>& records, std::string& error);
    static std::string ComposeUpdate(const ContactRecord& record, std::string& error);
    static std::string ComposeDelete(const std::string& column, const std::string* value, long number,
                                     std::optional<uint64_t> owner = std::nullopt);
    static std::string ComposeFind(const std::string& column, const std::string& op, const std::string& value,
                                   std::optional<uint64_t> owner = std::nullopt);
    // The columns a search looks in, in the order of its condition.
    static const std::vector<std::string>& SearchColumns();
    // The condition of a search for the text anywhere in the SearchColumns, letter case aside:
    // "(firstName LIKE '%text%' ESCAPE '!' OR lastName LIKE ...)", with "%", "_" and "!" of the
    // text escaped so that each matches itself. Empty for an empty text.
    static std::string ComposeSearchCondition(const std::string& text);
    static std::string ComposeExport(const std::string& filterColumn, int64_t ownerId, const std::string& op,
                                     const ColumnValueList& selected);

    static constexpr const char* kTableName = "tallowpine_addressbook";

private:
    bool SendComposed(const std::string& sql, const std::string& message, std::string* error);
    void PushStatus(const std::string& text);
    // A progress text takes the place of the newest one when nobody has read that yet.
    void PushProgress(std::string text);

    TableDescription m_description;
    bool m_described = false;
    std::atomic<bool> m_busy{false};
    std::mutex m_statusLock;
    std::deque<std::string> m_status;
    bool m_newestIsProgress = false;
    std::string m_exportFailure;
};
