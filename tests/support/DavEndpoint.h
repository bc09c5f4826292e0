/*
 * Runs an endpoint process for a test, sends it requests over HTTP and reads its database directly
 * to check the result. The constructor chooses a database, creates the accounts in it and only
 * then starts the process; when one of these steps fails the reason is in m_error, so a test
 * asserts Ready() before it sends anything. Requests carry either Basic credentials or a session
 * token that is fetched on first use and kept per owner. Execute and Stored share one separate
 * connection, opened when first needed. The free functions at the end turn a multistatus body into
 * a map keyed by href.
 */
#pragma once

#include "remotedb/AutCodeUser.h"
#include "security/Base64.h"
#include "server/Database.h"
#include "support/ClientStatements.h"
#include "support/HttpClient.h"
#include "support/ServerProcess.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

// The endpoint on loopback with its address book service, two accounts ("ann", user 7, and "bob",
// user 8), requests to it as either of them, and its database read past it.
class CDavEndpoint {
public:
    static constexpr const char* kPostPath = "/api/example/jsondata";

    // backend: "sqlite", or "mariadb" with a private server shared by the tests of the process.
    explicit CDavEndpoint(const std::string& backend = "sqlite")
    {
        if (backend == "mariadb") {
            static std::unique_ptr<CMariaDbServer> mariadb = std::make_unique<CMariaDbServer>();
            if (!mariadb->Running()) {
                m_error = mariadb->Error();
                return;
            }
            // Target drops and creates the database again, so each fixture starts empty; two
            // fixtures alive at once on this backend would take the database from each other.
            m_target = mariadb->Target("orrindale_dav");
            // The target string holds no password. The processes started below inherit it through
            // the environment, so it has to be set before the first account is created.
            setenv("ORRINDALE_DB_PASSWORD", "test-pass-1", 1);
        } else {
            m_target = "sqlite:" + m_folder.File("endpoint.db");
        }
        // Accounts go in before the endpoint runs. The first failure leaves m_server null, which
        // makes Ready() false, with the command's output as the error.
        for (const auto& account : Accounts())
            if (!CreateEndpointAccount(m_target, account.second.first, account.second.second, account.first,
                                       &m_error))
                return;
        Start();
    }

    ~CDavEndpoint()
    {
        // The direct connection is closed while the endpoint still runs. m_server is null when the
        // constructor returned early.
        m_direct.reset();
        if (m_server)
            m_server->Stop();
        unsetenv("ORRINDALE_DB_PASSWORD");
    }

    bool Ready() const { return m_server && m_server->Running(); }
    const std::string& Error() const { return m_error; }
    // Port() and BaseUrl() dereference m_server without a check, so they need a fixture whose
    // Start has run.
    int Port() const { return m_server->Port(); }
    std::string BaseUrl() const { return m_server->BaseUrl(); }
    const std::string& Target() const { return m_target; }

    // Stops the endpoint and starts it again on the same database.
    void Restart()
    {
        // With the tokens dropped, the next Post logs in to the new process instead of relying on
        // a session of the old one.
        m_tokens.clear();
        // Start builds the new process object before the assignment destroys the old one; without
        // this Stop both would run on the same database for a while. The new process asks for a
        // free port again, so Port() may change.
        m_server->Stop();
        Start();
    }

    // user id → (user name, password)
    static const std::map<unsigned, std::pair<std::string, std::string>>& Accounts()
    {
        static const std::map<unsigned, std::pair<std::string, std::string>> accounts = {
            {7, {"ann", "Ann-pass-7!"}}, {8, {"bob", "Bob-pass-8!"}}};
        return accounts;
    }

    static HttpHeaders Basic(const std::string& username, const std::string& password, HttpHeaders more = {})
    {
        // Appended last on purpose: HttpRequest sets headers in order and a later one replaces an
        // earlier one of the same name, so these credentials win over an Authorization header in
        // more.
        more.emplace_back("Authorization", "Basic " + base64::Encode(username + ":" + password));
        return more;
    }

