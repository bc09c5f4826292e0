/*
 * Checks how CSvnServerConfig finds logins, folders and files in a JSON text, which local folders
 * it makes, and how ScanLocalFolder lists what lies in them. The JSON is mostly built by small
 * functions that nest, from files through folders, servers and services to a document, so that a
 * case shows just what is special about it; malformed texts are written out by hand. Tests usually
 * run a table of cases, with a fresh temporary folder as the program folder wherever the disk
 * matters. Errors are expected on std::cerr during the lookups, so the capture has to be in place
 * before them.
 */
#include "svn/SvnServerConfig.h"

#include "config/CIniFileAccess.h"
#include "support/TempFolder.h"
#include "svn/LocalFolderScan.h"

#include <algorithm>
#include <boost/filesystem.hpp>
#include <cstdio>
#include <gtest/gtest.h>
#include <iostream>
#include <sstream>

namespace fs = boost::filesystem;

namespace {

// Everything written to standard error while the object lives.
class CCapturedStderr {
public:
    // Swaps the buffer behind std::cerr, so text sent through that stream is caught, but not what
    // C functions or child processes write to standard error. Captures may nest: an inner one
    // hands the stream back to the outer one when it ends.
    CCapturedStderr() : m_previous(std::cerr.rdbuf(m_text.rdbuf())) {}
    // The old buffer must be back before m_text is destroyed, or std::cerr would write into a
    // buffer that no longer exists. The destructor body runs before the members go, which gives
    // that order.
    ~CCapturedStderr() { std::cerr.rdbuf(m_previous); }
    std::string Text() const { return m_text.str(); }

private:
    // Has to stay ahead of m_previous: members are initialized in the order of their declaration,
    // and the initializer of m_previous already uses the buffer of this stream.
    std::ostringstream m_text;
    std::streambuf* m_previous;
};

std::string Quote(const std::string& text)
{
    std::string quoted = "\"";
    for (const char c : text) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed and would
        // pass for control characters. As it is, UTF-8 text goes through unchanged.
        if (static_cast<unsigned char>(c) < 0x20) {
            // An escape has six characters and the closing zero, so eight bytes are enough for the
            // values below 0x20 that get here.
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\u%04x", c);
            quoted += escaped;
            continue;
        }
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

// The separator goes in front of each part but the first, so an empty list gives an empty text and
// a single part stands alone. The tests use it to build JSON lists and also to compare a whole
// list at once, which shows the full content when a check fails.
std::string Join(const std::vector<std::string>& parts, const char* separator = ",")
{
    std::string joined;
    for (size_t i = 0; i < parts.size(); ++i)
        joined += (i ? separator : "") + parts[i];
    return joined;
}

// The address depends on the file name alone. Two folders with a file of the same name therefore
// share the address, and a test that must tell them apart has to give them different local
// folders.
std::string File(const std::string& name, const std::string& localFolder = "")
{
    return "{\"LOCAL_FILE_NAME\":" + Quote(name) + ",\"FILE_SVN_URL\":" + Quote("svn://host/" + name) +
           ",\"LOCAL_FOLDER\":" + Quote(localFolder) + ",\"SECURE\":\"NO\",\"FILE_COMPRESS\":\"NO\"}";
}

// The files are JSON texts already and are inserted as they are, which lets a case slip in an
// entry that lacks a key. The default code is an ordinary phrase, because "NO" would select the
// derived default phrase instead.
std::string Folder(const std::string& name, const std::vector<std::string>& files,
                   const std::string& secure = "NO", const std::string& code = "phrase")
{
    return "{\"FOLDER_NAME\":" + Quote(name) + ",\"FOLDER_URL\":" + Quote("svn://host/repo/" + name) +
           ",\"SECURE\":" + Quote(secure) + ",\"SECURE_CODE\":" + Quote(code) +
           ",\"FOLDER_CHECK_OUT\":\"YES\",\"Files\":[" + Join(files) + "]}";
}

// The address and the password are made from the UUID, so the login that comes back shows which
// server was picked. The password is put together without Quote, so the UUID must not contain
// characters that JSON has to escape.
std::string Server(const std::string& uuid, const std::vector<std::string>& folders,
                   const std::string& port = "3690", const std::string& user = "alice")
{
    return "{\"UUID\":" + Quote(uuid) + ",\"URL\":" + Quote("svn://" + uuid) + ",\"PORT\":" + Quote(port) +
           ",\"USER\":" + Quote(user) + ",\"PASSWORD\":\"pw-" + uuid + "\",\"SECURE\":\"NO\",\"Folders\":[" +
           Join(folders) + "]}";
}

// The active text is matched against the UUIDs of the servers in the list; a kind other than "SVN"
// makes the lookups pass the whole service over.
std::string Service(const std::string& active, const std::vector<std::string>& servers,
                    const std::string& kind = "SVN")
{
    return "{\"SERVER\":" + Quote(kind) + ",\"ACTIVE\":" + Quote(active) + ",\"REMOTESERVERS\":[" +
           Join(servers) + "]}";
}

std::string Document(const std::vector<std::string>& services)
{
    return "[" + Join(services) + "]";
}

// The one-server document most cases start from.
std::string Simple(const std::vector<std::string>& folders)
{
    return Document({Service("S1", {Server("S1", folders)})});
}

} // namespace

TEST(SvnServerConfig, WalkFindsTheActiveServer)
{
    struct Case {
        const char* name;
        std::string json;
        std::string login; // URL|PORT|USER|PASSWORD
        std::string items;
        std::string lastFolder;
    };
    const std::string f = Folder("F", {File("a.txt"), File("b.txt")});
    // Where two servers share the UUID, both are walked: the login is overwritten by the second,
    // giving port 2 and user "second", while the folders add up to F and H. Where the first
    // service matches, a broken one after it must not matter: it has no ACTIVE, and reading it
    // would leave an error line.
    const Case cases[] = {
        {"files are siblings under their folder", Simple({f, Folder("G", {})}), "svn://S1|3690|alice|pw-S1",
         "F,F/a.txt,F/b.txt,G", "G"},
        {"only a service of another kind", Document({Service("S1", {Server("S1", {f})}, "GIT")}), "|0||", "",
         ""},
        {"ACTIVE matches no UUID", Document({Service("none", {Server("S1", {f})})}), "|0||", "", ""},
        {"REMOTESERVERS without children", "[{\"SERVER\":\"SVN\",\"ACTIVE\":\"S1\",\"REMOTESERVERS\":\"\"}]",
         "|0||", "", ""},
        {"the first matching service wins, the rest is never read",
         Document(
             {Service("S1", {Server("S1", {f})}), "{\"SERVER\":\"SVN\"}", Service("S1", {Server("S1", {})})}),
         "svn://S1|3690|alice|pw-S1", "F,F/a.txt,F/b.txt", "F"},
        {"a service without a match does not stop the search",
         Document({Service("S2", {Server("S1", {f})}),
                   Service("S2", {Server("S9", {}), Server("S2", {Folder("H", {})})})}),
         "svn://S2|3690|alice|pw-S2", "H", "H"},
        {"servers sharing the UUID: last login, folders of each",
         Document({Service("S1", {Server("S1", {f}, "1", "first"), Server("S2", {}),
                                  Server("S1", {Folder("H", {})}, "2", "second")})}),
         "svn://S1|2|second|pw-S1", "F,F/a.txt,F/b.txt,H", "H"},
        {"root object with named children", "{\"one\":" + Service("S1", {Server("S1", {f})}) + "}",
         "svn://S1|3690|alice|pw-S1", "F,F/a.txt,F/b.txt", "F"},
    };
    for (const Case& c : cases) {
        CTempFolder program;
        CSvnServerConfig config(c.json, 7, program.Path());
        CCapturedStderr captured;
        SvnServerLogin login;
        // Finding no active server is not an error. The call still returns true, and the login
        // keeps its empty texts and port 0, which gives the "|0||" of the table.
        ASSERT_TRUE(config.GetActiveServer(login)) << c.name;
        EXPECT_EQ(login.URL + "|" + std::to_string(login.PORT) + "|" + login.USER + "|" + login.PASSWORD,
                  c.login)
            << c.name;
        // The old entry shows that loading replaces the list and does not add to it.
        std::vector<std::string> items{"left over"};
        SvnFolderAttributes attributes;
        EXPECT_TRUE(config.LoadFolderTree(items, attributes)) << c.name;
        EXPECT_EQ(Join(items), c.items) << c.name;
        // There is a single attributes object for the whole walk, so at the end it describes the
        // folder visited last, and it stays empty when there was none.
        EXPECT_EQ(attributes.FolderName, c.lastFolder) << c.name;
        EXPECT_EQ(attributes.FolderUrl, c.lastFolder.empty() ? "" : "svn://host/repo/" + c.lastFolder)
            << c.name;
        EXPECT_TRUE(fs::is_directory(program.File("Server_Repo"))) << c.name;
        EXPECT_EQ(captured.Text(), "") << c.name;
    }
}

TEST(SvnServerConfig, EmptyConfigurationIsLegal)
{
    // An empty text is no parse error. The login and the tree load with success and without
    // content, the three searches answer false, nothing goes to standard error, and Server_Repo is
    // made all the same.
    CTempFolder program;
    const CSvnServerConfig config("", 7, program.Path());
    EXPECT_TRUE(config.Empty());
    CCapturedStderr captured;
    SvnServerLogin login;
    EXPECT_TRUE(config.GetActiveServer(login));
    EXPECT_EQ(login.URL + login.USER + login.PASSWORD, "");
    EXPECT_EQ(login.PORT, 0);
    std::vector<std::string> items;
    SvnFolderAttributes attributes;
    EXPECT_TRUE(config.LoadFolderTree(items, attributes));
    EXPECT_TRUE(items.empty());
    EXPECT_TRUE(fs::is_directory(program.File("Server_Repo")));
    std::string url, local, name;
    EXPECT_FALSE(config.FindFolderEntry("F", false, url, local));
    EXPECT_FALSE(config.FindFileEntry("F", "a.txt", url, local, name));
    EXPECT_FALSE(config.FindFolderAttributes("F", attributes));
    EXPECT_EQ(captured.Text(), "");
}

TEST(SvnServerConfig, PortReadsItsLeadingDigits)
{
    // Reading stops at the first character that is not a digit, so "8443x" gives 8443, while "-5"
    // and " 80" give 0 because no digit comes first. A bare JSON number reads like its text. A
    // value too large for 32 bits ends at 2147483647 and does not wrap around.
    const std::pair<std::string, int32_t> cases[] = {
        {"\"8443\"", 8443}, {"\"8443x\"", 8443}, {"\"x\"", 0},   {"\"\"", 0},
        {"\"-5\"", 0},      {"\" 80\"", 0},      {"3690", 3690}, {"\"99999999999\"", 2147483647},
    };
    for (const auto& c : cases) {
        // Written out by hand because Server puts the port in quotes, and one case needs a bare
        // number. The Folders key is left out too; the login is found without it.
        const std::string json =
            "[{\"SERVER\":\"SVN\",\"ACTIVE\":\"S\",\"REMOTESERVERS\":[{\"UUID\":\"S\",\"URL\":\"u\","
            "\"PORT\":" +
            c.first + ",\"USER\":\"n\",\"PASSWORD\":\"p\"}]}]";
        SvnServerLogin login;
        ASSERT_TRUE(CSvnServerConfig(json, 0, "/nonexistent").GetActiveServer(login)) << c.first;
        EXPECT_EQ(login.PORT, c.second) << c.first;
    }
}

TEST(SvnServerConfig, PassPhraseAndSecureFlag)
{
    EXPECT_EQ(std::string(CSvnServerConfig::kDefaultPassPhrasePrefix).size(), 8u);
    const std::string prefix = CSvnServerConfig::kDefaultPassPhrasePrefix;
    struct Case {
        uint32_t low;
        std::string secure, code;
        bool folderSecure;
        std::string phrase;
    };
    // The flag is on for exactly "YES", and the derived phrase is used for exactly "NO"; other
    // case or a trailing space makes an ordinary value. The derived phrase is the prefix and the
    // number in upper-case hex without leading zeros: 255 gives FF, 0 gives 0. An empty code stays
    // an empty phrase.
    const Case cases[] = {
        {255, "YES", "NO", true, prefix + "FF"},
        {0, "NO", "NO", false, prefix + "0"},
        {0xABCDEF01u, "yes", "NO", false, prefix + "ABCDEF01"},
        {255, "YES ", "no", false, "no"},
        {255, "YES", "NO ", true, "NO "},
        {255, "", "", false, ""},
    };
    for (const Case& c : cases) {
        CTempFolder program;
        const CSvnServerConfig config(Simple({Folder("F", {}, c.secure, c.code)}), c.low, program.Path());
        std::vector<std::string> items;
        SvnFolderAttributes loaded;
        ASSERT_TRUE(config.LoadFolderTree(items, loaded)) << c.phrase;
        EXPECT_EQ(loaded.FolderSecure, c.folderSecure) << c.phrase;
        EXPECT_EQ(loaded.FolderPassPhrase, c.phrase);
        // Walking the tree and looking up one folder by name are two ways to the same attributes,
        // so the same expectations are applied to both.
        SvnFolderAttributes found;
        ASSERT_TRUE(config.FindFolderAttributes("F", found)) << c.phrase;
        EXPECT_EQ(found.FolderSecure, c.folderSecure) << c.phrase;
        EXPECT_EQ(found.FolderPassPhrase, c.phrase);
        EXPECT_EQ(found.FolderName + "|" + found.FolderUrl, "F|svn://host/repo/F");
    }
}

TEST(SvnServerConfig, PassPhrasePrefixComesFromAppConfig)
{
    const std::pair<const char*, std::string> cases[] = {
        {nullptr, std::string(CSvnServerConfig::kDefaultPassPhrasePrefix) + "FF"}, // no AppConfig.ini
        {"Basalt_", "Basalt_FF"},
        {"", std::string(CSvnServerConfig::kDefaultPassPhrasePrefix) + "FF"},
    };
    for (const auto& c : cases) {
        CTempFolder program;
        // A null prefix leaves the ini file unwritten, while an empty one writes the key with an
        // empty value. Both must fall back to the built-in prefix.
        if (c.first) {
            ASSERT_TRUE(CIniFileAccess::GetInstance().WriteValue(program.File("AppConfig.ini"), "SVN_CLIENT",
                                                                 "DEFAULT_PASS_PHRASE_PREFIX", c.first));
        }
        const CSvnServerConfig config(Simple({Folder("F", {}, "YES", "NO")}), 255, program.Path());
        // The phrase asked for directly and the one given to a folder with the code "NO" must be
        // the same, since files enciphered with one have to be readable with the other. 255 adds
        // "FF" to the prefix in both.
        EXPECT_EQ(config.DefaultPassPhrase(), c.second);
        std::vector<std::string> items;
        SvnFolderAttributes attributes;
        ASSERT_TRUE(config.LoadFolderTree(items, attributes));
        EXPECT_EQ(attributes.FolderPassPhrase, c.second);
    }
    // Another key in the section is no prefix.
    CTempFolder program;
    ASSERT_TRUE(
        CIniFileAccess::GetInstance().WriteValue(program.File("AppConfig.ini"), "SVN_CLIENT", "OTHER", "X_"));
    EXPECT_EQ(CSvnServerConfig("", 1, program.Path()).DefaultPassPhrase(),
              std::string(CSvnServerConfig::kDefaultPassPhrasePrefix) + "1");
}

TEST(SvnServerConfig, ErrorsGiveOneLineAndFalse)
{
    struct Case {
        const char* name;
        std::string json;
        std::string line;
    };
    // The first two texts do not parse at all. The others parse but lack a key, and the cases
    // follow the order of reading: SERVER, ACTIVE, REMOTESERVERS, then a server's UUID and its
    // login fields. A plain value at the root has no children, so it fails at SERVER like an
    // object without that key.
    const Case cases[] = {
        {"cut short", "[{\"SERVER\":\"SVN\",", "Error parsing JSON file '': expected key string\n"},
        {"no colon", "[{\"SERVER\" \"SVN\"}]", "Error parsing JSON file '': expected ':'\n"},
        {"visited child without SERVER", Document({"{\"KIND\":\"SVN\"}", Service("S1", {Server("S1", {})})}),
         "An unexpected error occurred: No such node (SERVER)\n"},
        {"plain value at the root", "[\"SVN\"]", "An unexpected error occurred: No such node (SERVER)\n"},
        {"SVN service without ACTIVE", "[{\"SERVER\":\"SVN\",\"REMOTESERVERS\":[]}]",
         "An unexpected error occurred: No such node (ACTIVE)\n"},
        {"SVN service without REMOTESERVERS", "[{\"SERVER\":\"SVN\",\"ACTIVE\":\"S\"}]",
         "An unexpected error occurred: No such node (REMOTESERVERS)\n"},
        {"compared server without UUID",
         "[{\"SERVER\":\"SVN\",\"ACTIVE\":\"S\",\"REMOTESERVERS\":[{\"URL\":\"u\"}]}]",
         "An unexpected error occurred: No such node (UUID)\n"},
        {"active server without PASSWORD",
         "[{\"SERVER\":\"SVN\",\"ACTIVE\":\"S\",\"REMOTESERVERS\":[{\"UUID\":\"S\",\"URL\":\"u\",\"PORT\":"
         "\"1\","
         "\"USER\":\"secret-user\"}]}]",
         "An unexpected error occurred: No such node (PASSWORD)\n"},
    };
    for (const Case& c : cases) {
        CCapturedStderr captured;
        SvnServerLogin login;
        // The program folder given here does not exist; looking up the login has to work without
        // touching it.
        EXPECT_FALSE(CSvnServerConfig(c.json, 0, "/nonexistent").GetActiveServer(login)) << c.name;
        EXPECT_EQ(captured.Text(), c.line) << c.name;
    }

    // Fields read before the error keep their values, and no secret reaches the line.
    const std::string noPort =
        "[{\"SERVER\":\"SVN\",\"ACTIVE\":\"S\",\"REMOTESERVERS\":[{\"UUID\":\"S\",\"URL\":\"u\","
        "\"USER\":\"n\",\"PASSWORD\":\"hunter2\"}]}]";
    CCapturedStderr captured;
    SvnServerLogin login;
    EXPECT_FALSE(CSvnServerConfig(noPort, 0, "/nonexistent").GetActiveServer(login));
    // The address is read before the missing port and the user after it. So URL is filled while
    // USER stays empty, although the document contains a user.
    EXPECT_EQ(login.URL, "u");
    EXPECT_EQ(login.USER, "");
    EXPECT_EQ(captured.Text(), "An unexpected error occurred: No such node (PORT)\n");
}

TEST(SvnServerConfig, TooDeepDocumentIsRefusedBeforeParsing)
{
    CTempFolder program;
    // The depth has to be checked before the text reaches the parser, because a recursive parser
    // could run out of stack on 200000 nested arrays. 64 levels are allowed, so the bracket at
    // character 65 is the first one too many, and that is the position in the message.
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    const CSvnServerConfig config(deep, 0, program.Path());
    const std::string expected = "Error parsing JSON file '': The JSON text nests arrays and objects deeper "
                                 "than 64 levels (at character 65)\n";
    CCapturedStderr captured;
    SvnServerLogin login;
    EXPECT_FALSE(config.GetActiveServer(login));
    std::vector<std::string> items;
    SvnFolderAttributes attributes;
    EXPECT_FALSE(config.LoadFolderTree(items, attributes));
    // The folder is made although the document was refused, so a bad configuration does not keep
    // the local folder from existing.
    EXPECT_TRUE(fs::is_directory(program.File("Server_Repo")));
    std::string url, local, name;
    EXPECT_FALSE(config.FindFolderEntry("F", false, url, local));
    EXPECT_FALSE(config.FindFileEntry("F", "a", url, local, name));
    EXPECT_FALSE(config.FindFolderAttributes("F", attributes));
    // Five lookups were made, and each one reports the refusal again with the same line.
    EXPECT_EQ(captured.Text(), expected + expected + expected + expected + expected);
}

// The text is parsed once and kept for the later lookups. What they read must be what the property tree's
// JSON reader gives (escapes decoded, the first of repeated keys, literals as their text), and a text
// that does not parse says so again at every lookup.
TEST(SvnServerConfig, KeptParseReadsLikeThePropertyTree)
{
    const std::string head = R"([{"SERVER":"SVN","ACTIVE":"S","REMOTESERVERS":[{"UUID":"S",)";
    struct Case {
        const char* name;
        std::string json;
        std::string login; // URL|PORT|USER|PASSWORD
        std::string items;
    };
    const Case cases[] = {
        {"repeated keys: the first counts",
         R"([{"SERVER":"SVN","SERVER":"GIT","ACTIVE":"S","REMOTESERVERS":[{"UUID":"S","URL":"u","URL":"v",)"
         R"("PORT":"1","USER":"n","PASSWORD":"p","Folders":[{"FOLDER_NAME":"A","FOLDER_NAME":"B",)"
         R"("FOLDER_URL":"x","SECURE":"NO","SECURE_CODE":"k","Files":[{"LOCAL_FILE_NAME":"a.txt",)"
         R"("LOCAL_FILE_NAME":"b.txt"}]}]}]}])",
         "u|1|n|p", "A,A/a.txt"},
        {"escapes are decoded",
         head +
             R"("URL":"svn:\/\/h","PORT":"2","USER":"\u00e9l\u00e8ve","PASSWORD":"a\"b\\c\n",)"
             R"("Folders":[{"FOLDER_NAME":"D\u00e9j\u00e0","FOLDER_URL":"x","SECURE":"NO","SECURE_CODE":"k",)"
             R"("Files":[{"LOCAL_FILE_NAME":"\ud83d\ude00.txt"}]}]}]}])",
         "svn://h|2|\xc3\xa9l\xc3\xa8ve|a\"b\\c\n",
         "D\xc3\xa9j\xc3\xa0,D\xc3\xa9j\xc3\xa0/\xf0\x9f\x98\x80.txt"},
        {"literals and numbers read as their text",
         head + R"("URL":-1.5e3,"PORT":3690,"USER":true,"PASSWORD":null,"Folders":[]}]}])",
         "-1.5e3|3690|true|null", ""},
    };
    for (const Case& c : cases) {
        CTempFolder program;
        const CSvnServerConfig config(c.json, 0, program.Path());
        CCapturedStderr captured;
        // The first round may have to parse, the second reads what was kept. Equal results show
        // that a lookup does not use up or change the kept tree.
        for (int lookup = 0; lookup < 2; ++lookup) {
            SvnServerLogin login;
            ASSERT_TRUE(config.GetActiveServer(login)) << c.name;
            EXPECT_EQ(login.URL + "|" + std::to_string(login.PORT) + "|" + login.USER + "|" + login.PASSWORD,
                      c.login)
                << c.name;
            std::vector<std::string> items;
            SvnFolderAttributes attributes;
            EXPECT_TRUE(config.LoadFolderTree(items, attributes)) << c.name;
            EXPECT_EQ(Join(items), c.items) << c.name;
        }
        EXPECT_EQ(captured.Text(), "") << c.name;
    }

