// The endpoint benchmark: 100,000 generated contacts over ten owners, the page (first, deep and
// past the end, in row order and sorted), count and insert statements that clients send, posted to
// the real endpoint process on loopback with keep-alive, beside the same statements run straight
// on the database (and the change counter read that a repeated count costs) and nginx serving a
// file of the size of a page answer; and the first page while four clients log in back to back.

#include "BenchTiming.h"
#include "ChildProcess.h"
#include "EndpointBenchTools.h"
#include "HistoryBench.h"
#include "LoadClient.h"

#include "server/Database.h"
#include "server/HttpServer.h"
#include "server/SqlGuard.h"
#include "support/HttpClient.h"
#include "support/ServerProcess.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <boost/filesystem.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Hidden first argument: serve without the session check, the baseline of its cost.
const char kServeUncheckedArgument[] = "--serve-unchecked";
const long kDeepOffset = 9995;
const long kPastEndOffset = 20000; // beyond the owner's contacts: an empty page
// A sort column that only the index of every offered column serves.
const char kSortColumn[] = "street";
// The operation kind of the change counter read, measured on the database only.
const char kVersionKind[] = "VERSION";
// Longest p50 of a repeated count of an unchanged table on the endpoint, in milliseconds.
const double kCachedCountTarget = 0.3;
const size_t kPairedConnections = 8;
// Clients that log in back to back while pages are measured; the longest page p90 then, in ms.
const size_t kLoginClients = 4;
const double kPageUnderLoginsTarget = 20.0;

using Settings = EndpointBenchSettings;

// A statement as the client sends it, with its operation kind.
struct Scenario {
    std::string name;
    std::string kind;
    std::string sql;
};

// A page of the panel; sorted by the column when one is given.
std::string PageStatement(unsigned owner, long offset, const std::string& sortColumn = "")
{
    return "select clsid , firstName , lastName , street , postalCode , city , birthday , mobile , email , "
           "company  from tallowpine_addressbook where user_id=" +
           std::to_string(owner) + (sortColumn.empty() ? "" : "  ORDER BY " + sortColumn + " ASC") +
           "   LIMIT " + std::to_string(offset) + ", 5 ";
}

std::string SortedName(long offset)
{
    return std::string(kSortColumn) + "@" + std::to_string(offset);
}

std::string CountStatement(unsigned owner)
{
    return "SELECT COUNT(*) as total FROM tallowpine_addressbook where user_id='" + std::to_string(owner) + "'";
}

bool Selected(const Settings& settings, const std::string& scenario)
{
    return settings.only.empty() || ("," + settings.only + ",").find("," + scenario + ",") != std::string::npos;
}

std::vector<Scenario> Scenarios()
{
    // The inserts come last: every write makes the next count and deep page read the database again.
    return {{"page@0", "QUERY", PageStatement(kPageOwner, 0)},
            {"page@" + std::to_string(kDeepOffset), "QUERY", PageStatement(kPageOwner, kDeepOffset)},
            {"page@" + std::to_string(kPastEndOffset), "QUERY", PageStatement(kPageOwner, kPastEndOffset)},
            {SortedName(0), "QUERY", PageStatement(kPageOwner, 0, kSortColumn)},
            {SortedName(kDeepOffset), "QUERY", PageStatement(kPageOwner, kDeepOffset, kSortColumn)},
            {"count", "COUNT", CountStatement(kPageOwner)},
            {"version", kVersionKind, ""},
            {"insert", "INSERT", InsertStatement(kPageOwner, "bench-")}};
}

struct Row {
    std::string scenario;
    size_t connections = 0;
    LoadResult result;
};

std::vector<Row> g_rows;

const Row* FindRow(const std::string& scenario, size_t connections)
{
    for (const Row& row : g_rows)
        if (row.scenario == scenario && row.connections == connections)
            return &row;
    return nullptr;
}

void Record(const std::string& scenario, size_t connections, LoadResult result)
{
    fprintf(stderr, "  %-34s %zu conn: %9.0f req/s  p50 %7.3f ms  p99 %7.3f ms%s\n", scenario.c_str(), connections,
            result.RequestsPerSecond(), result.Percentile(0.5), result.Percentile(0.99),
            result.failed ? ("  FAILED " + std::to_string(result.failed) + ": " + result.firstFailure).c_str() : "");
    g_rows.push_back({scenario, connections, std::move(result)});
}

// Ratios measured in adjacent windows, one per round, by name: "<backend> page@0 / static" and
// "<backend> page@9995 / static" (requests per second at kPairedConnections), "<backend> deep /
// first p50 at N" (page latencies at N connections).
std::map<std::string, std::vector<double>> g_pairedRatios;

