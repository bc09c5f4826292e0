#include "server/CommandHandler.h"

#include "support/TempFolder.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <utility>

namespace {

// The real database, counting the runs of one statement; a hook, when set, runs after each of them.
class CStatementCountingDatabase : public server::IDatabase {
public:
    CStatementCountingDatabase(std::unique_ptr<server::IDatabase> inner, std::string counted)
        : m_inner(std::move(inner)), m_counted(std::move(counted))
    {
    }

    server::Dialect GetDialect() const override { return m_inner->GetDialect(); }

    bool Query(const std::string& sql, const std::vector<server::SqlValue>& values, server::DbRows& rows,
               server::DbError& error) override
    {
        const bool ok = m_inner->Query(sql, values, rows, error);
        if (sql == m_counted) {
            ++m_runs;
            if (m_after)
                m_after();
        }
        return ok;
    }

    int Runs() const { return m_runs; }
    void AfterEachRun(std::function<void()> hook) { m_after = std::move(hook); }

protected:
    bool Write(std::vector<server::WriteStep>& steps, server::DbError& error, long long owner) override
    {
        return m_inner->ExecuteAll(steps, error, owner);
    }

private:
    std::unique_ptr<server::IDatabase> m_inner;
    std::string m_counted;
    int m_runs = 0;
    std::function<void()> m_after;
};

const char kPage[] = "select clsid from tallowpine_addressbook where user_id=5 ORDER BY firstName ASC LIMIT ";

server::GuardedStatement Guarded(const std::string& sql)
{
    server::GuardedStatement statement;
    std::string error;
    EXPECT_TRUE(server::ParseStatement(sql, statement, error)) << error;
    return statement;
}

// Contacts of owner 5 numbered from first up to end, sorted by first name in their order.
void AddContacts(server::IDatabase& database, int first, int end)
{
    std::vector<std::vector<server::SqlValue>> rows;
    for (int i = first; i < end; ++i) {
        char number[16];
        snprintf(number, sizeof(number), "%05d", i);
        rows.push_back(
            {{false, 0, std::string("c") + number}, {true, 5, ""}, {false, 0, std::string("n") + number}});
    }
    server::DbError failure;
    ASSERT_TRUE(database.ExecuteMany("INSERT INTO tallowpine_addressbook(CLSID, user_id, firstName) "
                                     "VALUES(:p0, :p1, :p2)",
                                     rows, failure))
        << failure.detail;
}

// The identifiers of a page, in answer order.
std::vector<std::string> Page(server::CCommandHandler& handler, long offset)
{
    const server::CommandAnswer answer =
        handler.RunGuarded("QUERY", Guarded(kPage + std::to_string(offset) + ", 5"));
    EXPECT_EQ(answer.status, 200) << answer.body;
    boost::property_tree::ptree tree;
    std::istringstream in(answer.body);
    boost::property_tree::read_json(in, tree);
    std::vector<std::string> ids;
    for (const auto& row : tree.get_child("AUTOCODE"))
        ids.push_back(row.second.get<std::string>("clsid"));
    return ids;
}

std::vector<std::string> Ids(int first, int end)
{
    std::vector<std::string> ids;
    for (int i = first; i < end; ++i) {
        char id[16];
        snprintf(id, sizeof(id), "c%05d", i);
        ids.emplace_back(id);
    }
    return ids;
}

// A handler on a fresh SQLite file whose database counts the runs of a client's statement as the
// handler renders it, or of the walk over its order.
struct CountingHandler {
    CountingHandler(const CTempFolder& folder, const std::string& statement, bool walk = false)
    {
        std::string error, sql;
        std::vector<server::SqlValue> values;
        auto sqlite = server::OpenDatabase("sqlite:" + folder.File("counting.db"), "", 1, error);
        EXPECT_TRUE(sqlite) << error;
        const server::Dialect dialect = sqlite->GetDialect();
        EXPECT_TRUE(walk ? server::RenderOrderWalk(Guarded(statement), dialect, sql, values, error)
                         : server::RenderStatement(Guarded(statement), dialect, sql, values, error))
            << error;
        database = std::make_unique<CStatementCountingDatabase>(std::move(sqlite), sql);
        handler = std::make_unique<server::CCommandHandler>(*database);
    }
    std::unique_ptr<CStatementCountingDatabase> database;
    std::unique_ptr<server::CCommandHandler> handler;
};

} // namespace