    CTempFolder program;
    const CSvnServerConfig broken("[{\"SERVER\":\"SVN\",", 0, program.Path());
    CCapturedStderr captured;
    for (int lookup = 0; lookup < 2; ++lookup) {
        SvnServerLogin login;
        EXPECT_FALSE(broken.GetActiveServer(login));
        std::vector<std::string> items;
        SvnFolderAttributes attributes;
        EXPECT_FALSE(broken.LoadFolderTree(items, attributes));
        std::string url, local, name;
        EXPECT_FALSE(broken.FindFileEntry("F", "a", url, local, name));
    }
    std::string expected;
    // Two rounds of three lookups give six lines. A failed parse must not be remembered as an
    // empty configuration, which would make the later lookups silent.
    for (int line = 0; line < 6; ++line)
        expected += "Error parsing JSON file '': expected key string\n";
    EXPECT_EQ(captured.Text(), expected);
}

TEST(SvnServerConfig, FilesErrorEndsOnlyThatFolder)
{
    CTempFolder program;
    const std::string noFiles =
        "{\"FOLDER_NAME\":\"A\",\"FOLDER_URL\":\"svn://a\",\"SECURE\":\"YES\",\"SECURE_CODE\":\"k\"}";
    // The entry without a name stands between two good files: b1.txt is listed before the error,
    // and b3.txt is lost because the error ends the folder's file list.
    const std::string badFile = Folder("B", {File("b1.txt"), "{\"FILE_SVN_URL\":\"x\"}", File("b3.txt")});
    const CSvnServerConfig config(Simple({noFiles, badFile, Folder("C", {File("c.txt")})}), 0,
                                  program.Path());
    CCapturedStderr captured;
    std::vector<std::string> items;
    SvnFolderAttributes attributes;
    EXPECT_FALSE(config.LoadFolderTree(items, attributes));
    // A is listed although it has no Files key, since a folder's name is added before its files
    // are read. The walk then goes on with B and C, and the result is false because of the errors
    // on the way.
    EXPECT_EQ(Join(items), "A,B,B/b1.txt,C,C/c.txt");
    EXPECT_EQ(attributes.FolderName, "C");
    // A had the flag on. That it is off here shows that the attributes of a later folder replace
    // those of an earlier one.
    EXPECT_FALSE(attributes.FolderSecure);
    EXPECT_EQ(captured.Text(), "An unexpected error occurred: No such node (Files)\n"
                               "An unexpected error occurred: No such node (LOCAL_FILE_NAME)\n");

    // A missing key of a folder entry itself ends the whole walk; what was loaded before stays.
    CTempFolder other;
    const std::string noUrl = "{\"FOLDER_NAME\":\"B\",\"SECURE\":\"YES\",\"SECURE_CODE\":\"k\",\"Files\":[]}";
    const CSvnServerConfig broken(Simple({Folder("A", {File("a.txt")}), noUrl, Folder("C", {})}), 0,
                                  other.Path());
    // Lives together with the first capture and takes the stream over from it, so the lines of the
    // second walk do not mix with those checked above.
    CCapturedStderr brokenCaptured;
    EXPECT_FALSE(broken.LoadFolderTree(items, attributes));
    // The list from the first walk is gone, and B is present since its name was added before the
    // missing address was noticed.
    EXPECT_EQ(Join(items), "A,A/a.txt,B");
    EXPECT_EQ(attributes.FolderName, "B");
    EXPECT_TRUE(attributes.FolderSecure);
    // After such an error the attributes are a mixture: name and flag were already set from B, but
    // the address is still that of A. They must not be used when the walk returned false.
    EXPECT_EQ(attributes.FolderUrl, "svn://host/repo/A");
    EXPECT_TRUE(fs::is_directory(other.File("Server_Repo")));
    EXPECT_EQ(brokenCaptured.Text(), "An unexpected error occurred: No such node (FOLDER_URL)\n");
}

