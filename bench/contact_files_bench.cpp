// Contacts in from a vCard file and out again, timed against their references: 10,000 cards (one
// in ten with a photo) imported by the endpoint's administration command and by the client's
// import (through the endpoint process, 50 contacts a request) beside sqlite3 inserting the same
// rows from a prepared SQL file in one transaction; the vCard export beside the CSV export of the
// same contacts. Medians of three rounds, each on fresh databases.
#include "BenchContacts.h"
#include "BenchTiming.h"
#include "NetTestSupport.h"
#include "contactio/ContactImport.h"
#include "contacts/ContactTransfer.h"
#include "contacts/Ctallowpine_addressbookTable.h"
#include "remotedb/EndpointClient.h"
#include "security/Base64.h"
#include "support/ProgramFolderForTest.h"
#include "support/ServerProcess.h"

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// The check of the import command's output in main has this number written out in its text and
// must be changed with it.
constexpr size_t kContacts = 10000;
constexpr int kRounds = 3;

// Makes an SQL string literal: a quote inside the text is doubled, so O'Neil becomes 'O''Neil' and
// does not end the literal early. Empty text gives ''.
std::string Quote(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

// The same rows as the cards give, as one transaction of prepared inserts for sqlite3.
std::string SqlFile(const std::vector<contactio::ContactValues>& contacts)
{
    // One list drives both the column names and the values, which keeps the two in the same order.
    // user_id is not in it; it goes first in both places.
    std::vector<std::string> columns = {"CLSID"};
    for (const contactio::ColumnLimit& limit : contactio::ImportedColumns())
        columns.emplace_back(limit.column);
    columns.emplace_back("user_image");
    std::string names = "user_id";
    for (const std::string& column : columns)
        names += ", " + column;
    // A single transaction makes sqlite3 commit once for the whole file instead of once per row.
    std::string sql = "BEGIN;\n";
    for (const contactio::ContactValues& contact : contacts) {
        // 7 is the owner every import and export in this benchmark uses.
        sql += "INSERT INTO tallowpine_addressbook (" + names + ") VALUES (7";
        for (const std::string& column : columns) {
            const auto found = contact.find(column);
            // A column the contact does not have is written as an empty string, so each row names
            // the same columns.
            std::string value = found == contact.end() ? std::string() : found->second;
            // Photos go in as Base64 text, so their raw bytes need not pass through a quoted
            // literal. Contacts without one keep the empty string.
            if (column == "user_image" && !value.empty())
                value = base64::Encode(value);
            sql += ", " + Quote(value);
        }
        sql += ");\n";
    }
    return sql + "COMMIT;\n";
}

// The time covers the whole run of the command, its start and exit included. Status 1 still counts
// as a measured run, so callers who care about the result must read the output; any other non-zero
// status is reported and gives -1 instead of a time.
double Timed(const std::vector<std::string>& command, std::string* output = nullptr)
{
    const auto start = Clock::now();
    const int status = RunCommand(command, output);
    const double seconds = Seconds(start);
    if (status != 0 && status != 1) {
        std::fprintf(stderr, "failed (%d): %s\n", status, command[0].c_str());
        return -1;
    }
    return seconds;
}

} // namespace