// Runs the statement (or the change counter read) straight on the database from the given number
// of threads, each with its own connection, as the endpoint's workers do. Only the database call
// is timed.
LoadResult RunDirect(server::IDatabase& database, const Scenario& scenario, size_t threads, double warmup,
                     double seconds)
{
    // Apart from the numbers RunHttpLoad gives its requests.
    static unsigned long long runs = 0;
    const unsigned long long runBase = 500000000000ull + ++runs * 100000000ull;
    LoadResult total;
    std::mutex lock;
    const Clock::time_point start = Clock::now();
    const auto warmEnd = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(warmup));
    const auto deadline = warmEnd + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    auto work = [&](size_t thread) {
        LoadResult mine;
        std::string text = scenario.sql;
        const size_t sequenceAt = text.find(kSequenceMarker);
        const bool stamped = sequenceAt != std::string::npos;
        server::GuardedStatement statement;
        std::string sql, error;
        std::vector<server::SqlValue> values;
        const bool versionRead = scenario.kind == kVersionKind;
        bool ready = versionRead;
        for (size_t n = 0; Clock::now() < deadline; ++n) {
            if (stamped)
                StampSequence(text, sequenceAt, runBase + thread * 10000000ull + n);
            if (!ready || stamped) {
                if (!server::ParseStatement(text, statement, error) ||
                    !server::RenderStatement(statement, database.GetDialect(), sql, values, error)) {
                    mine.failed++;
                    mine.firstFailure = "guard: " + error;
                    break;
                }
                ready = true;
            }
            server::DbRows rows;
            server::DbError failure;
            long long affected = 0;
            const Clock::time_point sent = Clock::now();
            const bool ok = versionRead ? database.ReadVersion(kPageOwner, affected, failure)
                            : statement.kind == server::StatementKind::Insert
                                ? database.Execute(sql, values, affected, failure)
                                : database.Query(sql, values, rows, failure);
            const Clock::time_point done = Clock::now();
            if (!ok) {
                mine.failed++;
                if (mine.firstFailure.empty())
                    mine.firstFailure = "database: " + failure.detail;
                continue;
            }
            if (sent >= warmEnd && done <= deadline) {
                mine.completed++;
                mine.latencies.push_back(std::chrono::duration<double, std::milli>(done - sent).count());
            }
        }
        std::lock_guard<std::mutex> guard(lock);
        total.completed += mine.completed;
        total.failed += mine.failed;
        if (total.firstFailure.empty())
            total.firstFailure = mine.firstFailure;
        total.latencies.insert(total.latencies.end(), mine.latencies.begin(), mine.latencies.end());
    };
    std::vector<std::thread> workers;
    for (size_t i = 0; i < threads; ++i)
        workers.emplace_back(work, i);
    for (auto& worker : workers)
        worker.join();
    total.seconds = seconds;
    std::sort(total.latencies.begin(), total.latencies.end());
    return total;
}

// nginx with a configuration of its own in a temporary folder, serving one static file.
class CStaticServer {
public:
    // Starts nginx; the file it serves is written by SetContent.
    bool Start(const CTempFolder& folder, std::string& error)
    {
        const std::string root = folder.File("nginx");
        for (const char* sub : {"/www", "/temp", "/logs"})
            boost::filesystem::create_directories(root + sub);
        m_file = root + "/www/page.json";
        SetContent("{}");
        m_port = FreeLoopbackPort();
        std::ofstream config(root + "/nginx.conf");
        config << "daemon off;\n"
                  "worker_processes auto;\n"
                  "pid "
               << root << "/nginx.pid;\n"
               << "error_log " << root << "/logs/error.log warn;\n"
               << "events { worker_connections 256; }\n"
                  "http {\n"
                  "  access_log off;\n"
                  "  default_type application/json;\n"
                  "  keepalive_requests 10000000;\n"
                  "  keepalive_timeout 60s;\n"
               << "  client_body_temp_path " << root << "/temp/body;\n"
               << "  proxy_temp_path " << root << "/temp/proxy;\n"
               << "  fastcgi_temp_path " << root << "/temp/fastcgi;\n"
               << "  uwsgi_temp_path " << root << "/temp/uwsgi;\n"
               << "  scgi_temp_path " << root << "/temp/scgi;\n"
               << "  server {\n"
                  "    listen 127.0.0.1:"
               << m_port << ";\n"
               << "    root " << root << "/www;\n"
               << "  }\n"
                  "}\n";
        config.close();
        if (!m_process.Start({"nginx", "-p", root, "-c", root + "/nginx.conf", "-e", root + "/logs/error.log"},
                             root + "/logs/out.log", root + "/logs/stderr.log") ||
            !WaitForPort(m_port, 10) || !m_process.Running()) {
            error = "nginx did not start: " + CTempFolder::Read(root + "/logs/stderr.log").substr(0, 1000) +
                    CTempFolder::Read(root + "/logs/error.log").substr(0, 1000);
            return false;
        }
        return true;
    }
    void SetContent(const std::string& content) { std::ofstream(m_file, std::ios::binary | std::ios::trunc) << content; }
    int Port() const { return m_port; }

private:
    CChildProcess m_process;
    std::string m_file;
    int m_port = 0;
};

const RequestTemplate kStaticRequest{false, "/page.json", "", {}};

