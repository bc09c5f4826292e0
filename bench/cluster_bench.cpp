// The endpoint on a MariaDB Galera cluster of three nodes on this machine (scripts/cluster), through
// haproxy with one, two and three endpoints in its rotation, against one endpoint on one MariaDB
// that is not clustered: pages (the first and a deep one) at 8 and 32 connections, and inserts by 8
// writers, each on an owner of its own (and, for contrast, all 8 on one owner). The cluster's
// conflicts are the transactions its nodes aborted (certification failures and brute-force aborts,
// summed over the nodes); the endpoint runs each such write again, so a conflict costs time, and
// only a write that met one five times in a row is refused.

#include "BenchTiming.h"
#include "ChildProcess.h"
#include "LoadClient.h"

#include "remotedb/AutCodeUser.h"
#include "server/Database.h"
#include "support/ClientStatements.h"
#include "support/HttpClient.h"
#include "support/ServerProcess.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

const char kPostPath[] = "/api/example/jsondata";
// This is both the number of writer threads and the number of accounts Prepare makes, as owners 1
// to 8. The row labels in Measure spell the 8 out as text, so they have to change along with it.
const unsigned kWriters = 8;
// Only owner 1 is seeded with these, since the page requests read no other owner's contacts.
const size_t kContactsPerOwner = 5000;
// A page is five rows, so LIMIT 4995, 5 ends exactly at contact 5000, the last one seeded. A
// larger offset would give a short or empty page.
const long kDeepOffset = 4995;
const size_t kPageConnections[] = {8, 32};
// Serves the single MariaDB only; main puts the cluster's own password in the same environment
// variable later.
const char kPassword[] = "bench-pass-1";
// As the cluster's endpoints are started by scripts/cluster.
const char kEndpointThreads[] = "4";

// Both values are in seconds and hold for each load run; main replaces them from the command line.
struct Settings {
    double warmup = 0.5;
    double seconds = 3.0;
};

// One measured window.
struct Row {
    // PrintTable finds its reference rows by the exact text "MariaDB" here.
    std::string setup; // "MariaDB", "cluster, 1 endpoint", ...
    // Rows of different setups are compared when this text is equal, so it must not mention
    // anything that differs between setups.
    std::string work;  // "page@0 8 conn", "insert 8 writers", ...
    double perSecond = 0;
    double p50 = 0;
    double p99 = 0;
    size_t failed = 0;
    std::string note;
};

// Filled in measuring order by Record, which runs on the main thread after the writers have been
// joined, so no lock is needed.
std::vector<Row> g_rows;

// MariaDB's two-number LIMIT takes the rows to skip first and the rows to return second: offset 0
// gives the first five rows.
std::string PageStatement(unsigned owner, long offset)
{
    return "select clsid , firstName , lastName , street , postalCode , city , birthday , mobile , email , "
           "company  from tallowpine_addressbook where user_id=" +
           std::to_string(owner) + "   LIMIT " + std::to_string(offset) + ", 5 ";
}

std::string Username(unsigned owner)
{
    return "bench" + std::to_string(owner);
}

std::string PasswordOf(unsigned owner)
{
    return "bench-password-" + std::to_string(owner);
}

// Progress goes to stderr, which leaves stdout to the final table. The row is printed before it is
// moved into the list, because its strings can't be relied on after the move.
void Record(Row row)
{
    fprintf(stderr, "  %-22s %-26s %8.0f /s  p50 %7.2f ms  p99 %7.2f ms%s%s\n", row.setup.c_str(), row.work.c_str(),
            row.perSecond, row.p50, row.p99, row.failed ? ("  refused " + std::to_string(row.failed)).c_str() : "",
            row.note.empty() ? "" : ("  " + row.note).c_str());
    g_rows.push_back(std::move(row));
}