TEST(SvnServerConfig, FindFolderEntryCreatesTheLocalFolders)
{
    const std::string json = Simple({Folder("Docs", {}), Folder("Pics", {}, "YES")});
    struct Case {
        std::string name;
        bool folderSecure;
        bool found;
        std::string local;
        std::vector<std::string> created;
    };
    // With the flag on, the folder and its _Working copy are both made, and the second is
    // returned; with it off, the plain folder is. The result is a path relative to the program
    // folder that begins with a slash. Names are compared with regard to case, so "docs" is not
    // found.
    const Case cases[] = {
        {"Docs", false, true, "/Server_Repo/Docs", {"Server_Repo/Docs"}},
        // The panel's flag decides, not the folder's own "SECURE".
        {"Docs", true, true, "/Server_Repo/Docs_Working", {"Server_Repo/Docs", "Server_Repo/Docs_Working"}},
        {"Pics", false, true, "/Server_Repo/Pics", {"Server_Repo/Pics"}},
        {"Music", false, false, "unchanged", {}},
        {"docs", false, false, "unchanged", {}},
    };
    for (const Case& c : cases) {
        CTempFolder program;
        const CSvnServerConfig config(json, 0, program.Path());
        // Shows that a miss leaves both outputs as the caller set them.
        std::string url = "unchanged", local = "unchanged";
        EXPECT_EQ(config.FindFolderEntry(c.name, c.folderSecure, url, local), c.found) << c.name;
        EXPECT_EQ(url, c.found ? "svn://host/repo/" + c.name : "unchanged") << c.name;
        EXPECT_EQ(local, c.local) << c.name;
        std::vector<std::string> created;
        for (fs::recursive_directory_iterator entry(program.Path()), end; entry != end; ++entry)
            created.push_back(fs::relative(entry->path(), program.Path()).string());
        // Directory iteration has no fixed order, so the paths are sorted before they are
        // compared.
        std::sort(created.begin(), created.end());
        std::vector<std::string> expected = c.created;
        // A hit also makes the parent Server_Repo, which sorts ahead of the paths below it. A miss
        // must leave the program folder empty, without even that parent.
        if (!expected.empty())
            expected.insert(expected.begin(), "Server_Repo");
        EXPECT_EQ(created, expected) << c.name;
    }
}