// The session token of the running endpoint's bench account.
std::string g_token;

RequestTemplate EnvelopeRequest(const Scenario& scenario)
{
    return EnvelopePost(scenario.kind, scenario.sql, g_token);
}

// Creates the bench account (once per database) and logs it in; false with a reason.
bool StartSession(const Settings& settings, const std::string& target, int port, std::string& error)
{
    g_token = OpenBenchSession(settings, target, port, error);
    return !g_token.empty();
}

// Runs this program again as an endpoint on the database that checks no sessions.
bool StartUnchecked(const Settings& settings, const std::string& target, CChildProcess& child, int& port,
                    const CTempFolder& folder)
{
    port = FreeLoopbackPort();
    if (!child.Start({"/proc/self/exe", kServeUncheckedArgument, std::to_string(port), target,
                      std::to_string(settings.serverThreads)},
                     folder.File("unchecked.out"), folder.File("unchecked.err")))
        return false;
    return WaitForPort(port, 20);
}

// Serves without the session check until SIGTERM (the hidden mode of this program).
int ServeUnchecked(const std::string& port, const std::string& target, const std::string& threads)
{
    // The endpoint's own default: one thread per CPU, at least two.
    const size_t workers = std::atoi(threads.c_str()) > 0 ? static_cast<size_t>(std::atoi(threads.c_str()))
                                                          : std::max(2u, std::thread::hardware_concurrency());
    std::string error;
    auto database = server::OpenDatabase(target, "", workers, error);
    if (!database) {
        fprintf(stderr, "endpoint_bench: %s\n", error.c_str());
        return 1;
    }
    server::ServerOptions options;
    options.port = static_cast<uint16_t>(std::atoi(port.c_str()));
    options.accessLog = false;
    options.threads = workers;
    options.checkSessions = false;
    return server::RunServer(options, *database);
}

// Page requests of a session against the same requests on an endpoint that checks no sessions,
// in adjacent windows round after round.
void MeasureSessionCost(const Settings& settings, const std::string& target, int endpointPort,
                        const Scenario& page)
{
    CTempFolder folder;
    CChildProcess unchecked;
    int port = 0;
    if (!StartUnchecked(settings, target, unchecked, port, folder)) {
        fprintf(stderr, "  the endpoint without session checks did not start\n");
        return;
    }
    RequestTemplate withSession = EnvelopeRequest(page);
    RequestTemplate without = withSession;
    without.headers.clear();
    for (size_t connections : kConnectionCounts) {
        std::string line;
        for (int round = 0; round < kPairedRounds; ++round) {
            const LoadResult checked = RunHttpLoad(endpointPort, withSession, connections, settings.warmup,
                                                   settings.seconds);
            const LoadResult plain = RunHttpLoad(port, without, connections, settings.warmup, settings.seconds);
            if (checked.failed || plain.failed || plain.Percentile(0.5) <= 0 || plain.RequestsPerSecond() <= 0) {
                fprintf(stderr, "  session round failed: %s%s\n", checked.firstFailure.c_str(),
                        plain.firstFailure.c_str());
                continue;
            }
            char text[160];
            snprintf(text, sizeof(text), " %.3f/%.3f ms %.0f/%.0f req/s", checked.Percentile(0.5),
                     plain.Percentile(0.5), checked.RequestsPerSecond(), plain.RequestsPerSecond());
            line += text;
            const std::string at = " at " + std::to_string(connections);
            g_pairedRatios["session p50" + at].push_back(checked.Percentile(0.5) / plain.Percentile(0.5));
            g_pairedRatios["session throughput" + at].push_back(checked.RequestsPerSecond() /
                                                                 plain.RequestsPerSecond());
        }
        fprintf(stderr, "  session rounds at %zu conn: with/without check%s\n", connections, line.c_str());
    }
    unchecked.Stop();
}

// Page p90 while kLoginClients clients log in with a right password back to back, beside the
// same pages without them, in adjacent windows round after round (medians are kept).
std::map<std::string, std::vector<double>> g_loginLoad;

