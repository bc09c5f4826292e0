// The address book service against Radicale (Debian's CardDAV server, started on loopback for this
// run only) holding the same 10,000 vCards (one in ten with a 12 KB photo): the first full sync of
// vdirsyncer into an empty folder, a sync-collection report after 10 changed cards, and a
// sync-collection with no change (its time at the endpoint, from the endpoint's access log).
// Medians of three rounds.
#include "BenchContacts.h"
#include "BenchTiming.h"
#include "ChildProcess.h"
#include "security/Base64.h"
#include "support/HttpClient.h"
#include "support/ServerProcess.h"

#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kContacts = 10000;
// Needs to be at least 1, so that the medians have times to work on; text that is not a number
// becomes 0.
const int kRounds =
    std::getenv("ORRINDALE_BENCH_ROUNDS") ? std::atoi(std::getenv("ORRINDALE_BENCH_ROUNDS")) : 3;
// The book paths in main spell this name out, so it cannot be changed here alone.
constexpr const char* kUser = "bench";
constexpr const char* kPassword = "bench-password-1";

// A CardDAV server under test: where its address book is, and how to reach it.
struct Server {
    // Also the key of the maps in main and part of FirstSync's folder names; the table looks its
    // times up by these exact names.
    const char* name;
    int port;
    std::string book; // path of the address book, ending in "/"
};

HttpAnswer Request(const Server& server, const std::string& method, const std::string& path,
                   const std::string& body, HttpHeaders headers = {})
{
    headers.emplace_back("Authorization", "Basic " + base64::Encode(std::string(kUser) + ":" + kPassword));
    return HttpRequest(server.port, method, path, body, headers);
}

std::string SyncBody(const std::string& token)
{
    // Asks for the address data too, so an answer carries the changed cards and not only their
    // tags. The token goes in without escaping because TokenOf returns it as it stood in the XML,
    // with any escapes still in place.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><d:sync-collection xmlns:d=\"DAV:\" "
           "xmlns:c=\"urn:ietf:params:xml:ns:carddav\"><d:sync-token>" +
           token +
           "</d:sync-token><d:sync-level>1</d:sync-level><d:prop><d:getetag/><c:address-data/></d:prop>"
           "</d:sync-collection>";
}

// The token of a sync-collection answer, whatever prefix the server gives the DAV namespace.
std::string TokenOf(const std::string& body)
{
    // The prefix is optional, so both d:sync-token and a bare sync-token match; the text runs up
    // to the next tag, and no match gives an empty token.
    static const std::regex token("<(?:[A-Za-z0-9]+:)?sync-token>([^<]*)</");
    std::smatch match;
    return std::regex_search(body, match, token) ? match[1].str() : std::string();
}

size_t Responses(const std::string& body)
{
    // Matches opening tags alone, so each response element counts once and multistatus does not
    // count.
    static const std::regex response("<(?:[A-Za-z0-9]+:)?response>");
    return static_cast<size_t>(
        std::distance(std::sregex_iterator(body.begin(), body.end(), response), std::sregex_iterator()));
}

// vdirsyncer's first full sync of the book into an empty folder (discovery is not timed).
double FirstSync(const Server& server, CTempFolder& files, const std::string& tag, size_t& cards)
{
    // Round 0 at Radicale uses radicale0; a folder of its own for every server and round means no
    // status or cards from an earlier sync, which would turn the full sync into a short one.
    const std::string folder = files.File(std::string(server.name) + tag);
    mkdir(folder.c_str(), 0700);
    const std::string config = folder + "/config";
    // With collections set to null vdirsyncer pairs the two storages directly, so the url must
    // lead to the address book itself.
    bench::WriteText(config, "[general]\nstatus_path = \"" + folder +
                                 "/status/\"\n\n[pair book]\na = \"local\"\nb = \"remote\"\n"
                                 "collections = null\n\n[storage local]\ntype = \"filesystem\"\npath = \"" +
                                 folder +
                                 "/local/\"\nfileext = \".vcf\"\n\n[storage remote]\ntype = \"carddav\"\nurl "
                                 "= \"http://127.0.0.1:" +
                                 std::to_string(server.port) + server.book + "\"\nusername = \"" + kUser +
                                 "\"\npassword = \"" + kPassword + "\"\n");
    mkdir((folder + "/local").c_str(), 0700);
    std::string output;
    if (RunCommand({"sh", "-c", "vdirsyncer -c " + config + " discover 2>&1"}, &output, "y\n") != 0) {
        std::fprintf(stderr, "%s: discover failed: %s\n", server.name, output.c_str());
        return -1;
    }
    // The time includes starting the shell and vdirsyncer, for both servers alike.
    const auto start = Clock::now();
    const int status = RunCommand({"sh", "-c", "vdirsyncer -c " + config + " sync 2>&1"}, &output);
    const double seconds = Seconds(start);
    if (status != 0) {
        std::fprintf(stderr, "%s: sync failed: %s\n", server.name, output.substr(0, 2000).c_str());
        return -1;
    }
    std::string count;
    RunCommand({"sh", "-c", "ls " + folder + "/local | wc -l"}, &count);
    cards = static_cast<size_t>(std::strtoul(count.c_str(), nullptr, 10));
    return seconds;
}