TEST(SvnServerConfig, FindFileEntryCopiesTheFirstMatchingFile)
{
    const std::string json = Simple({Folder("Docs", {File("a.txt"), File("b.txt", "sub/deeper")}),
                                     Folder("Pics", {File("a.txt", "pics")})});
    struct Case {
        std::string folder, file;
        bool found;
        std::string outputs; // url|local folder|local file
    };
    // Docs and Pics both have an a.txt with the same address, and the local folder tells which
    // entry was taken. Pics has no b.txt, and the one in Docs must not be returned for it. Misses
    // leave the three outputs at their start values.
    const Case cases[] = {
        {"Docs", "a.txt", true, "svn://host/a.txt||a.txt"},
        {"Docs", "b.txt", true, "svn://host/b.txt|sub/deeper|b.txt"},
        {"Pics", "a.txt", true, "svn://host/a.txt|pics|a.txt"},
        {"Pics", "b.txt", false, "u|l|n"},
        {"Music", "a.txt", false, "u|l|n"},
    };
    for (const Case& c : cases) {
        CTempFolder program;
        std::string url = "u", local = "l", name = "n";
        EXPECT_EQ(CSvnServerConfig(json, 0, program.Path()).FindFileEntry(c.folder, c.file, url, local, name),
                  c.found)
            << c.folder << "/" << c.file;
        EXPECT_EQ(url + "|" + local + "|" + name, c.outputs) << c.folder << "/" << c.file;
        // Unlike the search for a folder, the search for a file makes nothing on the disk.
        EXPECT_TRUE(fs::is_empty(program.Path()));
    }
}