void MeasureUnderLogins(const Settings& settings, const std::string& target, int endpointPort, const Scenario& page)
{
    std::vector<RequestTemplate> logins;
    for (size_t i = 0; i < kLoginClients; ++i) {
        const std::string name = "login-" + std::to_string(i);
        std::string output;
        if (!CreateEndpointAccount(target, name, kBenchPassword, static_cast<uint32_t>(100 + i), &output, {},
                                   settings.serverBinary)) {
            fprintf(stderr, "  login accounts: create-account failed: %s\n", output.substr(0, 300).c_str());
            return;
        }
        logins.push_back({true, "/api/example/login",
                          "{\"username\":\"" + name + "\",\"password\":\"" + kBenchPassword + "\"}", {}});
    }
    const RequestTemplate request = EnvelopeRequest(page);
    std::string line;
    for (int round = 0; round < kPairedRounds; ++round) {
        const LoadResult alone = RunHttpLoad(endpointPort, request, 1, settings.warmup, settings.seconds);
        std::vector<LoadResult> loginResults(logins.size());
        std::vector<std::thread> clients;
        // The login clients start first and run past both ends of the page window.
        for (size_t i = 0; i < logins.size(); ++i)
            clients.emplace_back([&, i] {
                loginResults[i] = RunHttpLoad(endpointPort, logins[i], 1, settings.warmup / 2,
                                              settings.warmup + settings.seconds + 0.5);
            });
        std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(settings.warmup * 500)));
        const LoadResult loaded = RunHttpLoad(endpointPort, request, 1, settings.warmup / 2, settings.seconds);
        for (std::thread& client : clients)
            client.join();
        double loginsPerSecond = 0;
        size_t failedLogins = 0;
        for (const LoadResult& result : loginResults) {
            loginsPerSecond += result.RequestsPerSecond();
            failedLogins += result.failed;
        }
        if (alone.failed || loaded.failed || failedLogins > 0 || loginsPerSecond <= 0) {
            fprintf(stderr, "  login round failed: %s%s%s\n", alone.firstFailure.c_str(), loaded.firstFailure.c_str(),
                    loginResults[0].firstFailure.c_str());
            continue;
        }
        char text[160];
        snprintf(text, sizeof(text), " %.3f/%.3f ms (%.0f logins/s)", loaded.Percentile(0.9), alone.Percentile(0.9),
                 loginsPerSecond);
        line += text;
        g_loginLoad["with"].push_back(loaded.Percentile(0.9));
        g_loginLoad["without"].push_back(alone.Percentile(0.9));
        g_loginLoad["logins/s"].push_back(loginsPerSecond);
    }
    fprintf(stderr, "  login rounds: page@0 p90 with/without %zu clients logging in%s\n", kLoginClients, line.c_str());
}

// Loads the first page, the deep page and (at kPairedConnections, when given) the static file in
// turn, round after round, and keeps the ratios of each round: the speed of a shared machine
// drifts over a run, so windows minutes apart compare less fairly than adjacent ones.
void MeasureRounds(const Settings& settings, const std::string& label, int endpointPort,
                   const std::vector<Scenario>& pages, int staticPort)
{
    const std::string deepName = label + " " + pages[1].name + " / " + pages[0].name;
    for (size_t connections : kConnectionCounts) {
        const bool withStatic = staticPort > 0 && connections == kPairedConnections;
        std::string line;
        for (int round = 0; round < kPairedRounds; ++round) {
            LoadResult results[3];
            for (size_t i = 0; i < 2; ++i)
                results[i] = RunHttpLoad(endpointPort, EnvelopeRequest(pages[i]), connections, settings.warmup,
                                         settings.seconds);
            if (withStatic)
                results[2] = RunHttpLoad(staticPort, kStaticRequest, connections, settings.warmup, settings.seconds);
            if (results[0].failed || results[1].failed || results[2].failed || results[0].Percentile(0.5) <= 0)
                continue;
            char text[160];
            snprintf(text, sizeof(text), " %.3f/%.3f ms", results[1].Percentile(0.5), results[0].Percentile(0.5));
            line += text;
            g_pairedRatios[deepName + " p50 at " + std::to_string(connections)].push_back(
                results[1].Percentile(0.5) / results[0].Percentile(0.5));
            if (!withStatic || results[2].RequestsPerSecond() <= 0)
                continue;
            snprintf(text, sizeof(text), " (%.0f, %.0f vs %.0f req/s)", results[0].RequestsPerSecond(),
                     results[1].RequestsPerSecond(), results[2].RequestsPerSecond());
            line += text;
            for (size_t i = 0; i < 2; ++i)
                g_pairedRatios[label + " " + pages[i].name + " / static"].push_back(
                    results[i].RequestsPerSecond() / results[2].RequestsPerSecond());
        }
        fprintf(stderr, "  %s rounds at %zu conn: deep/first p50%s%s\n", label.c_str(), connections,
                withStatic ? ", throughput of both and the static file" : "", line.c_str());
    }
}

