#include "HistoryBench.h"

#include "BenchContacts.h"
#include "BenchTiming.h"
#include "contacts/ContactRecord.h"
#include "contacts/Ctallowpine_addressbookTable.h"
#include "server/Database.h"
#include "server/History.h"
#include "server/Schema.h"
#include "server/SqlGuard.h"
#include "support/HttpClient.h"
#include "support/ServerProcess.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// The contacts the updates change in turn: "upd-SEQ" and twelve digits, 0 to kUpdatedContacts - 1.
const char kUpdatedPrefix[] = "upd-";
const size_t kUpdatedContacts = 1000;
// Contacts sent in one insert while the updated contacts are made.
const size_t kInsertGroup = 25;
// The notes an update writes: the word, then the request's number.
const char kNotesPrefix[] = "Edit ";
// History kept may cost at most this share of the throughput without it.
const double kThroughputGoal = 0.8;
// The versions of the contact whose history is read, and the longest read in milliseconds.
const size_t kVersions = 1000;
const double kReadGoal = 100.0;
const int kReads = 20;
const int kCommandReads = 5;
const char* const kStatements[] = {"insert", "update"};
// Connections the private MariaDB server takes (the later option wins over the usual one).
const unsigned kMariaDbConnections = 400;

// One endpoint of the pair, on a database of its own: the days of history it keeps, its session
// and a connection of the benchmark to its database.
struct Side {
    std::string days;
    std::string target;
    std::unique_ptr<CServerProcess> endpoint;
    std::string token;
    std::unique_ptr<server::IDatabase> database;
};

// One combination, round by round: throughput and p50 with the history kept and without.
struct WriteRow {
    std::string backend, statement;
    size_t connections = 0;
    std::vector<double> onRate, offRate, onP50, offP50, ratio;
};

// Reads of one contact's versions: by ReadContactHistory and by the administration command.
struct ReadRow {
    std::string backend, contact;
    size_t versions = 0, photos = 0; // photos: versions that hold one
    std::vector<double> library, command;
};

std::vector<WriteRow> g_writes;
std::vector<ReadRow> g_reads;

// The record of a generated contact of the page owner under the identifier given.
std::unique_ptr<ContactRecord> RecordOf(const contactio::ContactValues& values, const std::string& clsid,
                                        std::string& error)
{
    auto record = std::make_unique<ContactRecord>();
    record->user_id = kPageOwner;
    for (const auto& value : values)
        if (value.first != "CLSID" && !SetContactField(*record, value.first, value.second, error))
            return nullptr;
    if (!SetContactField(*record, "CLSID", clsid, error))
        return nullptr;
    return record;
}

// An update of the contact as the client composes it: the values given, the notes edited (the
// photo is sent again when the values hold one, as the client does).
std::string UpdateStatement(contactio::ContactValues values, const std::string& clsid,
                            const std::string& notes, std::string& error)
{
    values["Notes"] = notes;
    const std::unique_ptr<ContactRecord> record = RecordOf(values, clsid, error);
    return record ? Ctallowpine_addressbookTable::ComposeUpdate(*record, error) : std::string();
}

// The update request of the updated contacts in turn, each with notes of its own number.
bool UpdateRequest(const contactio::ContactValues& values, const std::string& token, RequestTemplate& request,
                   std::string& error)
{
    const std::string clsid = kUpdatedPrefix + std::string(kSequenceMarker);
    const std::string notes = kNotesPrefix + std::string(kSequenceMarker);
    const std::string sql = UpdateStatement(values, clsid, notes, error);
    if (sql.empty())
        return false;
    request = EnvelopePost("INSERT", sql, token);
    const size_t clsidAt = request.body.find(clsid), notesAt = request.body.find(notes);
    if (clsidAt == std::string::npos || notesAt == std::string::npos) {
        error = "the update's envelope does not hold its identifier and notes as composed";
        return false;
    }
    request.vary = [clsidAt = clsidAt + strlen(kUpdatedPrefix),
                    notesAt = notesAt + strlen(kNotesPrefix)](std::string& body, unsigned long long number) {
        StampSequence(body, clsidAt, number % kUpdatedContacts);
        StampSequence(body, notesAt, number);
    };
    return true;
}