TEST(SvnServerConfig, NamesThatLeaveTheProgramFolderAreRefused)
{
    struct Case {
        std::string folder, file, localFolder;
    };
    // The first eight cases have an unusable folder name, the next four an unusable file name, and
    // the last three a local folder that is absolute or climbs up. "a/../../b" is among them
    // because a parent step in the middle counts as much as one at the start.
    const Case cases[] = {
        {"..", "f.txt", ""},     {"../x", "f.txt", ""},  {"a/b", "f.txt", ""},        {"a\\b", "f.txt", ""},
        {"/abs", "f.txt", ""},   {".", "f.txt", ""},     {"", "f.txt", ""},           {"ok\n", "f.txt", ""},
        {"D", "../f.txt", ""},   {"D", "s/f.txt", ""},   {"D", "s\\f.txt", ""},       {"D", "..", ""},
        {"D", "f.txt", "../up"}, {"D", "f.txt", "/abs"}, {"D", "f.txt", "a/../../b"},
    };
    for (const Case& c : cases) {
        const std::string label = c.folder + "|" + c.file + "|" + c.localFolder;
        // The folder D is acceptable in itself, so for it just the one bad file is left out. With
        // a bad folder name the whole folder goes, including its harmless ok.txt.
        const bool folderSafe = c.folder == "D";
        CTempFolder program;
        const CSvnServerConfig config(
            Simple({Folder("Good", {File("g.txt")}),
                    Folder(c.folder, {File(c.file, c.localFolder), File("ok.txt")})}),
            0, program.Path());
        CCapturedStderr captured;

        std::vector<std::string> items;
        SvnFolderAttributes attributes;
        // The walk skips the refused entry and continues, yet it returns false so that the caller
        // learns of it.
        EXPECT_FALSE(config.LoadFolderTree(items, attributes)) << label;
        EXPECT_EQ(Join(items), folderSafe ? "Good,Good/g.txt,D,D/ok.txt" : "Good,Good/g.txt") << label;
        EXPECT_EQ(attributes.FolderName, folderSafe ? "D" : "Good") << label;

        std::string url, local, name;
        SvnFolderAttributes found;
        EXPECT_EQ(config.FindFolderEntry(c.folder, true, url, local), folderSafe) << label;
        EXPECT_EQ(config.FindFolderAttributes(c.folder, found), folderSafe) << label;
        EXPECT_FALSE(config.FindFileEntry(c.folder, c.file, url, local, name)) << label;
        // The file search failed, so url and local still hold what FindFolderEntry wrote for D,
        // and name is empty. For a refused folder none of the lookups has written anything.
        EXPECT_EQ(url + local + name, folderSafe ? "svn://host/repo/D/Server_Repo/D_Working" : "") << label;

        // Only Server_Repo (and the safe folder's own copies) were created.
        std::vector<std::string> created;
        for (fs::recursive_directory_iterator entry(program.Path()), end; entry != end; ++entry)
            created.push_back(fs::relative(entry->path(), program.Path()).string());
        std::sort(created.begin(), created.end());
        EXPECT_EQ(Join(created),
                  folderSafe ? "Server_Repo,Server_Repo/D,Server_Repo/D_Working" : "Server_Repo")
            << label;

        const std::string text = captured.Text();
        const size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
        // A bad folder name is reported by all four lookups. A bad file name or local folder is
        // reported by the two that look at files, loading the tree and finding the file. The name
        // "ok\n" must also give four, so its line break may not reach the output as it is.
        EXPECT_EQ(lines, folderSafe ? 2u : 4u) << label << ": " << text;
        // rfind with position 0 tests whether the text begins with the given words.
        EXPECT_EQ(text.rfind("Subversion server configuration, ", 0), 0u) << label << ": " << text;
    }

    // Safe local folders are taken as they are.
    const std::string json =
        Simple({Folder("D", {File("a.txt", "sub/dir"), File("b.txt", "..x"), File("c.txt", ".")})});
    const CSvnServerConfig config(json, 0, "/nonexistent");
    // "..x" is an ordinary name that happens to begin with two dots, and "." stays where it is.
    // The check must compare whole path components and not look for ".." anywhere in the text.
    for (const char* file : {"a.txt", "b.txt", "c.txt"}) {
        std::string url, local, name;
        EXPECT_TRUE(config.FindFileEntry("D", file, url, local, name)) << file;
    }
}