// One backend: seed, serve, load the endpoint, run the same statements directly. Returns the
// body of the first page answer through firstPage; when a static server is given it serves that
// body, and the page statements are also measured in windows paired with it.
bool MeasureBackend(const Settings& settings, const std::string& label, const std::string& target,
                    const std::string& password, CStaticServer* nginx,
                    std::string& firstPage, std::string& error)
{
    fprintf(stderr, "%s:\n", label.c_str());
    if (!Seed(settings, target, error))
        return false;
    // Successful logins are not paced here, so that the clients that log in keep the hashing busy.
    std::vector<std::string> arguments = {"--quiet", "--db", target, "--logins-per-minute", "0"};
    if (settings.serverThreads > 0) {
        arguments.push_back("--threads");
        arguments.push_back(std::to_string(settings.serverThreads));
    }
    CServerProcess endpoint(arguments, settings.serverBinary);
    if (!endpoint.Running()) {
        error = "the endpoint did not start";
        return false;
    }
    if (!StartSession(settings, target, endpoint.Port(), error))
        return false;
    const std::vector<Scenario> scenarios = Scenarios();
    const auto fetch = [&](const Scenario& scenario) {
        const RequestTemplate request = EnvelopeRequest(scenario);
        return HttpRequest(endpoint.Port(), "POST", request.target, request.body, request.headers);
    };
    const HttpAnswer first = fetch(scenarios[0]);
    firstPage = first.body;
    if (first.status != 200) {
        error = "the first page answered " + std::to_string(first.status) + ": " + firstPage.substr(0, 300);
        return false;
    }
    const HttpAnswer deepPage = fetch(scenarios[1]);
    if (deepPage.body.find("\"clsid\"") == std::string::npos) {
        error = "the deep page holds no rows: " + deepPage.body.substr(0, 300);
        return false;
    }
    const HttpAnswer pastEnd = fetch(scenarios[2]);
    if (pastEnd.status != 200 || pastEnd.body != "{\"AUTOCODE\":[]}") {
        error = "the page past the end is not empty: " + pastEnd.body.substr(0, 300);
        return false;
    }
    if (nginx)
        nginx->SetContent(firstPage);
    auto database = server::OpenDatabase(target, password, 8, error);
    if (!database)
        return false;
    for (size_t i = 0; i < scenarios.size(); ++i) {
        const Scenario& scenario = scenarios[i];
        if (Selected(settings, scenario.name)) {
            for (size_t connections : kConnectionCounts)
                if (scenario.kind != kVersionKind)
                    Record(label + " endpoint " + scenario.name, connections,
                           RunHttpLoad(endpoint.Port(), EnvelopeRequest(scenario), connections,
                                       settings.warmup, settings.seconds));
            for (size_t connections : kConnectionCounts)
                Record(label + " direct " + scenario.name, connections,
                       RunDirect(*database, scenario, connections, settings.warmup, settings.seconds));
        }
        // The rounds follow the two pages, before the inserts leave the database work to catch up on.
        if (i == 1 && Selected(settings, scenarios[0].name) && Selected(settings, scenarios[1].name))
            MeasureRounds(settings, label, endpoint.Port(), {scenarios[0], scenarios[1]}, nginx ? nginx->Port() : 0);
        if (i == 1 && label == "SQLite" && Selected(settings, scenarios[0].name)) {
            MeasureSessionCost(settings, target, endpoint.Port(), scenarios[0]);
            MeasureUnderLogins(settings, target, endpoint.Port(), scenarios[0]);
        }
    }
    return true;
}

const char* Outcome(bool met, bool judged)
{
    if (judged)
        return Verdict(met);
    return met ? "met (for information: the target is set for SQLite)"
               : "not met (for information: the target is set for SQLite)";
}

// The median of the ratios kept under a name; false when none were kept.
bool PairedMedian(const std::string& name, double& median, size_t& rounds)
{
    const auto found = g_pairedRatios.find(name);
    if (found == g_pairedRatios.end() || found->second.empty())
        return false;
    median = Median(found->second);
    rounds = found->second.size();
    return true;
}

