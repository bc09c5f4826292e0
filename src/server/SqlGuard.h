#pragma once

#include "server/Schema.h"

#include <string>
#include <utility>
#include <vector>

namespace server {

// A literal of a statement: a quoted string or a bare number, with its text as written (quotes
// removed, doubled quotes undone).
struct Literal {
    bool quoted = false;
    std::string text;
};

struct Condition {
    const ColumnInfo* column = nullptr;
    std::string op; // "=", "<>", "<", ">", "<=", ">=", "LIKE"
    Literal value;
};

enum class StatementKind { Select, Count, Insert, Update, Delete };

// A statement that passed the guard: every name is a schema name, every value a literal.
struct GuardedStatement {
    StatementKind kind = StatementKind::Select;
    const TableInfo* table = nullptr;
    bool selectAll = false;
    std::vector<const ColumnInfo*> selectColumns; // in answer order
    std::vector<std::string> selectNames;         // member names of the answer rows
    std::vector<Condition> conditions;            // joined by AND
    // A search: LIKE alternatives on text columns joined by OR, the group one more condition
    // joined by AND. Each pattern is kept with kLikeEscape as its escape character.
    std::vector<Condition> alternatives;
    const ColumnInfo* orderColumn = nullptr;
    bool descending = false;
    bool hasLimit = false;
    long long offset = 0;
    long long count = 0;
    std::vector<std::pair<const ColumnInfo*, Literal>> assignments; // insert columns or update sets
    // An insert of several rows: the values of the rows after the first, in the order of its columns.
    std::vector<std::vector<Literal>> moreRows;
    // An account look-up by a client that has not logged in: its user configuration is answered
    // only in the part the login window needs.
    bool preLoginAccount = false;
};

// Bounds on a statement from outside, checked before the work of reading it grows with its size.
// All but conditions follow from the schema.
struct GuardLimits {
    // Characters of the whole statement: an insert or update of the widest row, every text value at
    // its column's width and written with each character a doubled quote, the photo at its bound,
    // and room for names, keywords and blanks.
    size_t statementLength = 0;
    // Conditions joined by AND; the client sends an owner and one find condition, or an identifier.
    size_t conditions = 0;
    // LIKE alternatives joined by OR in a statement's one group; the client's search sends five.
    size_t alternatives = 0;
    // Names, values, keywords and symbols: enough for an insert of kMostInsertRows rows of every
    // column of the widest table, or an update of them with the most conditions, with room to spare.
    size_t parts = 0;
    // Characters of any value but a photo, after quotes are undone: the widest text column.
    size_t valueLength = 0;
    // Characters of a photo: the Base64 text of the most bytes the photo column holds.
    size_t photoLength = 0;
};
const GuardLimits& Limits();

// The checks of a value a statement stores in a column: its length, a photo's Base64, a required
// text not empty. False with the reason otherwise.
[[nodiscard]] bool CheckStoredValue(const ColumnInfo& column, const std::string& text, std::string& error);

// The most rows one insert may give (a client's import sends contacts in groups).
inline constexpr size_t kMostInsertRows = 100;

// The escape character of the patterns of a group of alternatives as they are rendered: the
// guard rewrites each pattern from the escape character its statement names to this one.
inline constexpr char kLikeEscape = '!';

// Parses one statement of the shapes clients compose (select, count, insert, update, delete on
// the served tables). A select or count of the contacts may also carry one search group:
// "(column LIKE 'pattern' [ESCAPE 'c'] OR ...)" on text columns, joined to the other conditions
// by AND. False with a text saying what was refused for anything else, also for a statement
// beyond the limits.
[[nodiscard]] bool ParseStatement(const std::string& sql, GuardedStatement& statement, std::string& error);

// Who sends a statement: a user with a session, or a client that has not logged in yet.
struct Caller {
    bool loggedIn = false;
    long long userId = 0;
    bool registrationOpen = true; // clients may insert new accounts
};

enum class Access { Allowed, NotLoggedIn, Forbidden };

// The account columns a client may read before it logs in: what its login window shows and needs
// (of gui_attribute only the part that names the language lists).
const std::vector<std::string>& PreLoginAccountColumns();

// Decides whether the caller may run a parsed statement, and narrows a "SELECT *" on the accounts
// to the columns the caller may read. Before login only the login window's look-up of one account
// (by its CLSID) and the registration insert are allowed. A user reaches only rows whose
// owner condition "user_id = <the user>" the statement carries, writes rows only for themselves,
// reads their own account row without its password, and changes no account. A refusal gives
// its reason.
Access ConfineStatement(GuardedStatement& statement, const Caller& caller, std::string& reason);

// The owner of every row a statement reads or writes: a condition "user_id = N", or for an insert
// the same user_id in every row. False when the statement does not name one.
bool StatementOwner(const GuardedStatement& statement, long long& owner);

// A value bound to a placeholder.
struct SqlValue {
    bool isInteger = false;
    long long integer = 0;
    std::string text;
};

inline SqlValue TextValue(std::string text)
{
    SqlValue value;
    value.text = std::move(text);
    return value;
}

inline SqlValue IntegerValue(long long number)
{
    SqlValue value;
    value.isInteger = true;
    value.integer = number;
    return value;
}

// The values of an insert's rows after the first, bound and checked as its first row's are (in
// the order of the rendered statement's placeholders). False with the reason otherwise.
[[nodiscard]] bool BindMoreRows(const GuardedStatement& statement, std::vector<std::vector<SqlValue>>& rows,
                                std::string& error);

enum class Dialect { SQLite, MySQL };

// A known row of a page order: the row at this position has this row id and sort value. A page
// further on starts from it instead of stepping over every row before it.
struct PageAnchor {
    long long position = 0;
    long long rowId = 0;
    std::string sortValue;
    // When set (not negative), every row of the page also gives, as its last value, this owner's
    // change counter read by the same statement, so that the anchor is checked without a round trip.
    long long versionOwner = -1;
};

// SQL text for the database with ":pN" placeholders and the values bound to them. False with a
// text when a value does not fit its column (a non-number for a number column, a value too long,
// a photo that is not Base64, an empty required value). With an anchor before the page's offset,
// a limited select continues from the anchor. A select of one owner's contacts in row order names
// the index it is read on: the one of a find's column when the find narrows it, else the owner's.
[[nodiscard]] bool RenderStatement(const GuardedStatement& statement, Dialect dialect, std::string& sql,
                                   std::vector<SqlValue>& values, std::string& error,
                                   const PageAnchor* anchor = nullptr);

// The select that lists the row ids (and sort values) of a select's whole order, read on the index
// its pages are read on.
[[nodiscard]] bool RenderOrderWalk(const GuardedStatement& statement, Dialect dialect, std::string& sql,
                                   std::vector<SqlValue>& values, std::string& error);

// A text naming a select's rows and order (table, conditions, values, sort), without paging.
std::string OrderKey(const GuardedStatement& statement);

// Quotes a schema identifier for the dialect.
std::string QuoteName(const std::string& name, Dialect dialect);

} // namespace server