// Posts one statement in the client's envelope; false with the answer when it is refused.
bool Post(const Side& side, const std::string& sql, std::string& error)
{
    const RequestTemplate request = EnvelopePost("INSERT", sql, side.token);
    const HttpAnswer answer =
        HttpRequest(side.endpoint->Port(), "POST", request.target, request.body, request.headers);
    if (answer.status == 200)
        return true;
    error = "the endpoint with --history-days " + side.days + " answered " + std::to_string(answer.status) +
            ": " + answer.body.substr(0, 300);
    return false;
}

// Inserts the contacts the updates change, as generated contacts are (one in ten with a 12 KB
// photo), through the endpoint in groups as the client's import sends them.
bool MakeUpdatedContacts(const Side& side, std::string& error)
{
    const std::vector<contactio::ContactValues> contacts = bench::MakeContacts(kUpdatedContacts);
    std::vector<std::unique_ptr<ContactRecord>> records;
    for (size_t i = 0; i < contacts.size(); ++i) {
        std::string clsid = kUpdatedPrefix + std::string(kSequenceMarker);
        StampSequence(clsid, strlen(kUpdatedPrefix), i);
        records.push_back(RecordOf(contacts[i], clsid, error));
        if (!records.back())
            return false;
    }
    for (size_t first = 0; first < records.size(); first += kInsertGroup) {
        std::vector<const ContactRecord*> group;
        for (size_t i = first; i < std::min(records.size(), first + kInsertGroup); ++i)
            group.push_back(records[i].get());
        const std::string sql = Ctallowpine_addressbookTable::ComposeInsertMany(group, error);
        if (sql.empty() || !Post(side, sql, error))
            return false;
    }
    return true;
}

// Seeds the side's database, starts its endpoint with its days of history, logs in and makes the
// contacts the updates change.
bool StartSide(const EndpointBenchSettings& settings, const std::string& password, Side& side,
               std::string& error)
{
    if (!Seed(settings, side.target, error))
        return false;
    std::vector<std::string> arguments = {"--quiet", "--db", side.target, "--history-days", side.days};
    if (settings.serverThreads > 0) {
        arguments.push_back("--threads");
        arguments.push_back(std::to_string(settings.serverThreads));
    }
    side.endpoint = std::make_unique<CServerProcess>(arguments, settings.serverBinary);
    if (!side.endpoint->Running()) {
        error = "the endpoint with --history-days " + side.days + " did not start";
        return false;
    }
    side.token = OpenBenchSession(settings, side.target, side.endpoint->Port(), error);
    if (side.token.empty())
        return false;
    side.database = server::OpenDatabase(side.target, password, 1, error);
    return side.database && MakeUpdatedContacts(side, error);
}

// The rows of the history table; -1 when it cannot be read.
long long HistoryRows(server::IDatabase& database)
{
    server::DbRows rows;
    server::DbError failure;
    if (!database.Query("SELECT COUNT(*) FROM " +
                            server::QuoteName(server::kHistoryTable, database.GetDialect()),
                        {}, rows, failure) ||
        rows.empty() || rows[0].empty())
        return -1;
    return std::stoll(rows[0][0]);
}

// Inserts and updates on both endpoints in adjacent windows, round after round, the side that
// goes first changing every round. False when requests fail, or when the history rows written
// do not show history kept on the first side and none on the second.
bool MeasureWrites(const EndpointBenchSettings& settings, const std::string& label, Side (&sides)[2],
                   std::string& error)
{
    const contactio::ContactValues edit = bench::MakeContacts(2)[1]; // one without a photo
    RequestTemplate requests[2][2];                                  // by statement, then side
    for (size_t s = 0; s < 2; ++s) {
        requests[0][s] = EnvelopePost("INSERT", InsertStatement(kPageOwner, "hist-"), sides[s].token);
        if (!UpdateRequest(edit, sides[s].token, requests[1][s], error))
            return false;
    }
    const long long before[2] = {HistoryRows(*sides[0].database), HistoryRows(*sides[1].database)};
    size_t timedWithHistory = 0;
    for (size_t connections : kConnectionCounts) {
        for (size_t k = 0; k < 2; ++k) {
            WriteRow row{label, kStatements[k], connections, {}, {}, {}, {}, {}};
            std::string line;
            for (int round = 0; round < kPairedRounds; ++round) {
                LoadResult results[2];
                for (int turn = 0; turn < 2; ++turn) {
                    const size_t s = static_cast<size_t>(round + turn) % 2;
                    results[s] = RunHttpLoad(sides[s].endpoint->Port(), requests[k][s], connections,
                                             settings.warmup, settings.seconds);
                }
                for (size_t s = 0; s < 2; ++s)
                    if (results[s].failed || results[s].completed == 0) {
                        error = label + " " + kStatements[k] + " with --history-days " + sides[s].days +
                                ": " +
                                (results[s].failed ? results[s].firstFailure
                                                   : "no request answered in the window");
                        return false;
                    }
                row.onRate.push_back(results[0].RequestsPerSecond());
                row.offRate.push_back(results[1].RequestsPerSecond());
                row.onP50.push_back(results[0].Percentile(0.5));
                row.offP50.push_back(results[1].Percentile(0.5));
                row.ratio.push_back(row.onRate.back() / row.offRate.back());
                timedWithHistory += results[0].completed;
                char text[80];
                snprintf(text, sizeof(text), " %.0f/%.0f", row.onRate.back(), row.offRate.back());
                line += text;
            }
            fprintf(stderr, "  %s %s, %zu conn: req/s with/without history%s\n", label.c_str(),
                    kStatements[k], connections, line.c_str());
            g_writes.push_back(std::move(row));
        }
    }
    const long long written[2] = {HistoryRows(*sides[0].database) - before[0],
                                  HistoryRows(*sides[1].database) - before[1]};
    fprintf(stderr,
            "  history rows written in the windows: %lld with --history-days 90 (%zu writes timed, "
            "warm-ups besides), %lld with --history-days 0\n",
            written[0], timedWithHistory, written[1]);
    if (before[0] < 0 || before[1] < 0 || written[0] < static_cast<long long>(timedWithHistory) ||
        written[1] != 0) {
        error = label + ": the history rows written do not match the writes";
        return false;
    }
    return true;
}