// The first line of a failure, up to the answer's body.
std::string FailureNote(const std::string& failure)
{
    // The earlier of the two marks ends the note: "HTTP 500: <html>" becomes "HTTP 500". When
    // neither is found both searches give npos, the largest value, and substr keeps the whole
    // text; an empty failure stays empty.
    return failure.substr(0, std::min(failure.find('\n'), failure.find(": <")));
}

// The owners' accounts and contacts, through the administration commands on one database target.
bool Prepare(const std::string& target, std::string& error)
{
    // Each writer logs in as an owner of its own, so all the accounts must exist before Measure
    // runs. The first failure ends the loop and hands at most 500 characters of the command's
    // output to the caller.
    for (unsigned owner = 1; owner <= kWriters; ++owner) {
        std::string output;
        if (!CreateEndpointAccount(target, Username(owner), PasswordOf(owner), owner, &output)) {
            error = "create-account failed: " + output.substr(0, 500);
            return false;
        }
        // The test on owner comes first, so for owners 2 to 8 the seeding command is not run at
        // all.
        if (owner == 1 && RunCommand({ORRINDALE_SERVER_BINARY, "seed-contacts", "--owner", std::to_string(owner),
                                      "--count", std::to_string(kContactsPerOwner), "--seed",
                                      std::to_string(owner), "--db", target},
                                     &output) != 0) {
            error = "seed-contacts failed: " + output.substr(0, 500);
            return false;
        }
    }
    return true;
}

// The transactions the nodes aborted on a conflict so far, summed over the nodes; -1 when a node
// cannot be asked.
long long Conflicts(const std::vector<std::unique_ptr<server::IDatabase>>& nodes)
{
    long long total = 0;
    for (const auto& node : nodes) {
        server::DbRows rows;
        server::DbError failure;
        // These are running totals of the node, not figures for one window, so Measure reads them
        // before and after and takes the difference.
        if (!node->Query("SHOW GLOBAL STATUS WHERE Variable_name IN ('wsrep_local_cert_failures', "
                         "'wsrep_local_bf_aborts')",
                         {}, rows, failure))
            return -1;
        // Each row is a variable's name followed by its value, so the last column is the number to
        // add.
        for (const auto& row : rows)
            total += std::atoll(row.back().c_str());
    }
    return total;
}

