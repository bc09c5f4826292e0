/*
 * Turns the command line into a running endpoint or a single administration command, and the
 * outcome into the process exit status. ServerMain collects the arguments in a map from option
 * name to text; Serve or Administer then takes what it needs from the map, checks it and calls the
 * server code. Serve checks its options before it opens the database, while Administer opens the
 * database first because its commands all work on it. An error that ends the run goes through
 * Fail, to standard error and with status 2.
 */
#include "server/ServerMain.h"

#include "contactio/ContactImport.h"
#include "platform/ProgramFolder.h"
#include "server/AccountFields.h"
#include "server/Admin.h"
#include "server/ContactFiles.h"
#include "server/History.h"
#include "server/HttpServer.h"

#include <boost/asio/ip/address.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

namespace {

// The limits and defaults in this text are typed by hand. Most serve defaults, such as 43200
// seconds for a session, live in ServerOptions and apply when the option is absent, so a change
// there has to be repeated here. It is a raw string: the \xNN in it is printed as it stands.
const char kUsage[] = R"(orrindale-server - the Orrindale endpoint and its administration

Usage:
  orrindale-server serve [options]
  orrindale-server create-account --username NAME [--user-id N] [--email E] [--mobile M]
                                  [--server-folder URL] [database options]
      The password is read from ORRINDALE_ACCOUNT_PASSWORD or, when unset, from the first line
      of standard input. Prints the user id and the CLSID of the new account.
  orrindale-server set-user-config --username NAME --file PLAIN.json [database options]
  orrindale-server set-svn-config  --username NAME --file PLAIN.json [database options]
      Enciphers the JSON document with the user's key and stores it in the account
      (gui_attribute, or server_cfg_file for the Subversion configuration).
  orrindale-server list-accounts [database options]
      One line per account; characters that are not printable are written as \xNN.
  orrindale-server delete-account --username NAME [database options]
      Removes the account, its contacts and its sessions in one transaction and prints what
      was removed.
  orrindale-server seed-contacts --owner USER_ID --count N [--seed S] [database options]
      Adds N generated contacts (up to 10,000,000) in transactions of 10,000 rows; with more
      than 10,000, the progress goes to standard error.
  orrindale-server import-contacts --owner USER_ID --file PATH [--format vcard|csv] [database options]
      Adds the contacts of a vCard or CSV file (format from the extension when not given);
      contacts already in the book are skipped. Prints "imported N, skipped M (already present),
      refused K" and each refused card or row; exits with 0 only when nothing was refused, 1
      when something was, 2 when the file was not read at all (then nothing is stored).
  orrindale-server export-contacts --owner USER_ID --format vcard|vcard3|csv [--file PATH] [database options]
      Writes the owner's contacts as vCard 4.0 (vcard3: 3.0) or CSV, to standard output without --file.
  orrindale-server contact-history --owner USER_ID [--clsid CLSID] [database options]
      The kept versions of the owner's contacts (of one), oldest first, one per line: number,
      time (UTC), route, account, kind, CLSID and the values before the change, tab-separated.
  orrindale-server restore-contact --owner USER_ID --clsid CLSID [--version N] [database options]
      Gives the contact the values it had before change N (without --version: before its last
      deletion), as an update, or an insert when it is deleted; the restore is kept in the history.
  orrindale-server help

Database options:
  --db TARGET              sqlite:PATH (default: orrindale-data/orrindale.db beside the program)
                           or mysql:OPTIONS, e.g. "mysql:db=orrindale user=orrindale host=127.0.0.1 port=3306"
  --db-password-file FILE  MySQL password from the first line of FILE; otherwise the
                           environment variable ORRINDALE_DB_PASSWORD is used. Never on the command line.

Serve options:
  --listen HOST:PORT       address to listen on (default 127.0.0.1:8088)
  --history-days N         days the earlier versions of contacts are kept (default 90; pruned
                           hourly); 0 keeps no new ones
  --data-root DIR          folder served at the file location (default: server-data beside the program)
  --post-path PATH         where envelopes are posted (default //api//example//jsondata)
  --file-path PATH         where files are served (default //Fennick)
  --tls-cert FILE          certificate chain (PEM); with --tls-key the endpoint speaks HTTPS
  --tls-key FILE           private key (PEM)
  --threads N              worker threads and database connections (default: one per CPU, at
                           least 2; four per CPU on MySQL, whose answers are waited for)
  --max-body BYTES         largest request body accepted (default 16777216)
  --read-timeout SECONDS   time a client has to send a request (default 30)
  --max-connections N      connections open at once (default 1024); when a new one arrives at
                           the cap, the connection idle longest is closed to make room
  --quiet                  no access log on standard output
  --session-lifetime SECONDS  a login session unused this long ends (default 43200, 12 hours);
                           every request of a session starts the time again
  --login-delay MILLISECONDS  after five failed logins for one account or from one address,
                           each further attempt waits this long, doubled with every further
                           failure up to 15 minutes (default 1000)
  --logins-per-minute N    successful logins of one account, and from one address, within a
                           minute (default 30; 0: no limit)
  --hash-threads N         threads that hash passwords for logins and registrations, at a lower
                           priority than the threads that answer requests (default 1)
  --body-timeout SECONDS   time a request's body has to arrive after its header, plus one second
                           for every 64 KiB it declares; never more than the read timeout (default 10)
  --no-registration        clients cannot create accounts (create-account still can)
  --insecure-http          allow plain HTTP on an address other than loopback (passwords and
                           contacts then cross the network readable); without it such an
                           address needs --tls-cert and --tls-key
)";

using Options = std::map<std::string, std::string>;

// Fills the map from argv[first] on. An option given twice keeps its last value. Numbers and
// ranges are not looked at here; each command checks the options it reads. On false, error holds
// the message and options may be partly filled.
bool ParseOptions(int argc, char** argv, int first, Options& options, std::string& error)
{
    // Options listed here take no value and are stored as "1", so callers test them with count().
    // A new option without a value must be added, or it would swallow the argument after it.
    static const char* const flags[] = {"--quiet", "--insecure-http", "--no-registration"};
    for (int i = first; i < argc; ++i) {
        std::string name = argv[i];
        if (name.rfind("--", 0) != 0) {
            error = "unexpected argument " + name;
            return false;
        }
        bool flag = false;
        for (const char* f : flags)
            flag = flag || name == f;
        if (flag) {
            options[name] = "1";
            continue;
        }
        // Refused before the value is read, and the message names only the option, so the password
        // is not echoed.
        if (name == "--password" || name == "--db-password") {
            error = name + " is not accepted: passwords never go on the command line";
            return false;
        }
        if (i + 1 >= argc) {
            error = name + " needs a value";
            return false;
        }
        // The next argument is taken whatever it looks like, so a value may itself begin with
        // dashes. The increment keeps the loop from reading it again as an option.
        options[name] = argv[++i];
    }
    return true;
}

// The fallback applies only when the option is absent. An option given with an empty value returns
// the empty text, so --data-root "" yields an empty root rather than the default folder.
std::string Option(const Options& options, const std::string& name, const std::string& fallback = "")
{
    auto found = options.find(name);
    return found == options.end() ? fallback : found->second;
}

// False means the file could not be opened; an empty file gives true and an empty line.
bool ReadFirstLine(const std::string& file, std::string& line)
{
    std::ifstream in(file);
    if (!in)
        return false;
    std::getline(in, line);
    // getline removes only the line feed, so a file with Windows line endings would otherwise
    // leave a carriage return at the end of the password.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

// The endpoint starts also while a MySQL server is down (it answers 503 until the server is
// reached); the administration commands need the database at once.
std::unique_ptr<server::IDatabase> Open(const Options& options, size_t connections, std::string& error,
                                        bool keepTrying = false)
{
    // An absent --db and an empty one both lead to the default SQLite file.
    std::string target = Option(options, "--db");
    if (target.empty()) {
        // The database code creates a missing folder owner-only.
        target = "sqlite:" + platform::ProgramFolder() + "/orrindale-data/orrindale.db";
    }
    std::string password;
    // A password file outranks the environment variable, and one that cannot be read is an error
    // rather than a reason to fall back to the variable. With neither, the password stays empty.
    if (options.count("--db-password-file")) {
        if (!ReadFirstLine(Option(options, "--db-password-file"), password)) {
            error = "cannot read the password file";
            return nullptr;
        }
    } else if (const char* fromEnvironment = std::getenv("ORRINDALE_DB_PASSWORD")) {
        password = fromEnvironment;
    }
    return server::OpenDatabase(target, password, connections, error, keepTrying);
}

// Accepts plain decimal digits only and leaves value untouched on failure, so callers can preset a
// default.
bool ParseNumber(const std::string& text, unsigned long long& value)
{
    // The digit test keeps out signs and spaces: stoull would accept "-1" and wrap it to a huge
    // number. Nineteen digits reach at most 9999999999999999999, below the 64-bit limit of
    // 18446744073709551615, so stoull cannot throw for range. Leading zeros count towards the
    // nineteen.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 19)
        return false;
    value = std::stoull(text);
    return true;
}

// Returns the exit status so that callers can write "return Fail(...)". Import keeps 2 apart from
// 1, which means that the file was read but some contacts were refused.
int Fail(const std::string& message)
{
    std::cerr << "orrindale-server: " << message << std::endl;
    return 2;
}

// True for an address that only this machine can reach: 127.0.0.0/8 and ::1 (also in its
// IPv4-mapped form). Anything else, a host name too, counts as reachable from outside.
bool IsLoopbackHost(const std::string& host)
{
    boost::system::error_code error;
    // Only literal addresses parse and nothing is resolved, so "localhost" ends in the error
    // branch and counts as reachable from outside.
    const boost::asio::ip::address address = boost::asio::ip::make_address(host, error);
    if (error)
        return false;
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6()).is_loopback();
    return address.is_loopback();
}

// Builds the server settings from the options and runs the endpoint until RunServer returns. The
// first bad option ends it with status 2, before the database is touched.
int Serve(const Options& options)
{
    // Starts with the defaults of ServerOptions. Address, port, paths, TLS files, thread count,
    // access log and registration are assigned in every run; the other settings change only when
    // their option is present.
    server::ServerOptions settings;
    const std::string listen = Option(options, "--listen", "127.0.0.1:8088");
    // The last colon separates the port, because an IPv6 address contains colons itself:
    // "[::1]:8088" splits into "[::1]" and "8088".
    const size_t colon = listen.rfind(':');
    unsigned long long number = 0;
    if (colon == std::string::npos || !ParseNumber(listen.substr(colon + 1), number) || number > 65535)
        return Fail("--listen takes HOST:PORT");
    settings.host = listen.substr(0, colon);
    // Brackets belong to the HOST:PORT notation, not to the address; make_address would reject
    // them. "[::1]" becomes "::1", while "[]" is too short and stays as it is.
    if (settings.host.size() > 2 && settings.host.front() == '[' && settings.host.back() == ']')
        settings.host = settings.host.substr(1, settings.host.size() - 2);
    settings.port = static_cast<uint16_t>(number);
    settings.dataRoot = Option(options, "--data-root", platform::ProgramFolder() + "/server-data");
    // The doubled slashes are one way of writing the path: NormalisePath folds this default into
    // /api/example/jsondata, the value ServerOptions has.
    settings.postPath = Option(options, "--post-path", "//api//example//jsondata");
    settings.filePath = Option(options, "--file-path", "//Fennick");
    settings.tlsCert = Option(options, "--tls-cert");
    settings.tlsKey = Option(options, "--tls-key");
    // Must come before the loopback test below, which looks at the certificate alone: from here
    // on, a certificate implies a key.
    if (settings.tlsCert.empty() != settings.tlsKey.empty())
        return Fail("--tls-cert and --tls-key go together");
    if (settings.tlsCert.empty() && !IsLoopbackHost(settings.host) && !options.count("--insecure-http"))
        return Fail("--listen " + listen + " is reachable from other machines: serve it over HTTPS "
                    "(--tls-cert and --tls-key) or say --insecure-http");
    // The blocks from here on share number, and each checks the range before it assigns. The upper
    // bounds also make the casts to narrower types lossless.
    if (options.count("--threads")) {
        if (!ParseNumber(Option(options, "--threads"), number) || number == 0 || number > 256)
            return Fail("--threads takes a number from 1 to 256");
        settings.threads = number;
    } else {
        // SQLite works on the CPUs; a MySQL server is waited for, so more requests may be in flight.
        const unsigned cpus = std::max(2u, std::thread::hardware_concurrency());
        // hardware_concurrency may return 0 when the count is unknown; the lower bound of 2 covers
        // that. With 8 CPUs this gives 8 threads on SQLite and 32 on MySQL. The result is also the
        // number of connections passed to Open below.
        settings.threads = Option(options, "--db").rfind("mysql:", 0) == 0 ? 4 * cpus : cpus;
    }
    if (options.count("--max-body")) {
        if (!ParseNumber(Option(options, "--max-body"), number) || number < 1024)
            return Fail("--max-body takes a number of bytes (at least 1024)");
        settings.bodyLimit = number;
    }
    if (options.count("--read-timeout")) {
        if (!ParseNumber(Option(options, "--read-timeout"), number) || number == 0 || number > 3600)
            return Fail("--read-timeout takes seconds from 1 to 3600");
        settings.readTimeoutSeconds = static_cast<unsigned>(number);
    }
    if (options.count("--max-connections")) {
        if (!ParseNumber(Option(options, "--max-connections"), number) || number == 0 || number > 1000000)
            return Fail("--max-connections takes a number from 1 to 1000000");
        settings.maxConnections = number;
    }
    // The options without a value are tested by presence: --quiet and --no-registration each turn
    // off something that is on by default.
    settings.accessLog = !options.count("--quiet");
    if (options.count("--session-lifetime")) {
        // 366 days of 86400 seconds make the 31622400 named in the message.
        if (!ParseNumber(Option(options, "--session-lifetime"), number) || number == 0 || number > 366ull * 86400)
            return Fail("--session-lifetime takes seconds from 1 to 31622400");
        settings.sessionSeconds = static_cast<long long>(number);
    }
    if (options.count("--login-delay")) {
        // Zero is allowed here, unlike for the timeouts. The upper bound of 900000 milliseconds is
        // the 15 minutes at which the usage text ends the doubling.
        if (!ParseNumber(Option(options, "--login-delay"), number) || number > 900000)
            return Fail("--login-delay takes milliseconds from 0 to 900000");
        settings.loginDelay = std::chrono::milliseconds(number);
    }
    if (options.count("--logins-per-minute")) {
        if (!ParseNumber(Option(options, "--logins-per-minute"), number) || number > 100000)
            return Fail("--logins-per-minute takes a number from 0 to 100000");
        settings.loginsPerMinute = static_cast<unsigned>(number);
    }
    if (options.count("--hash-threads")) {
        if (!ParseNumber(Option(options, "--hash-threads"), number) || number == 0 || number > 64)
            return Fail("--hash-threads takes a number from 1 to 64");
        settings.hashThreads = number;
    }
    if (options.count("--body-timeout")) {
        if (!ParseNumber(Option(options, "--body-timeout"), number) || number == 0 || number > 3600)
            return Fail("--body-timeout takes seconds from 1 to 3600");
        settings.bodySeconds = static_cast<unsigned>(number);
    }
    settings.registrationOpen = !options.count("--no-registration");
    long long historyDays = server::kDefaultHistoryDays;
    // Zero is a valid choice that keeps no new versions, so it is not refused. The value goes both
    // to SetHistoryDays and to the pruner, which must agree.
    if (options.count("--history-days")) {
        if (!ParseNumber(Option(options, "--history-days"), number) || number > 36500)
            return Fail("--history-days takes a number of days from 0 to 36500");
        historyDays = static_cast<long long>(number);
    }
    std::string error;
    // The true lets the start succeed while a MySQL server is still down, so a null result here is
    // an error that ends the run.
    auto database = Open(options, settings.threads, error, true);
    if (!database)
        return Fail("cannot open the database: " + error);
    // Failure is reported but does not stop the start: with keepTrying set above, the database may
    // not be reachable yet.
    if (!server::SetHistoryDays(*database, historyDays, error))
        std::cerr << "orrindale-server: " << error << std::endl;
    // Declared after database, so it is destroyed before the connections it refers to, and it
    // stays alive until RunServer has returned.
    const server::CHistoryPruner pruner(*database, historyDays);
    return server::RunServer(settings, *database);
}

// Reads the whole file, hands the text to CContactFiles and reports the counts. Returns 0 when
// nothing was refused, 1 when something was, and 2 when a bad option, the file or the import
// itself failed.
int ImportContacts(server::IDatabase& database, uint64_t owner, const Options& options)
{
    const std::string path = Option(options, "--file");
    if (path.empty())
        return Fail("--file takes the file to import");
    // A word given with --format must be recognised. A format derived from the file name is passed
    // to Import as it comes, still as an optional.
    std::optional<contactio::FileFormat> format;
    if (options.count("--format")) {
        format = contactio::FormatFromWord(Option(options, "--format"));
        if (!format)
            return Fail("--format takes vcard or csv");
    } else {
        format = contactio::FormatFromName(path);
    }
    std::string text;
    // Anything but Read ends the command before Import is called, so nothing is stored.
    switch (contactio::ReadFileText(path, text)) {
    case contactio::FileText::Read: break;
    case contactio::FileText::NotAFile: return Fail("cannot read " + path + " (not a file)");
    case contactio::FileText::TooLarge:
        // Shifting right by 20 turns bytes into units of 1048576: a limit of 33554432 bytes would
        // print as 32 MB.
        return Fail(path + ": the file is larger than " + std::to_string(vcard::Limits().fileBytes >> 20) +
                    " MB and was not read");
    case contactio::FileText::Unreadable: return Fail("cannot read " + path);
    }
    // Lies in a fixed place beside the program; --data-root is read by Serve alone and does not
    // move it.
    const std::string languages = platform::ProgramFolder() + "/server-data/UserAppLanguage";
    server::CContactFiles files(database);
    server::ImportCounts counts;
    std::string error;
    if (!files.Import(owner, text, format, contactio::CaptionAliases(languages), counts, error))
        return Fail(path + ": " + error);
    // Refusals go to standard error as path:line: reason, which leaves standard output with
    // nothing but the summary line.
    for (const vcard::Refusal& refusal : counts.refusals)
        std::cerr << path << ":" << refusal.line << ": refused: " << refusal.reason << "\n";
    std::cout << "imported " << counts.imported << ", skipped " << counts.skipped << " (already present), refused "
              << counts.refused << std::endl;
    return counts.refused == 0 ? 0 : 1;
}

// Writes one owner's contacts to standard output or to a file. Without --file, standard output
// carries only the exported data; the count is printed only for a file, and then to standard
// error.
int ExportContacts(server::IDatabase& database, uint64_t owner, const Options& options)
{
    const std::string word = Option(options, "--format");
    // vcard3 is a word of this command, not a format of its own: it is looked up as vcard, and the
    // original word then chooses the card version. Any other accepted word, csv included, goes
    // with V4.
    const std::optional<contactio::FileFormat> format = contactio::FormatFromWord(word == "vcard3" ? "vcard" : word);
    if (!format)
        return Fail("--format takes vcard, vcard3 or csv");
    const contactio::CardVersion version = word == "vcard3" ? contactio::CardVersion::V3 : contactio::CardVersion::V4;
    server::CContactFiles files(database);
    size_t counted = 0;
    std::string error;
    if (!options.count("--file")) {
        if (!files.Export(owner, *format, version, std::cout, counted, error))
            return Fail(error);
        return 0;
    }
    // Written beside the target and moved over it once complete: a failed export leaves no half file.
    const std::string path = Option(options, "--file");
    // Being in the target's folder, the partial file can be renamed without crossing file systems.
    // A leftover of the same name is overwritten.
    const std::string partial = path + ".part";
    {
        // The braces around this block matter: the stream's destructor flushes and closes the
        // file, which must happen before the rename below.
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        if (!out)
            return Fail("cannot write " + path);
        if (!files.Export(owner, *format, version, out, counted, error)) {
            // An early return skips the rename, so an existing target keeps its old content; the
            // stream is closed before its file is removed.
            out.close();
            std::remove(partial.c_str());
            return Fail(error);
        }
    }
    // Until this succeeds the target is untouched. If the rename fails, the partial file is
    // removed too and the command ends with 2.
    if (std::rename(partial.c_str(), path.c_str()) != 0) {
        std::remove(partial.c_str());
        return Fail("cannot write " + path);
    }
    std::cerr << "exported " << counted << " contacts to " << path << std::endl;
    return 0;
}

// Runs one administration command and returns its exit status. Each branch checks its own options,
// calls the server code and prints the result.
int Administer(const std::string& command, const Options& options)
{
    std::string error;
    // One connection is enough for a single command. keepTrying stays false, so a database that
    // cannot be reached ends the command here.
    auto database = Open(options, 1, error);
    if (!database)
        return Fail("cannot open the database: " + error);
    server::CAdministration admin(*database);
    // Needs a name although nothing refers to it: it lasts until the command returns, while an
    // unnamed temporary would be gone before the first write.
    const server::CWriteOrigin origin("administration", 0);
    if (command == "contact-history" || command == "restore-contact") {
        unsigned long long owner = 0, version = 0;
        // A missing --owner reads as empty text, which ParseNumber rejects, so this test also
        // makes the option mandatory. User ids are limited to 32 bits, up to 4294967295.
        if (!ParseNumber(Option(options, "--owner"), owner) || owner > 0xFFFFFFFFull)
            return Fail("--owner takes a user id");
        const std::string clsid = Option(options, "--clsid");
        if (command == "contact-history") {
            std::vector<server::ContactVersion> versions;
            // An empty clsid is allowed here and asks for the history of all the owner's contacts;
            // only the restore below insists on one.
            if (!server::ReadContactHistory(*database, static_cast<long long>(owner), clsid, versions, error))
                return Fail(error);
            for (const server::ContactVersion& kept : versions)
                std::cout << server::VersionLine(kept) << "\n";
            std::cout.flush();
            return 0;
        }
        if (clsid.empty())
            return Fail("--clsid names the contact to restore");
        // version stays 0 when the option is absent, and that 0 asks for the state before the last
        // deletion. An explicit 0 is therefore refused, so that it cannot pass for an absent
        // option.
        if (options.count("--version") && (!ParseNumber(Option(options, "--version"), version) || version == 0))
            return Fail("--version takes a version number from 1");
        if (!server::RestoreContact(*database, static_cast<long long>(owner), clsid, static_cast<long long>(version),
                                    error))
            return Fail(error);
        std::cout << "restored contact " << server::PrintableField(clsid) << " of user " << owner << std::endl;
        return 0;
    }
    if (command == "create-account") {
        server::NewAccount account;
        account.username = Option(options, "--username");
        account.email = Option(options, "--email");
        account.mobile = Option(options, "--mobile");
        account.serverFolder = Option(options, "--server-folder", "http://127.0.0.1:8088//Fennick");
        unsigned long long id = 0;
        // As with versions, 0 stands for no id given and cannot be chosen. The output below reads
        // the id back from account after CreateAccount instead of using the option.
        if (options.count("--user-id") && (!ParseNumber(Option(options, "--user-id"), id) || id == 0 ||
                                           id > 0xFFFFFFFFull))
            return Fail("--user-id takes a number from 1 to 4294967295");
        account.userId = id;
        // A variable that is set but empty still counts as set, so standard input is read only
        // when it is missing.
        if (const char* fromEnvironment = std::getenv("ORRINDALE_ACCOUNT_PASSWORD"))
            account.password = fromEnvironment;
        else
            std::getline(std::cin, account.password);
        std::string clsid;
        if (!admin.CreateAccount(account, clsid, error))
            return Fail(error);
        std::cout << "user_id " << account.userId << "\nCLSID " << clsid << std::endl;
        return 0;
    }
    if (command == "set-user-config" || command == "set-svn-config") {
        // Without --file the name is empty and the open fails, so the same message covers a
        // missing option and an unreadable file. Binary mode passes the bytes on unchanged.
        std::ifstream in(Option(options, "--file"), std::ios::binary);
        if (!in)
            return Fail("cannot read --file");
        std::ostringstream content;
        content << in.rdbuf();
        if (!admin.SetEncipheredDocument(Option(options, "--username"),
                                         command == "set-user-config" ? "gui_attribute" : "server_cfg_file",
                                         content.str(), error))
            return Fail(error);
        return 0;
    }
    if (command == "list-accounts")
        return admin.ListAccounts(std::cout, error) ? 0 : Fail(error);
    if (command == "delete-account") {
        server::DeletedAccount deleted;
        if (!admin.DeleteAccount(Option(options, "--username"), deleted, error))
            return Fail(error);
        std::cout << "deleted account " << server::PrintableField(Option(options, "--username")) << " (user_id "
                  << deleted.userId << "): " << deleted.contacts << " contacts, " << deleted.sessions
                  << " sessions" << std::endl;
        return 0;
    }
    if (command == "seed-contacts") {
        // The seed is 1 unless given, so runs without --seed hand SeedContacts the same value.
        unsigned long long owner = 0, count = 0, seed = 1;
        if (!ParseNumber(Option(options, "--owner"), owner) || owner > 0xFFFFFFFFull)
            return Fail("--owner takes a user id");
        if (!ParseNumber(Option(options, "--count"), count) || count == 0 || count > 10000000)
            return Fail("--count takes a number from 1 to 10000000");
        if (options.count("--seed") && !ParseNumber(Option(options, "--seed"), seed))
            return Fail("--seed takes a number");
        // Progress on standard error, for large counts: a line per transaction, or per tenth.
        const size_t step = std::max<size_t>(server::CAdministration::kSeedBatch, count / 10);
        size_t reported = 0;
        const auto progress = [&](size_t seeded) {
            // Stays silent until a full step has passed since the last line, but always reports
            // the final count. With a step of 25,000 and calls at 10,000, 20,000 and 30,000, only
            // the third prints, and the next step is measured from 30,000.
            if (seeded < count && seeded - reported < step)
                return;
            reported = seeded;
            std::cerr << "seeded " << seeded << " of " << count << " contacts" << std::endl;
        };
        if (!admin.SeedContacts(owner, count, static_cast<unsigned>(seed), error,
                                count > server::CAdministration::kSeedBatch ? progress : std::function<void(size_t)>()))
            return Fail(error);
        std::cout << "seeded " << count << " contacts for user " << owner << std::endl;
        return 0;
    }
    if (command == "import-contacts" || command == "export-contacts") {
        unsigned long long owner = 0;
        if (!ParseNumber(Option(options, "--owner"), owner) || owner > 0xFFFFFFFFull)
            return Fail("--owner takes a user id");
        // Both share the owner check above and return their own status, so the 1 for refused
        // contacts reaches the caller.
        return command == "import-contacts" ? ImportContacts(*database, owner, options)
                                            : ExportContacts(*database, owner, options);
    }
    return Fail("unknown command " + command + " (see orrindale-server help)");
}

} // namespace

// Entry point of the program's logic: the return value is the exit status.
int ServerMain(int argc, char** argv)
{
    // argc is tested first, so argv[1] is read only when it exists. Both cases print the usage,
    // but a call without a command returns 2 while a request for help returns 0.
    if (argc < 2 || std::string(argv[1]) == "help" || std::string(argv[1]) == "--help" ||
        std::string(argv[1]) == "-h") {
        std::cout << kUsage;
        return argc < 2 ? 2 : 0;
    }
    const std::string command = argv[1];
    Options options;
    std::string error;
    // Options start at index 2, after the program name and the command. The command word itself is
    // not checked until Administer has compared it with the names it knows.
    if (!ParseOptions(argc, argv, 2, options, error))
        return Fail(error);
    if (options.count("--help")) {
        std::cout << kUsage;
        return 0;
    }
    // serve is kept out of Administer because it opens the database differently: with one
    // connection per thread, and willing to wait for a server that is down.
    if (command == "serve")
        return Serve(options);
    return Administer(command, options);
}