// A sync-collection from the token after ten cards were changed: its time, and the token after.
double ChangedSync(const Server& server, const std::vector<contactio::ContactValues>& contacts, int round,
                   std::string& token, size_t& reported)
{
    for (int i = 0; i < 10; ++i) {
        // Steps of 997 spread the ten cards over the book: round 0 changes 0, 997 and so on to
        // 8973, round 1 changes 1 to 8974. The last index must stay below kContacts, which holds
        // up to round 1026.
        contactio::ContactValues contact = contacts[static_cast<size_t>(i * 997 + round)];
        contact["Notes"] = "Changed in round " + std::to_string(round);
        const std::string path = server.book + contact["CLSID"] + ".vcf";
        const HttpAnswer put =
            Request(server, "PUT", path, contactio::CardFromContact(contact, contactio::CardVersion::V3),
                    {{"Content-Type", "text/vcard"}});
        // 201 stands for a created card and 204 for a replaced one. Another status is only
        // printed, and the round goes on.
        if (put.status != 201 && put.status != 204)
            std::fprintf(stderr, "%s: PUT %s: %d\n", server.name, path.c_str(), put.status);
    }
    const auto start = Clock::now();
    const HttpAnswer answer = Request(server, "REPORT", server.book, SyncBody(token), {{"Depth", "1"}});
    const double seconds = Seconds(start);
    reported = Responses(answer.body);
    // The next round starts from here, so its report holds just its own ten changes.
    token = TokenOf(answer.body);
    return seconds;
}

} // namespace