// A deep page past the end of its order is answered empty from the remembered length of the order
// while the change counter stays; once rows are added or removed the order is walked again and
// the page shows what is there.
TEST(CommandHandler, PagesPastTheEndSkipTheWalkUntilTheOrderChanges)
{
    CTempFolder folder;
    CountingHandler counting(folder, kPage + std::string("0, 5"), true);
    CStatementCountingDatabase& database = *counting.database;
    server::CCommandHandler& handler = *counting.handler;
    AddContacts(database, 0, 1100);

    EXPECT_TRUE(Page(handler, 5000).empty());
    EXPECT_EQ(database.Runs(), 1);
    EXPECT_TRUE(Page(handler, 5000).empty());
    EXPECT_TRUE(Page(handler, 1100).empty());
    EXPECT_TRUE(Page(handler, 9000000).empty());
    EXPECT_EQ(Page(handler, 1097), Ids(1097, 1100));
    EXPECT_EQ(database.Runs(), 1);

    AddContacts(database, 1100, 5003);
    EXPECT_EQ(Page(handler, 5000), Ids(5000, 5003));
    EXPECT_EQ(database.Runs(), 2);
    EXPECT_TRUE(Page(handler, 5003).empty());
    EXPECT_EQ(database.Runs(), 2);

    long long affected = 0;
    server::DbError failure;
    ASSERT_TRUE(database.Execute("DELETE FROM tallowpine_addressbook WHERE firstName >= :p0",
                                 {{false, 0, "n02998"}}, affected, failure))
        << failure.detail;
    EXPECT_TRUE(Page(handler, 3000).empty());
    EXPECT_EQ(Page(handler, 2996), Ids(2996, 2998));
    EXPECT_EQ(database.Runs(), 3);
}

namespace {

const char kCount[] = "SELECT COUNT(*) as total FROM tallowpine_addressbook where user_id=";

long long Total(server::CCommandHandler& handler, int owner)
{
    const server::CommandAnswer answer = handler.RunGuarded("COUNT", Guarded(kCount + std::to_string(owner)));
    EXPECT_EQ(answer.status, 200) << answer.body;
    boost::property_tree::ptree tree;
    std::istringstream in(answer.body);
    boost::property_tree::read_json(in, tree);
    return tree.get<long long>("AUTOCODE.total", -1);
}

} // namespace