    // A request of the address book service as the account.
    HttpAnswer Dav(unsigned owner, const std::string& method, const std::string& path,
                   const std::string& body = "", HttpHeaders headers = {})
    {
        const auto& account = Accounts().at(owner);
        return HttpRequest(Port(), method, path, body,
                           Basic(account.first, account.second, std::move(headers)));
    }

    // Book(7) is "/dav/addressbooks/ann/contacts/" and Card(7, "c1") adds "c1.vcf" to it. An owner
    // without an account makes at() throw.
    static std::string Book(unsigned owner)
    {
        return "/dav/addressbooks/" + Accounts().at(owner).first + "/contacts/";
    }
    static std::string Card(unsigned owner, const std::string& clsid) { return Book(owner) + clsid + ".vcf"; }

    // An envelope as the desktop client posts it, in the owner's session.
    HttpAnswer Post(const std::string& kind, const std::string& sql, unsigned owner = 7)
    {
        // One login per owner serves all later posts. A failed login is remembered too, as an
        // empty token, for which Bearer adds no header.
        if (!m_tokens.count(owner)) {
            const auto& account = Accounts().at(owner);
            m_tokens[owner] = LogInToken(Port(), account.first, account.second);
        }
        return HttpRequest(Port(), "POST", kPostPath, envelope::MakeRequestBody(kind, sql),
                           Bearer(m_tokens[owner]));
    }

    // Adds a contact as the desktop client does.
    void Insert(unsigned owner, const std::string& clsid, const std::map<std::string, std::string>& values,
                const std::string& photo = "")
    {
        const HttpAnswer answer = Post("INSERT", ClientContactInsert(clsid, owner, values, photo), owner);
        EXPECT_EQ(answer.status, 200) << answer.body;
    }

    // Changes a contact's columns as the desktop client's save does.
    void Update(unsigned owner, const std::string& clsid, const std::map<std::string, std::string>& values)
    {
        // Values must already be escaped for SQL. {city: Rome, mobile: 12} becomes
        // "city='Rome',\tmobile='12'", in the map's alphabetical order; an empty map would leave
        // the SET list empty and the statement invalid.
        std::string sets;
        for (const auto& value : values)
            sets += (sets.empty() ? "" : ",\t") + value.first + "='" + value.second + "'";
        // The envelope kind stays INSERT although the statement is an update.
        const HttpAnswer answer = Post("INSERT",
                                       " update tallowpine_addressbook\tset   " + sets + " where clsid = '" +
                                           clsid + "' and user_id = " + std::to_string(owner),
                                       owner);
        EXPECT_EQ(answer.status, 200) << answer.body;
    }

    // The condition names both the contact and its owner, so a row of another user with the same
    // CLSID does not match.
    void Delete(unsigned owner, const std::string& clsid)
    {
        const HttpAnswer answer = Post("DELETE",
                                       " DELETE FROM tallowpine_addressbook where CLSID ='" + clsid +
                                           "' and user_id = " + std::to_string(owner),
                                       owner);
        EXPECT_EQ(answer.status, 200) << answer.body;
    }

    // Runs a statement on the database past the endpoint; false with the failure in the test.
    bool Execute(const std::string& sql)
    {
        std::string error;
        // A failed open leaves m_direct null, so the next call tries again. The message below
        // prints both texts because either the open or the statement may have failed.
        if (!m_direct)
            m_direct = server::OpenDatabase(m_target, "test-pass-1", 1, error);
        long long affected = 0;
        server::DbError failure;
        const bool ok = m_direct && m_direct->Execute(sql, {}, affected, failure);
        EXPECT_TRUE(ok) << error << failure.detail;
        return ok;
    }

