// The administration commands that bring contacts in from vCard and CSV files and take them out
// again, run as the real program on a SQLite file, with cards written and read back by an
// independent vCard library (python3-vobject).
#include "server/Database.h"
#include "support/ServerProcess.h"
#include "support/TempFolder.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// The macro must expand to a string literal, since it is joined to the path at compile time. The
// script is run in two modes: "write" makes a card file and a JSON file of the expected fields,
// and "check" compares an exported file with that same JSON.
constexpr const char* kCards = ORRINDALE_SOURCE_DIR "/tests/contactio/vobject_cards.py";

// Google Test builds a new fixture object for each test, so the books of the accounts start empty
// and the exact counts below hold in whatever order the tests run.
class ContactFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // This comes before the accounts are made, because they go into this database, and Admin
        // and Count later open the same target.
        m_target = "sqlite:" + m_folder.File("contacts.db");
        ASSERT_TRUE(CreateEndpointAccount(m_target, "olga", "pw-olga-1", 555));
        ASSERT_TRUE(CreateEndpointAccount(m_target, "other", "pw-other-1", 556));
    }

    // Runs an administration command on the database; its standard output and error together.
    int Admin(const std::vector<std::string>& arguments, std::string& output)
    {
        // The shell gets one command string, so the program path and each argument stand in single
        // quotes to keep spaces together. An argument must therefore not contain a single quote
        // itself.
        std::string command = std::string("'") + ORRINDALE_SERVER_BINARY + "'";
        for (const std::string& argument : arguments)
            command += " '" + argument + "'";
        // The database option is added here, so callers leave it out. Joining standard error to
        // standard output lets a test search summaries and refusals in one string.
        command += " --db '" + m_target + "' 2>&1";
        return RunCommand({"/bin/sh", "-c", command}, &output);
    }

    std::string Import(const std::string& file, int expectedStatus, const std::string& owner = "555")
    {
        // The checks in these helpers are EXPECT and not ASSERT: ASSERT returns without a value,
        // which a function returning a string cannot do. The test goes on and the output is still
        // handed back.
        std::string output;
        EXPECT_EQ(Admin({"import-contacts", "--owner", owner, "--file", file}, output), expectedStatus) << output;
        return output;
    }

    std::string Export(const std::string& format, const std::string& name, const std::string& owner = "555")
    {
        // The path is returned even if the export failed, so a later import of it fails as well,
        // under its own message.
        const std::string path = m_folder.File(name);
        std::string output;
        EXPECT_EQ(Admin({"export-contacts", "--owner", owner, "--format", format, "--file", path}, output), 0)
            << output;
        return path;
    }

    long long Count(const std::string& owner = "555")
    {
        std::string error;
        // The count is read over a connection of its own, directly from the table, so it does not
        // depend on what the program printed about its work. The owner is joined into the SQL text
        // and must be a plain number.
        auto database = server::OpenDatabase(m_target, "", 1, error);
        EXPECT_TRUE(database) << error;
        server::DbRows rows;
        server::DbError failure;
        EXPECT_TRUE(database->Query("SELECT COUNT(*) FROM tallowpine_addressbook WHERE user_id = " + owner, {}, rows,
                                    failure))
            << failure.detail;
        // No row gives -1, which cannot be mistaken for an empty book, whose count is 0.
        return rows.empty() ? -1 : std::stoll(rows[0][0]);
    }

    CTempFolder m_folder;
    std::string m_target;
};

} // namespace

TEST_F(ContactFiles, CardsOfAnotherLibraryComeInAndGoOutWithEveryMappedField)
{
    const std::string cards = m_folder.File("vobject.vcf");
    const std::string expected = m_folder.File("expected.json");
    // Both files come from one run of the script, so the expected fields belong to exactly these
    // cards. The rest of the test needs them, hence ASSERT.
    ASSERT_EQ(RunCommand({"/usr/bin/python3", kCards, "write", cards, expected}), 0);
    EXPECT_NE(Import(cards, 0).find("imported 3, skipped 0 (already present), refused 0"), std::string::npos);
    EXPECT_EQ(Count(), 3);
    // Both card versions are checked against the same expected file, so a field that survives in
    // one version only fails under that version's trace.
    for (const char* format : {"vcard", "vcard3"}) {
        SCOPED_TRACE(format);
        const std::string exported = Export(format, std::string("export-") + format + ".vcf");
        std::string report;
        EXPECT_EQ(RunCommand({"/usr/bin/python3", kCards, "check", exported, expected}, &report), 0) << report;
    }
    // Another account importing the same cards gets its own copies under new identifiers.
    EXPECT_NE(Import(cards, 0, "556").find("imported 3, skipped 0"), std::string::npos);
    EXPECT_EQ(Count("556"), 3);
    // The first account still has its three: the second import neither moved its rows nor took
    // them for duplicates of its own.
    EXPECT_EQ(Count("555"), 3);
}

