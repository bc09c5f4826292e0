#include "server/CommandHandler.h"

#include "support/TempFolder.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>

namespace {

// The real database, counting the statements that walk a whole page order.
class CWalkCountingDatabase : public server::IDatabase {
public:
    CWalkCountingDatabase(std::unique_ptr<server::IDatabase> inner, std::string walk)
        : m_inner(std::move(inner)), m_walk(std::move(walk))
    {
    }

    server::Dialect GetDialect() const override { return m_inner->GetDialect(); }

    bool Query(const std::string& sql, const std::vector<server::SqlValue>& values, server::DbRows& rows,
               server::DbError& error) override
    {
        m_walks += sql == m_walk ? 1 : 0;
        return m_inner->Query(sql, values, rows, error);
    }

    int Walks() const { return m_walks; }

protected:
    bool Write(const std::string& sql, const std::vector<std::vector<server::SqlValue>>& rows,
               server::DbError& error, long long* affected, bool raiseVersion) override
    {
        if (affected && rows.size() == 1)
            return raiseVersion ? m_inner->Execute(sql, rows[0], *affected, error)
                                : m_inner->ExecuteUncounted(sql, rows[0], *affected, error);
        return m_inner->ExecuteMany(sql, rows, error);
    }

private:
    std::unique_ptr<server::IDatabase> m_inner;
    std::string m_walk;
    int m_walks = 0;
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

} // namespace

// A deep page past the end of its order is answered empty from the remembered length of the order
// while the change counter stays; once rows are added or removed the order is walked again and
// the page shows what is there.
TEST(CommandHandler, PagesPastTheEndSkipTheWalkUntilTheOrderChanges)
{
    CTempFolder folder;
    std::string error, walk;
    std::vector<server::SqlValue> values;
    auto sqlite = server::OpenDatabase("sqlite:" + folder.File("pages.db"), "", 1, error);
    ASSERT_TRUE(sqlite) << error;
    ASSERT_TRUE(server::RenderOrderWalk(Guarded(kPage + std::string("0, 5")), sqlite->GetDialect(), walk,
                                        values, error));
    CWalkCountingDatabase database(std::move(sqlite), walk);
    server::CCommandHandler handler(database);
    AddContacts(database, 0, 1100);

    EXPECT_TRUE(Page(handler, 5000).empty());
    EXPECT_EQ(database.Walks(), 1);
    EXPECT_TRUE(Page(handler, 5000).empty());
    EXPECT_TRUE(Page(handler, 1100).empty());
    EXPECT_TRUE(Page(handler, 9000000).empty());
    EXPECT_EQ(Page(handler, 1097), Ids(1097, 1100));
    EXPECT_EQ(database.Walks(), 1);

    AddContacts(database, 1100, 5003);
    EXPECT_EQ(Page(handler, 5000), Ids(5000, 5003));
    EXPECT_EQ(database.Walks(), 2);
    EXPECT_TRUE(Page(handler, 5003).empty());
    EXPECT_EQ(database.Walks(), 2);

    long long affected = 0;
    server::DbError failure;
    ASSERT_TRUE(database.Execute("DELETE FROM tallowpine_addressbook WHERE firstName >= :p0",
                                 {{false, 0, "n02998"}}, affected, failure))
        << failure.detail;
    EXPECT_TRUE(Page(handler, 3000).empty());
    EXPECT_EQ(Page(handler, 2996), Ids(2996, 2998));
    EXPECT_EQ(database.Walks(), 3);
}