    // The owner's contacts as the database holds them: CLSID → column → value.
    std::map<std::string, std::map<std::string, std::string>> Stored(unsigned owner)
    {
        std::map<std::string, std::map<std::string, std::string>> contacts;
        std::string error;
        if (!m_direct)
            m_direct = server::OpenDatabase(m_target, "test-pass-1", 1, error);
        if (!m_direct) {
            ADD_FAILURE() << error;
            return contacts;
        }
        // CLSID has to stay first: the loop below uses row[0] as the key and starts its columns at
        // 1.
        const std::vector<std::string> columns = {"CLSID",      "firstName",      "lastName", "mobile",
                                                  "email",      "company",        "city",     "Notes",
                                                  "user_image", "comp_web_LogPwd"};
        std::string names;
        for (const std::string& column : columns)
            names += (names.empty() ? "" : ", ") + column;
        server::DbRows rows;
        server::DbError failure;
        EXPECT_TRUE(m_direct->Query(
            "SELECT " + names + " FROM tallowpine_addressbook WHERE user_id = " + std::to_string(owner), {},
            rows, failure))
            << failure.detail;
        // The photo column holds Base64 text and is decoded here, so tests compare the image's
        // bytes; the other columns are returned as stored.
        for (const auto& row : rows)
            for (size_t i = 1; i < columns.size(); ++i)
                contacts[row[0]][columns[i]] = columns[i] == "user_image" ? base64::Decode(row[i]) : row[i];
        return contacts;
    }

private:
    void Start()
    {
        m_server =
            std::make_unique<CServerProcess>(std::vector<std::string>{"--db", m_target, "--threads", "4"});
        if (!m_server->Running())
            m_error = "the endpoint did not start: " + m_server->ErrorLog();
    }

    // Declared before the process and the connection, so it is destroyed after both and the
    // database file's folder outlasts its users.
    CTempFolder m_folder;
    std::string m_target;
    std::string m_error;
    std::unique_ptr<CServerProcess> m_server;
    // Session tokens by user id, filled by Post and cleared by Restart.
    std::map<unsigned, std::string> m_tokens;
    std::unique_ptr<server::IDatabase> m_direct;
};

// The hrefs of a multistatus answer, each with the status its response gave (200 for found
// properties) and its ETag when it has one.
struct DavEntry {
    // Stays 0 when the response has no status line that the pattern recognises.
    int status = 0;
    std::string etag;
    std::string data; // address-data, XML references undone
};

inline std::string XmlText(std::string text)
{
    // The ampersand comes last so that text is undone only once: "&amp;lt;" becomes "&lt;" and not
    // "<".
    const std::pair<const char*, const char*> references[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&#13;", "\r"}, {"&amp;", "&"}};
    // Each replacement is one character long, so searching on from at + 1 steps over it and never
    // reads it as the start of another reference.
    for (const auto& reference : references)
        for (size_t at = text.find(reference.first); at != std::string::npos;
             at = text.find(reference.first, at + 1))
            text.replace(at, strlen(reference.first), reference.second);
    return text;
}

// Works on text patterns rather than an XML parser, so it relies on the endpoint writing exactly
// the prefixes "d:" and "card:". Within a response the first match counts: with a 200 block
// followed by a 404 block the entry's status is 200. The href is used as key just as written,
// without undoing references, and two responses with the same href fill one entry.
inline std::map<std::string, DavEntry> Responses(const std::string& multistatus)
{
    std::map<std::string, DavEntry> entries;
    static const std::regex response("<d:response>([\\s\\S]*?)</d:response>");
    static const std::regex href("<d:href>([^<]*)</d:href>");
    static const std::regex status("<d:status>HTTP/1.1 ([0-9]+)");
    static const std::regex etag("<d:getetag>([^<]*)</d:getetag>");
    static const std::regex data("<card:address-data>([\\s\\S]*?)</card:address-data>");
    for (auto it = std::sregex_iterator(multistatus.begin(), multistatus.end(), response);
         it != std::sregex_iterator(); ++it) {
        // Kept as a named string because match holds iterators into it for all the searches below.
        const std::string inner = (*it)[1];
        std::smatch match;
        if (!std::regex_search(inner, match, href))
            continue;
        // The entry is looked up before the next search overwrites match.
        DavEntry& entry = entries[match[1]];
        if (std::regex_search(inner, match, status))
            entry.status = std::stoi(match[1]);
        if (std::regex_search(inner, match, etag))
            entry.etag = XmlText(match[1]);
        if (std::regex_search(inner, match, data))
            entry.data = XmlText(match[1]);
    }
    return entries;
}
