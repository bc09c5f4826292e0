#include "server/Database.h"
#include "server/Sessions.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <atomic>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

// The flag says which of the two other fields holds the value, so the integer here is only a
// filler.
server::SqlValue Text(const std::string& text)
{
    return {false, 0, text};
}

server::SqlValue Integer(long long value)
{
    return {true, value, ""};
}

// More threads than connections: borrowers wait for a free connection instead of sharing one,
// and every write and read done meanwhile arrives whole.
TEST(SqliteDatabase, MoreThreadsThanConnectionsTakeTurns)
{
    CTempFolder folder;
    std::string error;
    auto database = server::OpenDatabase("sqlite:" + folder.File("pool.db"), "", 2, error);
    ASSERT_TRUE(database) << error;

    const int threads = 6, rounds = 150;
    // Workers only count failures, and the main thread asserts on the total after joining them.
    std::atomic<int> failures{0};
    std::vector<std::thread> workers;
    // t is copied because it changes while the threads run; everything else is captured by
    // reference and must outlive them.
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (int n = 0; n < rounds; ++n) {
                server::DbError failure;
                long long affected = 0;
                server::DbRows rows;
                // Unique per thread and round, such as pool-3-17, so each lookup finds exactly one
                // row.
                const std::string clsid = "pool-" + std::to_string(t) + "-" + std::to_string(n);
                if (!database->Execute("INSERT INTO tallowpine_addressbook(CLSID, user_id, firstName) "
                                       "VALUES(:p0, :p1, :p2)",
                                       {Text(clsid), Integer(t), Text("Ana")},
                                       affected, failure) ||
                    affected != 1 ||
                    !database->Query("SELECT CLSID FROM tallowpine_addressbook WHERE CLSID = :p0",
                                     {Text(clsid)}, rows, failure) ||
                    rows.size() != 1)
                    ++failures;
            }
        });
    // Joining comes first, so that the count is final and no thread still uses the database or the
    // locals.
    for (auto& worker : workers)
        worker.join();

    EXPECT_EQ(failures, 0);
    server::DbRows rows;
    server::DbError failure;
    ASSERT_TRUE(database->Query("SELECT COUNT(*) FROM tallowpine_addressbook", {}, rows, failure)) << failure.detail;
    // Cells arrive as text, so 6 * 150 rows compare as "900".
    EXPECT_EQ(rows.at(0).at(0), std::to_string(threads * rounds));
}

int Mode(const std::string& path)
{
    struct stat info;
    // A missing file gives -1, which matches no expected mode. The mask drops the file type and
    // keeps the permission and special bits.
    return stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

// Under a usual umask the database, SQLite's files beside it and the folders made for it are
// owner-only; a database file left readable by others is tightened when it is opened.
TEST(SqliteDatabase, FilesAreOwnerOnly)
{
    // With 022 a plain create would leave files at 0644 and folders at 0755, so owner-only modes
    // must come from the database code. The umask belongs to the whole process.
    const mode_t umaskBefore = umask(022);
    CTempFolder folder;
    const std::string fresh = folder.File("made/for/it/fresh.db");
    const std::string loose = folder.Write("loose.db", "");
    chmod(loose.c_str(), 0644);
    for (const std::string& path : {loose, fresh}) {
        std::string error;
        auto database = server::OpenDatabase("sqlite:" + path, "", 2, error);
        ASSERT_TRUE(database) << path << ": " << error;
        long long affected = 0;
        server::DbError failure;
        // The write makes SQLite create its -wal and -shm files, which are checked while the
        // database is still open because closing normally removes them.
        ASSERT_TRUE(database->Execute("INSERT INTO tallowpine_addressbook(CLSID, user_id, firstName) "
                                      "VALUES(:p0, :p1, :p2)",
                                      {Text("m-1"), Integer(1), Text("Ana")}, affected, failure))
            << failure.detail;
        for (const char* suffix : {"", "-wal", "-shm"})
            EXPECT_EQ(Mode(path + suffix), 0600) << path << suffix;
    }
    for (const char* made : {"made", "made/for", "made/for/it"})
        EXPECT_EQ(Mode(folder.File(made)), 0700) << made;
    umask(umaskBefore);
}

} // namespace

// The schema statements are run only on a database whose stored schema version is not the
// current one: a change of the statements without a new version would never reach the databases
// made before it. The digest of the statements of the version is noted here.
TEST(SqliteDatabase, SchemaStatementsChangeOnlyWithTheSchemaVersion)
{
    std::string statements;
    for (server::Dialect dialect : {server::Dialect::SQLite, server::Dialect::MySQL})
        for (const std::string& statement : server::SchemaStatements(dialect))
            statements += statement + ";\n";
    EXPECT_EQ(std::to_string(server::kSchemaVersion) + " " + server::Sha256Hex(statements),
              "5 cc00d3373f66659a79b6c0b6bdf895a9fddf076d3c9f2e87fd7c57c016259a57")
        << "the schema statements changed: raise kSchemaVersion and note the new digest here";
}
