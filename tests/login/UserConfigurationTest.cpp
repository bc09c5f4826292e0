/*
 * Feeds hand-written JSON to the configuration reader and checks what survives of it. Parse walks
 * the applications and reads the tabs or the languages, depending on the flag it is given.
 * Complete() tells whether the walk reached the end, and what was read before an error stays
 * available. Decipher is the step in front of it, turning the enciphered text for one user back
 * into the document. Nesting depth has its own test, because hostile depth must end in an error
 * and not in a stack overflow.
 */
#include "login/CUserConfiguration.h"
#include "security/Cipher.h"

#include <gtest/gtest.h>

namespace {

// These fragments are members without their surrounding braces, so a case can add further members,
// such as TABS or TAB_ACTIVE, before it closes the object.
const std::string kOurs = "\"APP_UUID\": \"3feeb4f4-dd36-4877-83aa-cad73ec35a28\", \"APP_SERVER_FOLDER\": \"f\"";
const std::string kAddressBook = "\"TAB_UUID\": \"a161c378-dd04-4e0a-8e6c-b09df2560057\"";
const std::string kFileVersions = "\"TAB_UUID\": \"6360c9de-ff50-4a54-9553-7c32e3e64074\"";
const std::string kLanguage =
    "{\"Localfolder\": \"a\", \"Remotefolder\": \"b\", \"RemotefileName\": \"c\", \"LocalfileName\": \"d\"}";

} // namespace

TEST(UserConfiguration, WalkReadsThisProgramsTabsAndLanguages)
{
    struct Case {
        const char* name;
        std::string json;
        bool fileVersions;
        bool complete;
        size_t applications;
    };
    // The tab flag and completeness are separate results. In "error after a YES keeps it" the
    // second tab lacks TAB_ACTIVE, so the reading is incomplete, yet the flag from the first tab
    // stays true. An entry of ours without TABS still counts as an application, while one without
    // APP_SERVER_FOLDER does not.
    const Case cases[] = {
        {"file versions YES", "{\"A\": [{" + kOurs + ", \"TABS\": [{" + kAddressBook + ", \"TAB_ACTIVE\": \"YES\"}, {" +
                                  kFileVersions + ", \"TAB_ACTIVE\": \"YES\"}]}]}",
         true, true, 1},
        {"lower-case yes", "{\"A\": [{" + kOurs + ", \"TABS\": [{" + kFileVersions + ", \"TAB_ACTIVE\": \"yes\"}]}]}",
         false, true, 1},
        {"other application", "{\"A\": [{\"APP_UUID\": \"other\", \"APP_SERVER_FOLDER\": \"g\", \"TABS\": [{" +
                                  kFileVersions + ", \"TAB_ACTIVE\": \"YES\"}]}]}",
         false, true, 1},
        {"other application needs no TABS", "{\"A\": [{\"APP_UUID\": \"o\", \"APP_SERVER_FOLDER\": \"g\"}], \"B\": \"x\"}",
         false, true, 1},
        {"unknown tab needs no TAB_ACTIVE", "{\"A\": [{" + kOurs + ", \"TABS\": [{\"TAB_UUID\": \"u\"}, {" +
                                                kFileVersions + ", \"TAB_ACTIVE\": \"YES\"}]}]}",
         true, true, 1},
        {"error after a YES keeps it", "{\"A\": [{" + kOurs + ", \"TABS\": [{" + kFileVersions +
                                           ", \"TAB_ACTIVE\": \"YES\"}, {" + kAddressBook + "}]}]}",
         true, false, 1},
        {"our entry without TABS", "{\"A\": [{" + kOurs + "}]}", false, false, 1},
        {"entry without APP_SERVER_FOLDER", "{\"A\": [{\"APP_UUID\": \"o\"}]}", false, false, 0},
        {"not JSON", "{\"A\": [", false, false, 0},
        {"empty object", "{}", false, true, 0},
    };
    for (const Case& c : cases) {
        const CUserConfiguration configuration =
            CUserConfiguration::Parse(c.json, CUserConfiguration::kTabs);
        EXPECT_EQ(configuration.TabActive(CUserConfiguration::kFileVersionsTab), c.fileVersions) << c.name;
        EXPECT_EQ(configuration.Complete(), c.complete) << c.name << ": " << configuration.Error();
        EXPECT_EQ(configuration.Applications().size(), c.applications) << c.name;
    }

    // Reading only the languages does not require TABS.
    const CUserConfiguration languagesOnly =
        CUserConfiguration::Parse("{\"A\": [{" + kOurs + ", \"APPLANGUAGE\": [" + kLanguage + "]}]}",
                                  CUserConfiguration::kLanguages);
    EXPECT_TRUE(languagesOnly.Complete()) << languagesOnly.Error();
    ASSERT_EQ(languagesOnly.Applications().size(), 1u);
    const UserConfigLanguage& language = languagesOnly.Applications()[0].languages.at(0);
    // Each member has a different letter, so two members mixed up while reading would give another
    // order than "abcd".
    EXPECT_EQ(language.localFolder + language.remoteFolder + language.remoteFileName + language.localFileName, "abcd");
    EXPECT_EQ(languagesOnly.Applications()[0].serverFolder, "f");

    // A language entry without a member ends the reading; the entries before it stay.
    const CUserConfiguration incomplete = CUserConfiguration::Parse(
        "{\"A\": [{" + kOurs + ", \"APPLANGUAGE\": [" + kLanguage +
            ", {\"Localfolder\": \"a\", \"Remotefolder\": \"b\", \"RemotefileName\": \"c\"}]}]}",
        CUserConfiguration::kLanguages);
    EXPECT_FALSE(incomplete.Complete());
    ASSERT_EQ(incomplete.Applications().size(), 1u);
    EXPECT_EQ(incomplete.Applications()[0].languages.size(), 1u);
}