// Pages and inserts through one address: a balancer, or an endpoint.
void Measure(const Settings& settings, const std::string& setup, int port,
             const std::vector<std::unique_ptr<server::IDatabase>>& nodes)
{
    // Logging in happens here, ahead of the load runs, so its cost stays out of the figures. The
    // requests below carry their token with them, and the writer threads never touch this map.
    std::map<unsigned, std::string> tokens;
    for (unsigned owner = 1; owner <= kWriters; ++owner)
        tokens[owner] = LogInToken(port, Username(owner), PasswordOf(owner));
    // The L keeps both elements of the list long, as kDeepOffset is; with a plain 0 the list would
    // have no single type and would not compile.
    for (long offset : {0L, kDeepOffset}) {
        const RequestTemplate page{true, kPostPath, envelope::MakeRequestBody("QUERY", PageStatement(1, offset)),
                                   Bearer(tokens[1])};
        for (size_t connections : kPageConnections) {
            const LoadResult result = RunHttpLoad(port, page, connections, settings.warmup, settings.seconds);
            Record({setup, "page@" + std::to_string(offset) + " " + std::to_string(connections) + " conn",
                    result.RequestsPerSecond(), result.Percentile(0.5), result.Percentile(0.99), result.failed,
                    FailureNote(result.firstFailure)});
        }
    }
    // Counts the calls of Measure. The three cluster setups write to the same database, and this
    // number keeps their inserts apart: the second call's first writer uses "c2d0-" with separate
    // owners and "c2s0-" with the shared one.
    static unsigned runs = 0;
    ++runs;
    for (bool oneOwner : {false, true}) {
        // Sized before the threads start. Each writer assigns only its own element and the vector
        // never grows meanwhile, so the threads need no lock.
        std::vector<LoadResult> results(kWriters);
        const long long before = nodes.empty() ? 0 : Conflicts(nodes);
        std::vector<std::thread> writers;
        for (unsigned w = 0; w < kWriters; ++w) {
            // With separate owners writers 0 to 7 act for owners 1 to 8; in the contrast run all
            // of them act for owner 1 with its token.
            const unsigned owner = oneOwner ? 1 : w + 1;
            const std::string prefix = "c" + std::to_string(runs) + (oneOwner ? "s" : "d") + std::to_string(w) + "-";
            RequestTemplate insert{true, kPostPath,
                                   envelope::MakeRequestBody(
                                       "INSERT", ClientContactInsert(prefix + kSequenceMarker, owner,
                                                                     {{"firstName", "Bench"}, {"city", "Lisbon"}})),
                                   Bearer(tokens[owner])};
            // w and insert are copied because they belong to one pass of the loop and may be gone
            // before the thread reads them. The rest is captured by reference and outlives the
            // threads, which are joined below.
            writers.emplace_back([&, w, insert] {
                results[w] = RunHttpLoad(port, insert, 1, settings.warmup, settings.seconds);
            });
        }
        // All writers must be done before the counters are read again and before results is
        // merged.
        for (auto& writer : writers)
            writer.join();
        const long long after = nodes.empty() ? 0 : Conflicts(nodes);
        LoadResult all;
        for (const LoadResult& result : results) {
            all.completed += result.completed;
            all.failed += result.failed;
            all.latencies.insert(all.latencies.end(), result.latencies.begin(), result.latencies.end());
            // Taken over, not added up: the writers ran side by side, so eight windows of 3
            // seconds are still 3 seconds of measuring.
            all.seconds = result.seconds;
            if (all.firstFailure.empty())
                all.firstFailure = result.firstFailure;
        }
        // Appending eight lists leaves the whole out of order, so it is sorted before the
        // percentiles are taken. They are then percentiles over all writes, not averages of the
        // writers' own.
        std::sort(all.latencies.begin(), all.latencies.end());
        std::string note;
        // The note needs both readings; a -1 from either one would give a false difference. 12
        // conflicts over 2400 completed and refused writes read as "conflicts 12 (0.50% of
        // writes)", and the max with 1 avoids dividing by zero when no write ended.
        if (!nodes.empty() && before >= 0 && after >= 0) {
            char text[96];
            snprintf(text, sizeof(text), "conflicts %lld (%.2f%% of writes)", after - before,
                     100.0 * static_cast<double>(after - before) /
                         static_cast<double>(std::max<size_t>(1, all.completed + all.failed)));
            note = text;
        }
        // Behind a conflict count the failure gets a label; without one, as for the single
        // MariaDB, the failure text is the whole note.
        if (!all.firstFailure.empty())
            note += (note.empty() ? "" : "; first refusal: ") + FailureNote(all.firstFailure);
        Record({setup, std::string("insert 8 writers, ") + (oneOwner ? "1 owner" : "8 owners"),
                all.RequestsPerSecond(), all.Percentile(0.5), all.Percentile(0.99), all.failed, note});
    }
}

// haproxy in front of the first endpoints of the cluster, as scripts/cluster configures it.
bool StartBalancer(const CTempFolder& folder, const std::vector<int>& endpoints, CChildProcess& process, int& port)
{
    // The port is picked first because it goes into the configuration, and the caller gets it back
    // to aim the load at.
    port = FreeLoopbackPort();
    // The number of endpoints is part of both file names, so the runs sharing this folder keep
    // separate files. main builds the log's name the same way to show it on a failure.
    const std::string config = folder.File("haproxy-" + std::to_string(endpoints.size()) + ".cfg");
    std::ofstream out(config);
    out << "global\n  maxconn 4096\n\ndefaults\n  mode http\n  timeout connect 2s\n  timeout client 120s\n"
           "  timeout server 120s\n  option http-keep-alive\n\nfrontend orrindale\n  bind 127.0.0.1:"
        << port
        << "\n  default_backend endpoints\n\nbackend endpoints\n  balance roundrobin\n"
           "  option httpchk GET /api/example/health\n  http-check expect status 200\n"
           "  default-server inter 1s fall 2 rise 2\n  retries 2\n  option redispatch 1\n";
    for (size_t i = 0; i < endpoints.size(); ++i)
        out << "  server endpoint" << i + 1 << " 127.0.0.1:" << endpoints[i] << " check\n";
    // Closing writes out what is still buffered; haproxy reads the file as soon as it starts and
    // could otherwise see only part of it.
    out.close();
    const std::string log = folder.File("haproxy-" + std::to_string(endpoints.size()) + ".log");
    // With -db haproxy stays in the foreground, so the process started here is the one that serves
    // and the one CChildProcess holds. An open port shows only that haproxy listens, not that its
    // endpoints have been checked.
    return process.Start({"haproxy", "-db", "-f", config}, log, log) && WaitForPort(port, 10);
}

