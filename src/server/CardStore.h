#pragma once

#include "contactio/ContactMapping.h"
#include "server/Database.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace server {

// A contact's place in the card changes: its identifier, the change counter of its last write
// and whether that write deleted it.
struct CardChange {
    std::string clsid;
    long long version = 0;
    bool deleted = false;
};

// A stored contact with the change counter of its last write.
struct StoredCard {
    contactio::ContactValues values;
    long long version = 0;
};

// What a write of a card asks to be true first (If-Match and If-None-Match).
struct CardPrecondition {
    bool mustNotExist = false; // If-None-Match: *
    bool mustExist = false;    // If-Match: *
    bool matchVersion = false; // If-Match with tags: the card's version must be one of versions
    std::vector<long long> versions;

    bool Matches(long long version) const
    {
        return !matchVersion || std::find(versions.begin(), versions.end(), version) != versions.end();
    }
};

// One owner's contacts as cards: listed with their versions, read, written and deleted straight
// on the database, each write a write like any other (it raises the change counter, so what the
// command route remembers is thrown away). No owner reaches another owner's contacts.
class CCardStore {
public:
    explicit CCardStore(IDatabase& database) : m_database(database) {}

    // The owner's contacts, in identifier order.
    [[nodiscard]] bool List(long long owner, std::vector<CardChange>& cards, DbError& error);
    // The highest change counter of the owner's contacts, deletions included; 0 for a book that
    // was never written.
    [[nodiscard]] bool Token(long long owner, long long& token, DbError& error);
    // The owner's contacts written or deleted after the counter since, in counter order.
    [[nodiscard]] bool Changes(long long owner, long long since, std::vector<CardChange>& changes,
                               DbError& error);
    // The owner's contacts with these identifiers, by identifier in lower case
    // (contactio::LowerText); the others are missing from found.
    [[nodiscard]] bool Read(long long owner, const std::vector<std::string>& ids,
                            std::map<std::string, StoredCard>& found, DbError& error);
    // The identifier and the columns a search looks at of every contact of the owner.
    [[nodiscard]] bool ReadForSearch(long long owner, const std::vector<std::string>& columns,
                                     std::vector<contactio::ContactValues>& contacts, DbError& error);

    enum class Outcome {
        Created,
        Replaced,
        Deleted,
        PreconditionFailed,
        NotFound,
        TakenElsewhere,
        Refused,
        Failed
    };
    // Stores the mapped contact under the identifier for the owner: created when it is new,
    // otherwise its mapped columns replaced (the columns a card never carries, such as the web
    // login, stay). version receives the change counter of the write; reason says why a contact
    // is refused (a value that does not fit its column).
    Outcome Put(long long owner, const std::string& clsid, contactio::ContactValues contact,
                const CardPrecondition& precondition, long long& version, std::string& reason,
                DbError& error);
    Outcome Remove(long long owner, const std::string& clsid, const CardPrecondition& precondition,
                   DbError& error);

private:
    // The owner and the version of a contact; false in known when there is none.
    bool Look(const std::string& clsid, bool& known, long long& owner, long long& version, DbError& error);
    // A step that undoes a write unless the contact still has the owner and version looked at.
    WriteStep Guard(long long owner, const std::string& clsid, const DbRows& expected, DbRows& read) const;

    IDatabase& m_database;
};

} // namespace server