// Fills both servers with the same cards, lets each answer one report, then times them in turn and
// prints the table. The exit status is 1 when the endpoint cannot be filled or either server does
// not start; a missed goal still gives 0.
int main()
{
    const std::vector<contactio::ContactValues> contacts = bench::MakeContacts(kContacts);
    // Declared before both servers and so destroyed after them, since they work on files in it.
    CTempFolder files;
    const std::string cards = bench::CardsText(contacts, contactio::CardVersion::V3);

    // Ours: the account's book filled by the administration command.
    const std::string target = "sqlite:" + files.File("endpoint.db");
    // The 7 is given to the account and must also be the owner in the import, or the cards would
    // not be in this account's book.
    if (!CreateEndpointAccount(target, kUser, kPassword, 7) ||
        !bench::WriteText(files.File("cards.vcf"), cards) ||
        RunCommand({ORRINDALE_SERVER_BINARY, "import-contacts", "--owner", "7", "--file",
                    files.File("cards.vcf"), "--db", target}) != 0) {
        std::fprintf(stderr, "cannot fill the endpoint's database\n");
        return 1;
    }
    CServerProcess endpoint({"--db", target, "--threads", "4"});
    if (!endpoint.Running())
        return 1;

    // Radicale: the same cards, one file each, in a collection marked as an address book.
    const std::string storage = files.File("radicale");
    // Radicale keeps a collection in a folder under collection-root and the user's name, and
    // serves this one as /bench/contacts/.
    const std::string collection = storage + "/collection-root/" + kUser + "/contacts";
    RunCommand({"mkdir", "-p", collection});
    bench::WriteText(collection + "/.Radicale.props",
                     "{\"D:displayname\": \"contacts\", \"tag\": \"VADDRESSBOOK\"}");
    // Named by CLSID, as in the paths ChangedSync builds, so that its PUT replaces a card instead
    // of adding one.
    for (const contactio::ContactValues& contact : contacts)
        bench::WriteText(collection + "/" + contact.at("CLSID") + ".vcf",
                         contactio::CardFromContact(contact, contactio::CardVersion::V3));
    bench::WriteText(files.File("users"), std::string(kUser) + ":" + kPassword + "\n");
    const int radicalePort = FreeLoopbackPort();
    bench::WriteText(files.File("radicale.conf"),
                     "[server]\nhosts = 127.0.0.1:" + std::to_string(radicalePort) +
                         "\n[auth]\ntype = htpasswd\nhtpasswd_filename = " + files.File("users") +
                         "\nhtpasswd_encryption = plain\n[storage]\nfilesystem_folder = " + storage +
                         "\n[logging]\nlevel = warning\n");
    CChildProcess radicale;
    if (!radicale.Start({"radicale", "--config", files.File("radicale.conf")}, files.File("radicale.out"),
                        files.File("radicale.err")) ||
        !WaitForPort(radicalePort, 15)) {
        std::fprintf(stderr, "Radicale did not start\n");
        return 1;
    }

    // The endpoint must come first, as the test without changes takes servers[0].
    const std::vector<Server> servers = {{"orrindale", endpoint.Port(), "/dav/addressbooks/bench/contacts/"},
                                         {"radicale", radicalePort, "/bench/contacts/"}};
    std::printf("%zu contacts, %zu with a photo, on both servers\n\n", kContacts, kContacts / 10);
    std::map<std::string, std::vector<double>> first, changed;
    std::map<std::string, std::string> tokens;
    for (const Server& server : servers) {
        // Warm: the server has read its book once (Radicale builds its item cache), and a token.
        const HttpAnswer initial = Request(server, "REPORT", server.book, SyncBody(""), {{"Depth", "1"}});
        // Round 0 starts from this token, so that its report lists the ten changed cards and not
        // the whole book.
        tokens[server.name] = TokenOf(initial.body);
        std::printf("%s: the first sync-collection lists %zu cards\n", server.name, Responses(initial.body));
    }
    for (int round = 0; round < kRounds; ++round) {
        // Both servers take their turn within a round, so that a change in the machine's load
        // falls on both and not on one.
        for (const Server& server : servers) {
            size_t synced = 0, reported = 0;
            first[server.name].push_back(FirstSync(server, files, std::to_string(round), synced));
            changed[server.name].push_back(
                ChangedSync(server, contacts, round, tokens[server.name], reported));
            std::printf(
                "round %d %s: first sync %.2f s (%zu cards), sync-collection after 10 changes %.1f ms "
                "(%zu reported)\n",
                round + 1, server.name, first[server.name].back(), synced, changed[server.name].back() * 1000,
                reported);
        }
    }

    // No change: the time the endpoint itself took, from its access log.
    std::vector<double> quiet, quietClient;
    const Server& ours = servers[0];
    for (int i = 0; i < 21; ++i) {
        const auto start = Clock::now();
        const HttpAnswer answer =
            Request(ours, "REPORT", ours.book, SyncBody(tokens["orrindale"]), {{"Depth", "1"}});
        quietClient.push_back(Seconds(start) * 1000);
        if (Responses(answer.body) != 0)
            std::fprintf(stderr, "a sync with no change reported cards\n");
        static const std::regex timing("\"REPORT [^\"]*\" 207 [0-9]+ ([0-9.]+)ms");
        // The log also holds the reports of the warm-up and the rounds, so the last match is taken
        // as the one just sent; a line ending in 207 5120 0.4ms gives 0.4.
        const std::string log = endpoint.AccessLog();
        std::smatch match;
        std::string last;
        for (auto it = std::sregex_iterator(log.begin(), log.end(), timing); it != std::sregex_iterator();
             ++it)
            last = (*it)[1];
        if (last.empty()) {
            // Prints at most the last 400 characters; the test on the size keeps the unsigned
            // subtraction from wrapping when the log is short.
            std::fprintf(stderr, "no timing in the access log: %s\n",
                         log.substr(log.size() > 400 ? log.size() - 400 : 0).c_str());
            break;
        }
        quiet.push_back(std::strtod(last.c_str(), nullptr));
    }
    radicale.Stop();

    std::printf("\n| what | orrindale | radicale | ratio | goal | verdict |\n|---|---|---|---|---|---|\n");
    // Times come in seconds and scale turns them into the unit shown; the ratio needs no scale.
    // 0.012 against 0.048 at scale 1000 prints 12.00 ms, 48.00 ms, 0.250 and MET, and equal times
    // still meet the goal.
    const auto row = [](const char* what, double ours, double theirs, const char* unit, double scale) {
        const double ratio = ours / theirs;
        std::printf("| %s | %.2f %s | %.2f %s | %.3f× | ≤ 1× | %s |\n", what, ours * scale, unit,
                    theirs * scale, unit, ratio, ratio <= 1.0 ? "MET" : "MISSED");
    };
    row("vdirsyncer's first full sync (10,000 cards)", Median(first["orrindale"]), Median(first["radicale"]),
        "s", 1);
    row("sync-collection after 10 changed cards", Median(changed["orrindale"]), Median(changed["radicale"]),
        "ms", 1000);
    // The verdict rests on the endpoint's own time; the client's is only shown beside it.
    const double quietMs = Median(quiet);
    std::printf(
        "| sync-collection with no change, at the endpoint (access log, 0.1 ms steps; %.2f ms for the "
        "client, a new connection each) | %.1f ms | | | ≤ 5 ms | %s |\n",
        Median(quietClient), quietMs, quietMs <= 5 ? "MET" : "MISSED");
    return 0;
}