// The value after a line's first word, for the lines of scripts/cluster that start with it.
std::map<std::string, std::string> ClusterLines(const std::string& output)
{
    // A line "db 2 TARGET" is stored as "db 2" with the value TARGET. Lines starting with other
    // words are passed over, and a repeated key keeps the last value.
    std::map<std::string, std::string> lines;
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string first, second;
        words >> first >> second;
        if (first == "balancer")
            lines["balancer"] = second;
        else if (first == "endpoint" || first == "db") {
            std::string rest;
            std::getline(words, rest);
            // What is left of the line begins with the space after the number, which is cut off
            // here. The test for empty matters, since substr(1) on an empty string throws.
            lines[first + " " + second] = rest.empty() ? rest : rest.substr(1);
        }
    }
    return lines;
}

// Reads the digits after the last colon and stops at the first other character, so a trailing
// slash does no harm. Without a colon npos + 1 wraps to 0 and the whole text is parsed, which
// gives 0 unless it starts with a number.
int PortOf(const std::string& url)
{
    return std::atoi(url.substr(url.rfind(':') + 1).c_str());
}

void PrintTable()
{
    printf("\n| setup | work | per second | p50 ms | p99 ms | against MariaDB | refused | note |\n");
    printf("|---|---|---:|---:|---:|---:|---:|---|\n");
    for (const Row& row : g_rows) {
        // Looks up the single MariaDB's rate for the same work: 1200 per second against 1500
        // prints 0.80, and the reference rows themselves print 1.00. Without a match base stays 0
        // and the column shows 0.00 instead of dividing by zero.
        double base = 0;
        for (const Row& other : g_rows)
            if (other.setup == "MariaDB" && other.work == row.work)
                base = other.perSecond;
        printf("| %s | %s | %.0f | %.2f | %.2f | %.2f | %zu | %s |\n", row.setup.c_str(), row.work.c_str(),
               row.perSecond, row.p50, row.p99, base > 0 ? row.perSecond / base : 0.0, row.failed, row.note.c_str());
    }
}

} // namespace