// Makes a contact with kVersions updates after its insert on the side's endpoint, then times
// reading its history by ReadContactHistory on the database and by the contact-history command.
bool MeasureRead(const EndpointBenchSettings& settings, const std::string& label, const Side& side,
                 const std::string& clsid, const contactio::ContactValues& values, std::string& error)
{
    const std::unique_ptr<ContactRecord> record = RecordOf(values, clsid, error);
    std::string sql = record ? Ctallowpine_addressbookTable::ComposeInsert(*record, error) : std::string();
    if (sql.empty() || !Post(side, sql, error))
        return false;
    for (size_t i = 0; i < kVersions; ++i) {
        sql = UpdateStatement(values, clsid, kNotesPrefix + std::to_string(i), error);
        if (sql.empty() || !Post(side, sql, error))
            return false;
    }
    ReadRow row{label, clsid, 0, 0, {}, {}};
    for (int i = 0; i <= kReads; ++i) {
        std::vector<server::ContactVersion> versions;
        const auto start = std::chrono::steady_clock::now();
        if (!server::ReadContactHistory(*side.database, kPageOwner, clsid, versions, error))
            return false;
        if (i > 0) // the first read warms the caches
            row.library.push_back(Seconds(start) * 1000);
        row.versions = versions.size();
        row.photos =
            static_cast<size_t>(std::count_if(versions.begin(), versions.end(), [](const auto& version) {
                return !version.values.empty() && !version.values.back().second.empty();
            }));
    }
    for (int i = 0; i < kCommandReads; ++i) {
        std::string output;
        const auto start = std::chrono::steady_clock::now();
        if (RunCommand({settings.serverBinary, "contact-history", "--owner", std::to_string(kPageOwner),
                        "--clsid", clsid, "--db", side.target},
                       &output) != 0) {
            error = "contact-history failed: " + output.substr(0, 300);
            return false;
        }
        row.command.push_back(Seconds(start) * 1000);
        if (static_cast<size_t>(std::count(output.begin(), output.end(), '\n')) != row.versions) {
            error = "contact-history printed another number of versions than ReadContactHistory read";
            return false;
        }
    }
    if (row.versions != kVersions + 1) {
        error = clsid + " has " + std::to_string(row.versions) + " versions, not " +
                std::to_string(kVersions + 1);
        return false;
    }
    fprintf(stderr,
            "  %s %s: %zu versions (%zu with a photo) read in %.1f ms (median of %d), by the command in "
            "%.1f ms\n",
            label.c_str(), clsid.c_str(), row.versions, row.photos, Median(row.library), kReads,
            Median(row.command));
    g_reads.push_back(std::move(row));
    return true;
}