// A count runs on the database again only after a write of its owner's rows: each owner has a
// total and a change counter of their own, and the sessions' bookkeeping keeps what is known.
TEST(CommandHandler, CountsRunAgainOnlyAfterWritesOfTheirOwner)
{
    CTempFolder folder;
    CountingHandler counting(folder, kCount + std::string("5"));
    CStatementCountingDatabase& database = *counting.database;
    server::CCommandHandler& handler = *counting.handler;
    AddContacts(database, 0, 3);

    EXPECT_EQ(Total(handler, 5), 3);
    EXPECT_EQ(Total(handler, 5), 3);
    EXPECT_EQ(database.Runs(), 1);
    EXPECT_EQ(Total(handler, 6), 0); // the same text with another owner bound
    EXPECT_EQ(Total(handler, 5), 3);
    EXPECT_EQ(database.Runs(), 2);

    long long affected = 0;
    server::DbError failure;
    auto write = [&](const std::string& sql, long long owner) {
        ASSERT_TRUE(database.Execute(sql, {}, affected, failure, owner)) << sql << ": " << failure.detail;
    };
    // Kept: the sessions, another owner's rows, a write that names no owner and changes nothing.
    write("INSERT INTO endpoint_sessions (token_digest, user_id, expires_at) VALUES ('" + std::string(64, 'a') +
              "', 5, 1)",
          server::kAnyOwner);
    write("INSERT INTO tallowpine_addressbook(CLSID, user_id, firstName) VALUES ('other', 6, 'x')", server::kAnyOwner);
    write("UPDATE tallowpine_addressbook SET firstName = 'y' WHERE user_id = 6", 6);
    write("DELETE FROM tallowpine_addressbook WHERE CLSID = 'none'", server::kAnyOwner);
    EXPECT_EQ(Total(handler, 5), 3);
    EXPECT_EQ(database.Runs(), 2);

    // Run again: a write given owner 5 that changes none of its rows, and a change of one of its
    // rows however it was written (the database counts it).
    write("DELETE FROM tallowpine_addressbook WHERE user_id = 5 AND CLSID = 'none'", 5);
    EXPECT_EQ(Total(handler, 5), 3);
    EXPECT_EQ(database.Runs(), 3);
    write("UPDATE tallowpine_addressbook SET firstName = 'z' WHERE CLSID = 'c00001'", server::kAnyOwner);
    EXPECT_EQ(Total(handler, 5), 3);
    EXPECT_EQ(database.Runs(), 4);
    write("UPDATE tallowpine_addressbook SET user_id = 5 WHERE CLSID = 'other'", server::kAnyOwner);
    EXPECT_EQ(Total(handler, 5), 4);
    EXPECT_EQ(database.Runs(), 5);
    write("UPDATE tallowpine_addressbook SET user_id = 6 WHERE CLSID = 'other'", server::kAnyOwner);
    EXPECT_EQ(Total(handler, 5), 3);
    EXPECT_EQ(database.Runs(), 6);
    AddContacts(database, 3, 5);
    EXPECT_EQ(Total(handler, 5), 5);
    EXPECT_EQ(Total(handler, 6), 1);
    EXPECT_EQ(database.Runs(), 8);
}

// A write that commits right after a count ran, before its total is stored, is seen by the next
// count: the total is kept under the counter as it was before the count.
TEST(CommandHandler, AWriteRightAfterACountIsSeenByTheNextOne)
{
    CTempFolder folder;
    CountingHandler counting(folder, kCount + std::string("5"));
    CStatementCountingDatabase& database = *counting.database;
    AddContacts(database, 0, 3);
    bool written = false;
    database.AfterEachRun([&] {
        if (!std::exchange(written, true))
            AddContacts(database, 3, 4);
    });
    EXPECT_EQ(Total(*counting.handler, 5), 3);
    EXPECT_EQ(Total(*counting.handler, 5), 4);
    EXPECT_EQ(Total(*counting.handler, 5), 4);
    EXPECT_EQ(database.Runs(), 2);
}

// Several rows in one insert are stored together, or none of them.
TEST(CommandHandler, AnInsertOfSeveralRowsStoresAllOrNone)
{
    CTempFolder folder;
    std::string error;
    auto database = server::OpenDatabase("sqlite:" + folder.File("rows.db"), "", 1, error);
    ASSERT_TRUE(database) << error;
    server::CCommandHandler handler(*database);
    const auto count = [&] {
        server::DbRows rows;
        server::DbError failure;
        EXPECT_TRUE(database->Query("SELECT COUNT(*) FROM tallowpine_addressbook", {}, rows, failure));
        return rows.empty() ? -1 : std::stoi(rows[0][0]);
    };
    const std::string head = "INSERT INTO tallowpine_addressbook( CLSID, user_id, firstName) values ";
    server::CommandAnswer answer = handler.RunGuarded("INSERT", Guarded(head + "('a', 5, 'A'), ('b', 5, 'B'), ('c', 5, 'C')"));
    EXPECT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(answer.body, "{\"AUTOCODE\":{\"affected\":3}}");
    EXPECT_EQ(count(), 3);
    // The third row's identifier is taken: the first two are not stored either.
    answer = handler.RunGuarded("INSERT", Guarded(head + "('d', 5, 'D'), ('e', 5, 'E'), ('a', 5, 'A again')"));
    EXPECT_NE(answer.status, 200);
    EXPECT_EQ(count(), 3);
}