// Prints the verdicts of the targets for one backend; false when one is missed. Ratios of two
// measurements are judged on the median of the rounds of adjacent windows; the separate windows
// of the table are shown beside. The targets against the static file are set for SQLite; with
// judgeStatic false they are shown for information only.
bool PrintVerdicts(const std::string& label, bool judgeStatic, const Row* static1, const Row* static8,
                   const std::string& staticSkip)
{
    bool all = true;
    auto statementOf = [&](const Row* row) { return row->scenario.substr(label.size() + sizeof(" endpoint ") - 1); };
    const std::string deep = "page@" + std::to_string(kDeepOffset);
    const Row* page1 = FindRow(label + " endpoint page@0", 1);
    const Row* page8 = FindRow(label + " endpoint page@0", 8);
    const Row* deep1 = FindRow(label + " endpoint " + deep, 1);
    const Row* deep8 = FindRow(label + " endpoint " + deep, 8);
    const Row* direct1 = FindRow(label + " direct page@0", 1);
    const Row* directDeep1 = FindRow(label + " direct " + deep, 1);
    if (!page1 || !page8 || !deep1 || !deep8 || !direct1 || !directDeep1) {
        printf("- %s: the page statements were not measured\n", label.c_str());
        return false;
    }
    if (static1 && static8) {
        for (const Row* row : {page8, deep8}) {
            const double separate = row->result.RequestsPerSecond() / static8->result.RequestsPerSecond();
            double ratio = separate;
            size_t rounds = 0;
            PairedMedian(label + " " + statementOf(row) + " / static", ratio, rounds);
            const bool met = ratio >= 0.5;
            all = all && (met || !judgeStatic);
            printf("- %s: %s throughput at 8 connections >= 1/2 of the static file's: %.2f (median of %zu rounds; "
                   "separate windows %.0f vs %.0f req/s, %.2f) -> %s\n",
                   label.c_str(), statementOf(row).c_str(), ratio, rounds, row->result.RequestsPerSecond(),
                   static8->result.RequestsPerSecond(), separate, Outcome(met, judgeStatic));
        }
        const std::pair<const Row*, const Row*> pairs[] = {{page1, direct1}, {deep1, directDeep1}};
        for (const auto& pair : pairs) {
            const double limit = pair.second->result.Percentile(0.5) + 2 * static1->result.Percentile(0.5);
            const bool met = pair.first->result.Percentile(0.5) <= limit;
            all = all && (met || !judgeStatic);
            printf("- %s: %s p50 <= direct p50 + 2 x static p50: %.3f ms <= %.3f + 2 x %.3f = %.3f ms -> %s\n",
                   label.c_str(), statementOf(pair.first).c_str(),
                   pair.first->result.Percentile(0.5), pair.second->result.Percentile(0.5),
                   static1->result.Percentile(0.5), limit, Outcome(met, judgeStatic));
        }
    } else {
        printf("- %s: the targets against the static file are skipped: %s\n", label.c_str(), staticSkip.c_str());
    }
    for (size_t connections : kConnectionCounts) {
        const Row* first = FindRow(label + " endpoint page@0", connections);
        const Row* second = FindRow(label + " endpoint " + deep, connections);
        const double separate = second->result.Percentile(0.5) / first->result.Percentile(0.5);
        double ratio = separate;
        size_t rounds = 0;
        PairedMedian(label + " " + deep + " / page@0 p50 at " + std::to_string(connections), ratio, rounds);
        const bool met = ratio <= 1.5;
        all = all && met;
        printf("- %s: deep page within 1.5x of the first (p50, %zu connection%s): %.2f (median of %zu rounds; "
               "separate windows %.3f / %.3f ms = %.2f) -> %s\n",
               label.c_str(), connections, connections == 1 ? "" : "s", ratio, rounds, second->result.Percentile(0.5),
               first->result.Percentile(0.5), separate, Verdict(met));
    }
    printf("  (direct on the database: deep page p50 %.3f ms vs first page %.3f ms)\n",
           directDeep1->result.Percentile(0.5), direct1->result.Percentile(0.5));
    // The page past the end is answered from the remembered length of the order.
    const std::string pastEnd = "page@" + std::to_string(kPastEndOffset);
    for (size_t connections : kConnectionCounts) {
        const Row* past = FindRow(label + " endpoint " + pastEnd, connections);
        const Row* second = FindRow(label + " endpoint " + deep, connections);
        const Row* directPast = FindRow(label + " direct " + pastEnd, connections);
        if (past && second && directPast)
            printf("  (past the end, %zu connection%s: %s p50 %.3f ms vs %s %.3f ms; direct on the database "
                   "%.3f ms)\n",
                   connections, connections == 1 ? "" : "s", pastEnd.c_str(), past->result.Percentile(0.5),
                   deep.c_str(), second->result.Percentile(0.5), directPast->result.Percentile(0.5));
    }
    return all;
}

// The figures of the sort indexes and the count cache for one backend: sorted pages beside the
// unsorted ones, the inserts that keep every index, and the repeated count beside the count and
// the change counter read on the database. False when the count misses its target.
bool PrintSortAndCountFigures(const std::string& label)
{
    size_t indexes = 0;
    for (const server::ColumnInfo& column : server::FindTable(server::kContactTable)->columns)
        indexes += column.indexedForSort ? 1 : 0;
    const Row* sorted[] = {FindRow(label + " endpoint " + SortedName(0), 1),
                           FindRow(label + " endpoint " + SortedName(kDeepOffset), 1)};
    const Row* plain[] = {FindRow(label + " endpoint page@0", 1),
                          FindRow(label + " endpoint page@" + std::to_string(kDeepOffset), 1)};
    for (size_t i = 0; i < 2; ++i)
        if (sorted[i] && plain[i])
            printf("- %s: page at %ld sorted by %s (one of %zu sort indexes) p50 %.3f ms vs in row order "
                   "%.3f ms (1 connection)\n",
                   label.c_str(), i == 0 ? 0L : kDeepOffset, kSortColumn, indexes,
                   sorted[i]->result.Percentile(0.5), plain[i]->result.Percentile(0.5));
    for (size_t connections : kConnectionCounts) {
        const Row* endpoint = FindRow(label + " endpoint insert", connections);
        const Row* direct = FindRow(label + " direct insert", connections);
        if (endpoint && direct)
            printf("- %s: inserts with %zu sort indexes and the owner index, %zu connection%s: %.0f "
                   "inserts/s on the endpoint (p50 %.3f ms), %.0f inserts/s straight on the database "
                   "(p50 %.3f ms)\n",
                   label.c_str(), indexes, connections, connections == 1 ? "" : "s",
                   endpoint->result.RequestsPerSecond(), endpoint->result.Percentile(0.5),
                   direct->result.RequestsPerSecond(), direct->result.Percentile(0.5));
    }
    const Row* cached = FindRow(label + " endpoint count", 1);
    const Row* counted = FindRow(label + " direct count", 1);
    const Row* version = FindRow(label + " direct version", 1);
    if (!cached || !counted || !version) {
        printf("- %s: the count and the change counter read were not measured\n", label.c_str());
        return true;
    }
    const bool met = cached->result.Percentile(0.5) <= kCachedCountTarget;
    printf("- %s: repeated count of an unchanged table on the endpoint p50 %.3f ms <= %.1f ms (1 connection; "
           "straight on the database: the count %.3f ms, the change counter read %.3f ms) -> %s\n",
           label.c_str(), cached->result.Percentile(0.5), kCachedCountTarget, counted->result.Percentile(0.5),
           version->result.Percentile(0.5), Verdict(met));
    return met;
}