TEST(LocalFolderScan, ListsFilesBelowTheFolderInNameOrder)
{
    CTempFolder program;
    for (const char* folder : {"Server_Repo/Docs/sub", "Server_Repo/Docs/.svn/pristine",
                               "Server_Repo/Empty/inner", "Server_Repo/.hidden", "Server_Repo/b.d"})
        fs::create_directories(program.File(folder));
    // The sizes differ so that the sum shows what was counted. The files of 7 bytes below hidden
    // folders must be missing from it, whereas .keep, a hidden file in a visible folder, is
    // included.
    program.Write("Server_Repo/Docs/sub/b.txt", "12345");
    program.Write("Server_Repo/Docs/a.txt", "123");
    program.Write("Server_Repo/Docs/.keep", "1");
    program.Write("Server_Repo/Docs/.svn/entries", "1234567");
    program.Write("Server_Repo/Docs/.svn/pristine/x", "1234567");
    program.Write("Server_Repo/.hidden/h.txt", "1234567");
    program.Write("Server_Repo/b.d/c", "12");
    program.Write("Server_Repo/z.txt", "");
    program.Write("outside.txt", "1234567");
    // A link to a folder above is not entered; a link to a file counts as the file.
    fs::create_directory_symlink(program.File("Server_Repo"), program.File("Server_Repo/Docs/loop"));
    fs::create_symlink(program.File("outside.txt"), program.File("Server_Repo/Docs/link.txt"));

    // The order follows the byte values of the names, so the capital letter of Docs comes before
    // b.d, and .keep before a.txt. The folder Empty leaves no trace, because files are listed and
    // folders are not.
    const std::string files = "Server_Repo/Docs/.keep,Server_Repo/Docs/a.txt,Server_Repo/Docs/link.txt,"
                              "Server_Repo/Docs/sub/b.txt,Server_Repo/b.d/c,Server_Repo/z.txt";
    // The second form has a doubled slash and one at the end. The listed paths must not change
    // with the way the folder is written.
    for (const std::string& folder : {program.File("Server_Repo"), program.Path() + "//Server_Repo/"}) {
        // Both outputs start with content because the scan adds to them. The sum is 100 + 1 + 3 +
        // 7 + 5 + 2 + 0 = 118, where the 7 is the size of the file behind link.txt.
        uint64_t bytes = 100;
        std::vector<std::string> items{"kept"};
        ScanLocalFolder(program.Path(), folder, 0, bytes, items);
        EXPECT_EQ(Join(items), "kept," + files) << folder;
        EXPECT_EQ(bytes, 100u + 1 + 3 + 7 + 5 + 2 + 0) << folder;
    }

    uint64_t bytes = 0;
    std::vector<std::string> items;
    // The scan starts deeper here, but the path in the list still begins at Server_Repo: names are
    // relative to the program folder and not to the folder scanned.
    ScanLocalFolder(program.Path(), program.File("Server_Repo/Docs/sub"), 0, bytes, items);
    EXPECT_EQ(Join(items), "Server_Repo/Docs/sub/b.txt");
    // A folder that does not exist counts like an empty one. Neither of these two scans changes
    // the list or the sum left by the scan before them.
    ScanLocalFolder(program.Path(), program.File("missing"), 0, bytes, items);
    ScanLocalFolder(program.Path(), program.File("Server_Repo/Empty"), 0, bytes, items);
    EXPECT_EQ(items.size(), 1u);
    EXPECT_EQ(bytes, 5u);
}
