#pragma once

#include "contactio/ContactImport.h"
#include "server/Database.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace server {

// The contact columns a contact file gives, in statement order: the identifier, the owner, the
// text columns a file may fill, the photo.
const std::vector<std::string>& StoredContactColumns();
// ":pF, :pF+1, …" for count placeholders.
std::string Placeholders(size_t count, size_t first = 0);
// The quoted names joined by ", ", each after the prefix (a table alias and its dot, say).
std::string QuotedNames(const std::vector<std::string>& columns, Dialect dialect, const std::string& prefix = "");
// A contact from a row of those columns; the photo's Base64 becomes its bytes.
contactio::ContactValues ContactFromRow(const std::vector<std::string>& columns, const std::vector<std::string>& row);
// A mapped contact's value as the column stores it (a photo in Base64), checked as the statement
// guard checks a stored value; false with the reason otherwise.
[[nodiscard]] bool StoredContactValue(const std::string& column, std::string& value, std::string& reason);

// What an import did.
struct ImportCounts {
    size_t imported = 0;
    size_t skipped = 0;  // already in the book
    size_t refused = 0;  // cards or rows that could not be read or stored
    std::vector<vcard::Refusal> refusals;
};

// Contacts of one owner in and out of vCard and CSV files, straight on the database, with the
// mapping the client uses and the checks the statement guard makes on stored values.
class CContactFiles {
public:
    explicit CContactFiles(IDatabase& database) : m_database(database) {}

    // Adds the contacts of a file to the owner's book: contacts already in it (see
    // contactio::CDuplicateIndex) are skipped, a card or row that cannot be stored whole is refused.
    // False with the reason when the file is not read at all; nothing is stored then.
    [[nodiscard]] bool Import(uint64_t owner, const std::string& text, std::optional<contactio::FileFormat> format,
                              const std::vector<contactio::HeadingAlias>& aliases, ImportCounts& counts,
                              std::string& error);
    // Writes every contact of the owner as vCard cards of the version given, or as CSV with the
    // column names as headings (the photo in Base64); counted is the number of contacts written.
    [[nodiscard]] bool Export(uint64_t owner, contactio::FileFormat format, contactio::CardVersion version,
                              std::ostream& out, size_t& counted, std::string& error);

private:
    IDatabase& m_database;
};

} // namespace server
