/*
 * Runs account administration as SQL statements on the given database. Table and column names are
 * quoted for the dialect and placed in the text, while values travel as bound parameters. Storing
 * a document and deleting an account both start by resolving the user name to the user id, which
 * serves as cipher key source, as row filter and as the last argument of the writes. A new account
 * starts with empty documents, so its configuration has to be stored in a second call. Database
 * failures come back as false with a readable text.
 */
#include "server/Admin.h"

#include "security/Cipher.h"
#include "security/PasswordHash.h"
#include "server/AccountFields.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <ctime>
#include <openssl/rand.h>
#include <random>
#include <sstream>

namespace server {
namespace {

// Names cannot be bound as parameters, so each one has to pass through here on its way into a
// statement.
std::string Q(const std::string& name, Dialect dialect)
{
    return QuoteName(name, dialect);
}

// Turns a database failure into the text an administrator sees. Connection failures and other
// refusals carry the database's own detail; a constraint failure gets a fixed sentence.
std::string Describe(const DbError& error)
{
    switch (error.kind) {
    case DbFailure::Constraint:
        return "an account with this user name, id or identifier already exists";
    case DbFailure::Connection:
        return "the database cannot be reached (" + error.detail + ")";
    default:
        return "the database refused the statement (" + error.detail + ")";
    }
}

} // namespace

std::string NewUuid()
{
    // One generator per thread: it needs no lock, and it is set up once instead of on every call.
    static thread_local boost::uuids::random_generator generator;
    return boost::uuids::to_string(generator());
}

bool CAdministration::FindUserId(const std::string& username, uint64_t& userId, std::string& error)
{
    const Dialect d = m_database.GetDialect();
    DbRows rows;
    DbError failure;
    if (!m_database.Query("SELECT " + Q("user_id", d) + " FROM " + Q(kAccountTable, d) + " WHERE " +
                              Q("username", d) + " = :p0",
                          {TextValue(username)}, rows, failure)) {
        error = Describe(failure);
        return false;
    }
    // An unknown name also returns false; only the error text tells it from a database failure.
    if (rows.empty()) {
        error = "no account has the user name \"" + username + "\"";
        return false;
    }
    // Result cells are text. std::stoull throws when the text does not start with a number, so the
    // column must hold one.
    userId = std::stoull(rows[0][0]);
    return true;
}

bool CAdministration::CreateAccount(NewAccount& account, std::string& clsid, std::string& error)
{
    const Dialect d = m_database.GetDialect();
    if (account.username.empty() || account.username.size() > 40) {
        error = "the user name must have 1 to 40 characters";
        return false;
    }
    if (account.password.empty()) {
        error = "the password must not be empty";
        return false;
    }
    DbError failure;
    // An id given by the caller is used as it is, without a lookup; 0 means that one has to be
    // chosen.
    if (account.userId == 0) {
        for (int attempt = 0; attempt < 100 && account.userId == 0; ++attempt) {
            uint32_t candidate = 0;
            if (RAND_bytes(reinterpret_cast<unsigned char*>(&candidate), sizeof(candidate)) != 1) {
                error = "no random numbers available";
                return false;
            }
            // Clears the top bit to keep the id below 2^31: 0xC0000005 becomes 0x40000005.
            candidate &= 0x7FFFFFFF;
            // 0 stands for "not chosen yet" and cannot be an id, so this draw is spent and the
            // next attempt draws again.
            if (candidate == 0)
                continue;
            DbRows rows;
            // A failing query ends the creation at once instead of using up another attempt.
            if (!m_database.Query("SELECT COUNT(*) FROM " + Q(kAccountTable, d) + " WHERE " + Q("user_id", d) +
                                      " = :p0",
                                  {IntegerValue(candidate)}, rows, failure)) {
                error = Describe(failure);
                return false;
            }
            // The count arrives as text. A taken id leaves userId at 0, which keeps the loop
            // going.
            if (!rows.empty() && rows[0][0] == "0")
                account.userId = candidate;
        }
    }
    // Set before the insert, so the caller may rely on clsid only when the method returns true.
    clsid = NewUuid();
    char date[32];
    std::time_t now = std::time(nullptr);
    std::tm parts;
    // The reentrant form fills the caller's structure instead of a shared one. The registration
    // date is in the server's local time.
    localtime_r(&now, &parts);
    std::strftime(date, sizeof(date), "%Y-%m-%d %H:%M:%S", &parts);
    // Hashed before anything is written: when hashing fails, no row is left behind. The plain
    // password does not reach the statement.
    const std::string hashed = password::Hash(account.password);
    if (hashed.empty()) {
        error = "the password could not be hashed";
        return false;
    }
    long long affected = 0;
    // Columns and values are paired by position, eleven of each, :p0 to :p10. A new column needs
    // its placeholder and its value at the same place in all three lists.
    const std::string sql = "INSERT INTO " + Q(kAccountTable, d) + " (" + Q("CLSID", d) + ", " + Q("user_id", d) +
                            ", " + Q("gui_attribute", d) + ", " + Q("username", d) + ", " + Q("password", d) + ", " +
                            Q("email", d) + ", " + Q("mobnumber", d) + ", " + Q("user_server_folder", d) + ", " +
                            Q("gpsloc", d) + ", " + Q("User_reg_date", d) + ", " + Q("server_cfg_file", d) +
                            ") VALUES (:p0, :p1, :p2, :p3, :p4, :p5, :p6, :p7, :p8, :p9, :p10)";
    // gui_attribute (:p2), gpsloc (:p8) and server_cfg_file (:p10) start empty.
    if (!m_database.Execute(sql,
                            {TextValue(clsid), IntegerValue(static_cast<long long>(account.userId)), TextValue(""),
                             TextValue(account.username), TextValue(hashed), TextValue(account.email),
                             TextValue(account.mobile), TextValue(account.serverFolder), TextValue(""),
                             TextValue(date), TextValue("")},
                            affected, failure, static_cast<long long>(account.userId))) {
        error = Describe(failure);
        return false;
    }
    return true;
}

bool CAdministration::SetEncipheredDocument(const std::string& username, const std::string& column,
                                            const std::string& plainJson, std::string& error)
{
    // The column name becomes part of the statement text, so only these two known names may pass.
    if (column != "gui_attribute" && column != "server_cfg_file") {
        error = "unknown account document " + column;
        return false;
    }
    try {
        // The tree serves only as a syntax check and is discarded; what gets enciphered is the
        // text exactly as given, with its spacing and member order.
        boost::property_tree::ptree tree;
        std::istringstream in(plainJson);
        boost::property_tree::read_json(in, tree);
    } catch (const boost::property_tree::json_parser_error& failure) {
        error = "the document is not JSON: " + failure.message() + " at line " + std::to_string(failure.line());
        return false;
    }
    // The text cipher fills its last block with zero bytes, so a NUL in the document could not be
    // told from the fill.
    if (plainJson.find('\0') != std::string::npos) {
        error = "the document holds a NUL byte";
        return false;
    }
    uint64_t userId = 0;
    // The id is needed before enciphering, because the key is derived from it.
    if (!FindUserId(username, userId, error))
        return false;
    // Low half first, then high half, the same split that PreLoginConfiguration uses to decipher
    // gui_attribute.
    const std::string stored = Cipher::GetInstance()->EncryptForUser(plainJson, static_cast<uint32_t>(userId),
                                                                     static_cast<uint32_t>(userId >> 32));
    const Dialect d = m_database.GetDialect();
    long long affected = 0;
    DbError failure;
    if (!m_database.Execute("UPDATE " + Q(kAccountTable, d) + " SET " + Q(column, d) + " = :p0 WHERE " +
                                Q("username", d) + " = :p1",
                            {TextValue(stored), TextValue(username)}, affected, failure,
                            static_cast<long long>(userId))) {
        error = Describe(failure);
        return false;
    }
    return true;
}

bool CAdministration::ListAccounts(std::ostream& out, std::string& error)
{
    const Dialect d = m_database.GetDialect();
    DbRows rows;
    DbError failure;
    // The order of the columns must match the heading line written below.
    if (!m_database.Query("SELECT " + Q("user_id", d) + ", " + Q("username", d) + ", " + Q("CLSID", d) + ", " +
                              Q("User_reg_date", d) + ", " + Q("user_server_folder", d) + " FROM " +
                              Q(kAccountTable, d) + " ORDER BY " + Q("username", d),
                          {}, rows, failure)) {
        error = Describe(failure);
        return false;
    }
    out << "user_id\tusername\tCLSID\tregistered\tserver folder\n";
    for (const auto& row : rows) {
        // Each value is made printable on its own, before the tabs are added, so the tabs and line
        // ends in the output are only those written here.
        for (size_t i = 0; i < row.size(); ++i)
            out << (i ? "\t" : "") << PrintableField(row[i]);
        out << "\n";
    }
    return true;
}

bool CAdministration::DeleteAccount(const std::string& username, DeletedAccount& deleted, std::string& error)
{
    // Fills deleted.userId even when the deletion itself fails later; the counts are set only on
    // success.
    if (!FindUserId(username, deleted.userId, error))
        return false;
    const Dialect d = m_database.GetDialect();
    // A single row of parameters, the user id as :p0, shared by all four steps.
    const std::vector<std::vector<SqlValue>> owner = {{IntegerValue(static_cast<long long>(deleted.userId))}};
    // The order matters: deleting the contacts makes the triggers stamp new rows in the change
    // table, so that table is cleared after them. The other way round, those rows would outlive
    // the account.
    std::vector<WriteStep> steps = {
        {"DELETE FROM " + Q(kContactTable, d) + " WHERE " + Q("user_id", d) + " = :p0", owner, 0},
        {"DELETE FROM " + Q(kSessionTable, d) + " WHERE user_id = :p0", owner, 0},
        // The deletions the triggers have just stamped: nobody syncs this book any more.
        {"DELETE FROM " + Q(kCardChangeTable, d) + " WHERE " + Q("user_id", d) + " = :p0", owner, 0},
        {"DELETE FROM " + Q(kAccountTable, d) + " WHERE " + Q("user_id", d) + " = :p0", owner, 0},
    };
    DbError failure;
    // Runs the steps as one transaction, so a failure does not leave an account with half of its
    // data gone.
    if (!m_database.ExecuteAll(steps, failure, static_cast<long long>(deleted.userId))) {
        error = Describe(failure);
        return false;
    }
    // The indexes follow the order of the list above: 0 is the contacts, 1 the sessions. A step
    // inserted before them shifts both.
    deleted.contacts = steps[0].affected;
    deleted.sessions = steps[1].affected;
    return true;
}

bool CAdministration::SeedContacts(uint64_t owner, size_t count, unsigned seed, std::string& error,
                                   const std::function<void(size_t seeded)>& progress)
{
    static const char* const firstNames[] = {"Amelia", "Bruno",  "Chiara", "Dmitri", "Elena",  "Farid",
                                             "Greta",  "Hiroshi", "Ines",  "Jonas",  "Kalinda", "Lars",
                                             "Maya",   "Nikolai", "Olga",  "Pedro",  "Quinn",  "Rosa",
                                             "Sanjay", "Tove",   "Ugo",    "Vera",   "Wen",    "Yusuf"};
    static const char* const lastNames[] = {"Albers",  "Brennan", "Castillo", "Dubois", "Eriksen", "Fontaine",
                                            "Gallo",   "Haddad",  "Ivanova",  "Jensen", "Kowalski", "Lindqvist",
                                            "Moreau",  "Nakamura", "O'Brien", "Petrov", "Quintero", "Rossi",
                                            "Schmidt", "Tanaka",  "Umarov",   "Varga",  "Weber",   "Zhang"};
    static const char* const cities[] = {"Lisbon", "Porto",  "Lyon",     "Graz",   "Turin",  "Gdansk",
                                         "Aarhus", "Bergen", "Tallinn",  "Utrecht", "Ghent", "Seville"};
    static const char* const streets[] = {"Harbour Road", "Linden Way", "Mill Lane", "Orchard Street",
                                          "Station Square", "Chestnut Avenue"};
    static const char* const companies[] = {"Northwind Tools", "Bluewater Labs", "Kestrel Freight",
                                            "Arbor Design", "Ironbridge Legal", "Solace Health"};
    static const char* const months[] = {"01", "02", "03", "04", "05", "06", "07", "08", "09", "10", "11", "12"};
    // The seed governs the picked names and numbers only. The CLSIDs come from NewUuid, so they
    // differ between runs with the same seed.
    std::mt19937 random(seed);
    // The list is taken by reference, which keeps its array type; passed as a pointer, sizeof
    // would no longer give the number of elements.
    auto pick = [&random](const auto& list) {
        return std::string(list[random() % (sizeof(list) / sizeof(list[0]))]);
    };
    const Dialect d = m_database.GetDialect();
    // The rows built below must supply their thirteen values in exactly this order.
    const char* const columns[] = {"CLSID", "user_id", "firstName", "lastName", "street", "postalCode", "city",
                                   "birthday", "mobile", "email", "company", "comp_job_title", "Notes"};
    std::string names, placeholders;
    // Builds both lists in step, from :p0 to :p12, so that adding a column above extends the
    // placeholders as well.
    for (size_t i = 0; i < sizeof(columns) / sizeof(columns[0]); ++i) {
        names += (i ? ", " : "") + Q(columns[i], d);
        placeholders += (i ? ", :p" : ":p") + std::to_string(i);
    }
    const std::string sql =
        "INSERT INTO " + Q(kContactTable, d) + " (" + names + ") VALUES (" + placeholders + ")";
    // One transaction per batch: a large seed neither holds one huge transaction (a cluster
    // replicates each as one write set) nor pays a commit for every few rows.
    const size_t batch = kSeedBatch;
    // The inner loop advances done: a count of 25000 gives batches of 10000, 10000 and 5000. A
    // count of 0 writes nothing and succeeds.
    for (size_t done = 0; done < count;) {
        std::vector<std::vector<SqlValue>> rows;
        for (size_t i = 0; i < batch && done < count; ++i, ++done) {
            const std::string first = pick(firstNames);
            const std::string last = pick(lastNames);
            std::string mail = first + "." + last;
            // Lower-cases the mail name and replaces the apostrophe, so O'Brien becomes o-brien.
            // std::tolower requires a value in the unsigned char range, hence the inner cast.
            for (char& c : mail)
                c = static_cast<char>(c == '\'' ? '-' : std::tolower(static_cast<unsigned char>(c)));
            char birthday[32];
            // Years run from 1950 to 2004. Days stop at 28, so that each month, February included,
            // gives a valid date.
            snprintf(birthday, sizeof(birthday), "%04u-%s-%02u 00:00:00", static_cast<unsigned>(1950 + random() % 55),
                     months[random() % 12], static_cast<unsigned>(1 + random() % 28));
            // The offsets fix the number of digits: postal codes run from 1000 to 9999, and the
            // random part of the mobile number from 10000000 to 99999998.
            rows.push_back({TextValue(NewUuid()), IntegerValue(static_cast<long long>(owner)), TextValue(first),
                            TextValue(last), TextValue(std::to_string(1 + random() % 200) + " " + pick(streets)),
                            TextValue(std::to_string(1000 + random() % 9000)), TextValue(pick(cities)),
                            TextValue(birthday), TextValue("+351 9" + std::to_string(10000000 + random() % 89999999)),
                            TextValue(mail + "@example.org"), TextValue(pick(companies)), TextValue("Engineer"),
                            TextValue("Met at the " + pick(cities) + " fair.")});
        }
        DbError failure;
        // Batches already written stay in the table when a later one fails; only the current batch
        // is lost.
        if (!m_database.ExecuteMany(sql, rows, failure, static_cast<long long>(owner))) {
            error = Describe(failure);
            return false;
        }
        // Called after the batch has succeeded, with the running total: 10000, 20000 and 25000 in
        // the example above. An empty function is skipped, since calling one would throw.
        if (progress)
            progress(done);
    }
    return true;
}

} // namespace server