// Measures the single MariaDB first and then the cluster. Wrong options return 2. A failure before
// the cluster is up returns 1 at once; later ones only set status, so the cluster is still taken
// down and the rows measured so far are printed.
int main(int argc, char** argv)
{
    Settings settings;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--seconds")
            settings.seconds = std::atof(argv[i + 1]);
        else if (name == "--warmup")
            settings.warmup = std::atof(argv[i + 1]);
        else {
            fprintf(stderr, "usage: cluster_bench [--seconds S] [--warmup S]\n");
            return 2;
        }
    }
    std::string error;
    {
        fprintf(stderr, "one MariaDB, one endpoint:\n");
        // The server and its endpoint live only in this block. They are destroyed at its end, the
        // endpoint first, before the cluster starts on the same machine.
        CMariaDbServer mariadb(kPassword, {"--innodb-buffer-pool-size=64M"});
        if (!mariadb.Running()) {
            fprintf(stderr, "MariaDB did not start: %s\n", mariadb.Error().c_str());
            return 1;
        }
        const std::string target = mariadb.Target("orrindale_bench");
        // Set before any child is started, since a process gets a copy of the environment as it is
        // at that moment.
        setenv("ORRINDALE_DB_PASSWORD", kPassword, 1);
        if (!Prepare(target, error)) {
            fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        CServerProcess endpoint({"--quiet", "--db", target, "--threads", kEndpointThreads});
        if (!endpoint.Running()) {
            fprintf(stderr, "the endpoint did not start\n");
            return 1;
        }
        Measure(settings, "MariaDB", endpoint.Port(), {});
    }

    fprintf(stderr, "the cluster (scripts/cluster up 3):\n");
    const std::string script = std::string(ORRINDALE_SOURCE_DIR) + "/scripts/cluster";
    setenv("ORRINDALE_SERVER", ORRINDALE_SERVER_BINARY, 1);
    // Clears away a cluster that may still be up from an earlier run. The result is not looked at,
    // so having nothing to take down does not stop the benchmark.
    RunCommand({script, "down"});
    std::string output;
    if (RunCommand({script, "up", "3"}, &output) != 0) {
        fprintf(stderr, "scripts/cluster up failed:\n%s\n", output.c_str());
        RunCommand({script, "down"});
        return 1;
    }
    int status = 0;
    {
        const std::map<std::string, std::string> lines = ClusterLines(output);
        const std::string password =
            CTempFolder::Read(std::string(ORRINDALE_SOURCE_DIR) + "/build/cluster/db-password");
        // Only the first line of the file is the password; the line end must not become part of
        // it. This replaces the single MariaDB's password for everything opened or started from
        // here on.
        setenv("ORRINDALE_DB_PASSWORD", password.substr(0, password.find_first_of("\r\n")).c_str(), 1);
        std::vector<int> endpoints;
        std::vector<std::unique_ptr<server::IDatabase>> nodes;
        for (int n = 1; n <= 3; ++n) {
            const auto endpoint = lines.find("endpoint " + std::to_string(n));
            const auto db = lines.find("db " + std::to_string(n));
            if (endpoint == lines.end() || db == lines.end()) {
                fprintf(stderr, "scripts/cluster did not name node %d:\n%s\n", n, output.c_str());
                status = 1;
                // Leaves the loop instead of returning, so that the cluster is taken down below.
                break;
            }
            endpoints.push_back(PortOf(endpoint->second));
            auto node = server::OpenDatabase(db->second, getenv("ORRINDALE_DB_PASSWORD"), 1, error);
            if (!node) {
                fprintf(stderr, "node %d: %s\n", n, error.c_str());
                status = 1;
                break;
            }
            nodes.push_back(std::move(node));
        }
        // Preparing through node 1 is enough, as Galera replicates the accounts and contacts to
        // the other nodes. A status of 0 means the loop found all three nodes, so at() has its
        // key.
        if (status == 0 && !Prepare(lines.at("db 1"), error)) {
            fprintf(stderr, "%s\n", error.c_str());
            status = 1;
        }
        CTempFolder folder;
        for (size_t count = 1; status == 0 && count <= endpoints.size(); ++count) {
            // Declared inside the loop so that each balancer is gone before the next one, with one
            // more endpoint, is started.
            CChildProcess balancer;
            int port = 0;
            if (!StartBalancer(folder, std::vector<int>(endpoints.begin(), endpoints.begin() + count), balancer,
                               port)) {
                fprintf(stderr, "haproxy did not start: %s\n",
                        CTempFolder::Read(folder.File("haproxy-" + std::to_string(count) + ".log")).c_str());
                status = 1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2500)); // its first health checks
            Measure(settings, "cluster, " + std::to_string(count) + (count == 1 ? " endpoint" : " endpoints"), port,
                    nodes);
        }
    }
    // The block above has ended, so the connections to the nodes are closed before the nodes go
    // down.
    RunCommand({script, "down"});
    PrintTable();
    return status;
}