// One backend: a database with history kept and one without, each seeded and served by its own
// endpoint; the writes in adjacent windows, then the reads of a contact's versions (one contact
// without a photo, one with a 12 KB photo sent again with every update).
bool MeasureBackend(const EndpointBenchSettings& settings, const std::string& label,
                    const std::string& onTarget, const std::string& offTarget, const std::string& password,
                    std::string& error)
{
    fprintf(stderr, "%s:\n", label.c_str());
    Side sides[2];
    sides[0].days = "90";
    sides[0].target = onTarget;
    sides[1].days = "0";
    sides[1].target = offTarget;
    for (Side& side : sides)
        if (!StartSide(settings, password, side, error))
            return false;
    if (!MeasureWrites(settings, label, sides, error))
        return false;
    const std::vector<contactio::ContactValues> contacts = bench::MakeContacts(2);
    return MeasureRead(settings, label, sides[0], "history-1000", contacts[1], error) &&
           MeasureRead(settings, label, sides[0], "history-1000-photo", contacts[0], error);
}

// The tables of the figures and the verdicts; false when a goal is missed.
bool PrintResults()
{
    bool all = true;
    printf("\n| backend | statement | connections | req/s with history | req/s without | with / without "
           "(median of %d rounds) | p50 ms with / without | goal >= %.1f |\n",
           kPairedRounds, kThroughputGoal);
    printf("|---|---|---:|---:|---:|---:|---:|---|\n");
    for (const WriteRow& row : g_writes) {
        const double ratio = Median(row.ratio);
        const bool met = ratio >= kThroughputGoal;
        all = all && met;
        printf("| %s | %s | %zu | %.0f | %.0f | %.3f | %.3f / %.3f | %s |\n", row.backend.c_str(),
               row.statement.c_str(), row.connections, Median(row.onRate), Median(row.offRate), ratio,
               Median(row.onP50), Median(row.offP50), Verdict(met));
    }
    printf("\n| backend | contact | versions (with a photo) | ReadContactHistory ms (median / slowest of %d) "
           "| contact-history "
           "command ms (median of %d) | goal <= %.0f ms |\n",
           kReads, kCommandReads, kReadGoal);
    printf("|---|---|---:|---:|---:|---|\n");
    for (const ReadRow& row : g_reads) {
        const double median = Median(row.library);
        const bool met = median <= kReadGoal;
        all = all && met;
        printf("| %s | %s | %zu (%zu) | %.1f / %.1f | %.1f | %s |\n", row.backend.c_str(),
               row.contact.c_str(), row.versions, row.photos, median,
               *std::max_element(row.library.begin(), row.library.end()), Median(row.command), Verdict(met));
    }
    return all;
}

} // namespace

int RunHistoryBench(const EndpointBenchSettings& settings)
{
    CTempFolder folder;
    std::string error;
    fprintf(stderr,
            "endpoint_bench --history: %u owners x %zu contacts on each database, %zu updated contacts, "
            "%.1f s windows after %.1f s warm-up, %u CPUs\n",
            kOwners, kContactsPerOwner, kUpdatedContacts, settings.seconds, settings.warmup,
            std::thread::hardware_concurrency());
    if (!MeasureBackend(settings, "SQLite", "sqlite:" + folder.File("history-on.db"),
                        "sqlite:" + folder.File("history-off.db"), "", error)) {
        fprintf(stderr, "endpoint_bench: SQLite: %s\n", error.c_str());
        return 1;
    }
    const bool mariadbInstalled = MariaDbInstalled();
    bool mariadbMeasured = false;
    if (settings.mariadb == 1 || (settings.mariadb == -1 && mariadbInstalled)) {
        // Two endpoints serve at once, each with its connections (four per CPU by default on MariaDB).
        std::vector<std::string> options = kMariaDbOptions;
        options.push_back("--max-connections=" + std::to_string(kMariaDbConnections));
        CMariaDbServer mariadb(kMariaDbPassword, options);
        if (!mariadb.Running())
            error = mariadb.Error();
        if (!mariadb.Running() ||
            !MeasureBackend(settings, "MariaDB", mariadb.Target("orrindale_history_on"),
                            mariadb.Target("orrindale_history_off"), kMariaDbPassword, error)) {
            fprintf(stderr, "endpoint_bench: MariaDB: %s\n", error.c_str());
            if (settings.mariadb == 1)
                return 1;
        } else {
            mariadbMeasured = true;
        }
    }
    const bool all = PrintResults();
    if (!mariadbMeasured)
        printf("\nMariaDB: not measured (%s)\n",
               mariadbInstalled ? "failed or disabled" : "mariadbd is absent");
    printf("\n%s\n", all ? "All goals met." : "Some goals were missed.");
    return 0;
}