// The cost of the session check on the first page: p50 within 1.1x and throughput at least 0.9x
// of the same requests without it, at 8 connections (1 connection for information).
bool PrintSessionVerdicts()
{
    bool all = true;
    for (size_t connections : kConnectionCounts) {
        const std::string at = " at " + std::to_string(connections);
        double p50 = 0, throughput = 0;
        size_t rounds = 0;
        if (!PairedMedian("session p50" + at, p50, rounds) || !PairedMedian("session throughput" + at, throughput, rounds)) {
            printf("- SQLite: the session check was not measured at %zu connection%s\n", connections,
                   connections == 1 ? "" : "s");
            all = all && connections != kPairedConnections;
            continue;
        }
        const bool judged = connections == kPairedConnections;
        const bool met = p50 <= 1.1 && throughput >= 0.9;
        all = all && (met || !judged);
        printf("- SQLite: page@0 with the session check against without, %zu connection%s: p50 %.2fx (<= 1.1), "
               "throughput %.2fx (>= 0.9) (medians of %zu rounds) -> %s\n",
               connections, connections == 1 ? "" : "s", p50, throughput, rounds,
               judged ? Verdict(met) : (met ? "met (for information)" : "not met (for information)"));
    }
    return all;
}

// The page p90 while clients log in: at most kPageUnderLoginsTarget (median of the rounds).
bool PrintLoginVerdict()
{
    const auto with = g_loginLoad.find("with");
    if (with == g_loginLoad.end() || with->second.empty()) {
        printf("- SQLite: the page under logins was not measured\n");
        return false;
    }
    const double loaded = Median(with->second);
    const bool met = loaded <= kPageUnderLoginsTarget;
    printf("- SQLite: page@0 p90 while %zu clients log in back to back: %.3f ms (<= %.0f), without them %.3f ms, "
           "%.0f logins/s (medians of %zu rounds) -> %s\n",
           kLoginClients, loaded, kPageUnderLoginsTarget, Median(g_loginLoad["without"]),
           Median(g_loginLoad["logins/s"]), with->second.size(), Verdict(met));
    return met;
}

void PrintTable()
{
    printf("| scenario | connections | req/s | p50 ms | p99 ms |\n");
    printf("|---|---:|---:|---:|---:|\n");
    for (const Row& row : g_rows)
        printf("| %s | %zu | %.0f | %.3f | %.3f |%s\n", row.scenario.c_str(), row.connections,
               row.result.RequestsPerSecond(), row.result.Percentile(0.5), row.result.Percentile(0.99),
               row.result.failed ? (" " + std::to_string(row.result.failed) + " failed").c_str() : "");
}

const char kUsage[] =
    R"(endpoint_bench - requests/s and latency of the endpoint beside SQLite, MariaDB and nginx

Usage: endpoint_bench [options]
  --seconds S        timed window of each measurement (default 2)
  --warmup S         untimed warm-up before each window (default 0.5)
  --server-threads N worker threads (and database connections) of the endpoint (default: its own)
  --mariadb          also measure on a private MariaDB (default: when mariadbd is installed)
  --no-mariadb       SQLite only
  --no-nginx         skip the static file comparison
  --only LIST        only these statements, e.g. page@0,page@9995,page@20000,street@0,street@9995,count,
                     version,insert (targets need the first two)
  --history          only contact inserts and updates with the contact history kept against none
                     kept, and the read of a contact's 1,000 versions (--seconds, --warmup,
                     --server-threads and the MariaDB options apply)
  --server PATH      the orrindale-server executable
)";