TEST(UserConfiguration, DecipherTakesTheHexadecimalFormOnly)
{
    const std::string document = "{\"A\": [{" + kOurs + "}]} with enough text for several cipher blocks";
    // The user number packs two 32-bit halves: 5 in the upper and 7 in the lower give 21474836487.
    // EncryptForUser takes the lower half first.
    const uint64_t user = (5ull << 32) + 7;
    const std::string enciphered = Cipher::GetInstance()->EncryptForUser(document, 7, 5);
    EXPECT_EQ(CUserConfiguration::Decipher(enciphered, user), document);
    EXPECT_EQ(CUserConfiguration::Decipher("", user), "");
    // Three digits cannot form whole bytes and "zz" holds no hexadecimal digits; both give an
    // empty string, as empty input does.
    EXPECT_EQ(CUserConfiguration::Decipher("ABC", user), "");
    EXPECT_EQ(CUserConfiguration::Decipher("zz", user), "");
}

// The document comes from the server: a deeply nested one is refused before it is parsed, as a parse
// error is; brackets inside a string do not count.
TEST(UserConfiguration, DeeplyNestedDocumentsEndTheReadingWithoutCrashing)
{
    struct Case {
        const char* name;
        std::string json;
        bool complete;
        size_t applications;
    };
    // The objects are never closed, so this text is malformed as well as deep. The test still
    // expects the message about depth, which therefore has to come before any syntax error.
    std::string objects;
    for (int i = 0; i < 100000; ++i)
        objects += "{\"a\":";
    const Case cases[] = {
        {"100000 arrays", std::string(100000, '['), false, 0},
        {"100000 objects", objects, false, 0},
        {"deep inside an entry", "{\"A\": [{" + kOurs + ", \"TABS\": " + std::string(100000, '[') + "}]}", false, 0},
        {"brackets inside a string", "{\"A\": [{" + kOurs + ", \"TABS\": [], \"X\": \"" + std::string(100000, '[') + "\"}]}",
         true, 1},
    };
    for (const Case& c : cases) {
        // The capture encloses Parse alone, so the text holds just what Parse writes to stderr. A
        // refused document must leave a warning there and an accepted one must leave nothing.
        testing::internal::CaptureStderr();
        const CUserConfiguration configuration = CUserConfiguration::Parse(c.json, CUserConfiguration::kTabs);
        const std::string warnings = testing::internal::GetCapturedStderr();
        EXPECT_EQ(configuration.Complete(), c.complete) << c.name << ": " << configuration.Error();
        EXPECT_EQ(configuration.Applications().size(), c.applications) << c.name;
        if (!c.complete) {
            EXPECT_NE(configuration.Error().find("deeper than 64 levels"), std::string::npos) << c.name;
        }
        EXPECT_EQ(warnings.empty(), c.complete) << c.name;
    }
}