TEST_F(ContactFiles, ImportingTheProgramsOwnExportAddsNoDuplicates)
{
    std::string output;
    ASSERT_EQ(Admin({"seed-contacts", "--owner", "555", "--count", "40"}, output), 0) << output;
    for (const char* format : {"vcard", "vcard3", "csv"}) {
        SCOPED_TRACE(format);
        // These names have no extension ("own-vcard", "own-csv"), so the import has to recognise
        // the format from the content.
        const std::string exported = Export(format, std::string("own-") + format);
        std::string imported = Import(exported, 0);
        EXPECT_NE(imported.find("imported 0, skipped 40 (already present), refused 0"), std::string::npos)
            << imported;
    }
    EXPECT_EQ(Count(), 40);
    // Into an empty book: each contact comes in once (generated contacts that share a name and an
    // e-mail address are one), and a second time nothing more.
    const std::string first = Import(Export("csv", "own.csv"), 0, "556");
    unsigned imported = 0, skipped = 0;
    // The result 2 means that both numbers were read. How many contacts coincide is not fixed, so
    // only the sum is: 37 imported would need 3 skipped to make 40.
    ASSERT_EQ(std::sscanf(first.c_str(), "imported %u, skipped %u", &imported, &skipped), 2) << first;
    EXPECT_EQ(imported + skipped, 40u);
    EXPECT_EQ(Count("556"), imported);
    const std::string again = Import(Export("vcard", "again.vcf", "556"), 0, "556");
    // The space after the number ends it: without it, an expected "skipped 4" would also be found
    // in "skipped 40".
    EXPECT_NE(again.find("imported 0, skipped " + std::to_string(imported) + " "), std::string::npos) << again;
    EXPECT_EQ(Count("556"), imported);
}

TEST_F(ContactFiles, BadFilesSayWhyAndStoreNothing)
{
    // With VERSION and FN this card has 100,002 properties and is well formed to its end, so the
    // number of properties is the reason left for refusing it.
    std::string many = "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Many\r\n";
    for (int i = 0; i < 100000; ++i)
        many += "NOTE:n\r\n";
    many += "END:VCARD\r\n";
    const std::string big = m_folder.File("big.vcf");
    {
        std::ofstream out(big);
        out << "BEGIN:VCARD\r\n";
    }
    // Stretching the file gives it a size of 314,572,800 bytes, above the limit of 268,435,456,
    // without writing that much data. The block above has closed the stream by then, so its text
    // is already in the file.
    ASSERT_EQ(truncate(big.c_str(), 300LL << 20), 0);
    struct Case {
        const char* name;
        std::string file;
        std::string content;  // written unless empty and the file exists
        // In these cases the status is 2 when the file as a whole cannot be taken, and 1 when a
        // card was found in it but refused. The latter message also gives file and line, as in
        // "open.vcf:1:".
        int status;
        std::string says;
    };
    // The first content has an explicit length of 16, because it contains zero bytes at which a
    // plain C string would end.
    const Case cases[] = {
        {"garbage", "garbage.vcf", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), 2, "holds no vCard"},
        {"garbage without an extension", "garbage", "just some words\nand more words\n", 2,
         "neither a vCard nor a CSV file"},
        {"a card without END", "open.vcf", "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Open\r\n", 1,
         "open.vcf:1: refused: the card has no END:VCARD"},
        {"a card with 100,000 properties", "many.vcf", many, 1,
         "many.vcf:1: refused: the card has more than 1000 properties"},
        {"an empty file", "empty.csv", "", 2, "The file is empty."},
        {"a 300 MB file", "big.vcf", "", 2, "the file is larger than 256 MB and was not read"},
        {"a missing file", "missing.vcf", "", 2, "cannot read"},
        {"a folder", ".", "", 2, "(not a file)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = m_folder.File(c.file);
        // Empty content normally means that nothing is written, which keeps the big file as it is
        // and the missing one missing. The empty CSV file is the exception: it has to be created
        // with no bytes.
        if (!c.content.empty() || (c.file == "empty.csv"))
            m_folder.Write(c.file, c.content);
        const std::string output = Import(path, c.status);
        EXPECT_NE(output.find(c.says), std::string::npos) << output;
        // The cases share one database, so a count of 0 here also covers the cases before this
        // one.
        EXPECT_EQ(Count(), 0);
    }
}

// A large seed is stored a transaction of 10,000 rows at a time and says how far it has come.
TEST_F(ContactFiles, ALargeSeedReportsItsProgressPerTransaction)
{
    std::string output;
    ASSERT_EQ(Admin({"seed-contacts", "--owner", "557", "--count", "25000"}, output), 0) << output;
    // The last transaction holds the remaining 5,000 rows. The output is compared whole, with
    // standard error in it, so one extra line of any kind fails the test.
    EXPECT_EQ(output, "seeded 10000 of 25000 contacts\nseeded 20000 of 25000 contacts\n"
                      "seeded 25000 of 25000 contacts\nseeded 25000 contacts for user 557\n");
    EXPECT_EQ(Count("557"), 25000);
}