int main()
{
    const std::vector<contactio::ContactValues> contacts = bench::MakeContacts(kContacts);
    CTempFolder files;
    const std::string cards = bench::CardsText(contacts, contactio::CardVersion::V4);
    const std::string cardFile = files.File("cards.vcf");
    const std::string sqlFile = files.File("rows.sql");
    // Both files are made from the same contacts and written before the first round, so making
    // them is not part of any time.
    if (!bench::WriteText(cardFile, cards) || !bench::WriteText(sqlFile, SqlFile(contacts))) {
        std::fprintf(stderr, "cannot write the input files\n");
        return 1;
    }
    std::printf("%zu contacts, %zu with a photo: %.1f MB of vCard 4.0\n\n", contacts.size(), contacts.size() / 10,
                cards.size() / 1e6);

    std::vector<double> sqlite, command, client, vcardOut, csvOut;
    for (int round = 0; round < kRounds; ++round) {
        // The round's number goes into the file names, so no round finds contacts an earlier one
        // imported.
        const std::string tag = std::to_string(round);
        // sqlite3 with the prepared rows, on a database the endpoint made (its schema and indexes).
        const std::string reference = files.File("reference" + tag + ".db");
        if (!CreateEndpointAccount("sqlite:" + reference, "bench", "bench-password-1", 7))
            return 1;
        // The shell is there for the input redirection; the command is otherwise run from a plain
        // list of arguments.
        sqlite.push_back(Timed({"/bin/sh", "-c", "sqlite3 '" + reference + "' < '" + sqlFile + "'"}));

        const std::string imported = files.File("command" + tag + ".db");
        if (!CreateEndpointAccount("sqlite:" + imported, "bench", "bench-password-1", 7))
            return 1;
        std::string output;
        command.push_back(Timed({ORRINDALE_SERVER_BINARY, "import-contacts", "--owner", "7", "--file", cardFile, "--db",
                                 "sqlite:" + imported},
                                &output));
        // A differing count is only reported, and the round's time is kept. The comma ends the
        // number, so a longer one beginning with the same digits does not match.
        if (output.find("imported 10000,") == std::string::npos)
            std::fprintf(stderr, "the command said: %s", output.c_str());
        // Both exports read the database the command has just filled, so they must come after the
        // import and they cover the same contacts.
        vcardOut.push_back(Timed({ORRINDALE_SERVER_BINARY, "export-contacts", "--owner", "7", "--format", "vcard",
                                  "--file", files.File("out" + tag + ".vcf"), "--db", "sqlite:" + imported}));
        csvOut.push_back(Timed({ORRINDALE_SERVER_BINARY, "export-contacts", "--owner", "7", "--format", "csv",
                                "--file", files.File("out" + tag + ".csv"), "--db", "sqlite:" + imported}));

        // The client's import: the file read, the book read for duplicates, one insert per contact
        // through the endpoint process.
        CProgramFolderForTest program;
        std::unique_ptr<CServerProcess> server = StartEndpointFor(program);
        if (!server->Running())
            return 1;
        CTestLogin login(program.File("db.sqlite"), 7);
        if (!login.LoggedIn())
            return 1;
        CEndpointClient endpoint;
        Ctallowpine_addressbookTable table(endpoint);
        // The clock starts once the endpoint runs and the login is done, so only the import's own
        // work is timed.
        const auto start = Clock::now();
        // Parses the card text already held in memory, so this time has no disk read of the card
        // file in it, unlike the command's.
        const contactio::ImportRead read = contactio::ReadContactFile(cards, contactio::FileFormat::VCard, {});
        contactio::CDuplicateIndex book;
        if (!contacttransfer::ReadBook(table, 7, book))
            std::fprintf(stderr, "the book could not be read: %s\n", table.ExportFailure().c_str());
        // The plan is made from the cards and the index of the owner's present contacts, so the
        // book has to be read first.
        const contacttransfer::ImportPlan plan = contacttransfer::Plan(read.contacts, book);
        const contacttransfer::ImportOutcome outcome = contacttransfer::Import(table, 7, read.contacts, plan, nullptr);
        // Taken before the outcome is checked, which keeps the reporting out of the time.
        client.push_back(Seconds(start));
        if (outcome.imported != kContacts)
            std::fprintf(stderr, "the client imported %zu (%s)\n", outcome.imported, outcome.firstFailure.c_str());
        std::printf("round %d: sqlite3 %.2f s, command %.2f s, client %.2f s, vCard out %.2f s, CSV out %.2f s\n",
                    round + 1, sqlite.back(), command.back(), client.back(), vcardOut.back(), csvOut.back());
    }
    const double reference = Median(sqlite);
    std::printf("\n| what | time | ratio | goal | verdict |\n|---|---|---|---|---|\n");
    // The unrounded ratio is compared, and meeting the goal exactly counts: 3.0 s against 1.5 s is
    // 2.00 and MET for a goal of 2.0, while 2.004 also prints as 2.00 but is MISSED.
    const auto row = [](const char* what, double seconds, double ratio, const char* against, double goal) {
        std::printf("| %s | %.2f s | %.2f× %s | ≤ %.1f× | %s |\n", what, seconds, ratio, against, goal,
                    ratio <= goal ? "MET" : "MISSED");
    };
    std::printf("| sqlite3, the same rows from a prepared SQL file in one transaction | %.2f s | | | |\n", reference);
    row("import-contacts (administration command)", Median(command), Median(command) / reference, "sqlite3", 2.0);
    row("Import through the client (groups of 50 contacts a request)", Median(client), Median(client) / reference, "sqlite3",
        4.0);
    // Exports are held against the CSV export, not sqlite3, so this ratio shows what the vCard
    // format costs on the same contacts.
    row("export-contacts as vCard 4.0", Median(vcardOut), Median(vcardOut) / Median(csvOut), "the CSV export", 2.0);
    // A missed goal shows only in the table; the exit status stays 0.
    return 0;
}