bool ParseSettings(int argc, char** argv, Settings& settings)
{
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        const bool hasValue = i + 1 < argc;
        if (name == "--mariadb")
            settings.mariadb = 1;
        else if (name == "--no-mariadb")
            settings.mariadb = 0;
        else if (name == "--no-nginx")
            settings.nginx = false;
        else if (name == "--history")
            settings.history = true;
        else if (name == "--seconds" && hasValue)
            settings.seconds = std::atof(argv[++i]);
        else if (name == "--warmup" && hasValue)
            settings.warmup = std::atof(argv[++i]);
        else if (name == "--server-threads" && hasValue)
            settings.serverThreads = static_cast<size_t>(std::atoi(argv[++i]));
        else if (name == "--only" && hasValue)
            settings.only = argv[++i];
        else if (name == "--server" && hasValue)
            settings.serverBinary = argv[++i];
        else
            return false;
    }
    return settings.seconds > 0 && settings.seconds <= 600 && settings.warmup >= 0 && settings.warmup <= 60 &&
           settings.serverThreads <= 256;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && std::string(argv[1]) == kServeUncheckedArgument)
        return ServeUnchecked(argv[2], argv[3], argv[4]);
    Settings settings;
    if (!ParseSettings(argc, argv, settings)) {
        fputs(kUsage, stderr);
        return 2;
    }
    // The endpoint and seed-contacts read the MariaDB password from the environment.
    setenv("ORRINDALE_DB_PASSWORD", kMariaDbPassword, 1);
    if (settings.history)
        return RunHistoryBench(settings);
    CTempFolder folder;
    std::string error, firstPage;
    const std::string threads =
        settings.serverThreads > 0 ? std::to_string(settings.serverThreads) + " threads" : "its default threads";
    fprintf(stderr, "endpoint_bench: %u owners x %zu contacts, %.1f s windows after %.1f s warm-up, endpoint with "
                    "%s, %u CPUs\n",
            kOwners, kContactsPerOwner, settings.seconds, settings.warmup, threads.c_str(),
            std::thread::hardware_concurrency());

    // nginx runs from the start, so that the page statements can be measured beside it.
    std::unique_ptr<CStaticServer> nginx;
    std::string staticSkip;
    if (!settings.nginx) {
        fprintf(stderr, "nginx: skipped (--no-nginx)\n");
        staticSkip = "skipped by --no-nginx";
    } else if (!CommandExists("nginx")) {
        fprintf(stderr, "nginx: absent; the static file column is skipped\n");
        staticSkip = "nginx is absent";
    } else {
        nginx = std::make_unique<CStaticServer>();
        if (!nginx->Start(folder, error)) {
            fprintf(stderr, "endpoint_bench: %s\n", error.c_str());
            return 1;
        }
    }

    if (!MeasureBackend(settings, "SQLite", "sqlite:" + folder.File("bench.db"), "", nginx.get(), firstPage,
                        error)) {
        fprintf(stderr, "endpoint_bench: SQLite: %s\n", error.c_str());
        return 1;
    }

    const bool mariadbInstalled = MariaDbInstalled();
    bool mariadbMeasured = false;
    if (settings.mariadb == 1 || (settings.mariadb == -1 && mariadbInstalled)) {
        CMariaDbServer mariadb(kMariaDbPassword, kMariaDbOptions);
        std::string mariaPage;
        if (!mariadb.Running())
            error = mariadb.Error();
        if (!mariadb.Running() ||
            !MeasureBackend(settings, "MariaDB", mariadb.Target("orrindale_bench"), kMariaDbPassword,
                            nginx.get(), mariaPage, error)) {
            fprintf(stderr, "endpoint_bench: MariaDB: %s\n", error.c_str());
            if (settings.mariadb == 1)
                return 1;
        } else {
            mariadbMeasured = true;
        }
        if (nginx) // the static file holds the SQLite answer again for the rows below
            nginx->SetContent(firstPage);
    }

    const Row* static1 = nullptr;
    const Row* static8 = nullptr;
    if (nginx) {
        fprintf(stderr, "nginx:\n");
        const std::string staticName = "nginx static " + std::to_string(firstPage.size()) + " B";
        for (size_t connections : kConnectionCounts)
            Record(staticName, connections,
                   RunHttpLoad(nginx->Port(), kStaticRequest, connections, settings.warmup, settings.seconds));
        static1 = FindRow(staticName, 1);
        static8 = FindRow(staticName, 8);
    }

    printf("\n");
    PrintTable();
    printf("\nThe page answer is %zu bytes (5 rows x 10 columns).\n\nTargets:\n", firstPage.size());
    bool all = PrintVerdicts("SQLite", true, static1, static8, staticSkip);
    all = PrintSortAndCountFigures("SQLite") && all;
    all = PrintSessionVerdicts() && all;
    all = PrintLoginVerdict() && all;
    if (mariadbMeasured) {
        all = PrintVerdicts("MariaDB", false, static1, static8, staticSkip) && all;
        all = PrintSortAndCountFigures("MariaDB") && all;
    } else {
        printf("- MariaDB: not measured (%s)\n", mariadbInstalled ? "failed or disabled" : "mariadbd is absent");
    }
    bool failures = false;
    for (const Row& row : g_rows)
        failures = failures || row.result.failed > 0;
    if (failures)
        printf("\nSome requests failed; see the table.\n");
    printf("\n%s\n", all ? "All targets met." : "Some targets were missed.");
    return failures ? 1 : 0;
}
